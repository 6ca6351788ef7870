// The rest of a desktop around the program: keys sent with xdotool, a system tray (trayer),
// keys held by another X client (xbindkeys), the whole keyboard grabbed by one, a window manager
// (openbox) and a compositor (xcompmgr), and the program started without WebDriver, so that its
// own exit code can be seen.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { binaryPath, IDENTIFIER, NO_UPDATE_SERVER } from './app.mjs';
import { startSessionBus } from './dbus.mjs';
import { makeTempDir, removeTempDir, sleep, startProcess, stopProcess, waitFor } from './procs.mjs';
import { logProblemError, watchLog } from './program-log.mjs';
import { geometry, searchByName } from './x11.mjs';
import { startXvfb } from './xvfb.mjs';

const run = promisify(execFile);

/** Runs xdotool on `display`, e.g. xdotool(d, 'keydown', '105'). @param {string} display @param {...string} args */
export async function xdotool(display, ...args) {
  await run('xdotool', args, { env: { ...process.env, DISPLAY: display }, timeout: 10000 });
}

/**
 * Moves the X pointer to (x, y) and returns once the server has it there. (xdotool's own --sync
 * waits for a move that never comes when the pointer is there already.)
 * @param {string} display @param {number} x @param {number} y
 */
export async function movePointer(display, x, y) {
  const where = async () => (await run('xdotool', ['getmouselocation', '--shell'], { env: { ...process.env, DISPLAY: display }, timeout: 10000 })).stdout;
  const at = (out) => new RegExp(`^X=${Math.round(x)}$`, 'm').test(out) && new RegExp(`^Y=${Math.round(y)}$`, 'm').test(out);
  if (at(await where())) return;
  await xdotool(display, 'mousemove', String(Math.round(x)), String(Math.round(y)));
  await waitFor(async () => at(await where()), { timeoutMs: 10000, intervalMs: 20, what: `the pointer at (${x}, ${y})` });
}

/**
 * Holds a key down for `ms` (the X server repeats it meanwhile), then lets it go. The time held is
 * the gesture itself (a doctor's finger on push-to-talk, a key left to repeat), not a wait.
 */
export async function holdKey(display, key, ms = 1200) {
  await xdotool(display, 'keydown', key);
  await sleep(ms);
  await xdotool(display, 'keyup', key);
}

/**
 * Starts trayer, an XEmbed system tray, on `display`.
 * @param {string} display
 */
export async function startTray(display) {
  const proc = startProcess('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'request', '--height', '24'], {
    env: { ...process.env, DISPLAY: display },
    name: 'trayer',
  });
  await waitFor(async () => (await searchByName(display, '^panel$')).length > 0 || null, {
    timeoutMs: 10000,
    what: 'the trayer panel',
  });
  return { stop: () => stopProcess(proc) };
}

// How each window manager a workstation may run is started: its own configuration only (a fresh
// home), nothing that asks a question or pops up a greeting.
const WINDOW_MANAGERS = {
  openbox: ['openbox', ['--sm-disable']],
  xfwm4: ['xfwm4', ['--compositor=off', '--sm-client-disable']],
  icewm: ['icewm', []],
  fluxbox: ['fluxbox', []],
};

/**
 * A window manager on `display` (`name`: openbox, xfwm4, icewm or fluxbox, each with its stock
 * configuration), started before the program so that it manages every window from its first map.
 * Resolves once the manager has announced itself on the root window.
 * @param {string} display @param {keyof typeof WINDOW_MANAGERS} [name]
 */
export async function startWindowManager(display, name = 'openbox') {
  const home = makeTempDir(`vq-${name}-`);
  const [command, args] = WINDOW_MANAGERS[name];
  const proc = startProcess(command, args, {
    env: { ...process.env, DISPLAY: display, HOME: home, XDG_CONFIG_HOME: path.join(home, 'config') },
    name,
  });
  await waitFor(
    async () => {
      const { stdout } = await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env: { ...process.env, DISPLAY: display } });
      return /window id #/.test(stdout) || null;
    },
    { timeoutMs: 15000, what: `${name} to take the screen` },
  );
  return {
    stop: async () => {
      await stopProcess(proc);
      removeTempDir(home);
    },
  };
}

/**
 * A compositing manager on `display` (xcompmgr, which owns the _NET_WM_CM_S0 selection): windows
 * with an alpha channel are then blended with what lies beneath them.
 * @param {string} display
 */
export async function startCompositor(display) {
  const proc = startProcess('xcompmgr', [], { env: { ...process.env, DISPLAY: display }, name: 'xcompmgr' });
  // The selection's owner is a 1×1 window it names "xcompmgr", made and named in the same
  // requests that take the selection: once the name shows, the selection is held.
  await waitFor(async () => (await searchByName(display, '^xcompmgr$')).length > 0 || null, {
    timeoutMs: 10000,
    what: 'xcompmgr to take the compositing selection',
  });
  return { stop: () => stopProcess(proc) };
}

/**
 * Another X client that grabs the given keys (xbindkeys syntax, e.g. "control+shift + b"),
 * as another program holding a hotkey would.
 * @param {string} display @param {string[]} keys
 */
export async function holdKeysElsewhere(display, keys) {
  const dir = makeTempDir('vq-xbindkeys-');
  const rc = path.join(dir, 'xbindkeysrc');
  fs.writeFileSync(rc, keys.map((k) => `"true"\n  ${k}\n`).join(''));
  // Verbose, it prints "starting loop..." once its keys are grabbed (line-buffered, so it shows then).
  const proc = startProcess('stdbuf', ['-oL', 'xbindkeys', '-n', '-v', '-f', rc], {
    env: { ...process.env, DISPLAY: display },
    stdio: ['ignore', 'pipe', 'ignore'],
    name: 'xbindkeys',
  });
  let out = '';
  proc.child.stdout.on('data', (d) => (out += d));
  await waitFor(() => out.includes('starting loop') || null, { timeoutMs: 10000, what: `xbindkeys to grab ${keys.join(', ')}` });
  return {
    stop: async () => {
      await stopProcess(proc);
      removeTempDir(dir);
    },
  };
}

/**
 * Another X client that grabs the whole keyboard (the test build's `vq_grab_keyboard`, beside
 * the binary), as a menu or a screen locker does. Resolves once the grab holds.
 * @param {string} display
 */
export async function grabKeyboardElsewhere(display) {
  const helper = path.join(path.dirname(binaryPath()), 'vq_grab_keyboard');
  const proc = startProcess(helper, [], { env: { ...process.env, DISPLAY: display }, stdio: ['pipe', 'pipe', 'inherit'], name: 'vq_grab_keyboard' });
  let out = '';
  proc.child.stdout.on('data', (d) => (out += d));
  await waitFor(() => out.includes('grabbed') || null, { timeoutMs: 5000, what: 'the keyboard grab of another client' });
  return { stop: () => stopProcess(proc) };
}

/**
 * Drags files onto the screen point (x, y) as a file manager does (the test build's
 * `vq_drag_files`, beside the binary: a GTK drag of text/uri-list walked there with XTest and
 * released). Items are absolute paths or URIs offered as they are; `via` is a point passed over
 * on the way.
 * @param {string} display @param {{x: number, y: number}} at @param {string[]} items
 * @param {{via?: {x: number, y: number}}} [options]
 * @returns {Promise<{code: number | null, out: string}>} exit code 0 and "dropped" when the target took it
 */
export async function dragFiles(display, at, items, { via } = {}) {
  const helper = path.join(path.dirname(binaryPath()), 'vq_drag_files');
  const points = [...(via ? ['--via', String(via.x), String(via.y)] : []), String(at.x), String(at.y)];
  try {
    const { stdout } = await run(helper, [...points, ...items], {
      env: { ...process.env, DISPLAY: display, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' },
      timeout: 20000,
    });
    return { code: 0, out: stdout.trim() };
  } catch (err) {
    return { code: typeof err.code === 'number' ? err.code : null, out: `${err.stdout ?? ''}${err.stderr ?? ''}`.trim() };
  }
}

/**
 * Viewable X windows titled `title`, with their geometry.
 * @param {string} display @param {string} title
 */
export async function viewableWindows(display, title) {
  const pattern = `^${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`;
  const out = [];
  for (const id of await searchByName(display, pattern)) {
    try {
      const g = await geometry(display, id);
      if (g.mapState === 'IsViewable') out.push(g);
    } catch {
      // Gone in between.
    }
  }
  return out;
}

/** The tray icon titled `title` docked in the tray: a small viewable window. */
export function findTrayIcon(display, title = 'Velquist', { timeoutMs = 10000 } = {}) {
  return waitFor(
    async () => (await viewableWindows(display, title)).find((g) => g.width <= 48 && g.height <= 48) ?? null,
    { timeoutMs, what: `a tray icon titled ${JSON.stringify(title)}` },
  );
}

/**
 * Starts the test build directly (no WebDriver, no automation) on a private Xvfb and bus with
 * a fresh profile. `beforeProgram` runs on the display first (a tray, say).
 * The program's log is checked at close() as a launch's is (`expectLog`).
 * @param {{binary?: string, env?: NodeJS.ProcessEnv, expectLog?: RegExp[], beforeProgram?: (ctx: {display: string}) => Promise<(() => Promise<void>) | void>}} [options]
 */
export async function launchDirect(options = {}) {
  const stops = [];
  /** @type {string[]} */
  let problems = [];
  let logPath = '';
  const close = async () => {
    for (const stop of stops.reverse()) await stop().catch((err) => process.stderr.write(`[e2e] cleanup: ${err.message}\n`));
    stops.length = 0;
    const found = problems.splice(0);
    if (found.length) throw logProblemError(found, logPath);
  };
  try {
    const root = makeTempDir('vq-e2e-direct-');
    stops.push(async () => removeTempDir(root));
    const dir = (name) => {
      const d = path.join(root, name);
      fs.mkdirSync(d, { recursive: true, mode: 0o700 });
      return d;
    };
    const profile = { configHome: dir('config'), dataHome: dir('data'), cacheHome: dir('cache'), runtimeDir: dir('runtime') };
    logPath = path.join(root, 'program.log');
    if (!process.env.VQ_E2E_LOG) {
      const log = watchLog(logPath);
      stops.push(async () => {
        problems = log.check(options.expectLog ?? []);
      });
    }

    const xserver = await startXvfb();
    stops.push(xserver.stop);
    const display = xserver.display;
    const bus = await startSessionBus(profile.runtimeDir);
    stops.push(bus.stop);
    if (options.beforeProgram) {
      const stop = await options.beforeProgram({ display });
      if (typeof stop === 'function') stops.push(stop);
    }

    const env = { ...process.env };
    for (const name of ['WAYLAND_DISPLAY', 'GDK_SCALE', 'GDK_DPI_SCALE', 'WEBKIT_INSPECTOR_SERVER']) delete env[name];
    Object.assign(env, {
      DISPLAY: display,
      GDK_BACKEND: 'x11',
      NO_AT_BRIDGE: '1',
      WEBKIT_DISABLE_COMPOSITING_MODE: '1',
      XDG_CONFIG_HOME: profile.configHome,
      XDG_DATA_HOME: profile.dataHome,
      XDG_CACHE_HOME: profile.cacheHome,
      XDG_RUNTIME_DIR: profile.runtimeDir,
      DBUS_SESSION_BUS_ADDRESS: bus.address,
      VQ_TEST_UPDATER_ENDPOINT: NO_UPDATE_SERVER,
      ...options.env,
    });
    const logFd = fs.openSync(logPath, 'a');
    const out = process.env.VQ_E2E_LOG ? 'inherit' : logFd;
    let proc;
    try {
      proc = startProcess(path.resolve(options.binary ?? binaryPath()), [], { env, cwd: root, stdio: ['ignore', out, out], name: 'velquist' });
    } finally {
      fs.closeSync(logFd);
    }
    stops.push(() => stopProcess(proc));
    return {
      display,
      pid: proc.pid,
      /** @type {Promise<number | null>} the exit code (-1 for a signal) */
      exited: proc.exited,
      profile: { ...profile, roaming: path.join(profile.configHome, IDENTIFIER) },
      logTail: (lines = 40) => {
        try {
          return fs.readFileSync(logPath, 'utf8').split('\n').slice(-lines - 1).join('\n').trim();
        } catch {
          return '';
        }
      },
      close,
    };
  } catch (err) {
    await close().catch((closeErr) => (err.message += `\n${closeErr.message}`));
    throw err;
  }
}

/**
 * Answers the program's native question dialog with the button labelled `answer` ("はい" or
 * "いいえ"): the dialog is the small viewable window titled "Velquist"; its buttons sit at the
 * bottom right, "いいえ" then "はい". Keys go to the window under the pointer (Xvfb has no
 * window manager), so the pointer is moved onto the dialog and the focus walked with Tab.
 * @param {import('./app.mjs').App} app @param {'はい' | 'いいえ'} answer
 */
export async function answerQuestion(app, answer) {
  const dialog = await waitFor(
    // Off-screen ones are not dialogs (GTK keeps its drag window mapped at -99,-99 after a drag).
    async () => (await viewableWindows(app.display, 'Velquist')).find((g) => g.width < 430 && g.x >= 0 && g.y >= 0) ?? null,
    { timeoutMs: 10000, what: 'the question dialog' },
  );
  // The keys go where the pointer is once it is there.
  await movePointer(app.display, dialog.x + 10, dialog.y + 10);
  // Focus starts on the first button, "いいえ".
  if (answer === 'はい') await xdotool(app.display, 'key', 'Tab');
  await xdotool(app.display, 'key', 'Return');
  await waitFor(async () => !(await viewableWindows(app.display, 'Velquist')).some((g) => g.id === dialog.id) || null, {
    timeoutMs: 5000,
    what: 'the dialog to close',
  });
}

/**
 * A drag with the X pointer as a doctor's mouse makes it, in screen pixels: moved to `from`, pressed,
 * moved to `to` in `steps` and released; `during` runs while the button is still held over `to`.
 * The page of window `label` (the one under the pointer) must have seen the press and each move
 * before the next is made: GTK starts a drag only past its threshold and a drop goes where the
 * last move the target saw was, so a step it has not yet taken would be lost.
 * @param {import('./app.mjs').App} app @param {string} label
 * @param {{x: number, y: number}} from @param {{x: number, y: number}} to
 * @param {{steps?: number, nudge?: boolean, during?: () => Promise<void>}} [options] `nudge`: one more
 *   move of (2, 1) px over the target, so that the last dragover (which accepts a drop) is its own
 */
export async function pointerDrag(app, label, from, to, { steps = 12, nudge = false, during = async () => {} } = {}) {
  const page = (fn, ...args) => app.inWindow(label, () => app.run(fn, ...args));
  const origin = await app.inWindow(label, () => app.requireSession().windowRect());
  await page(() => {
    const seen = (window.__vqPointerSeen = []);
    if (window.__vqPointerListening) return;
    window.__vqPointerListening = true;
    for (const type of ['mousedown', 'mousemove', 'pointerdown', 'pointermove', 'dragstart', 'drag', 'dragover', 'dragenter']) {
      window.addEventListener(type, (e) => window.__vqPointerSeen.push({ type, cx: e.clientX, cy: e.clientY, sx: e.screenX, sy: e.screenY }), true);
    }
    return seen.length;
  });
  /**
   * Moves the pointer to `at` (unless `move` is false) and waits for the page to have seen a pointer
   * event of `types` there. A move that starts GTK's drag is told to the page as the drag's start,
   * not where the pointer went: after half a second unseen, the pointer goes a pixel aside and back.
   */
  const reach = async (at, types, what, move = true) => {
    const go = (p) => movePointer(app.display, p.x, p.y);
    if (move) await go(at);
    let moved = Date.now();
    await waitFor(
      async () => {
        const hit = await page((p, o, kinds) => {
          const near = (a, b) => Math.abs(a - b) <= 2;
          const found = window.__vqPointerSeen.some((e) => kinds.includes(e.type)
            && ((near(e.sx, p.x) && near(e.sy, p.y)) || (near(e.cx + o.x, p.x) && near(e.cy + o.y, p.y))));
          if (found) window.__vqPointerSeen.length = 0;
          return found;
        }, at, { x: origin.x, y: origin.y }, types);
        if (!hit && move && Date.now() - moved > 500) {
          await go({ x: at.x + 1, y: at.y });
          await go(at);
          moved = Date.now();
        }
        return hit;
      },
      { timeoutMs: 10000, intervalMs: 50, what: `the ${label} window to see ${what} at (${at.x}, ${at.y})` },
    );
  };
  const moves = ['mousemove', 'pointermove', 'drag', 'dragover', 'dragenter'];
  // The press comes once the page has the pointer over `from` (a row's handle shows on hover).
  await reach(from, ['mousemove', 'pointermove'], 'the pointer', true).catch(() => {});
  await xdotool(app.display, 'mousedown', '1');
  await reach(from, ['mousedown', 'pointerdown'], 'the press', false);
  for (let i = 1; i <= steps; i++) {
    const at = { x: Math.round(from.x + ((to.x - from.x) * i) / steps), y: Math.round(from.y + ((to.y - from.y) * i) / steps) };
    if (at.x !== from.x || at.y !== from.y) await reach(at, moves, `move ${i} of ${steps}`);
  }
  if (nudge) await reach({ x: to.x + 2, y: to.y + 1 }, moves, 'the last move');
  await during();
  await xdotool(app.display, 'mouseup', '1');
}
