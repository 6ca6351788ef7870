// Launching the test build under WebKitWebDriver with a fresh profile, and talking to
// its windows. One App = one X server, one driver, one program, one profile (and the
// service stand-in when asked); close() takes all of it down again.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { installRecordingBrowser, recordedUrls } from './browser.mjs';
import { startSessionBus } from './dbus.mjs';
import { startDriver } from './driver.mjs';
import { makeTempDir, processTree, removeTempDir, waitFor } from './procs.mjs';
import { logProblemError, watchLog } from './program-log.mjs';
import { startStandin } from './standin.mjs';
import { Session } from './webdriver.mjs';
import * as x11 from './x11.mjs';
import { startXvfb } from './xvfb.mjs';

export const IDENTIFIER = 'jp.ordwell.velquist';
export const DEFAULT_BINARY = fileURLToPath(new URL('../../build/test/velquist', import.meta.url));
/**
 * The release manifest address every launch is given unless its test names its own: nothing
 * listens there, so the main window's automatic check fails quietly, and no file's update
 * server answers another file's program.
 */
export const NO_UPDATE_SERVER = 'https://127.0.0.1:1/ordwell/velquist-desktop/updater-production/latest.json';

/** The test build to drive: VQ_BINARY, else the test preset's output. */
export const binaryPath = () => path.resolve(process.env.VQ_BINARY || DEFAULT_BINARY);

/**
 * @typedef {string | Buffer | Record<string, any> | any[]} FileContent  objects and arrays are written as JSON indented by two blanks
 * @typedef {Record<string, FileContent>} Files  relative path -> content
 *
 * @typedef {object} LaunchOptions
 * @property {string} [binary] defaults to binaryPath()
 * @property {string[]} [args] extra program arguments
 * @property {NodeJS.ProcessEnv} [env] extra environment for the driver and the program
 * @property {boolean | {args?: string[]}} [standin] start the service stand-in first (with these server options); its address is app.standinUrl
 * @property {string} [standinUrl] use this running stand-in instead (not stopped by close())
 * @property {Profile | string} [profile] reuse these profile folders (an earlier launch's `app.profile`, or its root); they are not removed by close()
 * @property {boolean} [keepProfile] leave this launch's fresh profile in place after close(), for a later launch; removed when the test process exits
 * @property {Files | ((ctx: {standinUrl: string | undefined}) => Files)} [roaming] files to place in the roaming folder before start
 * @property {number} [scriptTimeoutMs] WebDriver script time-out (default 30 s)
 * @property {string} [firstLabel] the window to select once started (default "main")
 * @property {'normal' | 'eager' | 'none'} [pageLoadStrategy] how long the driver waits for a page before each command (default "normal": its load event)
 * @property {(ctx: {display: string, env: NodeJS.ProcessEnv}) => Promise<(() => Promise<void>) | void>} [beforeProgram] runs on the launch's display before the program starts; a returned function is called at close()
 * @property {RegExp[]} [expectLog] GLib or GTK criticals and warnings this test provokes; any other in the program's log fails close()
 */

/**
 * The profile folders of one launch.
 * @typedef {object} Profile
 * @property {string} root
 * @property {string} configHome XDG_CONFIG_HOME
 * @property {string} dataHome XDG_DATA_HOME
 * @property {string} cacheHome XDG_CACHE_HOME
 * @property {string} runtimeDir XDG_RUNTIME_DIR
 * @property {string} roaming `<configHome>/<identifier>`: settings and store files
 * @property {string} local `<dataHome>/<identifier>`: cookie jar and other machine-local data
 */

/** @param {string} dir @param {Files} files */
function writeFiles(dir, files) {
  for (const [rel, content] of Object.entries(files)) {
    const file = path.join(dir, rel);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    const data = typeof content === 'string' || Buffer.isBuffer(content) ? content : `${JSON.stringify(content, null, 2)}\n`;
    fs.writeFileSync(file, data);
  }
}

/** @param {string} root @returns {Profile} */
function makeProfile(root) {
  const p = (name) => {
    const dir = path.join(root, name);
    fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    return dir;
  };
  const configHome = p('config');
  const dataHome = p('data');
  return {
    root,
    configHome,
    dataHome,
    cacheHome: p('cache'),
    runtimeDir: p('runtime'),
    roaming: path.join(configHome, IDENTIFIER),
    local: path.join(dataHome, IDENTIFIER),
  };
}

/** A script body for WebDriver: a string as it is, a function called with the arguments. */
function toScript(fn) {
  return typeof fn === 'function' ? `return (${fn.toString()}).apply(null, arguments);` : fn;
}

/**
 * Starts the program and selects its first window.
 * @param {LaunchOptions} [options]
 * @returns {Promise<App>}
 */
export async function launch(options = {}) {
  const app = new App(options);
  try {
    await app.start();
    return app;
  } catch (err) {
    const tail = app.logTail();
    await app.close().catch((closeErr) => (err.message += `\n${closeErr.message}`));
    if (tail) err.message += `\n--- driver and program output (last lines) ---\n${tail}`;
    throw err;
  }
}

export class App {
  /** @param {LaunchOptions} options */
  constructor(options) {
    this.options = options;
    this.binary = path.resolve(options.binary ?? binaryPath());
    /** @type {Session | undefined} */ this.session = undefined;
    /** @type {string | undefined} */ this.display = undefined;
    /** @type {string | undefined} */ this.standinUrl = undefined;
    /** @type {Profile | undefined} */ this.profile = undefined;
    /** @type {string | undefined} */ this.logPath = undefined;
    /** @type {string | undefined} where the profile's browser records the addresses it was given */ this.browserRecord = undefined;
    /** @type {Map<string, string>} label -> window handle */ this.handles = new Map();
    /** @type {string | undefined} */ this.currentHandle = undefined;
    /** @type {Array<() => Promise<void>>} */ this.stops = [];
    /** @type {RegExp[]} */ this.expectedLog = [...(options.expectLog ?? [])];
    /** @type {string[]} GLib and GTK messages found in the log at close() that no test expected */ this.logProblems = [];
  }

  /** Names a GLib or GTK critical or warning the test provokes, so that close() lets it pass. @param {RegExp} re */
  expectLog(re) {
    this.expectedLog.push(re);
  }

  async start() {
    if (!fs.existsSync(this.binary)) {
      throw new Error(`test build not found at ${this.binary}: build it with "cmake --preset test && cmake --build --preset test", or set VQ_BINARY`);
    }
    const reused = this.options.profile;
    const root = reused ? (typeof reused === 'string' ? reused : reused.root) : makeTempDir('vq-e2e-');
    if (!reused && !this.options.keepProfile) this.stops.push(async () => removeTempDir(root));
    this.profile = makeProfile(root);
    this.logPath = path.join(root, 'program.log');
    // Read once everything has stopped, before the profile goes: shutdown's messages count too.
    if (!process.env.VQ_E2E_LOG) {
      const log = watchLog(this.logPath);
      this.stops.push(async () => {
        this.logProblems = log.check(this.expectedLog);
      });
    }
    // Every profile gets the recording browser: an address the program opens is written down,
    // never shown in a real browser.
    this.browserRecord = installRecordingBrowser(this.profile);

    if (this.options.standinUrl) {
      this.standinUrl = this.options.standinUrl;
    } else if (this.options.standin) {
      const args = typeof this.options.standin === 'object' ? this.options.standin.args : undefined;
      const standin = await startStandin({ args });
      this.stops.push(standin.stop);
      this.standinUrl = standin.url;
    }
    const roaming = typeof this.options.roaming === 'function' ? this.options.roaming({ standinUrl: this.standinUrl }) : this.options.roaming;
    if (roaming) writeFiles(this.profile.roaming, roaming);

    const xserver = await startXvfb();
    this.stops.push(xserver.stop);
    this.display = xserver.display;

    const bus = await startSessionBus(this.profile.runtimeDir);
    this.stops.push(bus.stop);

    const env = { ...process.env };
    // GTK must take the X display even inside a desktop session, at scale 1.
    for (const name of ['WAYLAND_DISPLAY', 'GDK_SCALE', 'GDK_DPI_SCALE']) delete env[name];
    Object.assign(env, {
      DISPLAY: this.display,
      GDK_BACKEND: 'x11',
      NO_AT_BRIDGE: '1', // accessibility helpers would outlive the program
      WEBKIT_DISABLE_COMPOSITING_MODE: '1',
      XDG_CONFIG_HOME: this.profile.configHome,
      XDG_DATA_HOME: this.profile.dataHome,
      XDG_CACHE_HOME: this.profile.cacheHome,
      XDG_RUNTIME_DIR: this.profile.runtimeDir,
      DBUS_SESSION_BUS_ADDRESS: bus.address,
      VQ_TEST_UPDATER_ENDPOINT: NO_UPDATE_SERVER,
      ...this.options.env,
    });
    // Other X clients a test needs before the program starts (a tray, a key held elsewhere).
    if (this.options.beforeProgram) {
      const stop = await this.options.beforeProgram({ display: this.display, env });
      if (typeof stop === 'function') this.stops.push(stop);
    }
    // The program's standard error goes where the driver's goes (the driver passes it on).
    const logFd = fs.openSync(this.logPath, 'a');
    const out = process.env.VQ_E2E_LOG ? 'inherit' : logFd;
    try {
      const driver = await startDriver({ env, stdio: ['ignore', out, out] });
      this.stops.push(driver.stop);
      this.driverPid = driver.pid;
      const watch = this.watchProgramStart();
      try {
        this.session = await Session.create(
          driver.url,
          // The test build allows automation when the driver's inspector address is set, so no
          // program argument is needed.
          {
            alwaysMatch: {
              'webkitgtk:browserOptions': { binary: this.binary, args: [...(this.options.args ?? [])] },
              ...(this.options.pageLoadStrategy ? { pageLoadStrategy: this.options.pageLoadStrategy } : {}),
            },
          },
          60000,
          watch.signal,
        );
      } finally {
        watch.stop();
      }
    } finally {
      fs.closeSync(logFd);
    }
    const scriptMs = this.options.scriptTimeoutMs ?? 30000;
    await this.session.setTimeouts({ script: scriptMs, pageLoad: 30000, implicit: 0 });
    await this.findWindow(this.options.firstLabel ?? 'main', { timeoutMs: 20000 });
  }

  /**
   * The driver waits for a program that never connects until its own time-out; give up
   * as soon as the program has exited (or never showed up) instead.
   */
  watchProgramStart() {
    const ctl = new AbortController();
    const startedAt = Date.now();
    let seen = false;
    const timer = setInterval(() => {
      const running = this.programPids().length > 0;
      if (running) seen = true;
      else if (seen) ctl.abort(new Error(`the program exited before the WebDriver session was created (${this.binary})`));
      else if (Date.now() - startedAt > 5000) ctl.abort(new Error(`the program is not running 5 s after the session was requested (${this.binary})`));
    }, 100);
    return { signal: ctl.signal, stop: () => clearInterval(timer) };
  }

  /**
   * Selects the window whose page says `window.__VQ__.label === label`; waits for
   * windows that appear later.
   * @param {string} label @param {{timeoutMs?: number}} [options]
   * @returns {Promise<string>} its window handle
   */
  async findWindow(label, { timeoutMs = 10000 } = {}) {
    const session = this.requireSession();
    const handle = await waitFor(
      async () => {
        const handles = await session.windowHandles();
        const known = this.handles.get(label);
        const order = known && handles.includes(known) ? [known, ...handles.filter((h) => h !== known)] : handles;
        for (const h of order) {
          try {
            await session.switchToWindow(h);
            this.currentHandle = h;
            const l = await session.executeSync('return window.__VQ__ ? window.__VQ__.label : null;');
            if (typeof l === 'string' && l) this.handles.set(l, h);
            if (l === label) return h;
          } catch {
            // A window still loading or closing; look again on the next round.
          }
        }
        return null;
      },
      { timeoutMs, intervalMs: 200, what: `a window labelled ${JSON.stringify(label)}` },
    );
    return handle;
  }

  /** Runs `fn` with window `label` selected, then selects the previous window again. */
  async inWindow(label, fn) {
    const previous = this.currentHandle;
    const handle = await this.findWindow(label);
    try {
      return await fn();
    } finally {
      if (previous && previous !== handle) {
        await this.requireSession().switchToWindow(previous).catch(() => {});
        this.currentHandle = previous;
      }
    }
  }

  /**
   * Runs script synchronously in the selected window and returns its value.
   * @param {string | ((...args: any[]) => any)} fn a function, or a function body
   * @param {...any} args JSON values
   */
  run(fn, ...args) {
    return this.requireSession().executeSync(toScript(fn), args);
  }

  /**
   * Runs an async function in the selected window and waits for it to settle.
   * @param {string | ((...args: any[]) => any)} fn a function, or an async function body
   * @param {...any} args JSON values
   * @returns {Promise<{ok: true, value: any} | {ok: false, error: {name?: string, message?: string, text: string}}>}
   */
  runAsync(fn, ...args) {
    const src = typeof fn === 'function' ? fn.toString() : `async function () { ${fn} }`;
    const script = `
      const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      Promise.resolve().then(() => (${src}).apply(null, args)).then(
        (value) => done({ ok: true, value: value === undefined ? null : value }),
        (e) => done({ ok: false, error: e !== null && typeof e === 'object'
          ? { name: e.name, message: e.message, text: String(e) }
          : { text: String(e) } }));`;
    return this.requireSession().executeAsync(script, args);
  }

  /**
   * Calls window.__VQ__.invoke in the selected window.
   * @param {string} name @param {any} [args] omitted: the page interface's default
   * @returns {Promise<{ok: true, value: any} | {ok: false, error: string}>}
   */
  invoke(name, ...args) {
    const script = `
      const done = arguments[arguments.length - 1];
      const call = Array.prototype.slice.call(arguments, 0, -1);
      let p;
      try { p = window.__VQ__.invoke.apply(null, call); } catch (e) { p = Promise.reject(e); }
      Promise.resolve(p).then(
        (value) => done({ ok: true, value: value === undefined ? null : value }),
        (e) => done({ ok: false, error: typeof e === 'string' ? e : String(e && e.message || e) }));`;
    return this.requireSession().executeAsync(script, [name, ...args]);
  }

  /**
   * Waits until the main window's title bar has put the window back at `at`, the position the
   * launch saved in settings.json, so that a test's own placement is not overtaken by it.
   * @param {{x: number, y: number}} at
   */
  async waitForMainPlacement(at) {
    await this.findWindow('main');
    await waitFor(async () => {
      const { x, y } = await this.requireSession().windowRect();
      return x === at.x && y === at.y;
    }, { timeoutMs: 10000, what: `the main window at (${at.x}, ${at.y})` });
  }

  /**
   * Starts recording event `name` in window `label` (once per window and name).
   * Call it before the action that emits, then take the events with waitForEvent.
   * @param {string} label @param {string} name
   */
  recordEvents(label, name) {
    return this.inWindow(label, async () => {
      const r = await this.runAsync(async (n) => {
        const rec = (window.__VQ_E2E__ ??= { events: {}, listening: {} });
        rec.listening[n] ??= window.__VQ__.listen(n, (e) => (rec.events[n] ??= []).push(e));
        await rec.listening[n];
        return true;
      }, name);
      if (!r.ok) throw new Error(`listen(${JSON.stringify(name)}) in ${label} failed: ${r.error.text}`);
    });
  }

  /**
   * The next recorded event `name` in window `label` ({event, payload}), waiting up
   * to `timeoutMs`. Records from now on if recordEvents was not called before.
   * @param {string} label @param {string} name @param {number} [timeoutMs]
   */
  async waitForEvent(label, name, timeoutMs = 10000) {
    await this.recordEvents(label, name);
    return this.inWindow(label, () =>
      waitFor(
        () => this.run((n) => {
          const q = window.__VQ_E2E__ && window.__VQ_E2E__.events[n];
          return q && q.length ? { taken: q.shift() } : null;
        }, name).then((r) => r?.taken),
        { timeoutMs, what: `event ${JSON.stringify(name)} in window ${JSON.stringify(label)}` },
      ),
    );
  }

  /**
   * Waits for the element at `xpath` in the selected window and returns its id.
   * @param {string} xpath @param {{timeoutMs?: number}} [options]
   */
  element(xpath, { timeoutMs = 10000 } = {}) {
    const session = this.requireSession();
    return waitFor(() => session.findElement('xpath', xpath).catch(() => null), { timeoutMs, intervalMs: 100, what: `element ${xpath}` });
  }

  /**
   * Waits for the sign-in form to take typing as React's: the page may draw it before React
   * takes it over, and a kept e-mail filled in then would go into a field cleared before it.
   */
  async signInForm() {
    await this.element('//button[normalize-space()="ログイン"]', { timeoutMs: 20000 });
    await waitFor(() => this.run(() => window.__VQ_STATIC_SIGN_IN__ === undefined), {
      timeoutMs: 20000,
      what: 'React to take the sign-in form over',
    });
  }

  /** Clicks the element at `xpath` once it is there. @param {string} xpath */
  async click(xpath) {
    await this.requireSession().elementClick(await this.element(xpath));
  }

  /** Replaces the text of the field at `xpath` by typing `text` into it. @param {string} xpath @param {string} text */
  async type(xpath, text) {
    const session = this.requireSession();
    const id = await this.element(xpath);
    await session.elementClear(id);
    await session.elementSendKeys(id, text);
  }

  /** The X window id of the viewable window titled `title`. @param {string} title */
  xWindow(title, options) {
    return x11.findWindowByTitle(this.requireDisplay(), title, options);
  }

  /** @param {number} id @param {string[]} names */
  xProperties(id, names) {
    return x11.properties(this.requireDisplay(), id, names);
  }

  /** @param {number} id */
  xWmState(id) {
    return x11.wmState(this.requireDisplay(), id);
  }

  /** @param {number} id */
  xMotifHints(id) {
    return x11.motifHints(this.requireDisplay(), id);
  }

  /** @param {number} id */
  xGeometry(id) {
    return x11.geometry(this.requireDisplay(), id);
  }

  /** Pids of running processes of the program binary started for this launch. */
  programPids() {
    if (this.driverPid === undefined) return [];
    const target = fs.realpathSync(this.binary);
    return processTree(this.driverPid).filter((pid) => {
      try {
        return fs.realpathSync(`/proc/${pid}/exe`) === target;
      } catch {
        return false;
      }
    });
  }

  /** The addresses the program opened in the default browser so far, oldest first. */
  openedUrls() {
    return this.browserRecord ? recordedUrls(this.browserRecord) : [];
  }

  /** The last lines the driver and the program wrote. */
  logTail(lines = 40) {
    try {
      return fs.readFileSync(/** @type {string} */ (this.logPath), 'utf8').split('\n').slice(-lines - 1).join('\n').trim();
    } catch {
      return '';
    }
  }

  /**
   * A new WebDriver session on the running program. The driver deletes its session when a
   * page's web process ends; a second driver then connects to the program's inspector address.
   */
  async reattach() {
    const [pid] = this.programPids();
    const address = fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0')
      .find((e) => e.startsWith('WEBKIT_INSPECTOR_SERVER='))?.slice('WEBKIT_INSPECTOR_SERVER='.length);
    if (!address) throw new Error('the program has no inspector address');
    const driver = await startDriver({ env: process.env, args: [`--target=${address}`] });
    this.stops.push(driver.stop);
    this.session = await Session.create(driver.url, { alwaysMatch: {} }, 60000);
    this.currentHandle = undefined;
    await this.session.setTimeouts({ script: this.options.scriptTimeoutMs ?? 30000, pageLoad: 30000, implicit: 0 });
  }

  /**
   * Ends the session, then stops everything this launch started, newest first. Throws when the
   * program's log holds a GLib or GTK critical or warning the test did not expect.
   */
  async close() {
    if (this.session && !this.session.deleted) {
      await this.session.delete().catch((err) => process.stderr.write(`[e2e] delete session: ${err.message}\n`));
    }
    const stops = this.stops.reverse();
    this.stops = [];
    for (const stop of stops) {
      await stop().catch((err) => process.stderr.write(`[e2e] cleanup: ${err.message}\n`));
    }
    const problems = this.logProblems.splice(0);
    if (problems.length) throw logProblemError(problems, /** @type {string} */ (this.logPath));
  }

  requireSession() {
    if (!this.session || this.session.deleted) throw new Error('no live WebDriver session');
    return this.session;
  }

  requireDisplay() {
    if (!this.display) throw new Error('no X display');
    return this.display;
  }
}
