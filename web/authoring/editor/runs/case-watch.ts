// What follows from changes of the case made anywhere (the panes, the review panel's sync):
// a finalised report stays final only while its text is unchanged, and the corrections of one
// mode are not carried into the other.
import type { Correction } from '../../service';
import type { EditorFields, EditorStore } from '../store';

/** Keeps the rules while subscribed; returns the unsubscribe. */
export function watchEditorCase(store: EditorStore): () => void {
  // A check's corrections not yet applied, set aside while the doctor is in report creation:
  // back in the check (with no new draft or check meanwhile) they are proposed again where
  // their words still stand.
  let held: { corrections: Correction[]; unchecked: EditorFields['uncheckedCategories'] } | null = null;
  return store.subscribe((next, prev) => {
    if (next.uncheckedCategories !== prev.uncheckedCategories) held = null;
    if (next.draftReport !== prev.draftReport && (next.finalizedReportId !== null || next.checkResultText !== null)) {
      // Edited after finalisation (back at step 1): step 2 must show, and transfer, only a
      // text that was finalised, so it has to be finalised again.
      next.setFinalizedReportId(null);
      next.setCheckResultText(null);
      next.setFinalizedAt(null);
      next.setBoilerplateSavePhase('none');
    }
    const modes = [prev.editorMode, next.editorMode];
    if (modes.includes('report') && modes.includes('check')) {
      const leavingCheck = prev.editorMode === 'check';
      const back = !leavingCheck && held !== null && held.unchecked === next.uncheckedCategories ? held.corrections : [];
      held = leavingCheck && next.corrections.length > 0 ? { corrections: next.corrections, unchecked: next.uncheckedCategories } : null;
      // A check's corrections are proposals for the report under check, and a generation's
      // for its draft: neither may be applied to what the other mode finalises.
      const draft = next.draftReport ?? '';
      const restored = back.filter((c) => !c.applied && c.original !== '' && draft.includes(c.original));
      if (next.corrections.length > 0 || restored.length > 0) next.setCorrections(restored);
    }
  });
}
