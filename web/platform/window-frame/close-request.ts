// Windows that guard their own unsaved work are asked to close rather than closed: a start over
// or a sign-out in the main window must not throw a doctor's unsaved edits away unasked. The
// window asks its own question; on a sign-out it drops the session first, whatever the answer.

export const CLOSE_REQUEST_EVENT = 'window-close-request';

export interface CloseRequestPayload {
  /** The doctor signed out: the window must keep no session, even if it stays open. */
  signOut: boolean;
}

/** The windows that answer the close request themselves. */
export const GUARDED_WINDOW_LABELS: readonly string[] = ['template-editor'];

export const readCloseRequest = (payload: unknown): CloseRequestPayload => ({
  signOut: typeof payload === 'object' && payload !== null && (payload as { signOut?: unknown }).signOut === true,
});
