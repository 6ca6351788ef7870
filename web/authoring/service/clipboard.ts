// The web view's clipboard, for the copy buttons of the work screens and the panels.

/** Resolves once the web view's clipboard holds the text; fails when the web view refuses. */
export async function copyText(text: string): Promise<void> {
  if (typeof navigator === 'undefined' || !navigator.clipboard?.writeText) throw new Error('clipboard unavailable');
  await navigator.clipboard.writeText(text);
}
