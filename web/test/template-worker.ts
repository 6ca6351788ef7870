// For tests, whose document has no workers: the template files' worker script run in a scope of
// its own in the test, its messages handed over as the page would receive them. `broken`: a
// worker that fails to start.
import { vi } from 'vitest';

interface Scope {
  onmessage: ((event: { data: unknown }) => void) | null;
  postMessage: (message: unknown) => void;
}

export interface StartedWorker {
  url: string;
  options: WorkerOptions | undefined;
  ended: boolean;
}

export function inProcessWorker(started: StartedWorker[] = [], broken = false) {
  return class {
    onmessage: ((event: { data: unknown }) => void) | null = null;
    onerror: ((event: { preventDefault: () => void }) => void) | null = null;
    private readonly record: StartedWorker;
    private scope: Scope | undefined;
    private readonly ready: Promise<void>;
    constructor(url: URL, options?: WorkerOptions) {
      this.record = { url: String(url), options, ended: false };
      started.push(this.record);
      this.ready = (async () => {
        if (broken) return;
        const scope: Scope = {
          onmessage: null,
          postMessage: (message) => setTimeout(() => this.onmessage?.({ data: structuredClone(message) })),
        };
        // The script sets its handler on `self` as it is first run.
        const self = globalThis.self;
        vi.stubGlobal('self', scope);
        vi.resetModules();
        try {
          // The worker's script is run on its own, never through the folder's index.
          // eslint-disable-next-line boundaries/dependencies
          await import('../panels/template-schema/yaml-file.worker');
        } finally {
          vi.stubGlobal('self', self);
        }
        this.scope = scope;
      })();
    }
    postMessage(data: ArrayBuffer) {
      const copy = structuredClone(data);
      void this.ready.then(() => {
        if (!this.scope) this.onerror?.({ preventDefault: () => undefined });
        else this.scope.onmessage?.({ data: copy });
      });
    }
    terminate() {
      this.record.ended = true;
    }
  };
}
