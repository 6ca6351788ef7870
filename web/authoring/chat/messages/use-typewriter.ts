import { useEffect, useState } from 'react';
import { onNextFrame } from '../../../platform';

export const TYPEWRITER_CHARS_PER_FRAME = 8;

/**
 * Reveals a growing text a few characters per animation frame while `active`, so a burst of
 * streamed tokens reads as typing; at most one render per frame. Inactive, the whole text.
 * Its frame is the page's shared one, so the reveal and the frame's store write (the stream's
 * text) are rendered in one commit.
 */
export function useTypewriter(text: string, active: boolean, perFrame = TYPEWRITER_CHARS_PER_FRAME): string {
  const [shown, setShown] = useState(() => (active ? 0 : text.length));
  // A text that became shorter (a stream that started again) is revealed from its new end.
  const count = Math.min(shown, text.length);

  useEffect(() => {
    if (!active || count >= text.length) return;
    return onNextFrame(() => setShown(Math.min(text.length, count + perFrame)));
  }, [active, count, text.length, perFrame]);

  return active ? text.slice(0, count) : text;
}
