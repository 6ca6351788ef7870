// The mini float's whole page: the logo on a transparent window. A short press brings the main
// window back; a long one drags the button.
import { useEffect, useRef } from 'react';
import type { MouseEvent } from 'react';
import { invoke, outerPosition, startDragging } from '../../shell';
import {
  MAIN_POSITION_KEYS,
  positionArgs,
  readSavedPosition,
  saveMiniFloatPosition,
} from '../../title-bar/positions';
import './mini-float.css';

/** A press held this long is a drag; a shorter one is a click. */
export const LONG_PRESS_MS = 180;
/** How often a running drag is looked at, and how long a still window is still watched. */
export const DRAG_POLL_MS = 250;
export const DRAG_WATCH_MS = 5000;

const TRANSPARENT_PAGE = { margin: '0', padding: '0', overflow: 'hidden', background: 'transparent' };

async function restoreMainWindow() {
  await saveMiniFloatPosition();
  const saved = await readSavedPosition(...MAIN_POSITION_KEYS);
  await invoke('close_mini_float', positionArgs(saved, 'savedX', 'savedY')).catch(() => {});
}

/**
 * The release that ends a drag does not always reach the page (the window system holds the
 * pointer while it moves the window), so a drag also saves each time the window comes to rest.
 */
function useDragSaver() {
  const watch = useRef<ReturnType<typeof setInterval> | null>(null);
  const stop = () => {
    if (watch.current) clearInterval(watch.current);
    watch.current = null;
  };
  const start = () => {
    stop();
    let last = '';
    let saved = '';
    let stillSince = Date.now();
    watch.current = setInterval(() => {
      outerPosition().then(
        ({ x, y }) => {
          const here = `${x},${y}`;
          if (here !== last) {
            last = here;
            stillSince = Date.now();
          } else if (here !== saved) {
            saved = here;
            void saveMiniFloatPosition();
          } else if (Date.now() - stillSince > DRAG_WATCH_MS) {
            stop();
          }
        },
        () => stop(),
      );
    }, DRAG_POLL_MS);
  };
  /** A release that does arrive ends the watch and saves; true when a drag was watched. */
  const finish = () => {
    if (!watch.current) return false;
    stop();
    void saveMiniFloatPosition();
    return true;
  };
  useEffect(() => stop, []);
  return { start, finish, stop };
}

export function MiniFloat() {
  const pending = useRef<ReturnType<typeof setTimeout> | null>(null);
  const drag = useDragSaver();

  useEffect(() => {
    for (const el of [document.documentElement, document.body, document.getElementById('root')]) {
      if (el) Object.assign(el.style, TRANSPARENT_PAGE);
    }
    return () => {
      if (pending.current) clearTimeout(pending.current);
    };
  }, []);

  const onMouseDown = (e: MouseEvent) => {
    e.preventDefault();
    drag.stop();
    if (pending.current) clearTimeout(pending.current);
    pending.current = setTimeout(() => {
      pending.current = null;
      drag.start();
      startDragging().catch(() => {});
    }, LONG_PRESS_MS);
  };

  const onMouseUp = () => {
    if (pending.current) {
      clearTimeout(pending.current);
      pending.current = null;
      void restoreMainWindow();
    } else if (!drag.finish()) {
      void saveMiniFloatPosition();
    }
  };

  return (
    <div
      className="vq-minifloat"
      title="クリックで復元 / 長押しでドラッグ"
      onMouseDown={onMouseDown}
      onMouseUp={onMouseUp}
    >
      <img className="vq-minifloat__logo" src="/velquist-logo.png" alt="Velquist" width={56} height={56} draggable={false} />
    </div>
  );
}
