import { useEffect, useRef } from 'react';
import { listen } from './index';

/**
 * Listens to a desktop event while the component is mounted. The handler may change on every
 * render; the subscription does not. An unmount before the listen has resolved still
 * unsubscribes once it does.
 */
export function useShellEvent<T = unknown>(event: string, handler: (payload: T) => void): void {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let live = true;
    listen<T>(event, (payload) => {
      if (live) latest.current(payload);
    }).then(
      (fn) => {
        if (live) unlisten = fn;
        else fn();
      },
      () => {},
    );
    return () => {
      live = false;
      unlisten?.();
    };
  }, [event]);
}
