import { useEffect, useState } from 'react';
import { onNextFrame } from '../../../platform';

export const TYPEWRITER_CHARS_PER_FRAME = 8;

/**
 * Reveals a growing text a few characters per animation frame while `active`, so a burst of
 * streamed tokens reads as typing; at most one render per frame. Inactive, the whole text.
 * Its frame is the page's shared one, so the reveal and the frame's store write (the stream's
 * text) are rendered in one commit, and the reveal reaches into the text that write brings.
 */
export function useTypewriter(text: string, active: boolean, perFrame = TYPEWRITER_CHARS_PER_FRAME): string {
  // How far the reveal has gone; it may run up to one step past the text, since the frame's
  // step is taken before that frame's text is known.
  const [shown, setShown] = useState(() => (active ? 0 : text.length));
  const [length, setLength] = useState(text.length);
  if (text.length !== length) {
    setLength(text.length);
    // A text that became shorter (a stream that started again) is revealed from its new end.
    if (text.length < length) setShown(Math.min(shown, text.length));
  }
  const count = Math.min(shown, text.length);

  useEffect(() => {
    if (!active || count >= text.length) return;
    return onNextFrame(() => setShown((s) => s + perFrame));
  }, [active, count, text.length, perFrame]);

  return active ? text.slice(0, count) : text;
}
