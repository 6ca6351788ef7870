import { createContext, useContext, useEffect, useMemo, useRef, type RefObject } from 'react';

// How near the end counts as at the end (fractional scroll positions, a border).
const AT_END_PX = 4;

const atEnd = (el: HTMLElement) => el.scrollHeight - el.scrollTop - el.clientHeight <= AT_END_PX;

const UP_KEYS = new Set(['ArrowUp', 'PageUp', 'Home']);

export interface StickToBottom {
  /** The doctor is at the end of the scrolling box (or has not moved away from it). */
  atEnd(): boolean;
  /** Back to following (something the doctor did themself, such as sending a message). */
  pin(): void;
  /**
   * While the doctor follows, the box's end is shown at once: one scroll write and no layout read
   * after it (called from the effects of a frame's commit, that frame paints the end with the
   * text). A smooth scroll would lay the page out on every one of its frames and go on after the
   * content stopped growing.
   */
  toEnd(): void;
}

/**
 * Whether the doctor keeps the scrolling box `ref` at its end, so that growing content may follow
 * it there. Only the doctor's own moves away (the wheel or keys upwards, the scroll bar dragged
 * off the end) stop the following; any scroll that reaches the end again, the doctor's or ours,
 * starts it. A smooth scroll of ours that is still under way when the doctor turns the wheel is
 * stopped where it is, so it cannot carry the view back down.
 */
export function useStickToBottom(ref: RefObject<HTMLElement | null>): StickToBottom {
  const following = useRef(true);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    let dragging = false;
    const leave = () => {
      following.current = false;
      // Stops a smooth scroll of ours under way; the doctor's own scroll then applies.
      el.scrollTo?.({ top: el.scrollTop, behavior: 'instant' });
    };
    const onWheel = (e: WheelEvent) => {
      if (e.deltaY < 0) leave();
    };
    const onKey = (e: KeyboardEvent) => {
      if (UP_KEYS.has(e.key)) leave();
    };
    // A press on the box itself, not on its content: its scroll bar.
    const onPress = (e: PointerEvent) => {
      if (e.target === el) dragging = true;
    };
    const onRelease = () => {
      dragging = false;
    };
    const onScroll = () => {
      if (atEnd(el)) following.current = true;
      else if (dragging) following.current = false;
    };
    el.addEventListener('wheel', onWheel, { passive: true });
    el.addEventListener('keydown', onKey);
    el.addEventListener('pointerdown', onPress);
    window.addEventListener('pointerup', onRelease);
    el.addEventListener('scroll', onScroll, { passive: true });
    return () => {
      el.removeEventListener('wheel', onWheel);
      el.removeEventListener('keydown', onKey);
      el.removeEventListener('pointerdown', onPress);
      window.removeEventListener('pointerup', onRelease);
      el.removeEventListener('scroll', onScroll);
    };
  }, [ref]);
  return useMemo(
    () => ({
      atEnd: () => following.current,
      pin: () => {
        following.current = true;
      },
      toEnd: () => {
        const el = ref.current;
        if (el && following.current) el.scrollTop = el.scrollHeight;
      },
    }),
    [ref],
  );
}

const ALWAYS: StickToBottom = { atEnd: () => true, pin: () => {}, toEnd: () => {} };

/** The scrolling box that growing content inside it follows (none: it always follows). */
export const StickToBottomContext = createContext<StickToBottom>(ALWAYS);

export const useStickToBottomContext = (): StickToBottom => useContext(StickToBottomContext);
