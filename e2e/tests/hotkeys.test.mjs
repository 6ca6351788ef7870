// Global hotkeys, template shortcuts, Right Ctrl push-to-talk and the tray icon in the real
// program. Keys come from xdotool (XTEST), so they reach the X server as a keyboard's would;
// another X client (xbindkeys) holds keys the program must find taken.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { findTrayIcon, grabKeyboardElsewhere, holdKey, holdKeysElsewhere, launchDirect, startTray, viewableWindows, xdotool } from '../lib/desktop.mjs';
import { AFTER_CAUSE_MS, holdsFor, launch, sleep, waitFor, within } from '../lib/index.mjs';

const PTT_EVENTS = ['voice-ptt-start', 'voice-ptt-stop'];

/** The main window's X map state: its title is "Velquist" and it is 430 px wide. */
async function mainVisible(display) {
  return (await viewableWindows(display, 'Velquist')).some((g) => g.width >= 400);
}

// A key combination held past the X server's repeat delay (660 ms) and through several repeats.
const REPEAT_HOLD_MS = 1200;

/** How many events `name` the main window has recorded and not yet taken. */
async function queuedEvents(app, name) {
  await app.findWindow('main');
  return app.run((n) => ((window.__VQ_E2E__ && window.__VQ_E2E__.events[n]) || []).length, name);
}

/** Waits until `count` events `name` are queued in the main window (none to wait for at 0). */
async function waitQueued(app, name, count) {
  await waitFor(async () => (await queuedEvents(app, name)) >= count, { timeoutMs: 10000, what: `${count} ${name} event(s)` });
}

/**
 * Every event of each of `names` recorded in `app`'s main window since the last call, once
 * `expected` of each have come (or ten seconds have passed) and no further one came while
 * watched: the assertion then sees a missing one as well as one too many. The names are watched
 * together, for one bound.
 */
async function takeEventsOf(app, names, expected = 1) {
  for (const name of names) await waitQueued(app, name, expected).catch(() => {});
  const counts = async () => JSON.stringify(await Promise.all(names.map((n) => queuedEvents(app, n))));
  const now = await counts();
  await holdsFor(async () => (await counts()) === now, { forMs: AFTER_CAUSE_MS, what: `no ${names.join(' or ')} event beyond ${now}` }).catch(() => {});
  await app.findWindow('main');
  return app.run((ns) => {
    const rec = window.__VQ_E2E__;
    return ns.map((n) => {
      const q = (rec && rec.events[n]) || [];
      return q.splice(0, q.length);
    });
  }, names);
}

async function waitMainVisible(display, visible, timeoutMs = 5000) {
  await waitFor(async () => (await mainVisible(display)) === visible, {
    timeoutMs,
    what: `the main window to be ${visible ? 'shown' : 'hidden'}`,
  });
}

describe('global hotkeys and Right Ctrl', { timeout: 180000 }, () => {
  /** @type {import('../lib/index.mjs').App} */
  let app;

  before(async () => {
    app = await launch({
      // Another program holds one default hotkey and the key a test later asks for.
      beforeProgram: async ({ display }) => (await holdKeysElsewhere(display, ['control+shift + b', 'control+alt + j'])).stop,
    });
    await app.findWindow('main');
    for (const name of [...PTT_EVENTS, 'boilerplate-shortcut-triggered', 'open-boilerplate-hotkey']) await app.recordEvents('main', name);
  }, { timeout: 90000 });

  after(() => app?.close());

  const key = (...args) => xdotool(app.display, ...args);
  const invoke = async (name, args) => {
    await app.findWindow('main');
    return app.invoke(name, args);
  };

  /** Every event `name` recorded in the main window since the last call (see takeEventsOf). */
  const takeEvents = async (name, expected) => (await takeEventsOf(app, [name], expected))[0];

  /** The push-to-talk events since the last call, `expected` of each waited for (1 unless told). */
  async function pttCounts(expected = 1) {
    const [start, stop] = await takeEventsOf(app, PTT_EVENTS, expected);
    return { start: start.length, stop: stop.length };
  }

  test('a default hotkey held by another program: set-up goes on without it and the page is told', async () => {
    // The notice was sent before the page could listen; a listener gets it when it starts.
    const notice = await app.waitForEvent('main', 'hotkey-registration-failed', 5000);
    assert.deepEqual(notice.payload, {
      setting: 'boilerplateHotkey',
      key: 'Ctrl+Shift+B',
      reason: 'hotkey already in use by another program: Ctrl+Shift+B',
    });
    assert.match(app.logTail(200), /\[hotkeys\] Ctrl\+Shift\+B is not registered; going on without it: hotkey already in use by another program: Ctrl\+Shift\+B/);
    await key('key', 'ctrl+shift+b');
    assert.deepEqual(await takeEvents('open-boilerplate-hotkey', 0), [], 'the key is the other program\'s');
  });

  test('the doctor is told which key is missing and why, and the settings window marks its row', async () => {
    const notice = '//*[@role="alert"][contains(normalize-space(), "ホットキー「Ctrl+Shift+B」（定型文ホットキー）を登録できませんでした。別のプログラムが使用しています。")]';
    await app.findWindow('main');
    await app.element(notice, { timeoutMs: 10000 });

    await app.click('//button[@aria-label="設定"]');
    await app.findWindow('settings', { timeoutMs: 20000 });
    await app.click('//button[@role="tab"][normalize-space()="ホットキー"]');
    const row = await app.run(() => {
      const alert = document.querySelector('.vq-settings-row [role="alert"]');
      return alert && { text: alert.textContent, row: alert.closest('.vq-settings-row').querySelector('select').getAttribute('aria-label') };
    });
    assert.deepEqual(row, { text: '「Ctrl+Shift+B」は登録されていません。別のプログラムが使用しています。', row: '定型文ホットキー' });
    await app.findWindow('main');
    assert.deepEqual(await app.invoke('close_settings_window'), { ok: true, value: null });
    await app.click(`${notice}//button[@aria-label="ホットキー「Ctrl+Shift+B」の通知を閉じる"]`);
    await waitFor(async () => (await app.run(() => document.querySelectorAll('[role="alert"]').length)) === 0, {
      timeoutMs: 5000,
      what: 'the notice to close',
    });
  });

  test('apply_hotkeys answers each key it could not have; a window listening later gets every notice', async () => {
    const r = await invoke('apply_hotkeys', { hotkey: 'Ctrl+Alt+J', boilerplateHotkey: 'Ctrl+Shift+B', pttHotkey: '' });
    const heldElsewhere = (setting, key) => ({ setting, key, reason: `hotkey already in use by another program: ${key}` });
    assert.deepEqual(r, {
      ok: true,
      value: { failed: [heldElsewhere('hotkey', 'Ctrl+Alt+J'), heldElsewhere('boilerplateHotkey', 'Ctrl+Shift+B')] },
    });
    assert.deepEqual(await invoke('open_settings_window', {}), { ok: true, value: null });
    await app.findWindow('settings', { timeoutMs: 20000 });
    // Each listener of the window (the page's own too) has the retained notices sent again, so
    // copies may come; what counts is that the earlier notices were kept beside the last.
    const notices = new Set();
    const text = ({ setting, key, reason }) => JSON.stringify({ setting, key, reason });
    await waitFor(async () => {
      notices.add(text((await app.waitForEvent('settings', 'hotkey-registration-failed', 5000)).payload));
      return notices.size === 2 || null;
    }, { timeoutMs: 10000, what: 'both notices in the settings window' });
    assert.deepEqual([...notices].sort(), [
      text(heldElsewhere('boilerplateHotkey', 'Ctrl+Shift+B')),
      text(heldElsewhere('hotkey', 'Ctrl+Alt+J')),
    ].sort());
    assert.deepEqual(await invoke('close_settings_window', {}), { ok: true, value: null });
  });

  test('Ctrl+Shift+R hides and shows the main window', async () => {
    await waitMainVisible(app.display, true);
    await key('key', 'ctrl+shift+r');
    await waitMainVisible(app.display, false);
    await key('key', 'ctrl+shift+r');
    await waitMainVisible(app.display, true);
  });

  test('F8 held and let go: exactly one voice-ptt-start and one voice-ptt-stop', async () => {
    await pttCounts(0);
    await holdKey(app.display, 'F8', 1500);
    assert.deepEqual(await pttCounts(), { start: 1, stop: 1 });
  });

  test('a template shortcut emits boilerplate-shortcut-triggered with its id, once per press', async () => {
    assert.deepEqual(await invoke('register_template_shortcut', { shortcutKey: 'Ctrl+Alt+K', templateId: 'tpl-7' }), { ok: true, value: null });
    // Another template that asked for the key (and was refused it) frees nothing of tpl-7's.
    assert.deepEqual(await invoke('unregister_template_shortcut', { shortcutKey: 'Ctrl+Alt+K', templateId: 'tpl-8' }), { ok: true, value: null });
    await key('keydown', 'ctrl+alt+k');
    await sleep(REPEAT_HOLD_MS); // the press itself: held while the server repeats it
    await key('keyup', 'k');
    await key('keyup', 'alt');
    await key('keyup', 'ctrl');
    const fired = await takeEvents('boilerplate-shortcut-triggered');
    assert.deepEqual(fired.map((e) => e.payload), ['tpl-7']);
    assert.deepEqual(await invoke('unregister_template_shortcut', { shortcutKey: 'Ctrl+Alt+K', templateId: 'tpl-7' }), { ok: true, value: null });
    await key('key', 'ctrl+alt+k');
    assert.deepEqual(await takeEvents('boilerplate-shortcut-triggered', 0), []);
  });

  test('a template given the program\'s own keys is refused in Japanese, frees none of them, and they still work', async () => {
    for (const [shortcutKey, error] of [
      ['Ctrl+Shift+R', 'Ctrl+Shift+Rは呼び出しホットキーに使われているため、ショートカットにできません'],
      ['F8', 'F8は音声入力 (PTT) キーに使われているため、ショートカットにできません'],
    ]) {
      assert.deepEqual(await invoke('register_template_shortcut', { shortcutKey, templateId: 'tpl-own' }), { ok: false, error });
      // The boilerplate panel moves the template on to another key, and the chat screen frees every
      // stored key when it goes: both release the key they asked for.
      assert.deepEqual(await invoke('unregister_template_shortcut', { shortcutKey, templateId: 'tpl-own' }), { ok: true, value: null });
    }
    await key('key', 'ctrl+shift+r');
    await waitMainVisible(app.display, false);
    await key('key', 'ctrl+shift+r');
    await waitMainVisible(app.display, true);
    await pttCounts(0);
    await holdKey(app.display, 'F8', 1000);
    assert.deepEqual(await pttCounts(), { start: 1, stop: 1 });
  });

  test('a key another client holds: update_hotkey answers it is in use and the old key keeps working', async () => {
    const r = await invoke('update_hotkey', { oldKey: 'Ctrl+Shift+R', newKey: 'Ctrl+Alt+J' });
    assert.deepEqual(r, { ok: false, error: 'hotkey already in use by another program: Ctrl+Alt+J' });
    await key('key', 'ctrl+shift+r');
    await waitMainVisible(app.display, false);
    await key('key', 'ctrl+shift+r');
    await waitMainVisible(app.display, true);
  });

  test('an unparsable hotkey text is answered with the parser\'s message', async () => {
    const r = await invoke('update_boilerplate_hotkey', { oldKey: 'Ctrl+Shift+B', newKey: 'Ctrl+Hyper+B' });
    assert.deepEqual(r, { ok: false, error: '無効なホットキー: "Hyper" はキーの名前ではありません' });
    const t = await invoke('register_template_shortcut', { shortcutKey: 'Ctrl+', templateId: 'x' });
    assert.deepEqual(t, { ok: false, error: '無効なショートカット: "Ctrl+" に空の部分があります' });
  });

  test('Right Ctrl as push-to-talk does what F8 did, and F8 is free again', async () => {
    assert.deepEqual(await invoke('update_ptt_hotkey', { oldKey: 'F8', newKey: 'RightControl' }), { ok: true, value: null });
    await pttCounts(0);
    await holdKey(app.display, '105', 1500); // keycode 105: Right Ctrl alone (the keysym name also presses Left Ctrl)
    assert.deepEqual(await pttCounts(), { start: 1, stop: 1 });
    await holdKey(app.display, 'F8', 300);
    assert.deepEqual(await pttCounts(0), { start: 0, stop: 0 }, 'F8 was released');
    await holdKey(app.display, '37', 300); // Left Ctrl does nothing
    assert.deepEqual(await pttCounts(0), { start: 0, stop: 0 });

    // From Right Ctrl to Right Ctrl the hook keeps running.
    assert.deepEqual(await invoke('update_ptt_hotkey', { oldKey: 'RightControl', newKey: 'RightControl' }), { ok: true, value: null });
    await holdKey(app.display, '105', 300);
    assert.deepEqual(await pttCounts(), { start: 1, stop: 1 });

    assert.deepEqual(await invoke('update_ptt_hotkey', { oldKey: 'RightControl', newKey: 'F8' }), { ok: true, value: null });
    await holdKey(app.display, '105', 300);
    assert.deepEqual(await pttCounts(0), { start: 0, stop: 0 }, 'the hook has stopped');
    await holdKey(app.display, 'F8', 300);
    assert.deepEqual(await pttCounts(), { start: 1, stop: 1 });
  });

  test('Right Ctrl let go while another program grabs the keyboard still ends the dictation', async () => {
    assert.deepEqual(await invoke('update_ptt_hotkey', { oldKey: 'F8', newKey: 'RightControl' }), { ok: true, value: null });
    await pttCounts(0);
    await key('keydown', '105');
    await waitQueued(app, 'voice-ptt-start', 1);
    const grab = await grabKeyboardElsewhere(app.display);
    try {
      await key('keyup', '105');
      await waitQueued(app, 'voice-ptt-stop', 1);
    } finally {
      await grab.stop();
    }
    assert.deepEqual(await pttCounts(), { start: 1, stop: 1 });
    await holdKey(app.display, '105', 300);
    assert.deepEqual(await pttCounts(), { start: 1, stop: 1 }, 'the next press starts again');
    assert.deepEqual(await invoke('update_ptt_hotkey', { oldKey: 'RightControl', newKey: 'F8' }), { ok: true, value: null });
  });

  test('stopping the hook while Right Ctrl is held ends the dictation', async () => {
    assert.deepEqual(await invoke('update_ptt_hotkey', { oldKey: 'F8', newKey: 'RightControl' }), { ok: true, value: null });
    await pttCounts(0);
    await key('keydown', '105');
    await waitQueued(app, 'voice-ptt-start', 1);
    assert.deepEqual(await invoke('update_ptt_hotkey', { oldKey: 'RightControl', newKey: 'F8' }), { ok: true, value: null });
    await key('keyup', '105');
    assert.deepEqual(await pttCounts(), { start: 1, stop: 1 });
  });
});

describe('stored hotkeys after a restart', { timeout: 240000 }, () => {
  /** @type {import('../lib/index.mjs').App | undefined} */
  let app;
  after(() => app?.close());

  test('show/hide and push-to-talk swapped in the settings window both do their jobs after a restart', async () => {
    app = await launch({ keepProfile: true });
    await app.findWindow('main');
    assert.deepEqual(await app.invoke('open_settings_window', {}), { ok: true, value: null });
    await app.findWindow('settings', { timeoutMs: 20000 });
    // One change at a time, as the settings window makes them (store, then move): the swap
    // goes through a free key, since a key another function holds is refused.
    const store = (command, args) => app.invoke(`plugin:store|${command}`, { path: 'settings.json', ...args });
    assert.deepEqual(await store('load', {}), { ok: true, value: null });
    for (const [command, setting, oldKey, newKey] of [
      ['update_hotkey', 'hotkey', 'Ctrl+Shift+R', 'F12'],
      ['update_ptt_hotkey', 'pttHotkey', 'F8', 'Ctrl+Shift+R'],
      ['update_hotkey', 'hotkey', 'F12', 'F8'],
    ]) {
      assert.deepEqual(await store('set', { key: setting, value: newKey }), { ok: true, value: null });
      assert.deepEqual(await app.invoke(command, { oldKey, newKey }), { ok: true, value: null }, `${command} to ${newKey}`);
    }
    assert.deepEqual(await store('save', {}), { ok: true, value: null });
    const profile = app.profile;
    await app.close();

    app = await launch({ profile });
    await app.findWindow('main');
    for (const name of [...PTT_EVENTS, 'open-boilerplate-hotkey', 'hotkey-registration-failed']) await app.recordEvents('main', name);
    const key = (...args) => xdotool(app.display, ...args);
    // The page applies the stored keys once its settings are read: until then F8 is push-to-talk.
    await waitMainVisible(app.display, true);
    // Pressed again until it does, each press given a second to show.
    await waitFor(async () => {
      await key('key', 'F8');
      return (await waitMainVisible(app.display, false, 1000).then(() => true, () => false)) || null;
    }, { timeoutMs: 15000, what: 'F8 to hide the main window' });
    await key('key', 'F8');
    await waitMainVisible(app.display, true);
    await takeEventsOf(app, PTT_EVENTS, 0);

    await holdKey(app.display, 'ctrl+shift+r', 1200);
    const [start, stop] = await takeEventsOf(app, PTT_EVENTS);
    assert.deepEqual({ start: start.length, stop: stop.length }, { start: 1, stop: 1 }, 'Ctrl+Shift+R is push-to-talk');
    assert.ok(await mainVisible(app.display), 'and no longer shows or hides');
    await key('key', 'ctrl+shift+b');
    assert.equal((await takeEventsOf(app, ['open-boilerplate-hotkey']))[0].length, 1);
    assert.deepEqual((await takeEventsOf(app, ['hotkey-registration-failed'], 0))[0], []);
  });
});

describe('tray icon', { timeout: 120000 }, () => {
  /** @type {Awaited<ReturnType<typeof launchDirect>>} */
  let prog;
  let icon;

  before(async () => {
    prog = await launchDirect({ beforeProgram: async ({ display }) => (await startTray(display)).stop });
    await waitMainVisible(prog.display, true).catch((err) => {
      throw new Error(`${err.message}\n${prog.logTail()}`);
    });
    icon = await findTrayIcon(prog.display);
  }, { timeout: 60000 });

  after(() => prog?.close());

  const click = (button) => xdotool(prog.display, 'mousemove', '--window', String(icon.id), '8', '8', 'click', String(button));

  /** Opens the tray menu with the right button and activates its n-th item by keyboard. */
  async function chooseMenuItem(n) {
    await click(3);
    await waitFor(async () => (await viewableWindows(prog.display, 'Velquist')).some((g) => g.width > 48 && g.width < 400), {
      timeoutMs: 5000,
      what: 'the tray menu',
    });
    for (let i = 0; i < n; ++i) await xdotool(prog.display, 'key', 'Down');
    await xdotool(prog.display, 'key', 'Return');
  }

  test('the icon docks in the tray, small, beside the main window', async () => {
    assert.ok(icon.width > 0 && icon.width <= 48 && icon.height <= 48, JSON.stringify(icon));
    assert.ok(icon.y < 30, 'inside trayer at the top edge');
  });

  test('a left click hides and shows the main window', async () => {
    await click(1);
    await waitMainVisible(prog.display, false);
    await click(1);
    await waitMainVisible(prog.display, true);
  });

  test('"ウィンドウを表示" shows the hidden main window', async () => {
    await xdotool(prog.display, 'key', 'ctrl+shift+r');
    await waitMainVisible(prog.display, false);
    await chooseMenuItem(1);
    await waitMainVisible(prog.display, true);
  });

  test('"Velquist を終了" ends the process with exit code 0 while the main window is hidden', async () => {
    await xdotool(prog.display, 'key', 'ctrl+shift+r');
    await waitMainVisible(prog.display, false);
    await chooseMenuItem(2);
    const code = await within(prog.exited, 10000, 'the program to end').catch((e) => e.message);
    assert.equal(code, 0, prog.logTail());
  });
});
