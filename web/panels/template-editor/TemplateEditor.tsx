// The template editor window: title bar, toolbar, the form on the left, preview or review on
// the right.
import { useRef, useState, type ChangeEvent } from 'react';
import { DocumentIcon, MinusIcon, PanelHeader, PanelWindow, STARTUP } from '../../platform';
import {
  OWNER_LEVEL_FACILITY,
  OWNER_LEVEL_PERSONAL,
  TEMPLATE_FILE_ACCEPT,
  canExportTemplate,
  canReviewTemplate,
  canSaveTemplate,
  ownerLevelLabel,
  type OwnerLevel,
} from '../template-schema';
import { FormEditor } from './FormEditor';
import { ReviewPane } from './ReviewPane';
import { TemplateListDialog } from './TemplateListDialog';
import { TemplatePreview } from './TemplatePreview';
import { useTemplateEditor } from './use-template-editor';
import './template-editor.css';

function Spinner() {
  return <span className="vq-te-spinner vq-te-spinner--small" aria-hidden="true" />;
}

export function TemplateEditorWindow() {
  const editor = useTemplateEditor();
  const { state } = editor;
  const { template } = state;
  const fileInput = useRef<HTMLInputElement>(null);
  // A new preview (with empty answers) each time the preview tab is shown after the review tab.
  const [previewKey, setPreviewKey] = useState(0);

  const showTab = (tab: 'preview' | 'review') => {
    if (tab === 'preview' && state.rightTab !== 'preview') setPreviewKey((k) => k + 1);
    editor.setRightTab(tab);
  };

  const onFile = async (e: ChangeEvent<HTMLInputElement>) => {
    const input = e.currentTarget;
    const file = input.files?.[0];
    // Emptied at once, so choosing the same file again fires a change again.
    input.value = '';
    if (file) await editor.importText(file);
  };

  const title = (
    <>
      テンプレートエディタ
      {template.template_name !== '' && <span className="vq-te-title__name">{` — ${template.template_name}`}</span>}
      {state.dirty && <span className="vq-te-title__dirty">●未保存</span>}
    </>
  );

  return (
    <div className="vq-te">
      <PanelHeader icon={<DocumentIcon />} title={title} onClose={() => void editor.requestClose()}>
        <button type="button" className="vq-panel-header__close" title="最小化" aria-label="最小化" onClick={editor.minimise}>
          <MinusIcon />
        </button>
      </PanelHeader>
      <div className="vq-te-toolbar" role="toolbar" aria-label="ツールバー">
        <button type="button" className="vq-te-button" onClick={() => fileInput.current?.click()}>
          YAMLインポート
        </button>
        <input
          ref={fileInput}
          type="file"
          accept={TEMPLATE_FILE_ACCEPT}
          data-testid="yaml-file-input"
          hidden
          onChange={(e) => void onFile(e)}
        />
        <button type="button" className="vq-te-button" disabled={!canExportTemplate(template)} onClick={() => void editor.exportFile()}>
          YAMLエクスポート
        </button>
        <button type="button" className="vq-te-button" onClick={() => void editor.openList()}>
          DB読込
        </button>
        <select
          className="vq-te-input vq-te-toolbar__target"
          title="保存先"
          aria-label="保存先"
          value={state.ownerLevel}
          onChange={(e) => editor.setOwnerLevel(Number(e.target.value) as OwnerLevel)}
        >
          <option value={OWNER_LEVEL_PERSONAL}>{ownerLevelLabel(OWNER_LEVEL_PERSONAL, 'save-target')}</option>
          <option value={OWNER_LEVEL_FACILITY}>{ownerLevelLabel(OWNER_LEVEL_FACILITY, 'save-target')}</option>
        </select>
        {state.templateId !== null && <span className="vq-te-toolbar__version">{`v${state.savedVersion}`}</span>}
        <span className="vq-te-toolbar__spacer" />
        <button
          type="button"
          className="vq-te-button vq-te-button--accent"
          disabled={state.reviewing || !canReviewTemplate(template)}
          onClick={() => void editor.review()}
        >
          {state.reviewing ? (
            <>
              <Spinner /> レビュー中...
            </>
          ) : (
            <>
              <span aria-hidden="true">🤖</span> AIレビュー
            </>
          )}
        </button>
        <button
          type="button"
          className="vq-te-button vq-te-button--primary"
          disabled={state.saving || !canSaveTemplate(template)}
          onClick={() => void editor.save()}
        >
          {state.saving ? (
            <>
              <Spinner /> 保存中...
            </>
          ) : (
            <>
              <span aria-hidden="true">💾</span> DB保存
            </>
          )}
        </button>
      </div>
      <div className="vq-te-halves">
        <div className="vq-te-left">
          <FormEditor template={template} generation={state.generation} onEdit={editor.update} />
        </div>
        <div className="vq-te-right">
          <div className="vq-te-tabs" role="tablist">
            <button type="button" role="tab" aria-selected={state.rightTab === 'preview'} className="vq-te-tab" onClick={() => showTab('preview')}>
              👁️ プレビュー
            </button>
            <button type="button" role="tab" aria-selected={state.rightTab === 'review'} className="vq-te-tab" onClick={() => showTab('review')}>
              {`🤖 AIレビュー ${state.reviewResult ? `(${state.reviewResult.overall_score}点)` : ''}`.trimEnd()}
            </button>
          </div>
          <div className="vq-te-tabpanel" role="tabpanel">
            {state.rightTab === 'preview' ? (
              <TemplatePreview key={previewKey} template={template} generation={state.generation} />
            ) : (
              <ReviewPane reviewing={state.reviewing} result={state.reviewResult} />
            )}
          </div>
        </div>
      </div>
      {state.listOpen && (
        <TemplateListDialog
          loading={state.listLoading}
          templates={state.templateList}
          onChoose={(entry) => void editor.loadEntry(entry)}
          onClose={editor.closeList}
        />
      )}
    </div>
  );
}

/** The window's root: the editor's start-up (session, settings for the service address, light theme). */
export function TemplateEditor() {
  return <PanelWindow startup={STARTUP.templateEditor}>{() => <TemplateEditorWindow />}</PanelWindow>;
}
