// The real implementation over a stubbed window.__VQ__: the commands and arguments it sends
// must be exactly those framework/README.md lists.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPageBridge, createShell, type NativePageInterface, type Shell } from './index';

let sent: { cmd: string; args: unknown }[];
let answer: (cmd: string) => unknown;
let stub: NativePageInterface;

beforeEach(() => {
  sent = [];
  answer = () => null;
  stub = {
    label: 'main',
    invoke: vi.fn(async (cmd: string, args?: unknown) => {
      sent.push({ cmd, args });
      return answer(cmd);
    }),
    listen: vi.fn(async () => () => {}),
    emit: vi.fn(async () => null),
    emitTo: vi.fn(async () => null),
  };
  Object.defineProperty(window, '__VQ__', { value: stub, configurable: true, writable: true });
});

afterEach(() => {
  delete window.__VQ__;
});

const real = (): Shell => createShell(createPageBridge());

describe('commands sent to the page interface', () => {
  const filters = [{ name: '画像', extensions: ['png', 'jpg'] }];
  it.each<[string, (s: Shell) => Promise<unknown>, string, unknown]>([
    ['all windows', (s) => s.getAllWindowLabels(), 'plugin:window|get_all_windows', undefined],
    ['hide (own window)', (s) => s.hide(), 'plugin:window|hide', { label: 'main' }],
    ['hide (by label)', (s) => s.hide('panel'), 'plugin:window|hide', { label: 'panel' }],
    ['show', (s) => s.show(), 'plugin:window|show', { label: 'main' }],
    ['set focus', (s) => s.setFocus('mini'), 'plugin:window|set_focus', { label: 'mini' }],
    ['unminimize', (s) => s.unminimize(), 'plugin:window|unminimize', { label: 'main' }],
    ['minimize', (s) => s.minimize(), 'plugin:window|minimize', { label: 'main' }],
    ['close', (s) => s.close('panel'), 'plugin:window|close', { label: 'panel' }],
    ['start dragging', (s) => s.startDragging(), 'plugin:window|start_dragging', { label: 'main' }],
    ['always on top', (s) => s.setAlwaysOnTop(false, 'mini'), 'plugin:window|set_always_on_top', { label: 'mini', value: false }],
    ['outer position', (s) => s.outerPosition(), 'plugin:window|outer_position', { label: 'main' }],
    ['outer size', (s) => s.outerSize(), 'plugin:window|outer_size', { label: 'main' }],
    ['scale factor', (s) => s.scaleFactor('mini'), 'plugin:window|scale_factor', { label: 'mini' }],
    ['is visible', (s) => s.isVisible(), 'plugin:window|is_visible', { label: 'main' }],
    ['message', (s) => s.message('完了'), 'plugin:dialog|message', { message: '完了', buttons: 'Ok' }],
    [
      'message with title and kind',
      (s) => s.message('失敗', { title: 'エラー', kind: 'error' }),
      'plugin:dialog|message',
      { message: '失敗', title: 'エラー', kind: 'error', buttons: 'Ok' },
    ],
    ['ask', (s) => s.ask('削除しますか？'), 'plugin:dialog|message', { message: '削除しますか？', buttons: 'YesNo' }],
    ['open (no options)', (s) => s.openFile(), 'plugin:dialog|open', {}],
    [
      'open (all options)',
      (s) => s.openFile({ title: '選択', filters, multiple: true, directory: false }),
      'plugin:dialog|open',
      { title: '選択', filters, multiple: true, directory: false },
    ],
    ['app version', (s) => s.getAppVersion(), 'get_app_version', undefined],
  ])('%s', async (_name, call, cmd, args) => {
    await call(real());
    expect(sent).toStrictEqual([{ cmd, args }]);
  });

  it('sends every store command with the file path and its key and value', async () => {
    answer = (cmd) => (cmd.endsWith('|keys') ? ['a'] : cmd.endsWith('|get') ? 7 : null);
    const store = await real().loadStore('settings.json');
    await store.get('a');
    await store.set('a', { n: 1 });
    await store.set('gone', undefined);
    await store.has('a');
    await store.delete('a');
    await store.keys();
    await store.clear();
    await store.save();
    const path = 'settings.json';
    expect(sent).toStrictEqual([
      { cmd: 'plugin:store|load', args: { path } },
      { cmd: 'plugin:store|get', args: { path, key: 'a' } },
      { cmd: 'plugin:store|set', args: { path, key: 'a', value: { n: 1 } } },
      { cmd: 'plugin:store|set', args: { path, key: 'gone', value: null } },
      { cmd: 'plugin:store|has', args: { path, key: 'a' } },
      { cmd: 'plugin:store|delete', args: { path, key: 'a' } },
      { cmd: 'plugin:store|keys', args: { path } },
      { cmd: 'plugin:store|clear', args: { path } },
      { cmd: 'plugin:store|save', args: { path } },
    ]);
  });

  it('reads the answers back', async () => {
    answer = (cmd) =>
      ({
        'plugin:window|outer_position': { x: -1920, y: 0 },
        'plugin:dialog|message': false,
        'plugin:store|get': null,
        get_app_version: '0.5.1',
      })[cmd] ?? null;
    const s = real();
    expect(await s.outerPosition()).toEqual({ x: -1920, y: 0 });
    expect(await s.ask('?')).toBe(false);
    expect(await (await s.loadStore('x.json')).get('missing')).toBeNull();
    expect(await s.getAppVersion()).toBe('0.5.1');
  });
});

describe('events and errors through the page interface', () => {
  it('rejects with the string the page interface rejected with', async () => {
    stub.invoke = vi.fn(() => Promise.reject('Command plugin:window|close not allowed by ACL'));
    await expect(real().close()).rejects.toBe('Command plugin:window|close not allowed by ACL');
  });

  it('hands listeners the payload and event name, and returns the native unlisten', async () => {
    const nativeUnlisten = vi.fn();
    let nativeCallback: ((e: { event: string; payload: unknown }) => void) | undefined;
    stub.listen = vi.fn(async (_event, cb) => {
      nativeCallback = cb;
      return nativeUnlisten;
    });
    const handler = vi.fn();

    const unlisten = await real().listen('finding-added', handler);
    nativeCallback?.({ event: 'finding-added', payload: { id: 3 } });
    unlisten();

    expect(stub.listen).toHaveBeenCalledWith('finding-added', expect.any(Function));
    expect(handler).toHaveBeenCalledWith({ id: 3 }, 'finding-added');
    expect(nativeUnlisten).toHaveBeenCalledOnce();
  });

  it('passes emit and emitTo straight through', async () => {
    const s = real();
    await s.emit('a', { v: 1 });
    await s.emitTo('panel', 'b', 'x');
    expect(stub.emit).toHaveBeenCalledWith('a', { v: 1 });
    expect(stub.emitTo).toHaveBeenCalledWith('panel', 'b', 'x');
  });

  it('takes the label from the page interface, else from the window metadata', () => {
    expect(real().currentLabel()).toBe('main');
    delete window.__VQ__;
    window.__VQ_WINDOW__ = { label: 'panel' };
    expect(real().currentLabel()).toBe('panel');
    delete window.__VQ_WINDOW__;
  });
});
