import { useEffect, useRef, useState } from 'react';
import { onNextFrame } from '../../../platform';

/** The reveal's pace: this many characters per 1/60 s. */
export const TYPEWRITER_CHARS_PER_FRAME = 8;
const FRAME_MS = 1000 / 60;

/**
 * Reveals a growing text while `active`, so a burst of streamed tokens reads as typing; at most
 * one render per frame. Inactive, the whole text.
 * The pace is by elapsed time, `perFrame` characters per 1/60 s: on a busy machine that draws 20
 * frames a second each frame reveals three steps, so the reveal keeps up with the stream instead
 * of falling behind without bound (and the finished draft then replacing what was never shown).
 * Its frame is the page's shared one, so the reveal and the frame's store write (the stream's
 * text) are rendered in one commit, and the reveal reaches into the text that write brings.
 */
export function useTypewriter(text: string, active: boolean, perFrame = TYPEWRITER_CHARS_PER_FRAME): string {
  // How far the reveal has gone; it may run up to one step past the text, since the frame's
  // step is taken before that frame's text is known.
  const [shown, setShown] = useState(() => (active ? 0 : text.length));
  const [length, setLength] = useState(text.length);
  // The time stamp of the frame that took the last step, and the part of a character it owed;
  // none while the reveal waits for text, so a pause in the stream is not paid out at once.
  const pace = useRef<{ last: number; owed: number } | null>(null);
  if (text.length !== length) {
    setLength(text.length);
    // A text that became shorter (a stream that started again) is revealed from its new end.
    if (text.length < length) setShown(Math.min(shown, text.length));
  }
  const count = Math.min(shown, text.length);
  const behind = active && count < text.length;

  useEffect(() => {
    if (!behind) {
      pace.current = null;
      return;
    }
    return onNextFrame((time) => {
      const before = pace.current;
      const chars = before ? ((time - before.last) / FRAME_MS) * perFrame + before.owed : perFrame;
      // (A hair over the floor: frame times that add up to whole steps in floating point.)
      const step = Math.max(1, Math.floor(chars + 1e-6));
      pace.current = { last: time, owed: Math.max(0, chars - step) };
      setShown((s) => s + step);
    });
  }, [behind, count, text.length, perFrame]);

  return active ? text.slice(0, count) : text;
}
