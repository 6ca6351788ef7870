// scripts/run.sh as a newcomer meets it: --help, a quiet start against the stand-in (no update
// check without an update endpoint, no GTK warning), and nothing it started left running once
// the program has quit. The script runs the test build (VQ_RUN_BINARY) in a profile of its own
// (VQ_RUN_PROFILE); a mark in the environment, which every process it starts inherits, tells
// its processes from everyone else's on this machine.
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { after, describe, test } from 'node:test';
import { findTrayIcon, startTray, viewableWindows, xdotool } from '../lib/desktop.mjs';
import { binaryPath, makeTempDir, removeTempDir, startProcess, startXvfb, stopProcess, waitFor, within } from '../lib/index.mjs';

const PAST_AUTO_CHECK_MS = 7000;

const run = promisify(execFile);
const SCRIPT = fileURLToPath(new URL('../../scripts/run.sh', import.meta.url));
const MARK = 'VQ_E2E_RUN_SCRIPT_MARK';

/** Pids of live processes whose environment holds MARK=`mark`. */
function marked(mark) {
  const wanted = `${MARK}=${mark}`;
  const pids = [];
  for (const dir of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(dir) || Number(dir) === process.pid) continue;
    try {
      if (fs.readFileSync(`/proc/${dir}/environ`, 'latin1').split('\0').includes(wanted)) pids.push(Number(dir));
    } catch {
      // Gone, or not ours to read.
    }
  }
  return pids;
}

const describePid = (pid) => {
  try {
    return `${pid} ${fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1').replaceAll('\0', ' ').trim()}`;
  } catch {
    return String(pid);
  }
};

/**
 * Starts scripts/run.sh with the test build. `display` null: the script starts its own X server.
 * @param {string | null} display
 */
function startRunScript(display) {
  const root = makeTempDir('vq-e2e-run-script-');
  const mark = path.basename(root);
  // Every grep the script runs is counted: the clean-up at the quit must not run one per process.
  const tools = path.join(root, 'bin');
  const greps = path.join(root, 'greps');
  fs.mkdirSync(tools);
  const grep = execFileSync('bash', ['-c', 'command -v grep'], { encoding: 'utf8' }).trim();
  fs.writeFileSync(path.join(tools, 'grep'), `#!/bin/sh\necho >>'${greps}'\nexec '${grep}' "$@"\n`, { mode: 0o755 });
  const env = {
    ...process.env, PATH: `${tools}:${process.env.PATH}`,
    VQ_RUN_BINARY: binaryPath(), VQ_RUN_PROFILE: path.join(root, 'profile'), [MARK]: mark,
  };
  // A bare terminal: no desktop bus, no update endpoint, no driver.
  for (const name of ['DISPLAY', 'DBUS_SESSION_BUS_ADDRESS', 'VQ_UPDATER_ENDPOINT', 'WEBKIT_INSPECTOR_SERVER', 'WAYLAND_DISPLAY']) {
    delete env[name];
  }
  if (display) env.DISPLAY = display;
  const proc = startProcess('bash', [SCRIPT], { env, stdio: ['ignore', 'pipe', 'pipe'], name: 'run.sh' });
  let output = '';
  proc.child.stdout?.on('data', (d) => (output += d));
  proc.child.stderr?.on('data', (d) => (output += d));
  return {
    mark,
    exited: proc.exited,
    output: () => output,
    greps: () => (fs.existsSync(greps) ? fs.readFileSync(greps, 'utf8').length : 0),
    stop: async () => {
      await stopProcess(proc);
      // Whatever escaped the group still goes, so a failed test leaves nothing either.
      for (const pid of marked(mark)) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // Gone.
        }
      }
      removeTempDir(root);
    },
  };
}

/** The main window: its title is "Velquist" and it is 430 px wide. */
const mainShown = async (display) =>
  (await viewableWindows(display, 'Velquist')).some((g) => g.width === 430) || null;

/** Quits through the tray's "Velquist を終了", as the doctor does. */
async function quitFromTray(display) {
  const menuShown = async () => (await viewableWindows(display, 'Velquist')).some((g) => g.width > 48 && g.width < 400);
  // An icon that docks while it is clicked (the tray came after the program) is clicked again.
  await waitFor(async () => {
    const icon = await findTrayIcon(display, 'Velquist', { timeoutMs: 20000 });
    await xdotool(display, 'mousemove', '--window', String(icon.id), '8', '8', 'click', '3');
    return waitFor(menuShown, { timeoutMs: 2000, what: 'the tray menu' });
  }, { timeoutMs: 30000, intervalMs: 500, what: 'the tray menu' });
  await xdotool(display, 'key', 'Down');
  await xdotool(display, 'key', 'Down');
  // The script's own X server may end with the program before xdotool has let go of it: Xlib
  // then says the connection broke, or, when the server went while xdotool waited on it, that
  // its read failed (seen beside a load on every core).
  await xdotool(display, 'key', 'Return').catch((err) => {
    if (!/X connection to \S+ broken|XIO: +fatal IO error/.test(err.message)) throw err;
  });
}

/**
 * The script ends with the program, and nothing it started is left. Its clean-up looks for what
 * carries its mark once, and at most twenty times more while something is ending, with one grep
 * each time: one per process of the machine held the terminal for 17-22 s.
 */
async function endsWithNothingLeft(script) {
  const code = await within(script.exited, 15000, 'the script to end').catch((e) => e.message);
  assert.equal(code, 0, script.output());
  assert.ok(script.greps() <= 21, `${script.greps()} greps at the quit`);
  const left = await waitFor(() => (marked(script.mark).length === 0 ? [] : null), { timeoutMs: 3000, what: 'no process left' })
    .catch(() => marked(script.mark));
  assert.deepEqual(left.map(describePid), [], 'processes left after the program quit');
}

describe('scripts/run.sh', { timeout: 240000 }, () => {
  const stops = [];
  after(async () => {
    for (const stop of stops.reverse()) await stop();
  });

  test('--help prints the options and exits 0', async () => {
    const { stdout } = await run('bash', [SCRIPT, '--help']);
    for (const option of ['--api URL', '--keep-profile', '--help']) assert.ok(stdout.includes(option), stdout);
    await assert.rejects(run('bash', [SCRIPT, '--no-such-option']), (err) => err.code === 2);
  });

  test('on a desktop with a tray: a quiet start, and the quit from the tray leaves nothing running', async () => {
    const xserver = await startXvfb();
    stops.push(xserver.stop);
    const tray = await startTray(xserver.display);
    stops.push(tray.stop);
    const script = startRunScript(xserver.display);
    stops.push(script.stop);

    await waitFor(() => mainShown(xserver.display), { timeoutMs: 60000, what: () => `the main window\n${script.output()}` });
    // Past the moment the main window would check for an update (5 s after it starts, and two
    // more for a loaded machine): a check made would be in the script's output by then.
    await new Promise((r) => setTimeout(r, PAST_AUTO_CHECK_MS));
    await quitFromTray(xserver.display);
    await endsWithNothingLeft(script);

    const out = script.output();
    assert.match(out, /\[run\] service stand-in at http:\/\/127\.0\.0\.1:\d+/);
    assert.doesNotMatch(out, /\[updater\]|\.invalid|Could not resolve/, 'no update check without an update endpoint');
    assert.doesNotMatch(out, /-(CRITICAL|WARNING) \*\*/, 'no GTK or GLib warning');
    // The session bus and the accessibility services it starts for the web view keep to dbus.log.
    assert.doesNotMatch(out, /dbus-daemon\[|SpiRegistry|at-spi|a11y/i, 'nothing of the buses in the terminal');
  });

  test('without a display it starts its own X server, which ends with the program too', async () => {
    const script = startRunScript(null);
    stops.push(script.stop);
    // The script gives the stand-in and Xvfb 10 s each to come up, after two Node starts of its
    // own: beside a load on every core and three other test files, 30 s has once been too short.
    const display = await waitFor(() => /\[run\] no display: started Xvfb on (:\d+)/.exec(script.output())?.[1], {
      timeoutMs: 60000,
      what: () => `the script's display\n${script.output()}`,
    });
    await waitFor(() => mainShown(display), { timeoutMs: 60000, what: () => `the main window\n${script.output()}` });
    // A tray arriving after the program: the icon docks into it all the same.
    const tray = await startTray(display);
    stops.push(tray.stop);
    await quitFromTray(display);
    await endsWithNothingLeft(script);
  });
});
