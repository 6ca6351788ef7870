// A big template drawn over several frames: drawn at once, 3,600 items and their previews took
// one frame of seconds. The first frame draws a screenful and more; each next frame adds a
// part, until all is drawn. Only a new template (loaded or imported) starts over: once all is
// drawn, what the doctor adds is drawn at once.
import { useEffect, useState } from 'react';

/** Sections and items drawn in the first frame: a real template is drawn whole at once. */
export const FIRST_FRAME_UNITS = 400;
/** Sections and items added each frame after it. */
export const FRAME_UNITS = 250;

/**
 * How many units (a section counts one, each of its items one) to draw of `total`; starts over at
 * the first frame's share when `generation` changes.
 */
export function useProgressiveUnits(total: number, generation: number): number {
  const [state, setState] = useState({ generation, shown: FIRST_FRAME_UNITS, whole: false });
  let { shown, whole } = state;
  if (state.generation !== generation) {
    shown = FIRST_FRAME_UNITS;
    whole = false;
    setState({ generation, shown, whole });
  } else if (!whole && shown >= total) {
    whole = true;
    setState({ ...state, whole });
  }
  useEffect(() => {
    if (whole) return undefined;
    const frame = requestAnimationFrame(() => setState((s) => ({ ...s, shown: s.shown + FRAME_UNITS })));
    return () => cancelAnimationFrame(frame);
  }, [whole, shown]);
  return whole ? Infinity : shown;
}

/** Each section's count of items to draw (none: the section is not drawn yet) within `units`. */
export function itemsWithin(sections: readonly { items: readonly unknown[] }[], units: number): number[] {
  const counts: number[] = [];
  let left = units;
  for (const section of sections) {
    if (left <= 0) break;
    left -= 1;
    const items = Math.min(section.items.length, left);
    counts.push(items);
    left -= items;
  }
  return counts;
}

/** Units of a template's sections: one per section and one per item. */
export const unitsOf = (sections: readonly { items: readonly unknown[] }[]): number =>
  sections.reduce((n, s) => n + 1 + s.items.length, 0);
