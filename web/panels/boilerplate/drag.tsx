// Drag-and-drop of folder rows and template rows on the browser's pointer and keyboard events.
// A press on a handle that then travels DRAG_ACTIVATION_PX starts a drag; Space or Enter on a
// focused handle starts one too, the arrow keys then step to the next drop target in that
// direction, Space or Enter drops and Escape cancels. The target is the drop target whose centre
// lies nearest to the centre of the dragged row; targets are measured when the drag starts and
// followed through the scrolling of their containers, which scroll by themselves while the
// pointer is near their edges.
import { createContext, useContext, useEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';

/** The pointer travel that turns a press on a handle into a drag. */
export const DRAG_ACTIVATION_PX = 6;
/** Near this share of a scrolling container's height from its edge, it scrolls, up to SCROLL_PX a frame. */
const SCROLL_EDGE = 0.2;
const SCROLL_PX = 10;

interface Box {
  top: number;
  left: number;
  width: number;
  height: number;
}

export interface DragMove {
  activeId: string;
  overId: string | null;
  overRect: Box | null;
  /** The pointer's height; in a keyboard drag, that of the dragged row's centre. */
  y: number;
}

export interface DragHandlers {
  onStart: (activeId: string) => void;
  onMove: (move: DragMove) => void;
  onEnd: (activeId: string, overId: string | null) => void;
  onCancel: () => void;
}

interface Target {
  el: HTMLElement;
  rect: Box;
  scroller: HTMLElement | null;
  scrollTop: number;
  scrollLeft: number;
}

interface DragState {
  activeId: string;
  /** The dragged row where the drag started. */
  rect: Box;
  dx: number;
  dy: number;
  overId: string | null;
  /** Where the sortable rows stood when the drag started. */
  rects: Map<string, Box>;
}

interface Area {
  drag: DragState | null;
  sortable: readonly string[];
  register: (id: string, el: HTMLElement | null) => void;
  handle: (id: string) => HandleProps;
}

interface HandleProps {
  role: 'button';
  tabIndex: 0;
  'aria-pressed': true | undefined;
  onPointerDown: (e: React.PointerEvent) => void;
  onKeyDown: (e: React.KeyboardEvent) => void;
  ref: (el: HTMLElement | null) => void;
}

const AreaContext = createContext<Area | null>(null);

const boxOf = (el: Element): Box => {
  const r = el.getBoundingClientRect();
  return { top: r.top, left: r.left, width: r.width, height: r.height };
};
const centre = (b: Box) => ({ x: b.left + b.width / 2, y: b.top + b.height / 2 });

function scrollerOf(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const { overflowY } = getComputedStyle(p);
    if ((overflowY === 'auto' || overflowY === 'scroll') && p.scrollHeight > p.clientHeight) return p;
  }
  return null;
}

/** A target where it stands now: where it was measured, less its container's scrolling since. */
const nowAt = (t: Target): Box => ({
  ...t.rect,
  top: t.rect.top - ((t.scroller?.scrollTop ?? 0) - t.scrollTop),
  left: t.rect.left - ((t.scroller?.scrollLeft ?? 0) - t.scrollLeft),
});

/** The target whose centre is nearest to the box's centre. */
function closestCentre(box: Box, targets: Map<string, Target>): string | null {
  const c = centre(box);
  let best: string | null = null;
  let bestDistance = Infinity;
  for (const [id, t] of targets) {
    const d = centre(nowAt(t));
    const distance = Math.hypot(d.x - c.x, d.y - c.y);
    if (distance < bestDistance) {
      best = id;
      bestDistance = distance;
    }
  }
  return best;
}

/** Target ids beyond the box in the arrow's direction, nearest corners first. */
function stepTargets(box: Box, key: string, targets: Map<string, Target>): { id: string; rect: Box }[] {
  const corners = (b: Box) => [
    [b.left, b.top],
    [b.left + b.width, b.top],
    [b.left, b.top + b.height],
    [b.left + b.width, b.top + b.height],
  ];
  const mine = corners(box);
  const found: { id: string; rect: Box; distance: number }[] = [];
  for (const [id, t] of targets) {
    const rect = nowAt(t);
    const beyond =
      key === 'ArrowDown' ? box.top < rect.top : key === 'ArrowUp' ? box.top > rect.top : key === 'ArrowRight' ? box.left < rect.left : box.left > rect.left;
    if (!beyond) continue;
    const distance = corners(rect).reduce((sum, [x, y], i) => sum + Math.hypot(x! - mine[i]![0]!, y! - mine[i]![1]!), 0);
    found.push({ id, rect, distance });
  }
  return found.sort((a, b) => a.distance - b.distance);
}

/**
 * The area within which rows are dragged and dropped. `sortable`: the ids of the rows that make
 * way for a dragged one among them (the template rows, in their order).
 */
export function DragArea({ handlers, sortable, overlay, children }: { handlers: DragHandlers; sortable: readonly string[]; overlay: ReactNode; children: ReactNode }) {
  const [drag, setDrag] = useState<DragState | null>(null);
  const nodes = useRef(new Map<string, HTMLElement>());
  const handles = useRef(new Map<string, HTMLElement>());
  const latest = useRef({ handlers, sortable, drag });
  latest.current = { handlers, sortable, drag };
  const stop = useRef<(() => void) | null>(null);
  useEffect(() => () => stop.current?.(), []);

  /** Starts a drag of `id`; answers the functions that move, end and cancel it. */
  const begin = (id: string, keyboard: boolean) => {
    const node = nodes.current.get(id);
    if (!node) return null;
    const targets = new Map<string, Target>();
    for (const [tid, el] of nodes.current) {
      const scroller = scrollerOf(el);
      targets.set(tid, { el, rect: boxOf(el), scroller, scrollTop: scroller?.scrollTop ?? 0, scrollLeft: scroller?.scrollLeft ?? 0 });
    }
    const rect = boxOf(node);
    const rects = new Map(latest.current.sortable.flatMap((s) => (targets.has(s) ? [[s, targets.get(s)!.rect] as const] : [])));
    let state: DragState = { activeId: id, rect, dx: 0, dy: 0, overId: null, rects };
    const moved = (box: Box) => ({ ...box, top: box.top + state.dy, left: box.left + state.dx });
    const move = (dx: number, dy: number, pointerY?: number) => {
      state = { ...state, dx, dy };
      const box = moved(rect);
      state.overId = closestCentre(box, targets);
      setDrag(state);
      const over = state.overId ? targets.get(state.overId) : undefined;
      latest.current.handlers.onMove({
        activeId: id,
        overId: state.overId,
        overRect: over ? nowAt(over) : null,
        y: pointerY ?? box.top + box.height / 2,
      });
    };
    const finish = (drop: boolean) => {
      stop.current?.();
      stop.current = null;
      setDrag(null);
      if (drop) latest.current.handlers.onEnd(id, state.overId);
      else latest.current.handlers.onCancel();
      // The handle keeps the focus where the row was drawn again.
      if (keyboard) requestAnimationFrame(() => {
        const h = handles.current.get(id);
        if (h && document.activeElement !== h && (document.activeElement === document.body || !document.activeElement)) h.focus();
      });
    };
    const step = (key: string) => {
      const box = moved(rect);
      const found = stepTargets(box, key, targets);
      // Past the target it is over already.
      const next = found[0]?.id === state.overId && found.length > 1 ? found[1] : found[0];
      if (next) move(state.dx + next.rect.left - box.left, state.dy + next.rect.top - box.top);
    };
    // Over its own row at first, as far as a drop right away goes; no move is reported yet.
    state.overId = closestCentre(rect, targets);
    setDrag(state);
    latest.current.handlers.onStart(id);
    return { move, finish, step, scroller: scrollerOf(node), state: () => state };
  };

  const register = (id: string, el: HTMLElement | null) => {
    if (el) nodes.current.set(id, el);
    else nodes.current.delete(id);
  };

  const listen = (add: [EventTarget, string, EventListener][]) => {
    for (const [t, name, fn] of add) t.addEventListener(name, fn, { capture: true });
    return () => {
      for (const [t, name, fn] of add) t.removeEventListener(name, fn, { capture: true });
    };
  };
  const prevent = (e: Event) => e.preventDefault();

  const startPointer = (id: string, down: React.PointerEvent) => {
    if (!down.isPrimary || down.button !== 0 || latest.current.drag) return;
    const x0 = down.clientX;
    const y0 = down.clientY;
    let drag: ReturnType<typeof begin> = null;
    let pointer = { x: x0, y: y0 };
    let frame = 0;
    const scroll = () => {
      const s = drag?.scroller;
      if (s) {
        const r = boxOf(s);
        const edge = r.height * SCROLL_EDGE;
        const above = pointer.y - r.top;
        const below = r.top + r.height - pointer.y;
        const by = above < edge ? -SCROLL_PX * (1 - above / edge) : below < edge ? SCROLL_PX * (1 - below / edge) : 0;
        if (by && pointer.y >= r.top && pointer.y <= r.top + r.height) {
          s.scrollTop += by;
          drag!.move(pointer.x - x0, pointer.y - y0, pointer.y);
        }
      }
      frame = requestAnimationFrame(scroll);
    };
    const onMove = (e: Event) => {
      const p = e as PointerEvent;
      pointer = { x: p.clientX, y: p.clientY };
      if (!drag) {
        if (Math.hypot(p.clientX - x0, p.clientY - y0) < DRAG_ACTIVATION_PX) return;
        drag = begin(id, false);
        if (!drag) return end();
        getSelection()?.removeAllRanges();
        frame = requestAnimationFrame(scroll);
      }
      drag.move(p.clientX - x0, p.clientY - y0, p.clientY);
    };
    const end = (drop = false) => {
      cancelAnimationFrame(frame);
      off();
      if (drag) drag.finish(drop);
      stop.current = null;
    };
    const off = listen([
      [document, 'pointermove', onMove],
      [document, 'pointerup', () => end(true)],
      [document, 'pointercancel', () => end()],
      [document, 'keydown', (e) => (e as KeyboardEvent).key === 'Escape' && (e.preventDefault(), end())],
      [window, 'resize', () => end()],
      [document, 'visibilitychange', () => end()],
      [window, 'dragstart', prevent],
      [window, 'contextmenu', (e) => drag && prevent(e)],
    ]);
    stop.current = () => {
      cancelAnimationFrame(frame);
      off();
    };
  };

  const startKeyboard = (id: string, e: React.KeyboardEvent) => {
    if ((e.key !== ' ' && e.key !== 'Enter') || latest.current.drag) return;
    e.preventDefault();
    const drag = begin(id, true);
    if (!drag) return;
    const off = listen([
      [
        document,
        'keydown',
        (ev) => {
          const k = (ev as KeyboardEvent).key;
          if (k === ' ' || k === 'Enter' || k === 'Escape') {
            ev.preventDefault();
            drag.finish(k !== 'Escape');
          } else if (k.startsWith('Arrow')) {
            ev.preventDefault();
            drag.step(k);
          }
        },
      ],
      [window, 'resize', () => drag.finish(false)],
      [document, 'visibilitychange', () => drag.finish(false)],
    ]);
    stop.current = off;
  };

  const handle = (id: string): HandleProps => ({
    role: 'button',
    tabIndex: 0,
    'aria-pressed': drag?.activeId === id ? true : undefined,
    onPointerDown: (e) => startPointer(id, e),
    onKeyDown: (e) => startKeyboard(id, e),
    ref: (el) => {
      if (el) handles.current.set(id, el);
      else handles.current.delete(id);
    },
  });

  return (
    <AreaContext.Provider value={{ drag, sortable, register, handle }}>
      {children}
      {drag && overlay && (
        <div
          style={{
            position: 'fixed',
            top: drag.rect.top,
            left: drag.rect.left,
            width: drag.rect.width,
            height: drag.rect.height,
            transform: `translate3d(${drag.dx}px, ${drag.dy}px, 0)`,
            zIndex: 999,
            pointerEvents: 'none',
          }}
        >
          {overlay}
        </div>
      )}
    </AreaContext.Provider>
  );
}

/**
 * A row that is dragged by its handle and is a drop target. The dragged row is drawn at half
 * opacity; with `follow`, it moves with the pointer; a sortable row makes way for a dragged
 * sortable row, which shows where it would land.
 */
export function useDragRow(id: string, follow = false) {
  const area = useContext(AreaContext)!;
  const { drag, sortable } = area;
  const dragging = drag?.activeId === id;
  let dy = 0;
  let dx = 0;
  let sorting = false;
  if (drag && follow && dragging) {
    dx = drag.dx;
    dy = drag.dy;
  } else if (drag) {
    const active = sortable.indexOf(drag.activeId);
    const over = drag.overId === null ? -1 : sortable.indexOf(drag.overId);
    const index = sortable.indexOf(id);
    const activeRect = drag.rects.get(drag.activeId);
    sorting = active >= 0 && index >= 0;
    if (sorting && over >= 0 && activeRect) {
      const rect = (i: number) => drag.rects.get(sortable[i]!);
      if (index === active) {
        const target = rect(over);
        if (target) dy = active < over ? target.top + target.height - (activeRect.top + activeRect.height) : target.top - activeRect.top;
      } else {
        // The gap between this row and its neighbour towards the dragged one.
        const near = rect(index < active ? index + 1 : index - 1);
        const mine = rect(index)!;
        const gap = near ? (index < active ? near.top - (mine.top + mine.height) : mine.top - (near.top + near.height)) : 0;
        if (index > active && index <= over) dy = -activeRect.height - gap;
        else if (index < active && index >= over) dy = activeRect.height + gap;
      }
    }
  }
  const style: CSSProperties = {
    transform: dx || dy ? `translate3d(${dx}px, ${dy}px, 0)` : undefined,
    transition: sorting && !dragging ? 'transform 250ms ease' : undefined,
    opacity: dragging ? 0.5 : undefined,
  };
  return {
    ref: (el: HTMLElement | null) => area.register(id, el),
    handle: area.handle(id),
    style,
    isOver: drag?.overId === id,
  };
}

/** A drop target that is not dragged itself. */
export function useDropTarget(id: string) {
  const area = useContext(AreaContext)!;
  return { ref: (el: HTMLElement | null) => area.register(id, el), isOver: area.drag?.overId === id };
}
