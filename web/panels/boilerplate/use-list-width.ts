// The tree column's width: read from local storage at start, dragged with the splitter, kept
// inside the window on every resize, and written back when a drag ends.
import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';

export const LIST_WIDTH_KEY = 'velquist-boilerplate-main-width';
export const DEFAULT_LIST_WIDTH = 300;
export const MIN_LIST_WIDTH = 220;
const STORED_MAX = 560;
/** What the right pane keeps at least, beside the splitter. */
const PANE_RESERVE = 248;

/** The width as stored: the leading decimal integer clamped to 220…560, else 300. */
export function storedListWidth(text: string | null): number {
  const digits = /^\d+/.exec(text ?? '');
  if (!digits) return DEFAULT_LIST_WIDTH;
  return Math.min(STORED_MAX, Math.max(MIN_LIST_WIDTH, Number(digits[0])));
}

/** The clamp while dragging and on resize: 220 up to the larger of 260 and the window less 248. */
export const clampListWidth = (width: number, windowWidth: number): number =>
  Math.max(MIN_LIST_WIDTH, Math.min(width, Math.max(260, windowWidth - PANE_RESERVE)));

function readStored(): number {
  try {
    return storedListWidth(window.localStorage.getItem(LIST_WIDTH_KEY));
  } catch {
    return DEFAULT_LIST_WIDTH;
  }
}

export function useListWidth(): { width: number; startDrag: (e: ReactMouseEvent) => void } {
  const [width, setWidth] = useState(readStored);
  const widthRef = useRef(width);
  widthRef.current = width;

  useEffect(() => {
    const onResize = () => setWidth((w) => clampListWidth(w, window.innerWidth));
    window.addEventListener('resize', onResize);
    // A resize before the listener was in place (the first frames) is caught up at once.
    onResize();
    return () => window.removeEventListener('resize', onResize);
  }, []);

  const startDrag = useCallback((e: ReactMouseEvent) => {
    e.preventDefault();
    const startX = e.clientX;
    const startWidth = widthRef.current;
    const onMove = (m: MouseEvent) => setWidth(clampListWidth(startWidth + m.clientX - startX, window.innerWidth));
    const onUp = () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
      try {
        window.localStorage.setItem(LIST_WIDTH_KEY, String(widthRef.current));
      } catch {
        // Storage unavailable: the width holds for this window only.
      }
    };
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
  }, []);

  return { width, startDrag };
}
