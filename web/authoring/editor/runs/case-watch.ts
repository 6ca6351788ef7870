// What follows from changes of the case made anywhere (the panes, the review panel's sync):
// a finalised report stays final only while its text is unchanged, and the corrections of one
// mode are not carried into the other.
import type { EditorStore } from '../store';

/** Keeps the rules while subscribed; returns the unsubscribe. */
export function watchEditorCase(store: EditorStore): () => void {
  return store.subscribe((next, prev) => {
    if (next.draftReport !== prev.draftReport && (next.finalizedReportId !== null || next.checkResultText !== null)) {
      // Edited after finalisation (back at step 1): step 2 must show, and transfer, only a
      // text that was finalised, so it has to be finalised again.
      next.setFinalizedReportId(null);
      next.setCheckResultText(null);
      next.setFinalizedAt(null);
      next.setBoilerplateSavePhase('none');
    }
    const modes = [prev.editorMode, next.editorMode];
    if (modes.includes('report') && modes.includes('check') && next.corrections.length > 0) {
      // A check's corrections are proposals for the report under check, and a generation's
      // for its draft: neither may be applied to what the other mode finalises.
      next.setCorrections([]);
    }
  });
}
