// The data types that section and item drags carry, all as decimal text.
import type { DragEvent } from 'react';

export const SECTION_INDEX_TYPE = 'text/section-index';
export const ITEM_INDEX_TYPE = 'text/item-index';
export const SECTION_SRC_TYPE = 'text/section-src';

/** Whether the drag carries `type`; during a drag only the types can be read, not the data. */
export const carries = (e: DragEvent, type: string): boolean => Array.from(e.dataTransfer?.types ?? []).includes(type);

/** The index the drop carries under `type`, or null when it carries none. */
export function droppedIndex(e: DragEvent, type: string): number | null {
  const raw = e.dataTransfer?.getData(type) ?? '';
  if (!/^\d+$/.test(raw)) return null;
  return Number(raw);
}

export function startDrag(e: DragEvent, data: Record<string, number>): void {
  for (const [type, index] of Object.entries(data)) e.dataTransfer.setData(type, String(index));
  e.dataTransfer.effectAllowed = 'move';
}
