// Drag-and-drop of folder rows and template rows, driven by @dnd-kit. A press on a handle that
// then travels DRAG_ACTIVATION_PX starts a drag; Space or Enter on a focused handle starts one
// too, the arrow keys then step to the next drop target in that direction, Space or Enter drops
// and Escape cancels. The drop target is the row under the pointer (in a keyboard drag, the one
// the arrow keys stepped to); the toolkit scrolls the tree while the pointer is near its edges and
// tells each step to a screen reader.
import {
  DndContext,
  DragOverlay,
  KeyboardSensor,
  MeasuringStrategy,
  PointerSensor,
  closestCenter,
  pointerWithin,
  useDraggable,
  useDroppable,
  useSensor,
  useSensors,
  type Announcements,
  type CollisionDetection,
  type DragEndEvent,
  type DragMoveEvent,
  type DragStartEvent,
  type KeyboardCoordinateGetter,
  type UniqueIdentifier,
} from '@dnd-kit/core';
import { createContext, useContext, useEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';

/** The pointer travel that turns a press on a handle into a drag. */
export const DRAG_ACTIVATION_PX = 6;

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
  /** Whether dropping the row there moves anything (a drop that changes nothing is told as one). */
  moves: (activeId: string, overId: string) => boolean;
}

interface DragState {
  activeId: string;
  overId: string | null;
  /** Where the sortable rows stood when the drag started. */
  rects: Map<string, Box>;
}

interface Area {
  drag: DragState | null;
  sortable: readonly string[];
  register: (id: string, el: HTMLElement | null) => void;
}

const AreaContext = createContext<Area | null>(null);

const boxOf = (el: Element): Box => {
  const r = el.getBoundingClientRect();
  return { top: r.top, left: r.left, width: r.width, height: r.height };
};

/**
 * The rows are measured again a moment after the pointer moves, not only when the drag starts:
 * the tree moves under a drag when the status line above it goes (STATUS_MS after a move), and
 * rows measured before would put the drop on the row beside the one under the pointer.
 */
const MEASURING = { droppable: { strategy: MeasuringStrategy.WhileDragging, frequency: 100 } };

/** The row under the pointer; a keyboard drag has no pointer, and takes the row it stepped to. */
const rowUnderPointer: CollisionDetection = (args) => (args.pointerCoordinates ? pointerWithin(args) : closestCenter(args));

const STEP_KEYS = new Set(['ArrowDown', 'ArrowUp', 'ArrowLeft', 'ArrowRight']);

/**
 * An arrow key moves the dragged row onto the nearest drop target beyond it in that direction
 * (nearest by its corners, so a row of the other column is reached sideways), its centre on the
 * target's centre, past the target it is over already.
 */
const stepToTarget: KeyboardCoordinateGetter = (event, { context: { collisionRect, droppableRects, droppableContainers, over } }) => {
  if (!STEP_KEYS.has(event.code) || !collisionRect) return undefined;
  event.preventDefault();
  const box = collisionRect;
  const corners = (b: Box) => [
    [b.left, b.top],
    [b.left + b.width, b.top],
    [b.left, b.top + b.height],
    [b.left + b.width, b.top + b.height],
  ];
  const mine = corners(box);
  const found: { id: UniqueIdentifier; rect: Box; distance: number }[] = [];
  for (const container of droppableContainers.getEnabled()) {
    const rect = droppableRects.get(container.id);
    if (!rect) continue;
    const beyond =
      event.code === 'ArrowDown' ? box.top < rect.top : event.code === 'ArrowUp' ? box.top > rect.top : event.code === 'ArrowRight' ? box.left < rect.left : box.left > rect.left;
    if (!beyond) continue;
    const distance = corners(rect).reduce((sum, [x, y], i) => sum + Math.hypot(x! - mine[i]![0]!, y! - mine[i]![1]!), 0);
    found.push({ id: container.id, rect, distance });
  }
  found.sort((a, b) => a.distance - b.distance);
  const next = found[0]?.id === over?.id && found.length > 1 ? found[1] : found[0];
  if (!next) return undefined;
  return { x: next.rect.left + next.rect.width / 2 - box.width / 2, y: next.rect.top + next.rect.height / 2 - box.height / 2 };
};

const SCREEN_READER_INSTRUCTIONS =
  'スペースキーかEnterキーでつかみ、矢印キーで移動先を選び、もう一度スペースキーかEnterキーで置きます。Escキーで取り消します。';

/** What a screen reader hears at each step, with the rows' names from `describe`. */
function announcementsFor(describe: (id: string) => string, moves: DragHandlers['moves']): Announcements {
  const name = (id: UniqueIdentifier) => describe(String(id));
  return {
    onDragStart: ({ active }) => `${name(active.id)}をつかみました。`,
    onDragOver: ({ over }) => (over ? `${name(over.id)}の上です。` : '移動先の上ではありません。'),
    // A keyboard drag dropped where it began is "over" the nearest row, the root too.
    onDragEnd: ({ active, over }) =>
      over && moves(String(active.id), String(over.id)) ? `${name(active.id)}を${name(over.id)}に置きました。` : `${name(active.id)}を元の場所に戻しました。`,
    onDragCancel: ({ active }) => `${name(active.id)}の移動を取り消しました。`,
  };
}

/** Keeps text from being selected while a row is dragged over it, and clears what was selected. */
function holdSelection(): () => void {
  const style = document.body.style;
  const before = style.userSelect;
  style.userSelect = 'none';
  style.setProperty('-webkit-user-select', 'none');
  getSelection()?.removeAllRanges();
  return () => {
    style.userSelect = before;
    style.removeProperty('-webkit-user-select');
  };
}

/**
 * The click that follows the release of a pointer drag is the release's, not a click on the row
 * under it (which would open a template's preview): it is swallowed, once, before anything sees it.
 */
function swallowNextClick(): void {
  const swallow = (e: Event) => {
    e.stopPropagation();
    e.preventDefault();
  };
  window.addEventListener('click', swallow, { capture: true, once: true });
  setTimeout(() => window.removeEventListener('click', swallow, { capture: true }), 0);
}

/**
 * The area within which rows are dragged and dropped. `sortable`: the ids of the rows that make
 * way for a dragged one among them (the template rows, in their order); `describe` names a row
 * for a screen reader.
 */
export function DragArea({
  handlers,
  sortable,
  overlay,
  describe,
  children,
}: {
  handlers: DragHandlers;
  sortable: readonly string[];
  overlay: ReactNode;
  describe: (id: string) => string;
  children: ReactNode;
}) {
  const [drag, setDrag] = useState<DragState | null>(null);
  const nodes = useRef(new Map<string, HTMLElement>());
  const pointerStart = useRef<number | null>(null);
  const release = useRef<(() => void) | null>(null);
  useEffect(() => () => release.current?.(), []);
  const sensors = useSensors(
    // The toolkit starts once the travel is past its distance; pointers move by whole pixels.
    useSensor(PointerSensor, { activationConstraint: { distance: DRAG_ACTIVATION_PX - 0.5 } }),
    useSensor(KeyboardSensor, { coordinateGetter: stepToTarget }),
  );

  const register = (id: string, el: HTMLElement | null) => {
    if (el) nodes.current.set(id, el);
    else nodes.current.delete(id);
  };

  const onDragStart = ({ active, activatorEvent }: DragStartEvent) => {
    const id = String(active.id);
    const rects = new Map(sortable.flatMap((s) => (nodes.current.has(s) ? [[s, boxOf(nodes.current.get(s)!)] as const] : [])));
    pointerStart.current = 'clientY' in activatorEvent ? (activatorEvent as PointerEvent).clientY : null;
    release.current = holdSelection();
    setDrag({ activeId: id, overId: id, rects });
    handlers.onStart(id);
  };

  const onDragMove = ({ active, over, delta }: DragMoveEvent) => {
    const overId = over ? String(over.id) : null;
    setDrag((d) => (d && d.overId !== overId ? { ...d, overId } : d));
    const translated = active.rect.current.translated;
    const y = pointerStart.current !== null ? pointerStart.current + delta.y : translated ? translated.top + translated.height / 2 : 0;
    // Measured now: the tree may have scrolled since the drag began.
    const node = overId ? nodes.current.get(overId) : undefined;
    handlers.onMove({ activeId: String(active.id), overId, overRect: node ? boxOf(node) : null, y });
  };

  const finish = () => {
    release.current?.();
    release.current = null;
    setDrag(null);
  };

  const onDragEnd = ({ active, over }: DragEndEvent) => {
    if (pointerStart.current !== null) swallowNextClick();
    finish();
    handlers.onEnd(String(active.id), over ? String(over.id) : null);
  };

  return (
    <AreaContext.Provider value={{ drag, sortable, register }}>
      <DndContext
        sensors={sensors}
        measuring={MEASURING}
        collisionDetection={rowUnderPointer}
        accessibility={{ announcements: announcementsFor(describe, handlers.moves), screenReaderInstructions: { draggable: SCREEN_READER_INSTRUCTIONS } }}
        onDragStart={onDragStart}
        onDragMove={onDragMove}
        onDragOver={onDragMove}
        onDragEnd={onDragEnd}
        onDragCancel={() => {
          finish();
          handlers.onCancel();
        }}
      >
        {children}
        <DragOverlay dropAnimation={null}>{drag ? overlay : null}</DragOverlay>
      </DndContext>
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
  const draggable = useDraggable({ id, attributes: { roleDescription: 'ドラッグできる項目' } });
  const droppable = useDroppable({ id });
  const { drag, sortable } = area;
  const dragging = drag?.activeId === id;
  let dy = 0;
  let dx = 0;
  let sorting = false;
  if (drag && follow && dragging) {
    dx = draggable.transform?.x ?? 0;
    dy = draggable.transform?.y ?? 0;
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
    ref: (el: HTMLElement | null) => {
      draggable.setNodeRef(el);
      droppable.setNodeRef(el);
      area.register(id, el);
    },
    handle: { ...draggable.attributes, ...draggable.listeners, ref: draggable.setActivatorNodeRef },
    style,
    isOver: drag?.overId === id,
  };
}

/** A drop target that is not dragged itself. */
export function useDropTarget(id: string) {
  const area = useContext(AreaContext)!;
  const droppable = useDroppable({ id });
  return {
    ref: (el: HTMLElement | null) => {
      droppable.setNodeRef(el);
      area.register(id, el);
    },
    isOver: area.drag?.overId === id,
  };
}
