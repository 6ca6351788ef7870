// @vitest-environment node
// A chosen template file is read by the worker script, not on the page: the worker here is the
// real script run in a scope of its own, the messages between page and worker as the page sees them.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { readTemplateFile } from '.';
import { inProcessWorker, type StartedWorker } from '../../test/template-worker';

const started: StartedWorker[] = [];
const fakeWorker = (broken = false) => inProcessWorker(started, broken);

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

  it('refuses the file, with a message, when the worker cannot start', async () => {
    vi.stubGlobal('Worker', fakeWorker(true));
    expect(await readTemplateFile(new File(['template_name: 頭部\n'], 'a.yaml'))).toEqual({ ok: false, reason: 'not-read', message: 'ファイルを読み込めませんでした。' });
    expect(started).toEqual([expect.objectContaining({ ended: true })]);
  });
});
