import { describe, expect, it, vi } from 'vitest';
import * as shell from './index';
import { settled } from '../../test/helpers';
import { createFakeDesktop, resetShell, setShellImplementation } from '../testing';

function threeWindows() {
  const desktop = createFakeDesktop({ windows: ['main', 'panel', 'overlay'], version: '2.4.0' });
  return {
    desktop,
    main: desktop.window('main'),
    panel: desktop.window('panel'),
    overlay: desktop.window('overlay'),
  };
}

describe('invoke', () => {
  it('returns what the command answers and hands it the arguments as sent', async () => {
    const { desktop, main } = threeWindows();
    const seen = vi.fn();
    desktop.handle('lookup_study', (args, ctx) => {
      seen(args, ctx.label);
      return { id: args.id, modality: 'CT' };
    });

    await expect(main.shell.invoke('lookup_study', { id: 'A-17' })).resolves.toEqual({
      id: 'A-17',
      modality: 'CT',
    });
    expect(seen).toHaveBeenCalledWith({ id: 'A-17' }, 'main');
    expect(desktop.callsTo('lookup_study')).toEqual([
      { label: 'main', cmd: 'lookup_study', args: { id: 'A-17' } },
    ]);
  });

  it.each([
    ['a thrown string', () => { throw 'サーバーに接続できません'; }, 'サーバーに接続できません'],
    ['a thrown Error', () => { throw new Error('timed out'); }, 'timed out'],
    ['a rejected promise', () => Promise.reject('busy'), 'busy'],
  ])('rejects with the exact error text for %s', async (_name, handler, expected) => {
    const { desktop, main } = threeWindows();
    desktop.handle('sign_in', handler);
    const error = await main.shell.invoke('sign_in').catch((e: unknown) => e);
    expect(error).toBe(expected);
  });

  it.each([
    ['an unknown native command', 'no_such_command', 'unknown command: no_such_command'],
    ['an unimplemented plug-in command', 'plugin:shell|open', 'Command plugin:shell|open is not implemented'],
  ])('rejects %s', async (_name, cmd, expected) => {
    const { main } = threeWindows();
    await expect(main.shell.invoke(cmd)).rejects.toBe(expected);
  });

  it('refuses a denied plug-in command as the permission table does', async () => {
    const { desktop, main } = threeWindows();
    desktop.deny('plugin:window|close');
    await expect(main.shell.close()).rejects.toBe('Command plugin:window|close not allowed by ACL');
    expect(desktop.labels()).toContain('main');
  });

  it('carries values as JSON, so results are copies', async () => {
    const { desktop, main } = threeWindows();
    const shared = { items: [1, 2] };
    desktop.handle('get_list', () => shared);
    const result = await main.shell.invoke<{ items: number[] }>('get_list');
    result.items.push(3);
    expect(shared.items).toEqual([1, 2]);
  });

  it('invokeRows hands a table answer over in batches as it streams in, and answers without the rows', async () => {
    const { desktop, main } = threeWindows();
    const rows = [['1', 'a'], ['2', 'b'], ['3', 'c']];
    desktop.handle('read_checkup_csv', () => ({ headers: ['code', 'x'], rows, encoding: 'utf-8', path: '/a.csv', mtime_ms: 1 }));
    setShellImplementation(main);
    try {
      const batches: string[][][] = [];
      const answer = await shell.invokeRows('read_checkup_csv', { path: '/a.csv' }, (batch, headers) => {
        expect(headers).toEqual(['code', 'x']);
        batches.push(batch);
      });
      expect(answer).toEqual({ headers: ['code', 'x'], encoding: 'utf-8', path: '/a.csv', mtime_ms: 1 });
      expect(batches.length).toBeGreaterThan(1);
      expect(batches.flat()).toEqual(rows);
    } finally {
      resetShell();
    }
  });
});

describe('events', () => {
  it('delivers a broadcast to every window, the sender included, and emitTo to one label', async () => {
    const { main, panel, overlay } = threeWindows();
    const got: Record<string, unknown[]> = { main: [], panel: [], overlay: [] };
    for (const w of [main, panel, overlay]) {
      await w.shell.listen<{ n: number }>('draft-updated', (payload, event) => {
        got[w.label]!.push([event, payload]);
      });
    }

    await main.shell.emit('draft-updated', { n: 1 });
    expect(got).toEqual({
      main: [['draft-updated', { n: 1 }]],
      panel: [['draft-updated', { n: 1 }]],
      overlay: [['draft-updated', { n: 1 }]],
    });

    await main.shell.emitTo('panel', 'draft-updated', { n: 2 });
    expect(got.panel).toEqual([
      ['draft-updated', { n: 1 }],
      ['draft-updated', { n: 2 }],
    ]);
    expect(got.main).toHaveLength(1);
    expect(got.overlay).toHaveLength(1);
  });

  it('replays a kept native event to each later listen, in any window, after the listen has answered', async () => {
    const { desktop, main, panel } = threeWindows();
    const early = vi.fn();
    await main.shell.listen('kept', early);
    desktop.emitRetained('kept', { n: 1 });
    expect(early).toHaveBeenCalledTimes(1);
    const late = vi.fn();
    await panel.shell.listen('kept', late);
    expect(late).not.toHaveBeenCalled();
    await vi.waitFor(() => expect(late).toHaveBeenCalledWith({ n: 1 }, 'kept'));
    await panel.shell.listen('other', vi.fn());
    await settled();
    expect(late).toHaveBeenCalledTimes(1);
  });

  it('only calls listeners of the emitted name and sends a missing payload as null', async () => {
    const { main, panel } = threeWindows();
    const other = vi.fn();
    const wanted = vi.fn();
    await panel.shell.listen('other', other);
    await panel.shell.listen('ping', wanted);
    await main.shell.emit('ping');
    expect(wanted).toHaveBeenCalledWith(null, 'ping');
    expect(other).not.toHaveBeenCalled();
  });

  it('never runs listeners inside the emitter’s own call stack', async () => {
    const { main } = threeWindows();
    const order: string[] = [];
    await main.shell.listen('tick', () => order.push('listener'));
    const sent = main.shell.emit('tick');
    order.push('after emit');
    await sent;
    expect(order).toEqual(['after emit', 'listener']);
  });

  it('stops delivery after unlisten and tells native code when the last listener goes', async () => {
    const { desktop, main, panel } = threeWindows();
    const first = vi.fn();
    const second = vi.fn();
    const stopFirst = await panel.shell.listen('status', first);
    const stopSecond = await panel.shell.listen('status', second);

    stopFirst();
    await main.shell.emit('status', 'a');
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
    expect(desktop.callsTo('plugin:event|unlisten')).toEqual([]);

    stopSecond();
    stopSecond(); // a second call is harmless
    await main.shell.emit('status', 'b');
    expect(second).toHaveBeenCalledTimes(1);
    expect(panel.listenerCount('status')).toBe(0);
    expect(desktop.callsTo('plugin:event|unlisten')).toEqual([
      { label: 'panel', cmd: 'plugin:event|unlisten', args: { event: 'status' } },
    ]);
  });

  it('gives each window its own copy of the payload', async () => {
    const { main, panel } = threeWindows();
    const payloads: { list: string[] }[] = [];
    const keep = (p: { list: string[] }) => payloads.push(p);
    await main.shell.listen('list', keep);
    await panel.shell.listen('list', keep);
    const sent = { list: ['x'] };
    await main.shell.emit('list', sent);
    payloads[0]!.list.push('changed');
    expect(payloads[1]!.list).toEqual(['x']);
    expect(sent.list).toEqual(['x']);
  });

  it('keeps delivering to others when one listener throws', async () => {
    const { desktop, main, panel } = threeWindows();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const after = vi.fn();
    await main.shell.listen('x', () => {
      throw new Error('listener broke');
    });
    await panel.shell.listen('x', after);
    await main.shell.emit('x', 1);
    expect(after).toHaveBeenCalledWith(1, 'x');
    expect(desktop.listenerErrors).toHaveLength(1);
  });

  it('no longer reaches a closed window', async () => {
    const { desktop, main, panel } = threeWindows();
    const heard = vi.fn();
    await panel.shell.listen('x', heard);
    await panel.shell.close();
    await main.shell.emit('x');
    await main.shell.emitTo('panel', 'x');
    expect(heard).not.toHaveBeenCalled();
    expect(desktop.deliveries.map((d) => d.to)).toEqual(['main', 'overlay']);
  });
});

describe('file drops', () => {
  it('reach only the window dropped on, as typed events in order, and stop after unlisten', async () => {
    const desktop = createFakeDesktop({ windows: ['main', 'aggregation-view'] });
    const view = desktop.window('aggregation-view');
    const got: shell.DragDropEvent[] = [];
    const elsewhere = vi.fn();
    const stop = await view.shell.onDragDropEvent((e) => got.push(e));
    await desktop.window('main').shell.onDragDropEvent(elsewhere);

    const paths = ['/data/健診 2026.png', '/data/健診 2026.csv'];
    expect(desktop.dropFiles('aggregation-view', paths, { x: 120, y: 300 })).toBe(true);
    expect(got).toEqual([
      { type: 'enter', paths, position: { x: 120, y: 300 } },
      { type: 'over', position: { x: 120, y: 300 } },
      { type: 'drop', paths, position: { x: 120, y: 300 } },
    ]);
    expect(elsewhere).not.toHaveBeenCalled();

    desktop.dragDrop('aggregation-view', { type: 'leave' });
    expect(got.at(-1)).toEqual({ type: 'leave' });
    stop();
    desktop.dropFiles('aggregation-view', ['/x.csv']);
    expect(got).toHaveLength(4);
  });

  it('do not come to a window whose interception is off, such as a side panel', async () => {
    const desktop = createFakeDesktop({ windows: ['main'] });
    const panel = desktop.openWindow('key-image-panel', { dragDropEnabled: false });
    const handler = vi.fn();
    await panel.shell.onDragDropEvent(handler);
    expect(desktop.dropFiles('key-image-panel', ['/a.png'])).toBe(false);
    expect(handler).not.toHaveBeenCalled();
  });

  it('pass over malformed payloads and keep only text paths', async () => {
    const desktop = createFakeDesktop({ windows: ['settings'] });
    const w = desktop.window('settings');
    const handler = vi.fn();
    await w.shell.onDragDropEvent(handler);
    for (const bad of [null, 'drop', { type: 'hover' }, { paths: ['/a'] }]) await w.shell.emitTo('settings', 'drag-drop', bad);
    expect(handler).not.toHaveBeenCalled();
    await w.shell.emitTo('settings', 'drag-drop', { type: 'drop', paths: ['/a.csv', 3, null], position: { x: 'left' } });
    expect(handler).toHaveBeenCalledWith({ type: 'drop', paths: ['/a.csv'], position: { x: 0, y: 0 } });
  });
});

describe('store', () => {
  it('shares one cache per file across windows, so saves never drop another window’s keys', async () => {
    const { desktop, main, panel } = threeWindows();
    const a = await main.shell.loadStore('settings.json');
    await a.set('a', 1);
    await a.save();

    const b = await panel.shell.loadStore('settings.json');
    await b.set('b', { deep: [true] });
    await b.save();

    expect(desktop.storeFile('settings.json')).toEqual({ a: 1, b: { deep: [true] } });
    expect(await a.get('b')).toEqual({ deep: [true] });
    expect((await b.keys()).sort()).toEqual(['a', 'b']);
  });

  it('keeps unsaved keys when another window loads the same file', async () => {
    const { desktop, main, panel } = threeWindows();
    const a = await main.shell.loadStore('settings.json');
    await a.set('draft', 'x');
    const b = await panel.shell.loadStore('settings.json');
    expect(await b.get('draft')).toBe('x');
    expect(desktop.storeFile('settings.json')).toBeUndefined();
  });

  it('reads a file saved earlier and answers absent keys with null', async () => {
    const desktop = createFakeDesktop({ windows: ['main'] });
    desktop.seedStoreFile('session.json', { user: 'dr-a', theme: 'light' });
    const s = await desktop.window('main').shell.loadStore('session.json');

    expect(await s.get('user')).toBe('dr-a');
    expect(await s.get('missing')).toBeNull();
    expect(await s.has('theme')).toBe(true);
    expect(await s.delete('theme')).toBe(true);
    expect(await s.delete('theme')).toBe(false);
    await s.clear();
    expect(await s.keys()).toEqual([]);
    await s.save();
    expect(desktop.storeFile('session.json')).toEqual({});
  });

  it('keeps files apart', async () => {
    const { desktop, main } = threeWindows();
    const one = await main.shell.loadStore('one.json');
    const two = await main.shell.loadStore('two.json');
    await one.set('k', 1);
    await one.save();
    await two.save();
    expect(await two.has('k')).toBe(false);
    expect(desktop.storeFile('two.json')).toEqual({});
  });

  it('stores a copy, not the caller’s object', async () => {
    const { main } = threeWindows();
    const s = await main.shell.loadStore('settings.json');
    const value = { list: [1] };
    await s.set('v', value);
    value.list.push(2);
    expect(await s.get('v')).toEqual({ list: [1] });
  });
});

describe('stores at start', () => {
  it.each([
    ['nothing handed over', undefined, null],
    ['another store only', { 'auth.json': { present: ['token'] } }, null],
    ['not a record', { 'settings.json': 'theme=dark' }, null],
    ['entries that are not a record', { 'settings.json': { entries: ['dark'] } }, null],
    ['entries', { 'settings.json': { entries: { theme: 'dark' } } }, { entries: { theme: 'dark' } }],
    ['present keys, non-texts left out', { 'settings.json': { present: ['token', 3] } }, { present: ['token'] }],
  ])('reads %s', (_name, record, expected) => {
    const desktop = createFakeDesktop({ windows: ['panel'] });
    setShellImplementation({ ...desktop.window('panel').bridge, storesAtStart: record });
    expect(shell.storeAtStart('settings.json')).toEqual(expected);
    resetShell();
  });

  it('hands the main window its settings and whether a token is held, never the token', () => {
    const desktop = createFakeDesktop({ windows: ['main', 'panel'] });
    desktop.seedStoreFile('settings.json', { theme: 'gray' });
    desktop.seedStoreFile('auth.json', { token: desktop.sealed('auth.json', 'token', 'secret.tok') });
    const main = desktop.window('main').shell;
    expect(main.storeAtStart('settings.json')).toEqual({ entries: { theme: 'gray' } });
    expect(main.storeAtStart('auth.json')).toEqual({ present: ['token'] });
    expect(JSON.stringify(desktop.window('main').bridge.storesAtStart)).not.toContain('secret');
    expect(desktop.window('panel').shell.storeAtStart('settings.json')).toBeNull();
  });
});

describe('dialogs', () => {
  it.each([
    [true, true],
    [false, false],
  ])('ask answers %s when the user picks it', async (answer, expected) => {
    const { desktop, main } = threeWindows();
    desktop.answerDialogs(answer);
    await expect(main.shell.ask('破棄しますか？', { title: '確認', kind: 'warning' })).resolves.toBe(expected);
    expect(desktop.callsTo('plugin:dialog|message')[0]?.args).toEqual({
      message: '破棄しますか？',
      title: '確認',
      kind: 'warning',
      buttons: 'YesNo',
    });
  });

  it('answers dialogs in order and from functions of their arguments', async () => {
    const { desktop, main } = threeWindows();
    desktop.answerDialogs(false, (args) => args.message === 'second');
    expect(await main.shell.ask('first')).toBe(false);
    expect(await main.shell.ask('second')).toBe(true);
  });

  it('fails an unscripted question instead of guessing, but lets a plain message through', async () => {
    const { main } = threeWindows();
    await expect(main.shell.message('保存しました')).resolves.toBeUndefined();
    await expect(main.shell.ask('続けますか？')).rejects.toMatch(/no scripted answer/);
  });

  it('returns the chosen paths of an open dialog, or null when cancelled', async () => {
    const { desktop, main } = threeWindows();
    desktop.answerDialogs(['/tmp/a.csv', '/tmp/b.csv'], null);
    const filters = [{ name: 'CSV', extensions: ['csv'] }];
    expect(await main.shell.openFile({ multiple: true, filters })).toEqual(['/tmp/a.csv', '/tmp/b.csv']);
    expect(await main.shell.openFile({ title: '読み込み' })).toBeNull();
  });
});

describe('windows', () => {
  it('acts on the calling window by default and on another by label', async () => {
    const { main, panel } = threeWindows();
    await panel.shell.hide();
    expect(panel.state.visible).toBe(false);

    await main.shell.show('panel');
    await main.shell.setFocus('panel');
    await main.shell.setAlwaysOnTop(true, 'panel');
    expect(panel.state).toMatchObject({ visible: true, focused: true, alwaysOnTop: true });
    expect(main.state.focused).toBe(false);

    await panel.shell.minimize();
    expect(panel.state).toMatchObject({ minimized: true, focused: false });
    await panel.shell.unminimize();
    expect(panel.state.minimized).toBe(false);
  });

  it('reports geometry and the open windows', async () => {
    const desktop = createFakeDesktop({ windows: ['main'] });
    desktop.openWindow('mini', { position: { x: 1800, y: 40 }, scaleFactor: 1.5 });
    const main = desktop.window('main');

    expect(await main.shell.outerPosition('mini')).toEqual({ x: 1800, y: 40 });
    expect(await main.shell.scaleFactor('mini')).toBe(1.5);
    expect(await main.shell.getAllWindowLabels()).toEqual(['main', 'mini']);

    await main.shell.close('mini');
    expect(await main.shell.getAllWindowLabels()).toEqual(['main']);
    await expect(main.shell.outerPosition('mini')).rejects.toBe('window not found: mini');
  });

  it('counts drag starts and knows its own label', async () => {
    const { panel } = threeWindows();
    await panel.shell.startDragging();
    expect(panel.state.dragStarts).toBe(1);
    expect(panel.shell.currentLabel()).toBe('panel');
  });
});

describe('module-level functions', () => {
  it('go to the installed fake window until reset', async () => {
    const { desktop, panel } = threeWindows();
    setShellImplementation(panel);

    expect(shell.currentLabel()).toBe('panel');
    expect(await shell.getAppVersion()).toBe('2.4.0');
    await shell.hide();
    expect(panel.state.visible).toBe(false);
    expect(desktop.calls.map((c) => c.label)).toEqual(['panel', 'panel']);

    resetShell();
    // Outside the desktop there is no page interface: calls fail with text, not at import.
    await expect(shell.getAppVersion()).rejects.toBe('page interface unavailable');
  });
});
