// A big template drawn over several frames: drawn at once, 3,600 items and their previews took
// one frame of seconds. The first frame draws a screenful and more; each next frame adds a
// part, until all is drawn. Only a new template (loaded or imported) starts over: once all is
// drawn, what the doctor adds is drawn at once.
import { useEffect, useRef, useState, type RefObject } from 'react';
import { CHARS_PER_UNIT, FIRST_FRAME_UNITS, FRAME_UNITS, FREE_CHARS, FREE_OPTIONS, OPTION_ROWS_PER_FRAME, OPTIONS_PER_UNIT } from './frame-budget';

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

/**
 * How many of `total` rows to draw while `open`: a frame's share when it opens, a share more each
 * frame, and every row once all were drawn (a row added then is drawn at once).
 */
export function useGrowingRows(total: number, open: boolean): number {
  const [state, setState] = useState({ open, shown: OPTION_ROWS_PER_FRAME, whole: false });
  let { shown, whole } = state;
  if (state.open !== open) {
    shown = OPTION_ROWS_PER_FRAME;
    whole = false;
    setState({ open, shown, whole });
  } else if (open && !whole && shown >= total) {
    whole = true;
    setState({ ...state, whole });
  }
  useEffect(() => {
    if (!open || whole) return undefined;
    const frame = requestAnimationFrame(() => setState((s) => ({ ...s, shown: s.shown + OPTION_ROWS_PER_FRAME })));
    return () => cancelAnimationFrame(frame);
  }, [open, whole, shown]);
  return whole ? total : Math.min(shown, total);
}

/** What the progressive drawing reads of a section and its items. */
export interface DrawnSection {
  title?: string;
  items: readonly { label?: string; options?: readonly string[] }[];
}

const textUnits = (chars: number) => Math.floor(Math.max(0, chars - FREE_CHARS) / CHARS_PER_UNIT);

/** A part's units: one, and more for long texts and many choices, so that a frame draws about as much whatever the template holds. */
export function itemUnits(item: DrawnSection['items'][number]): number {
  const options = item.options ?? [];
  let chars = item.label?.length ?? 0;
  for (const option of options) chars += option.length;
  return 1 + textUnits(chars) + Math.floor(Math.max(0, options.length - FREE_OPTIONS) / OPTIONS_PER_UNIT);
}

const sectionUnits = (section: DrawnSection) => 1 + textUnits(section.title?.length ?? 0);

/**
 * Each section's count of items to draw (none: the section is not drawn yet) within `units`. An
 * item is drawn while any unit is left, whatever it costs, so each frame's share draws more.
 */
export function itemsWithin(sections: readonly DrawnSection[], units: number): number[] {
  const counts: number[] = [];
  let left = units;
  for (const section of sections) {
    if (left <= 0) break;
    left -= sectionUnits(section);
    let items = 0;
    while (items < section.items.length && left > 0) {
      left -= itemUnits(section.items[items]!);
      items += 1;
    }
    counts.push(items);
  }
  return counts;
}

/** Units of a template's sections: for each section and each of its items. */
export const unitsOf = (sections: readonly DrawnSection[]): number =>
  sections.reduce((n, s) => n + sectionUnits(s) + s.items.reduce((m, i) => m + itemUnits(i), 0), 0);

/** The nearest ancestor that scrolls: what a section must be near to be drawn. */
function scrollerOf(element: Element): Element | null {
  for (let e = element.parentElement; e; e = e.parentElement) {
    const { overflowY } = getComputedStyle(e);
    if (overflowY === 'auto' || overflowY === 'scroll') return e;
  }
  return null;
}

/**
 * Whether the element is within a screen of its scrolling pane's view, and its height when it
 * last left it: a section far from view draws its items no more (a big template would otherwise
 * hold every item of both panes), and keeps its height, so that the pane scrolls as before. Where
 * the page cannot tell (no intersection observer), everything counts as near.
 */
export function useNearView<T extends Element>(): [RefObject<T | null>, boolean, number | undefined] {
  const ref = useRef<T>(null);
  const [state, setState] = useState<{ near: boolean; height: number | undefined }>({
    near: typeof IntersectionObserver === 'undefined',
    height: undefined,
  });
  useEffect(() => {
    const element = ref.current;
    if (!element || typeof IntersectionObserver === 'undefined') return undefined;
    const observer = new IntersectionObserver(
      (entries) => {
        const entry = entries[entries.length - 1]!;
        setState((s) =>
          s.near === entry.isIntersecting ? s : { near: entry.isIntersecting, height: entry.isIntersecting ? s.height : entry.boundingClientRect.height },
        );
      },
      { root: scrollerOf(element), rootMargin: '100% 0px' },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return [ref, state.near, state.height];
}
