// The review-panel window: the lower half of the review pane beside the main window, kept in
// step with the main window's editor store. Its own store starts empty; the case arrives by
// snapshots, and it asks for one until it has it.
import { useEffect } from 'react';
import { PanelHeader, PanelWindow, STARTUP, type PanelInitData } from '../../../platform';
import { useEditor, useEditorStoreApi } from '../store';
import { CheckBoxIcon, EditorReviewPane } from './EditorReviewPane';
import { useReviewSnapshotRequest, useReviewSync } from './review-sync';
import './review.css';

/** The window root of `review-panel`. */
export function ReviewPanel() {
  return (
    <PanelWindow startup={STARTUP.full}>
      {(data: PanelInitData | null) => <ReviewPanelView openedInCheckMode={data?.isCheckMode === true} />}
    </PanelWindow>
  );
}

function ReviewPanelView({ openedInCheckMode }: { openedInCheckMode: boolean }) {
  const store = useEditorStoreApi();
  // The flag of the init data until the main window's snapshots say otherwise: they carry its
  // current mode, which the synchronisation keeps as this store's `editorMode`.
  useEffect(() => {
    store.getState().setEditorMode(openedInCheckMode ? 'check' : 'report');
  }, [store, openedInCheckMode]);
  useReviewSync('panel');
  useReviewSnapshotRequest();
  const isCheckMode = useEditor((s) => s.editorMode === 'check');
  const correctionCount = useEditor((s) => s.corrections.filter((c) => !c.applied).length);
  const changeCount = useEditor((s) => s.styleManualChanges.length);

  return (
    <div className="vq-review-panel">
      <PanelHeader icon={<CheckBoxIcon />} title={isCheckMode ? '校正チェック' : '校正・レビュー'} label="review-panel">
        {correctionCount > 0 && (
          <span className="vq-review-badge vq-review-badge--ai" title="校正チェック">
            校正 {correctionCount}件
          </span>
        )}
        {changeCount > 0 && (
          <span className="vq-review-badge vq-review-badge--manual" title="マニュアル適用">
            マニュアル {changeCount}件
          </span>
        )}
      </PanelHeader>
      <EditorReviewPane isCheckMode={isCheckMode} layout="bottom" />
    </div>
  );
}
