import { registerReset } from '../stores/define-store';

// The page's per-frame work in one animation-frame callback. React renders what the callbacks
// of one frame change (a stream's store write, the typewriter's next characters) together once
// that callback returns, so a frame costs one commit however many writers it has; separate
// requestAnimationFrame callbacks would each be rendered and committed on their own.
const due = new Set<() => void>();
let handle: number | null = null;

function runFrame(): void {
  handle = null;
  const now = [...due];
  due.clear();
  for (const fn of now) {
    try {
      fn();
    } catch (e) {
      // One writer's fault must not cost the others their frame; it still reaches the console.
      queueMicrotask(() => {
        throw e;
      });
    }
  }
}

/**
 * Runs `fn` in the next animation frame, in the one callback of that frame; calling the result
 * before then cancels it. A frame that starts while the page is hidden (no frames) waits.
 */
export function onNextFrame(fn: () => void): () => void {
  const entry = () => fn();
  due.add(entry);
  handle ??= requestAnimationFrame(runFrame);
  return () => {
    due.delete(entry);
  };
}

registerReset(() => {
  if (handle !== null) cancelAnimationFrame(handle);
  handle = null;
  due.clear();
});
