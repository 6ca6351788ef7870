// Applying the chosen style manual to the editor's draft by hand, from the review pane.
import { useCallback } from 'react';
import { useAppStore } from '../../../platform';
import { applyStyleManual, appliedChanges, fetchStyleManuals } from '../../service';
import { useEditor, useEditorStoreApi, type EditorStore } from '../store';

export const STYLE_MANUAL_FAILED = 'スタイルマニュアルの適用に失敗しました';
/** The draft was edited while the service restyled the text it had been sent. */
export const STYLE_MANUAL_DRAFT_EDITED = '編集中のため適用を中止しました';

/**
 * One application by hand over `store`. The styled text replaces the draft only when the draft
 * is still the one that was sent: an edit the doctor made while the call ran would otherwise be
 * overwritten by a text that never saw it. Never fails; a failure shows in the bar.
 */
export async function applyStyleManualByHand(store: EditorStore, manualId: string | null): Promise<void> {
  const before = store.getState();
  const draft = before.draftReport;
  if (!manualId || !draft || before.styleManualApplying) return;
  before.setStyleManualApplying(true);
  before.setStyleManualError(null);
  try {
    let applied;
    try {
      applied = await applyStyleManual({ reportText: draft, manualId });
    } catch {
      store.getState().setStyleManualError(STYLE_MANUAL_FAILED);
      return;
    }
    if (store.getState().draftReport !== draft) {
      store.getState().setStyleManualError(STYLE_MANUAL_DRAFT_EDITED);
      return;
    }
    store.setState({ draftReport: applied.styledText, styleManualChanges: appliedChanges(draft, applied) });
    const { value: manuals } = await fetchStyleManuals();
    store.getState().setAppliedManualTitle(manuals.find((m) => m.id === manualId)?.title ?? null);
  } finally {
    store.getState().setStyleManualApplying(false);
  }
}

export interface StyleManualApply {
  /** A manual is selected, a draft exists and no application runs. */
  canApply: boolean;
  handleApply: () => Promise<void>;
  selectedManualId: string | null;
  appliedManualTitle: string | null;
  styleManualApplying: boolean;
  styleManualError: string | null;
}

export function useStyleManualApply(): StyleManualApply {
  const store = useEditorStoreApi();
  const selectedManualId = useAppStore((s) => s.selectedManualId);
  const hasDraft = useEditor((s) => !!s.draftReport);
  const appliedManualTitle = useEditor((s) => s.appliedManualTitle);
  const styleManualApplying = useEditor((s) => s.styleManualApplying);
  const styleManualError = useEditor((s) => s.styleManualError);
  // The selection as it is when the doctor presses the button, not as it was rendered.
  const handleApply = useCallback(() => applyStyleManualByHand(store, useAppStore.getState().selectedManualId), [store]);
  return {
    canApply: !!selectedManualId && hasDraft && !styleManualApplying,
    handleApply,
    selectedManualId,
    appliedManualTitle,
    styleManualApplying,
    styleManualError,
  };
}
