import { useEffect, useState } from 'react';
import { onNextFrame } from './next-frame';

/**
 * `on`, and once it has turned off, true for one more painted frame. A streamed draft's view is
 * kept for the frame that paints its last tokens (which lays out only its tail), and the finished
 * draft, which lays its whole text out anew, comes in the frame after it. A change made in a
 * frame's callback is painted by that same frame, so the turn comes at the second callback.
 */
export function useOneFrameLonger(on: boolean): boolean {
  const [was, setWas] = useState(on);
  const [lingering, setLingering] = useState(false);
  if (was !== on) {
    setWas(on);
    setLingering(!on);
  }
  useEffect(() => {
    if (!lingering) return;
    let cancel = onNextFrame(() => {
      cancel = onNextFrame(() => setLingering(false));
    });
    return () => cancel();
  }, [lingering]);
  return on || lingering;
}
