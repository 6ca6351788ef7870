import { flushSync } from 'react-dom';
import { registerReset } from '../stores/define-store';

// The page's per-frame work in one animation-frame callback. What the callbacks of one frame
// change (a stream's store write, the typewriter's next characters) React renders and commits
// together before that callback returns, so the frame costs one commit however many writers it
// has, and that very frame paints it. Left to React's own scheduling, a change made in an
// animation frame is rendered in a task after the frame has been painted, and shows a frame late.
const due = new Set<(time: number) => void>();
let handle: number | null = null;
// When the last frame's callback ran (a frame drawn).
let lastFrame = -Infinity;

function runFrame(time: number): void {
  handle = null;
  lastFrame = performance.now();
  const now = [...due];
  due.clear();
  flushSync(() => {
    for (const fn of now) {
      try {
        fn(time);
      } catch (e) {
        // One writer's fault must not cost the others their frame; it still reaches the console.
        queueMicrotask(() => {
          throw e;
        });
      }
    }
  });
}

/**
 * Runs `fn` in the next animation frame, in the one callback of that frame, with the frame's
 * time stamp; calling the result before then cancels it. A frame that starts while the page is
 * hidden (no frames) waits.
 */
export function onNextFrame(fn: (time: number) => void): () => void {
  const entry = (time: number) => fn(time);
  due.add(entry);
  handle ??= requestAnimationFrame(runFrame);
  return () => {
    due.delete(entry);
  };
}

// A task that is always ready holds WebKit's painting back: work that gives the page its turn
// with a message alone can go on for many frames' time with none drawn. Once none has been drawn
// for this long, the turn waits for one (at most FRAME_WAIT_MS: a hidden page draws none).
const FRAME_DUE_MS = 16;
const FRAME_WAIT_MS = 100;

/** The next task of the page's event loop. */
const nextTask = (resolve: () => void) => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    channel.port1.close();
    resolve();
  };
  channel.port2.postMessage(null);
};

/**
 * The page's turn in a long piece of work: the next task, or, once no frame has been drawn for
 * a frame's time, the first task after the next frame is drawn.
 */
export function pageTurn(): Promise<void> {
  return new Promise((resolve) => {
    if (performance.now() - lastFrame < FRAME_DUE_MS || typeof requestAnimationFrame !== 'function' || document.visibilityState === 'hidden') {
      nextTask(resolve);
      return;
    }
    let done = false;
    const go = () => {
      if (done) return;
      done = true;
      clearTimeout(fallback);
      cancel();
      nextTask(resolve);
    };
    const fallback = setTimeout(go, FRAME_WAIT_MS);
    const cancel = onNextFrame(go);
  });
}

registerReset(() => {
  if (handle !== null) cancelAnimationFrame(handle);
  handle = null;
  due.clear();
});
