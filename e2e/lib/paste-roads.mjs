// The roads of a transfer on one desktop (a window manager, or none), shared by the files that
// run them under each manager, so each file starts its manager and the program once.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { binaryPath } from './app.mjs';
import { startWindowManager, xdotool } from './desktop.mjs';
import { launch } from './index.mjs';
import { workIn } from './paste-target.mjs';
import { waitFor } from './procs.mjs';
import * as x11 from './x11.mjs';

const run = promisify(execFile);
export const PASTE_FAILED = '貼り付け先のウィンドウに転送できませんでした。レポートはクリップボードにコピーされています。';
export const PASTE_BY_HAND =
  '貼り付け先のウィンドウには自動で貼り付けできません。レポートはクリップボードにコピーされています。手動で貼り付けてください。';
const LINE = '【所見】右肺上葉に8mm大の結節を認める。経過観察を推奨。';

/**
 * Another program on the program's display, started as `command args` with its window titled
 * `title`: its printed lines, whether it still runs, and a close.
 */
async function otherProgram(app, command, args, title) {
  const child = spawn(command, args, { env: { ...process.env, DISPLAY: app.display }, stdio: ['ignore', 'pipe', 'ignore'] });
  let printed = '';
  child.stdout.on('data', (d) => { printed += d; });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const id = await x11.findWindowByTitle(app.display, title, { timeoutMs: 15000 });
  return {
    id,
    printed: () => printed,
    lines: () => printed.split('\n').filter(Boolean),
    close: async () => {
      child.kill();
      await exited;
    },
  };
}

const entry = (app, title) => otherProgram(app, 'zenity', ['--entry', `--title=${title}`, '--text=paste here'], title);

/** Presses Return in `target` (the pointer on it, the keys given to it) and gives its first printed line. */
async function pressReturnIn(app, target, { managed }) {
  await xdotool(app.display, 'mousemove', '--window', String(target.id), '40', '40');
  if (managed) await xdotool(app.display, 'windowactivate', '--sync', String(target.id)).catch(() => {});
  else await xdotool(app.display, 'windowfocus', '--sync', String(target.id)).catch(() => {});
  await xdotool(app.display, 'key', 'Return');
  await waitFor(() => target.printed().includes('\n') || null, { timeoutMs: 10000, what: 'the window to print its text' });
  return target.printed().split('\n')[0];
}

async function clipboardText(app) {
  const { stdout } = await run('xclip', ['-o', '-selection', 'clipboard'], { env: { ...process.env, DISPLAY: app.display } });
  return stdout;
}

/** The doctor clicks into another program's field and transfers: the report lands there, once. */
async function clickedWindowTakesThePaste(app, { managed }) {
  const target = await entry(app, 'RoadTarget');
  try {
    await app.findWindow('main');
    await workIn(app, target.id);
    assert.deepEqual(await app.invoke('transfer_report', { text: LINE }), { ok: true, value: null });
    assert.equal(await pressReturnIn(app, target, { managed }), LINE);
  } finally {
    await target.close();
  }
}

/**
 * A terminal takes Ctrl+V as one control character: the doctor is told that the report is on the
 * clipboard for a paste by hand, never that it was transferred.
 */
async function aTerminalIsToldAsNoTransfer(app) {
  const terminal = await otherProgram(app, 'xterm', ['-T', 'TermTarget', '-geometry', '60x10+40+40'], 'TermTarget');
  try {
    await app.findWindow('main');
    await workIn(app, terminal.id);
    assert.deepEqual(await app.invoke('transfer_report', { text: LINE }), { ok: false, error: PASTE_BY_HAND });
    assert.equal(await clipboardText(app), LINE, 'the report waits on the clipboard');
    assert.match(app.logTail(50), /\[transfer\] the paste was not sent: the window to paste into takes no synthetic paste: a terminal \(xterm\/XTerm\)/);
  } finally {
    await terminal.close();
  }
}

/**
 * Without a window manager the keys follow the pointer until something sets the focus. After a
 * transfer they do again: the doctor's next key over the other program goes there, not to the
 * main window the transfer brought back.
 */
async function keysFollowThePointerAgainAfterATransfer(app) {
  const target = await entry(app, 'BackTarget');
  try {
    await app.findWindow('main');
    await workIn(app, target.id);
    assert.deepEqual(await app.invoke('transfer_report', { text: LINE }), { ok: true, value: null });
    await xdotool(app.display, 'mousemove', '--window', String(target.id), '40', '40');
    await xdotool(app.display, 'key', 'Return');
    await waitFor(() => target.printed().includes('\n') || null, { timeoutMs: 10000, what: 'the key under the pointer to reach the other program' });
    assert.equal(target.printed().split('\n')[0], LINE, 'the report once, then the doctor\'s own key');
  } finally {
    await target.close();
  }
}

/**
 * The doctor clicks into the next patient's field, whose tooltip GTK hides at the press: a window
 * unmapped in the same moment as the click. Read late (the program stopped over the click, as on
 * a busy machine), the click still makes that window the target, and the report of the case
 * lands there, not in the window worked in before.
 */
async function aClickBesideAHidingTooltipIsPlaced(app) {
  const first = await entry(app, 'PatientOne');
  const second = await otherProgram(app, path.join(path.dirname(binaryPath()), 'vq_tooltip_field'), ['PatientTwo'], 'PatientTwo');
  const signal = (name) => {
    for (const pid of app.programPids()) process.kill(pid, name);
  };
  try {
    await app.findWindow('main');
    await workIn(app, first.id);
    // The pointer rests on the field until its tooltip shows (GTK's hover delay).
    const g = await x11.geometry(app.display, second.id);
    await xdotool(app.display, 'mousemove', String(g.x + (g.width >> 1)), String(g.y + (g.height >> 1)));
    await xdotool(app.display, 'mousemove_relative', '--', '3', '0');
    await waitFor(() => second.lines().includes('tooltip shown') || null, { timeoutMs: 10000, what: 'the field\'s tooltip' });
    signal('SIGSTOP');
    try {
      await xdotool(app.display, 'click', '1');
      await waitFor(() => second.lines().includes('tooltip hidden') || null, { timeoutMs: 10000, what: 'GTK to hide the tooltip at the press' });
    } finally {
      signal('SIGCONT');
    }
    await app.findWindow('main');
    await waitFor(async () => (await app.invoke('vq_test_paste_target', {})).value === Number(second.id) || null, {
      timeoutMs: 5000,
      what: 'the click into the second patient\'s field to make it the target',
    });
    assert.deepEqual(await app.invoke('transfer_report', { text: LINE }), { ok: true, value: null });
    await xdotool(app.display, 'mousemove', '--window', String(second.id), String(g.width >> 1), String(g.height >> 1));
    await xdotool(app.display, 'key', 'Return');
    await waitFor(() => second.lines().includes(LINE) || null, { timeoutMs: 10000, what: 'the report in the second patient\'s field' });
    assert.equal(first.printed(), '', 'nothing reached the first patient\'s window');
  } finally {
    await second.close();
    await first.close();
  }
}

/**
 * The transfer's roads on one desktop: `manager` is a window manager's name, or null for none.
 * @param {null | 'openbox' | 'xfwm4' | 'icewm' | 'fluxbox'} manager
 */
export function pasteRoads(manager) {
  describe(manager ? `under ${manager}` : 'without a window manager', { timeout: 180000 }, () => {
    /** @type {import('./index.mjs').App} */
    let app;
    before(async () => {
      app = await launch(manager ? { beforeProgram: async ({ display }) => (await startWindowManager(display, manager)).stop } : {});
      await app.findWindow('main');
    }, { timeout: 90000 });
    after(() => app?.close());

    // First, while nothing has set the focus.
    if (!manager) test('after a transfer the keys follow the pointer again, as before it', () => keysFollowThePointerAgainAfterATransfer(app));
    test('a click into another program\'s field makes it the target, and the report lands there', () =>
      clickedWindowTakesThePaste(app, { managed: Boolean(manager) }));
    test('a terminal is no transfer: the report is left on the clipboard to paste by hand', () => aTerminalIsToldAsNoTransfer(app));
    if (!manager) test('a click into a field whose tooltip hides at the press, read late, is placed', () => aClickBesideAHidingTooltipIsPlaced(app));
  });
}
