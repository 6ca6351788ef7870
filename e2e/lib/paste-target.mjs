// A second X client that receives a transfer: an editable zenity text box that has the focus
// when the program pastes, and prints what it holds when its OK is pressed.
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { waitFor } from './procs.mjs';
import * as x11 from './x11.mjs';

const run = promisify(execFile);

/**
 * The doctor clicks into the middle of window `id` (a zenity window's field), as into the
 * reporting system before a transfer, and the program has seen it: a paste goes only into a
 * window the doctor gave input to (the test build's `vq_test_paste_target` tells the window a
 * paste would go to). Runs in the program's window that WebDriver has selected.
 * @param {import('./app.mjs').App} app @param {number | string} id
 */
export async function workIn(app, id) {
  const env = { ...process.env, DISPLAY: app.display };
  const g = await x11.geometry(app.display, Number(id));
  await run('xdotool', ['mousemove', '--window', String(id), String(g.width >> 1), String(g.height >> 1), 'click', '1'], { env });
  await waitFor(async () => (await app.invoke('vq_test_paste_target', {})).value === Number(id) || null, {
    timeoutMs: 5000,
    what: `the program to see the click into window ${id}`,
  });
}

/**
 * Opens the paste target on the program's display, clicks into it, runs `transfer` (which must make
 * the program paste into the focused window and resolve once it says so), and gives back what
 * the target received.
 * @param {import('./app.mjs').App} app @param {() => Promise<void>} transfer
 */
export async function transferIntoPasteTarget(app, transfer) {
  const env = { ...process.env, DISPLAY: app.display };
  const target = spawn('zenity', ['--text-info', '--editable', '--title=PasteTarget'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  let printed = '';
  target.stdout.on('data', (d) => { printed += d; });
  let ended = false;
  const exited = new Promise((resolve) => target.on('exit', resolve)).then(() => (ended = true));
  try {
    const id = String(await x11.findWindowByTitle(app.display, 'PasteTarget', { timeoutMs: 15000 }));
    await workIn(app, id);
    await transfer();
    // The text box has the focus: Ctrl+Tab moves it to OK, which prints the text.
    await run('xdotool', ['windowfocus', '--sync', id], { env });
    await run('xdotool', ['key', '--window', id, 'ctrl+Tab'], { env });
    await run('xdotool', ['key', '--window', id, 'Return'], { env });
    // Its text is whole once it has ended.
    await waitFor(() => ended && printed.length > 0, { timeoutMs: 10000, what: 'the paste target to print its text and end' });
    return printed;
  } finally {
    target.kill();
    await exited;
  }
}
