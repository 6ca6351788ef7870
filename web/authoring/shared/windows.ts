// The side windows of the doctor's case and session, and how they are closed: a start over or a
// finalisation closes the side panels (chat and editor alike), a session's end every window
// that holds the doctor's data.
import { CLOSE_REQUEST_EVENT, GUARDED_WINDOW_LABELS, shell, type CloseRequestPayload } from '../../platform';

/** The side panels a start over or a finalisation closes. */
export const SIDE_PANEL_LABELS: readonly string[] = [
  'hints-panel',
  'boilerplate-panel',
  'candidate-panel',
  'template-editor',
  'key-image-panel',
  'template-gen-panel',
  'tnm-ref-panel',
  'review-panel',
  'search-qa-panel',
];
// The negative-findings panel stays open over a start over (its findings may serve the next
// report); a sign-out closes it with everything else that holds the doctor's session.

/** Every window but the main one that may hold the signed-in doctor's session or data. */
export const SESSION_WINDOW_LABELS: readonly string[] = [...SIDE_PANEL_LABELS, 'negative-findings-panel', 'aggregation-view'];

/**
 * Closes each open window of these labels, one after the other; failures are ignored. A window
 * that guards unsaved work is asked to close instead, and asks the doctor itself.
 */
export async function closeWindows(labels: readonly string[], { signOut = false } = {}): Promise<void> {
  let open: string[];
  try {
    open = await shell.getAllWindowLabels();
  } catch {
    return;
  }
  for (const label of open) {
    if (!labels.includes(label)) continue;
    try {
      if (GUARDED_WINDOW_LABELS.includes(label)) {
        const request: CloseRequestPayload = { signOut };
        await shell.emitTo(label, CLOSE_REQUEST_EVENT, request);
      } else {
        await shell.close(label);
      }
    } catch {
      // A window that cannot be closed stays; the others are still closed.
    }
  }
}

export const closeAllSidePanels = (): Promise<void> => closeWindows(SIDE_PANEL_LABELS);
