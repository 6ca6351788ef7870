// A microphone button that records while it is held: the press starts, and the first release
// anywhere in the window (or a cancelled pointer) stops at once.
import { useCallback, useEffect, useRef } from 'react';

/** The press handler; each press watches for its own release, once. */
export function useHoldToTalk(start: () => void, stop: () => void): () => void {
  const releaseWatch = useRef<(() => void) | null>(null);
  useEffect(() => () => releaseWatch.current?.(), []);
  return useCallback(() => {
    releaseWatch.current?.();
    const release = () => {
      releaseWatch.current?.();
      stop();
    };
    window.addEventListener('pointerup', release);
    window.addEventListener('pointercancel', release);
    releaseWatch.current = () => {
      window.removeEventListener('pointerup', release);
      window.removeEventListener('pointercancel', release);
      releaseWatch.current = null;
    };
    start();
  }, [start, stop]);
}
