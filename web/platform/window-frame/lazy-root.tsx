// Code that a window shows only later (another window's root, the work screens after sign-in)
// lives in its own chunk. Once loaded it renders at once: React.lazy would suspend on the first
// render of each use, even after a preload, and show the fallback for a frame.
import { use, type ComponentType, type ReactNode, type ReactPromise } from 'react';

export interface LazyRoot<P extends object> {
  (props: P): ReactNode;
  /** Starts loading the chunk (once); resolves when the component can render. */
  preload(): Promise<ComponentType<P>>;
}

export function lazyRoot<P extends object>(load: () => Promise<ComponentType<P>>): LazyRoot<P> {
  let pending: Promise<ComponentType<P>> | null = null;
  // A failed load stays failed: the page's module map keeps a failed import too, and the error
  // goes to the nearest error boundary on every render.
  const preload = () => {
    if (pending) return pending;
    const started = load();
    // A settled load carries its outcome in the fields `use` reads, so a later render does not
    // suspend on it again.
    started.then(
      (value) => void Object.assign(started, { status: 'fulfilled', value }),
      (reason: unknown) => void Object.assign(started, { status: 'rejected', reason }),
    );
    return (pending = started);
  };
  function Lazy(props: P) {
    // Suspends until the chunk is in (the nearest Suspense shows its fallback meanwhile).
    const Component = use(preload() as ReactPromise<ComponentType<P>>);
    return <Component {...props} />;
  }
  return Object.assign(Lazy, { preload });
}
