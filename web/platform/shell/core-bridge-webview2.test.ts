// The framework's injected script over WebView2's message channel (window.chrome.webview), the
// transport it takes when WebKit's handler is absent: each call goes out as {id, message} and is
// answered by a message {id, reply} that may come in any order.
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import coreScript from '../../../framework/js/core.js?raw';

type Listener = (e: { data: unknown }) => void;
let posted: { id: number; message: string }[];
let listeners: Listener[];
let fetched: string[];

interface Core {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
}
const core = () => (window as unknown as { __VQ__: Core }).__VQ__;
const sent = (i: number) => {
  const p = posted[i];
  if (!p) throw new Error(`no message ${i}`);
  return p;
};
const answer = (id: number, reply: unknown) => {
  for (const l of listeners) l({ data: { id, reply: JSON.stringify(reply) } });
};

beforeAll(() => {
  listeners = [];
  window.__VQ_WINDOW__ = { label: 'main' };
  Object.defineProperty(window, 'chrome', {
    configurable: true,
    value: {
      webview: {
        postMessage: (text: string) => posted.push(JSON.parse(text) as { id: number; message: string }),
        addEventListener: (type: string, l: Listener) => {
          if (type === 'message') listeners.push(l);
        },
      },
    },
  });
  window.fetch = (async (input: RequestInfo | URL) => {
    fetched.push(String(input));
    return { ok: false } as Response;
  }) as typeof fetch;
  new Function(coreScript)();
});

beforeEach(() => {
  posted = [];
  fetched = [];
});

describe('core.js over WebView2', () => {
  it('wraps the bridge message with a call id and resolves each call with its own reply', async () => {
    const first = core().invoke('get_app_version');
    const second = core().invoke('plugin:window|outer_position', { label: 'main' });
    expect(posted.map((p) => JSON.parse(p.message))).toEqual([
      { cmd: 'get_app_version', args: {} },
      { cmd: 'plugin:window|outer_position', args: { label: 'main' } },
    ]);
    expect(sent(0).id).not.toBe(sent(1).id);
    answer(sent(1).id, { ok: { x: 1, y: 2 } });
    answer(sent(0).id, { err: 'だめです' });
    await expect(second).resolves.toEqual({ x: 1, y: 2 });
    await expect(first).rejects.toBe('だめです');
  });

  it('ignores messages that answer no call of its own', async () => {
    const call = core().invoke('get_app_version');
    answer(sent(0).id + 1000, { ok: 'other' });
    for (const l of listeners) l({ data: 'not a reply' });
    answer(sent(0).id, { ok: '0.5.1' });
    await expect(call).resolves.toBe('0.5.1');
  });

  it('fetches a streamed answer from the page origin', async () => {
    const call = core().invoke('read_checkup_csv', { path: 'x' });
    answer(sent(0).id, { ok: {}, stream: { id: 'abc', kind: 'table' } });
    await expect(call).rejects.toBe('invalid reply from the shell');
    expect(fetched).toEqual([`${location.origin}/__vq/answer/abc`]);
  });
});
