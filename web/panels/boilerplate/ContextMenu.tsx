// The panel's menus: the context menu at the pointer, kept inside the window, and the small
// drop-down of a folder row's "⋯" button.
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';

export interface MenuItem {
  symbol: string;
  label: string;
  run: () => void;
  hidden?: boolean;
  disabled?: boolean;
  danger?: boolean;
}

const EDGE = 4;

/** Calls `onClose` on a mouse-down or a context-menu click outside `ref` (and `anchor`). */
function useCloseOutside(ref: RefObject<HTMLElement | null>, onClose: () => void, anchor?: RefObject<HTMLElement | null>) {
  useEffect(() => {
    const outside = (e: Event) => {
      const target = e.target as Node;
      if (anchor?.current?.contains(target)) return;
      if (ref.current && !ref.current.contains(target)) onClose();
    };
    document.addEventListener('mousedown', outside, true);
    document.addEventListener('contextmenu', outside, true);
    return () => {
      document.removeEventListener('mousedown', outside, true);
      document.removeEventListener('contextmenu', outside, true);
    };
  }, [ref, onClose, anchor]);
}

function MenuItems({ items, onClose }: { items: MenuItem[]; onClose: () => void }) {
  return (
    <>
      {items.map((item) => (
        <button
          key={item.label}
          type="button"
          role="menuitem"
          className={`vq-bp-menu__item${item.danger ? ' vq-bp-menu__item--danger' : ''}`}
          aria-disabled={item.disabled || undefined}
          onClick={() => {
            if (item.disabled) return;
            onClose();
            item.run();
          }}
        >
          <span className="vq-bp-menu__symbol" aria-hidden="true">
            {item.symbol}
          </span>
          {item.label}
        </button>
      ))}
    </>
  );
}

export interface ContextMenuProps {
  x: number;
  y: number;
  items: MenuItem[];
  onClose: () => void;
}

/** Opens at the pointer; moved left or up to stay 4 px inside the window once drawn. */
export function ContextMenu({ x, y, items, onClose }: ContextMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState({ left: x, top: y });
  useCloseOutside(ref, onClose);
  useLayoutEffect(() => {
    const box = ref.current?.getBoundingClientRect();
    if (!box) return;
    const left = x + box.width > window.innerWidth - EDGE ? Math.max(EDGE, window.innerWidth - EDGE - box.width) : x;
    const top = y + box.height > window.innerHeight - EDGE ? Math.max(EDGE, window.innerHeight - EDGE - box.height) : y;
    setPlace({ left, top });
  }, [x, y]);
  const shown = items.filter((i) => !i.hidden);
  if (shown.length === 0) return null;
  return (
    <div ref={ref} className="vq-bp-menu" role="menu" style={{ left: place.left, top: place.top }}>
      <MenuItems items={shown} onClose={onClose} />
    </div>
  );
}

/** The drop-down under a folder row's "⋯" button; a press on `anchor` (the button) is its own. */
export function DropdownMenu({ items, onClose, anchor }: { items: MenuItem[]; onClose: () => void; anchor?: RefObject<HTMLElement | null> }) {
  const ref = useRef<HTMLDivElement>(null);
  useCloseOutside(ref, onClose, anchor);
  return (
    <div ref={ref} className="vq-bp-menu vq-bp-menu--dropdown" role="menu">
      <MenuItems items={items.filter((i) => !i.hidden)} onClose={onClose} />
    </div>
  );
}
