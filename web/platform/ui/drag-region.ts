import type { MouseEvent } from 'react';
import { startDragging } from '../shell';

/** A frameless window's bar moves the window on a left press; its buttons stay buttons. */
export function dragWindowFromBar(e: MouseEvent<HTMLElement>): void {
  if (e.button !== 0 || (e.target as HTMLElement).closest('button')) return;
  e.preventDefault();
  startDragging().catch(() => {});
}
