// The program on a real desktop: with a window manager (openbox) and without, with a compositor
// (xcompmgr) and without. The paste must reach the window the doctor worked in or report that it
// did not, and the main window keeps the corner it was docked in.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { answerQuestion, startCompositor, startWindowManager, viewableWindows, xdotool } from '../lib/desktop.mjs';
import { AFTER_CAUSE_MS, decodePng, holdsFor, launch, sleep, waitFor, x11 } from '../lib/index.mjs';
import { workIn } from '../lib/paste-target.mjs';

const run = promisify(execFile);
const PASTE_FAILED = '貼り付け先のウィンドウに転送できませんでした。レポートはクリップボードにコピーされています。';
const REPORT = '【所見】右肺上葉に8mm大の結節を認める。\n【結論】経過観察を推奨。';

const withWindowManager = { beforeProgram: async ({ display }) => (await startWindowManager(display)).stop };

/**
 * A `zenity --entry` window titled `title` that prints what it holds when Return is pressed.
 * `focus` first gives it the focus as a window manager or program would; `click` then has the
 * doctor click into it, which makes it where a transfer pastes.
 */
async function pasteTarget(app, title, { focus = true, click = true } = {}) {
  const child = spawn('zenity', ['--entry', `--title=${title}`, '--text=paste here'], {
    env: { ...process.env, DISPLAY: app.display },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  let printed = '';
  child.stdout.on('data', (d) => { printed += d; });
  let gone = false;
  const exited = new Promise((resolve) => child.on('exit', resolve)).then(() => { gone = true; });
  const id = await x11.findWindowByTitle(app.display, title, { timeoutMs: 15000 });
  if (focus) {
    await xdotool(app.display, 'windowactivate', '--sync', String(id)).catch(() => xdotool(app.display, 'windowfocus', '--sync', String(id)));
  }
  if (click) await workIn(app, id);
  return {
    id,
    printed: () => printed,
    alive: () => !gone,
    close: async () => {
      child.kill();
      await exited;
    },
  };
}

async function clipboardText(app) {
  const { stdout } = await run('xclip', ['-o', '-selection', 'clipboard'], { env: { ...process.env, DISPLAY: app.display } });
  return stdout;
}

/** A target worked in and then closed: the keys have nowhere to go, and the doctor is told so. */
async function closedTargetFails(app) {
  await app.findWindow('main');
  const target = await pasteTarget(app, 'ClosedTarget');
  await target.close();
  await waitFor(async () => (await x11.searchByName(app.display, '^ClosedTarget$')).length === 0, {
    timeoutMs: 5000, what: 'the target to go',
  });
  await app.findWindow('main');
  assert.deepEqual(await app.invoke('transfer_report', { text: REPORT }), { ok: false, error: PASTE_FAILED });
  assert.equal(await clipboardText(app), REPORT, 'the report waits on the clipboard for a paste by hand');
  assert.equal((await app.invoke('plugin:window|is_visible', { label: 'main' })).value, true, 'main is back');
  assert.match(app.logTail(50), /\[transfer\] the paste was not sent: the window to paste into (is gone|is not shown)/);
}

const LINE = '【所見】右肺上葉に8mm大の結節を認める。経過観察を推奨。';

/** Presses Return in the zenity entry `target` (the pointer on it) and gives what it printed. */
async function entryText(app, target) {
  await xdotool(app.display, 'mousemove', '--window', String(target.id), '20', '20');
  await xdotool(app.display, 'windowfocus', '--sync', String(target.id)).catch(() => {});
  await xdotool(app.display, 'key', '--window', String(target.id), 'Return');
  await waitFor(async () => target.printed().includes('\n'), { timeoutMs: 10000, what: 'the paste target to answer' });
  return target.printed().replace(/\n$/, '');
}

/**
 * Clicks with the X pointer the middle of the element at `xpath` in the program's window `label`,
 * the widest viewable window titled `title` (a question of the same title is narrower).
 */
async function clickElement(app, label, title, xpath) {
  await app.findWindow(label);
  await app.element(xpath, { timeoutMs: 15000 });
  const r = await app.run((xp) => {
    const box = document.evaluate(xp, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.getBoundingClientRect();
    return { x: box.x, y: box.y, width: box.width, height: box.height };
  }, xpath);
  const win = (await viewableWindows(app.display, title)).sort((a, b) => b.width - a.width)[0];
  assert.ok(win, `the window titled ${title}`);
  await xdotool(app.display, 'mousemove', String(Math.round(win.x + r.x + r.width / 2)), String(Math.round(win.y + r.y + r.height / 2)), 'click', '1');
}

/**
 * Under a window manager: the doctor clicks into the upper of two windows of another program
 * and closes it with its ×; the window manager focuses the lower one on its own. That window is
 * no target: the transfer fails and leaves the report on the clipboard, nothing lands in it. Once
 * the doctor clicks into it, the next transfer lands there, once.
 */
async function aWindowFocusedByTheManagerIsNoTarget(app, { readLate = false } = {}) {
  await app.findWindow('main');
  const lower = await pasteTarget(app, 'LowerTarget', { click: false });
  const upper = await pasteTarget(app, 'UpperTarget');
  // Read late: the program stopped from before the click until the window has closed and the
  // other has the keyboard, as on a machine too busy to read its input at once.
  const signal = (name) => {
    for (const pid of app.programPids()) process.kill(pid, name);
  };
  try {
    // Its × is the right end of the title bar that openbox draws above it.
    const [, right, top] = ((await x11.properties(app.display, upper.id, ['_NET_FRAME_EXTENTS']))._NET_FRAME_EXTENTS ?? '')
      .split(',').map(Number);
    const g = await x11.geometry(app.display, upper.id);
    if (readLate) signal('SIGSTOP');
    try {
      await xdotool(app.display, 'mousemove', String(g.x + g.width + right - 12), String(g.y - Math.round(top / 2)), 'click', '1');
      await waitFor(() => !upper.alive() || null, { timeoutMs: 10000, what: 'the upper window to close by its ×' });
      await waitFor(async () => (await focusedTitle(app)) === 'LowerTarget' || null,
        { timeoutMs: 5000, what: 'openbox to focus the lower window on its own' });
    } finally {
      if (readLate) signal('SIGCONT');
    }
    // What the X server queued meanwhile is read as soon as the program runs; nothing tells the
    // page when, so the bound of an effect that must not come.
    if (readLate) await sleep(AFTER_CAUSE_MS);

    await app.findWindow('main');
    assert.deepEqual(await app.invoke('transfer_report', { text: LINE }), { ok: false, error: PASTE_FAILED });
    assert.equal(await clipboardText(app), LINE, 'the report waits on the clipboard');
    assert.match(app.logTail(50), /\[transfer\] the paste was not sent: no window of another program has had the doctor's input/);

    await app.findWindow('main');
    await workIn(app, lower.id);
    assert.deepEqual(await app.invoke('transfer_report', { text: LINE }), { ok: true, value: null });
    assert.equal(await entryText(app, lower), LINE, 'the report once, in the window the doctor clicked into');
  } finally {
    await upper.close();
    await lower.close();
  }
}

/**
 * Without a window manager, in the X server's default focus mode (the keys follow the pointer,
 * nobody set a focus): a click into the other program makes it the target. Afterwards, with the
 * other program holding the keyboard (as a paste left it), a click on the main window's page gives
 * the main window the keyboard, and a click back into the other program gives that the keys again.
 */
async function pointerFocusTargetAndKeyboardBack(app) {
  await app.findWindow('main');
  await app.signInForm();
  const target = await pasteTarget(app, 'PointerTarget', { focus: false });
  const mainHasKeys = () => app.run(() => document.hasFocus());
  try {
    await app.findWindow('main');
    assert.deepEqual(await app.invoke('transfer_report', { text: LINE }), { ok: true, value: null });

    // The next patient's number goes into the main window's field, not into the other program's.
    await xdotool(app.display, 'windowfocus', '--sync', String(target.id));
    await app.findWindow('main');
    await waitFor(async () => !(await mainHasKeys()) || null, { timeoutMs: 5000, what: 'the other program to hold the keys' });
    await app.run(() => { document.querySelector('input[type="email"]').value = ''; });
    await clickElement(app, 'main', 'Velquist', '//input[@type="email"]');
    await waitFor(mainHasKeys, { timeoutMs: 5000, what: 'the click to give the main window the keyboard' });
    await xdotool(app.display, 'type', '--delay', '50', '115');
    await waitFor(async () => (await app.run(() => document.querySelector('input[type="email"]').value)) === '115' || null,
      { timeoutMs: 5000, what: 'the typed number in the main window' });

    // A click into the other program: the keys follow the pointer there again.
    await xdotool(app.display, 'mousemove', '--window', String(target.id), '20', '20', 'click', '1');
    await waitFor(async () => !(await mainHasKeys()) || null, { timeoutMs: 5000, what: 'the main window to let the keys go' });
    await xdotool(app.display, 'key', 'Return');
    await waitFor(async () => target.printed().includes('\n'), { timeoutMs: 10000, what: 'the other program to take Return' });
    assert.equal(target.printed().replace(/\n$/, ''), LINE, 'the report pasted once, nothing typed later in it');
  } finally {
    await target.close();
  }
}

/**
 * A panel's × closes it while a native question of the main window is up; the question stays
 * and keeps its answer.
 */
async function panelCrossWhileAQuestionIsUp(app) {
  await app.findWindow('main');
  assert.deepEqual(await app.invoke('open_hints_panel', {}), { ok: true, value: null });
  await x11.findWindowByTitle(app.display, HINTS, { timeoutMs: 10000 });
  await app.findWindow('main');
  await app.runAsync(() => {
    window.__e2eAnswer = 'pending';
    void window.__VQ__.invoke('plugin:dialog|message', { message: 'パネルを閉じても残りますか', buttons: 'YesNo' })
      .then((v) => { window.__e2eAnswer = v; }, (e) => { window.__e2eAnswer = String(e); });
  });
  await waitFor(async () => (await viewableWindows(app.display, 'Velquist')).some((g) => g.width < 430 && g.x >= 0 && g.y >= 0) || null,
    { timeoutMs: 10000, what: 'the question dialog' });
  await clickElement(app, 'hints-panel', HINTS, '//header[contains(@class, "vq-panel-header")]//button[@aria-label="閉じる"]');
  await waitFor(async () => {
    await app.findWindow('main');
    return !(await app.invoke('plugin:window|get_all_windows', {})).value.includes('hints-panel') || null;
  }, { timeoutMs: 5000, what: 'the panel to close by its ×' });
  await answerQuestion(app, 'はい');
  await app.findWindow('main');
  await waitFor(async () => (await app.run(() => window.__e2eAnswer)) !== 'pending' || null, { timeoutMs: 5000, what: 'the answer' });
  assert.equal(await app.run(() => window.__e2eAnswer), true, 'the question kept its answer');
}

/** Escape reaches the capture overlay even while another window had the focus. */
async function escapeCancelsOverlay(app) {
  // Another window holds the focus, as the reporting system would.
  await app.findWindow('main');
  const other = await pasteTarget(app, 'FocusHolder');
  try {
    await app.findWindow('main');
    await app.recordEvents('main', 'screenshot-cancelled');
    assert.deepEqual(await app.invoke('open_screenshot_overlay'), { ok: true, value: null });
    await x11.findWindowByTitle(app.display, 'Velquist Screenshot', { timeoutMs: 10000 });
    await app.findWindow('main');
    // Pressed until the overlay's page has loaded; each press the overlay does not take would
    // reach the other window and close it.
    const overlayGone = async () => !(await app.invoke('plugin:window|get_all_windows', {})).value.includes('screenshot-overlay');
    await waitFor(async () => {
      await xdotool(app.display, 'key', 'Escape');
      // Each press is given a second to close the overlay before the next.
      return waitFor(overlayGone, { timeoutMs: 1000, what: 'the overlay to close' }).catch(() => false);
    }, { timeoutMs: 15000, intervalMs: 0, what: 'the overlay to close' });
    assert.equal((await app.invoke('plugin:window|is_visible', { label: 'main' })).value, true);
    assert.equal(other.alive(), true, 'the key went to the overlay, not to the window that had the focus');
  } finally {
    await other.close();
  }
}

/** The window manager's stacking, bottom first: each managed window's title and its states. */
async function stacking(app) {
  const env = { ...process.env, DISPLAY: app.display };
  const { stdout } = await run('xprop', ['-root', '-notype', '_NET_CLIENT_LIST_STACKING'], { env });
  const out = [];
  for (const id of stdout.split('#')[1]?.split(',') ?? []) {
    const { stdout: props } = await run('xprop', ['-id', id.trim(), '-notype', '_NET_WM_NAME', '_NET_WM_STATE'], { env });
    out.push({
      title: /_NET_WM_NAME = "(.*)"/.exec(props)?.[1] ?? '',
      above: props.includes('_NET_WM_STATE_ABOVE'),
    });
  }
  return out;
}

const focusedTitle = async (app) => {
  const { stdout } = await run('xdotool', ['getwindowfocus', 'getwindowname'], { env: { ...process.env, DISPLAY: app.display } });
  return stdout.trim();
};

const AGGREGATION = 'Velquist - 受診者情報集約ビュー';
const HINTS = 'Velquist - 過去レポート分析';

/**
 * A tool window comes up over the always-on-top main window and panels, with the focus taken
 * from the program that had it, and goes back among the ordinary windows once the doctor turns
 * to another window.
 */
async function toolWindowComesForward(app) {
  await app.findWindow('main');
  const other = await pasteTarget(app, 'FocusHolder', { click: false });
  try {
    await app.findWindow('main');
    assert.deepEqual(await app.invoke('open_hints_panel', {}), { ok: true, value: null });
    await x11.findWindowByTitle(app.display, HINTS, { timeoutMs: 10000 });
    await xdotool(app.display, 'windowactivate', '--sync', String(other.id));
    await app.findWindow('main');
    assert.deepEqual(await app.invoke('open_aggregation_view', {}), { ok: true, value: null });
    await waitFor(async () => (await focusedTitle(app)) === AGGREGATION || null,
      { timeoutMs: 10000, intervalMs: 200, what: 'the aggregation view to hold the focus' });
    const order = (await stacking(app)).map((w) => w.title);
    const at = (title) => order.lastIndexOf(title);
    assert.ok(at(AGGREGATION) > at('Velquist') && at(AGGREGATION) > at(HINTS), `in front: ${order.join(' < ')}`);

    await xdotool(app.display, 'windowactivate', '--sync', String(other.id));
    // The window manager restacks a moment after the state changes: wait for both.
    let last = [];
    await waitFor(async () => {
      const now = await stacking(app);
      last = now.map((w) => w.title);
      const view = now.find((w) => w.title === AGGREGATION);
      return (view && !view.above && last.lastIndexOf(AGGREGATION) < last.lastIndexOf('Velquist')) || null;
    }, { timeoutMs: 5000, what: 'the aggregation view among the ordinary windows again, behind the main window' })
      .catch((e) => assert.fail(`${e.message}: ${last.join(' < ')}`));
    assert.equal((await app.invoke('plugin:window|is_always_on_top', { label: 'aggregation-view' })).value, false);
  } finally {
    await app.findWindow('main');
    await app.invoke('close_aggregation_view');
    await app.invoke('close_side_panel', { label: 'hints-panel' });
    await other.close();
  }
}

/**
 * A question asked at once by a tool window just opened keeps the doctor's answer: the window's
 * own focus on its first map never takes the keys from it.
 */
async function toolWindowQuestionKeepsItsAnswer(app, command, label) {
  await app.findWindow('main');
  assert.deepEqual(await app.invoke(command, {}), { ok: true, value: null });
  await app.findWindow(label);
  await app.runAsync(() => {
    window.__e2eAnswer = 'pending';
    void window.__VQ__.invoke('plugin:dialog|message', { message: 'e2e の質問', buttons: 'YesNo' })
      .then((v) => { window.__e2eAnswer = v; }, (e) => { window.__e2eAnswer = String(e); });
  });
  await answerQuestion(app, 'はい');
  await waitFor(async () => (await app.run(() => window.__e2eAnswer)) !== 'pending' || null, { timeoutMs: 5000, what: 'the answer' });
  assert.equal(await app.run(() => window.__e2eAnswer), true, 'the answer is the one given');
  await app.findWindow('main');
  await app.invoke(command.replace('open_', 'close_'));
}

const SETTINGS = 'Velquist - 設定';
const TOOL_WINDOW_TITLES = { 'open_template_editor': 'Velquist - テンプレートエディタ', 'open_aggregation_view': AGGREGATION };

/**
 * The page's own colour at points of its window (CSS pixels, the window's scale is 1): the
 * background of the element drawn there, through its ancestors, as [r, g, b].
 */
function pageColoursAt(app, points) {
  return app.run((pts) => {
    const ctx = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
    ctx.canvas.width = ctx.canvas.height = 1;
    return pts.map(([x, y]) => {
      for (let el = document.elementFromPoint(x, y); el; el = el.parentElement) {
        const colour = getComputedStyle(el).backgroundColor;
        if (colour === 'transparent' || /^rgba\(.*,\s*0\)$/.test(colour)) continue;
        ctx.clearRect(0, 0, 1, 1);
        ctx.fillStyle = colour;
        ctx.fillRect(0, 0, 1, 1);
        return [...ctx.getImageData(0, 0, 1, 1).data.subarray(0, 3)];
      }
      return null;
    });
  }, points);
}

const contains = (outer, inner) => inner.x >= outer.x && inner.y >= outer.y &&
  inner.x + inner.width <= outer.x + outer.width && inner.y + inner.height <= outer.y + outer.height;

/** The contrast ratio of two screen pixels (WCAG relative luminance). */
function contrast(a, b) {
  const lum = (px) => {
    const [r, g, b2] = px.map((v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4));
    return 0.2126 * r + 0.7152 * g + 0.0722 * b2;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

/**
 * The faults of a window's bound on the screen: at the middle of each side its outermost pixel
 * must stand apart from the pixel beyond it (at least 1.5 : 1; the same page colour on both sides
 * is 1 : 1), or the window runs into what it covers.
 */
function edgeFaults(screen, win) {
  const faults = [];
  const sides = {
    left: [[win.x, win.y + (win.height >> 1)], [-1, 0]],
    right: [[win.x + win.width - 1, win.y + (win.height >> 1)], [1, 0]],
    top: [[win.x + (win.width >> 1), win.y], [0, -1]],
    bottom: [[win.x + (win.width >> 1), win.y + win.height - 1], [0, 1]],
  };
  for (const [side, [[x, y], [dx, dy]]] of Object.entries(sides)) {
    const edge = screen.pixel(x, y);
    const outside = screen.pixel(x + dx, y + dy);
    if (contrast(edge, outside) < 1.5) faults.push(`${side}: edge ${edge} against ${outside} beyond it`);
  }
  return faults;
}

/**
 * The settings window opened over a tool window that holds it whole shows its page on the
 * screen: at its corners and its title bar the screen has the page's colours, and its edge
 * stands out from both its page and the tool window's.
 */
async function settingsOverToolWindowShowsItsPage(app, openCommand) {
  await app.findWindow('main');
  assert.deepEqual(await app.invoke(openCommand, {}), { ok: true, value: null });
  const under = await x11.geometry(app.display, await x11.findWindowByTitle(app.display, TOOL_WINDOW_TITLES[openCommand]));
  await app.findWindow('main');
  assert.deepEqual(await app.invoke('open_settings_window', {}), { ok: true, value: null });
  try {
    const win = await x11.geometry(app.display, await x11.findWindowByTitle(app.display, SETTINGS));
    assert.ok(contains(under, win), `the settings window ${JSON.stringify(win)} lies within ${JSON.stringify(under)}`);
    await app.findWindow('settings');
    await app.element('//h1[normalize-space()="設定"] | //*[normalize-space()="アカウント"]', { timeoutMs: 15000 });
    // Corners of the content and the middle of the title bar: no text is drawn there.
    const points = [[win.width - 12, win.height - 12], [12, win.height - 12], [win.width - 12, Math.round(win.height / 2)],
      [Math.round(win.width / 2), 8]];
    const expected = await pageColoursAt(app, points);
    assert.ok(expected.every(Boolean), `the page has a background at ${JSON.stringify(points)}`);
    let seen = [];
    await waitFor(async () => {
      const screen = await x11.screenPixels(app.display);
      seen = points.map(([x, y]) => screen.pixel(win.x + x, win.y + y));
      return seen.every((px, i) => near(px, expected[i])) || null;
    }, { timeoutMs: 15000, intervalMs: 250, what: 'the settings window to show its page' }).catch((e) => {
      assert.fail(`${e.message}: the screen shows ${JSON.stringify(seen)} where the page has ${JSON.stringify(expected)}`);
    });
    // The same colours run on beneath it: only its own edge bounds it.
    assert.deepEqual(edgeFaults(await x11.screenPixels(app.display), win), [], 'the settings window shows its bound');
  } finally {
    await app.findWindow('main');
    await app.invoke('close_settings_window');
    await app.invoke(openCommand.replace('open_', 'close_'));
  }
}

/**
 * A question of the program, drawn over the window that asked it, shows itself: no sampled
 * pixel of the dialog is black and its words are drawn on its background; unmanaged, it draws
 * its own edge.
 */
async function questionDialogShowsItself(app, { managed = false } = {}) {
  await app.findWindow('main');
  await app.runAsync(() => {
    void window.__VQ__.invoke('plugin:dialog|message', { message: '画面に描かれていますか', buttons: 'YesNo' });
  });
  const dialog = await waitFor(
    async () => (await viewableWindows(app.display, 'Velquist')).find((g) => g.width < 430 && g.x >= 0 && g.y >= 0) ?? null,
    { timeoutMs: 10000, what: 'the question dialog' },
  );
  try {
    let black = 0;
    let colours = new Set();
    await waitFor(async () => {
      const screen = await x11.screenPixels(app.display);
      black = 0;
      colours = new Set();
      for (let y = 2; y < dialog.height - 2; y += 3) {
        for (let x = 2; x < dialog.width - 2; x += 3) {
          const px = screen.pixel(dialog.x + x, dialog.y + y);
          if (px.every((v) => v === 0)) black++;
          colours.add(px.join(','));
        }
      }
      return (black === 0 && colours.size > 1) || null;
    }, { timeoutMs: 10000, intervalMs: 250, what: 'the dialog drawn' }).catch((e) => {
      assert.fail(`${e.message}: ${black} black samples, ${colours.size} colours`);
    });
    // Without a window manager nothing frames it: the dialog's grey must still end at an edge.
    if (!managed) assert.deepEqual(edgeFaults(await x11.screenPixels(app.display), dialog), [], 'the dialog shows its bound');
  } finally {
    await answerQuestion(app, 'いいえ');
  }
}

// The overlay's dimming, rgba(0, 0, 0, 0.45), over a colour.
const dimmed = (rgb) => rgb.map((c) => Math.round(c * 0.55));
const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 3);

/**
 * The capture overlay shows the screen dimmed and the dragged selection undimmed, and the capture
 * holds what the selection showed; `composited` says whether the overlay is see-through (a
 * compositor blends it and the web views draw with compositing), else it holds a picture.
 */
async function overlayShowsTheScreen(app, { composited }) {
  const env = { ...process.env, DISPLAY: app.display };
  await run('xsetroot', ['-solid', '#2a6f3c'], { env });
  // What the screen shows at (900, 300), right of the main window, before the overlay opens (a
  // compositor paints its own background over the root's): what it has come to show there, the
  // same on two looks two frames (some 33 ms) apart.
  const ROOT = await waitFor(async () => {
    const first = (await x11.screenPixels(app.display)).pixel(900, 300);
    await sleep(33);
    const second = (await x11.screenPixels(app.display)).pixel(900, 300);
    return near(first, second) ? second : null;
  }, { timeoutMs: 10000, what: 'the screen to come to rest at (900, 300)' });
  const DIMMED = dimmed(ROOT);
  await app.findWindow('main');
  await app.recordEvents('main', 'screenshot-captured-main');
  const answer = await app.invoke('capture_region', { x: 900, y: 300, width: 8, height: 8, overlayOriginX: 0, overlayOriginY: 0 });
  const alone = await app.waitForEvent('main', 'screenshot-captured-main', 5000);
  assert.deepEqual(answer, { ok: true, value: alone.payload }, 'the command answers the image the event carries');
  const before = [...decodePng(Buffer.from(alone.payload, 'base64')).pixels.subarray(0, 4)];
  assert.deepEqual(await app.invoke('open_screenshot_overlay'), { ok: true, value: null });
  // The picture as the shell holds it, the screen's own pixels (read in the page: 8 MB).
  const backdrop = await app.runAsync(async () => {
    const p = await window.__VQ__.invoke('get_screenshot_backdrop');
    return p && { width: p.width, height: p.height, length: p.bytes.length, at: [...p.bytes.subarray((300 * p.width + 900) * 4, (300 * p.width + 900) * 4 + 4)] };
  });
  assert.equal(backdrop.ok, true, JSON.stringify(backdrop));
  if (composited) assert.equal(backdrop.value, null, 'no picture where a compositor shows the screen');
  else {
    const { width, height, length, at } = backdrop.value;
    assert.equal(length, width * height * 4, 'every pixel of the picture');
    assert.ok(near(at.slice(0, 3), before.slice(0, 3)) && at[3] === 255, `the picture holds the screen: ${at} against ${before}`);
  }
  // With a compositor the overlay is see-through and dims the live screen; without one it shows
  // the picture dimmed. Either way the doctor sees the screen.
  let seen = [];
  const shown = await waitFor(async () => {
    const screen = await x11.screenPixels(app.display);
    seen = screen.pixel(900, 300);
    return near(seen, DIMMED) ? screen : null;
  }, { timeoutMs: 10000, intervalMs: 250, what: 'the overlay to show the screen dimmed' }).catch((e) => {
    throw new Error(`${e.message}; the screen showed ${seen}`);
  });
  let black = 0;
  for (let y = 0; y < shown.height; y += 40) for (let x = 0; x < shown.width; x += 40) if (shown.pixel(x, y).every((v) => v === 0)) black++;
  assert.equal(black, 0, 'no black pixels in the overlay');

  await xdotool(app.display, 'mousemove', '850', '250');
  await xdotool(app.display, 'mousedown', '1');
  await xdotool(app.display, 'mousemove', '900', '280');
  await xdotool(app.display, 'mousemove', '1000', '400');
  await waitFor(async () => near((await x11.screenPixels(app.display)).pixel(950, 330), ROOT) || null,
    { timeoutMs: 5000, intervalMs: 200, what: 'the selection shown undimmed' });
  assert.ok(near((await x11.screenPixels(app.display)).pixel(800, 330), DIMMED), 'outside the selection stays dimmed');
  await xdotool(app.display, 'mouseup', '1');

  const ev = await app.waitForEvent('main', 'screenshot-captured-main', 10000);
  const png = decodePng(Buffer.from(ev.payload, 'base64'));
  assert.deepEqual([png.width, png.height], [150, 150]);
  for (let i = 0; i < png.pixels.length; i += 4) {
    assert.deepEqual([...png.pixels.subarray(i, i + 3)], ROOT, `pixel ${i / 4} is the screen, not the overlay`);
  }
  assert.deepEqual([...png.pixels.subarray(0, 4)], before, 'the capture holds what the screen showed before the overlay');
}

describe('without a window manager', { timeout: 240000 }, () => {
  /** @type {import('../lib/index.mjs').App} */
  let app;
  before(async () => { app = await launch(); }, { timeout: 90000 });
  after(() => app?.close());

  // First: nothing has set the focus yet, the keys follow the pointer.
  test('in the default focus mode a click makes the target, and a click on the main window takes the keyboard back', () =>
    pointerFocusTargetAndKeyboardBack(app));
  test('a transfer to a target closed before it fails and leaves the report on the clipboard', () => closedTargetFails(app));
  test('a panel\'s × closes it while a question of the main window is up', () => panelCrossWhileAQuestionIsUp(app));
  test('Escape cancels the capture overlay, which holds the keyboard while it is open', () => escapeCancelsOverlay(app));
  test('without a compositor the overlay shows a picture of the screen and the capture is cut from it', () =>
    overlayShowsTheScreen(app, { composited: false }));
  test('a question of a tool window just opened keeps its answer (the template editor, the settings window)', async () => {
    await toolWindowQuestionKeepsItsAnswer(app, 'open_template_editor', 'template-editor');
    await toolWindowQuestionKeepsItsAnswer(app, 'open_settings_window', 'settings');
  });
  test('the settings window opened over the template editor or the aggregation view shows its page', async () => {
    for (const command of Object.keys(TOOL_WINDOW_TITLES)) await settingsOverToolWindowShowsItsPage(app, command);
  });
  test('a question dialog over the window that asked it is drawn', () => questionDialogShowsItself(app));
});

// The test environment draws the web views without compositing (WEBKIT_DISABLE_COMPOSITING_MODE),
// where a clear page is drawn white: the overlay then holds a picture as without a compositor.
describe('with a compositor (xcompmgr)', { timeout: 120000 }, () => {
  /** @type {import('../lib/index.mjs').App} */
  let app;
  before(async () => {
    app = await launch({ beforeProgram: async ({ display }) => (await startCompositor(display)).stop });
  }, { timeout: 90000 });
  after(() => app?.close());

  test('the web views drawn without compositing: the overlay shows a picture of the screen, not the page\'s white', () =>
    overlayShowsTheScreen(app, { composited: false }));
});

describe('with a compositor (xcompmgr) and the web views composited, as the run command has them', { timeout: 120000 }, () => {
  /** @type {import('../lib/index.mjs').App} */
  let app;
  before(async () => {
    app = await launch({
      env: { WEBKIT_DISABLE_COMPOSITING_MODE: '0' },
      beforeProgram: async ({ display }) => (await startCompositor(display)).stop,
    });
  }, { timeout: 90000 });
  after(() => app?.close());

  test('the overlay dims the live screen, the selection undimmed, and the capture reads the screen', () =>
    overlayShowsTheScreen(app, { composited: true }));
});

describe('under openbox', { timeout: 300000 }, () => {
  /** @type {import('../lib/index.mjs').App} */
  let app;
  before(async () => { app = await launch(withWindowManager); }, { timeout: 90000 });
  after(() => app?.close());

  const mainAt = async () => {
    await app.findWindow('main');
    const { x, y } = await app.session.windowRect();
    return { x, y };
  };
  const mainVisible = async () => {
    await app.findWindow('main');
    return (await app.invoke('plugin:window|is_visible', { label: 'main' })).value;
  };
  const savedSettings = () => {
    const file = path.join(app.profile.roaming, 'settings.json');
    return fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')) : {};
  };

  test('the main window keeps its corner across close, the show hotkey and a transfer, and saves no place', async () => {
    // The title bar puts the window in the shell's corner; wait for it to come to rest there.
    let docked;
    await waitFor(async () => {
      const now = await mainAt();
      const same = docked && now.x === docked.x && now.y === docked.y && now.x > 960;
      docked = now;
      return same;
    }, { timeoutMs: 10000, what: 'the main window docked at the right' });

    await app.click('//button[@aria-label="閉じる（トレイに退避）"]');
    await waitFor(async () => (await mainVisible()) === false, { timeoutMs: 5000, what: 'main hidden' });
    // The hotkeys are set up a moment after the first paint: pressed again until one shows it,
    // each press given a second.
    await waitFor(async () => {
      await xdotool(app.display, 'key', 'ctrl+shift+r');
      return waitFor(mainVisible, { timeoutMs: 1000, what: 'main shown by the hotkey' }).catch(() => false);
    }, { timeoutMs: 15000, intervalMs: 0, what: 'main shown by the hotkey' });
    await holdsFor(async () => {
      assert.deepEqual(await mainAt(), docked, 'close and show');
      return true;
    }, { forMs: AFTER_CAUSE_MS, what: 'the main window to stay in its corner once shown' });

    const target = await pasteTarget(app, 'WmPasteTarget');
    try {
      await app.findWindow('main');
      assert.deepEqual(await app.invoke('transfer_report', { text: 'CT 胸部' }), { ok: true, value: null });
      await holdsFor(async () => {
        assert.deepEqual(await mainAt(), docked, 'a transfer');
        return true;
      }, { forMs: AFTER_CAUSE_MS, what: 'the main window to stay in its corner after the transfer' });
      await xdotool(app.display, 'windowactivate', '--sync', String(target.id));
      await xdotool(app.display, 'key', 'Return');
      await waitFor(async () => target.printed().includes('\n'), { timeoutMs: 10000, what: 'the paste target to answer' });
      assert.equal(target.printed().trim(), 'CT 胸部');
    } finally {
      await target.close();
    }
    assert.equal(savedSettings().mainWindowX, undefined, 'a window never moved saves no place');
  });

  test('a transfer to a target closed before it fails and leaves the report on the clipboard', () => closedTargetFails(app));

  test('a window the window manager focused on its own after another closed is no target', () =>
    aWindowFocusedByTheManagerIsNoTarget(app));

  test('nor when the click on the other\'s × is read only after it closed', () =>
    aWindowFocusedByTheManagerIsNoTarget(app, { readLate: true }));

  test('a panel\'s × closes it while a question of the main window is up', () => panelCrossWhileAQuestionIsUp(app));

  test('Escape cancels the capture overlay, which holds the keyboard while it is open', () => escapeCancelsOverlay(app));

  test('a tool window comes up in front of the windows kept on top, with the focus, until the doctor turns away', () =>
    toolWindowComesForward(app));

  test('a question of a tool window just opened keeps its answer (the template editor, the settings window)', async () => {
    await toolWindowQuestionKeepsItsAnswer(app, 'open_template_editor', 'template-editor');
    await toolWindowQuestionKeepsItsAnswer(app, 'open_settings_window', 'settings');
  });
  test('the settings window opened over the template editor or the aggregation view shows its page', async () => {
    for (const command of Object.keys(TOOL_WINDOW_TITLES)) await settingsOverToolWindowShowsItsPage(app, command);
  });
  test('a question dialog over the window that asked it is drawn', () => questionDialogShowsItself(app, { managed: true }));
});
