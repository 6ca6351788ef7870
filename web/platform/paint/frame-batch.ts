import { onNextFrame } from './next-frame';

export interface FrameBatch {
  /** Adds text; it is written with the rest of this frame's text. */
  push(text: string): void;
  /** Writes what is waiting now (before a stream's other events and at its end). */
  flush(): void;
  /**
   * Forgets what is waiting, written neither now nor at the frame (the text it belongs to is
   * about to be replaced whole).
   */
  drop(): void;
}

/**
 * Streamed text gathered and handed to `write` at most once per animation frame (the chat's and
 * the editor's drafts alike). A stream at full speed brings tokens far faster than frames, and
 * each store write renders the screen and, in the editor, is broadcast to the review panel; the
 * screen shows at most one state per frame anyway. While the page is hidden (no frames) the text
 * waits for the next flush.
 */
export function frameBatch(write: (text: string) => void, nextFrame: (fn: () => void) => () => void = onNextFrame): FrameBatch {
  let pending = '';
  let cancel: (() => void) | null = null;
  const flush = () => {
    cancel?.();
    cancel = null;
    if (pending === '') return;
    const text = pending;
    pending = '';
    write(text);
  };
  return {
    push(text) {
      if (text === '') return;
      pending += text;
      cancel ??= nextFrame(flush);
    },
    flush,
    drop() {
      cancel?.();
      cancel = null;
      pending = '';
    },
  };
}
