// A chosen template file is read by the worker script, not on the page: the worker here is the
// real script run in a scope of its own, the messages between page and worker as the page sees them.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { readTemplateFile } from '.';

interface FakeScope {
  onmessage: ((event: { data: unknown }) => void) | null;
  postMessage: (message: unknown) => void;
}

const started: { url: string; options: WorkerOptions | undefined; ended: boolean }[] = [];

/** Runs the worker's script in its own scope; `broken` makes it fail to start. */
function fakeWorker(broken = false) {
  return class {
    onmessage: ((event: { data: unknown }) => void) | null = null;
    onerror: ((event: { preventDefault: () => void }) => void) | null = null;
    private readonly record: (typeof started)[number];
    private scope: FakeScope | undefined;
    private readonly ready: Promise<void>;
    constructor(url: URL, options?: WorkerOptions) {
      this.record = { url: String(url), options, ended: false };
      started.push(this.record);
      this.ready = (async () => {
        if (broken) return;
        const scope: FakeScope = {
          onmessage: null,
          postMessage: (message) => setTimeout(() => this.onmessage?.({ data: structuredClone(message) })),
        };
        vi.stubGlobal('self', scope);
        vi.resetModules();
        await import('./yaml-file.worker');
        vi.unstubAllGlobals();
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

afterEach(() => {
  started.length = 0;
  vi.unstubAllGlobals();
});

describe('readTemplateFile', () => {
  it('reads the file in a module worker of its own script and ends the worker with the answer', async () => {
    vi.stubGlobal('Worker', fakeWorker());
    const file = new File(['template_name: 胸部CT\nsections:\n  - title: 肺\n'], 'a.yaml');
    expect(await readTemplateFile(file)).toEqual({
      ok: true,
      template: expect.objectContaining({ template_name: '胸部CT', sections: [{ title: '肺', items: [] }] }),
    });
    expect(started).toEqual([{ url: expect.stringMatching(/\/yaml-file\.worker\.ts\b/), options: { type: 'module' }, ended: true }]);
  });

  it('brings a refusal back from the worker as it is', async () => {
    vi.stubGlobal('Worker', fakeWorker());
    const file = new File([`template_name: T\nsections:\n${'  - title: S\n'.repeat(1001)}`], 'a.yaml');
    expect(await readTemplateFile(file)).toMatchObject({ ok: false, reason: 'too-many-sections', message: expect.stringContaining('セクションや項目が多すぎます') });
    expect(started).toHaveLength(1);
  });

  it('reads the file on the page when the worker cannot start', async () => {
    vi.stubGlobal('Worker', fakeWorker(true));
    expect(await readTemplateFile(new File(['template_name: 頭部\n'], 'a.yaml'))).toMatchObject({ ok: true, template: { template_name: '頭部' } });
    expect(started).toEqual([expect.objectContaining({ ended: true })]);
  });
});
