// The mini float's whole page: the logo on a transparent window. A short press brings the main
// window back; a long one drags the button.
import { useEffect, useRef } from 'react';
import type { MouseEvent } from 'react';
import { invoke, startDragging } from '../shell';
import {
  MAIN_POSITION_KEYS,
  positionArgs,
  readSavedPosition,
  saveMiniFloatPosition,
} from '../title-bar/positions';
import './mini-float.css';

/** A press held this long is a drag; a shorter one is a click. */
export const LONG_PRESS_MS = 180;

const TRANSPARENT_PAGE = { margin: '0', padding: '0', overflow: 'hidden', background: 'transparent' };

async function restoreMainWindow() {
  await saveMiniFloatPosition();
  const saved = await readSavedPosition(...MAIN_POSITION_KEYS);
  await invoke('close_mini_float', positionArgs(saved, 'savedX', 'savedY')).catch(() => {});
}

export function MiniFloat() {
  const pending = useRef<ReturnType<typeof setTimeout> | null>(null);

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
    if (pending.current) clearTimeout(pending.current);
    pending.current = setTimeout(() => {
      pending.current = null;
      startDragging().catch(() => {});
    }, LONG_PRESS_MS);
  };

  const onMouseUp = () => {
    if (pending.current) {
      clearTimeout(pending.current);
      pending.current = null;
      void restoreMainWindow();
    } else {
      void saveMiniFloatPosition();
    }
  };

  return (
    <div className="vq-minifloat" title="クリックで復元 / 長押しでドラッグ" onMouseDown={onMouseDown} onMouseUp={onMouseUp}>
      <img className="vq-minifloat__logo" src="/velquist-logo.png" alt="Velquist" width={56} height={56} draggable={false} />
    </div>
  );
}
