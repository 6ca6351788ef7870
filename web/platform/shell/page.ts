import type { CommandArgs, EventHandler, InvokeOptions, PageBridge, UnlistenFn } from './types';

/** `window.__VQ__` as the native side injects it (framework/js/core.js). */
export interface NativePageInterface {
  invoke(cmd: string, args?: unknown, options?: InvokeOptions): Promise<unknown>;
  listen(event: string, cb: (e: { event: string; payload: unknown }) => void): Promise<() => void>;
  emit(event: string, payload?: unknown): Promise<unknown>;
  emitTo(label: string, event: string, payload?: unknown): Promise<unknown>;
  readonly label: string;
}

declare global {
  interface Window {
    __VQ__?: NativePageInterface;
    __VQ_WINDOW__?: { label: string; store?: unknown };
  }
}

const UNAVAILABLE = 'page interface unavailable';

/**
 * The real page interface. It is looked up on every call rather than captured, so a page
 * opened outside the desktop (a plain browser during development) fails per call with a
 * string, like any other command, instead of at import.
 */
export function createPageBridge(
  source: () => NativePageInterface | undefined = () => window.__VQ__,
): PageBridge {
  const vq = () => source();
  return {
    invoke<T>(cmd: string, args?: CommandArgs, options?: InvokeOptions): Promise<T> {
      const api = vq();
      if (!api) return Promise.reject(UNAVAILABLE);
      // Passed on only when given, so every other call reaches the page interface as before.
      return (options ? api.invoke(cmd, args, options) : api.invoke(cmd, args)) as Promise<T>;
    },
    async listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
      const api = vq();
      if (!api) throw UNAVAILABLE;
      return api.listen(event, (e) => handler(e.payload as T, e.event));
    },
    async emit(event: string, payload?: unknown): Promise<void> {
      const api = vq();
      if (!api) throw UNAVAILABLE;
      await api.emit(event, payload);
    },
    async emitTo(label: string, event: string, payload?: unknown): Promise<void> {
      const api = vq();
      if (!api) throw UNAVAILABLE;
      await api.emitTo(label, event, payload);
    },
    get label() {
      return vq()?.label ?? window.__VQ_WINDOW__?.label ?? '';
    },
    get storesAtStart() {
      return window.__VQ_WINDOW__?.store;
    },
  };
}
