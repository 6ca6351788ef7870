// Processes and temp dirs the harness starts, and the guarantee that they go away.
// Every process is started in its own process group, so a stop reaches what it spawned
// (WebKitWebDriver -> the program -> WebKit's helper processes). A watchdog per group
// kills it if this Node process dies without running its handlers (SIGKILL, crash).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

/** @typedef {{pid: number, name: string, child: import('node:child_process').ChildProcess, watchdog: number | undefined, exited: Promise<number | null>, stopping?: Promise<void>}} Started */

/** @type {Set<Started>} */
const started = new Set();
/** @type {Set<string>} */
const tempDirs = new Set();
let handlersInstalled = false;

export const keepTemp = () => Boolean(process.env.VQ_E2E_KEEP);

/**
 * Starts a process in a new process group and registers it for cleanup.
 * @param {string} command
 * @param {string[]} args
 * @param {import('node:child_process').SpawnOptions & {name?: string}} [options]
 * @returns {Started}
 */
export function startProcess(command, args, options = {}) {
  installHandlers();
  const { name = path.basename(command), ...spawnOptions } = options;
  const child = spawn(command, args, { stdio: 'ignore', ...spawnOptions, detached: true });
  const exited = new Promise((resolve) => {
    child.once('exit', (code, signal) => resolve(code ?? (signal ? -1 : null)));
    child.once('error', () => resolve(null));
  });
  if (child.pid === undefined) {
    // spawn reports ENOENT asynchronously; surface it now, with the command's name.
    throw new Error(`cannot start ${command}: not found or not executable`);
  }
  const entry = { pid: child.pid, name, child, watchdog: startWatchdog(child.pid), exited };
  started.add(entry);
  return entry;
}

/** A detached shell that kills group `pgid` once this process is gone. */
function startWatchdog(pgid) {
  const w = spawn(
    'sh',
    ['-c', 'while kill -0 "$1" 2>/dev/null; do sleep 1; done; kill -KILL "-$2" 2>/dev/null', 'vq-e2e-watchdog', String(process.pid), String(pgid)],
    { detached: true, stdio: 'ignore' },
  );
  w.unref();
  return w.pid;
}

/**
 * The group of `pid` plus every descendant (descendants may have left the group).
 * Zombies count as gone.
 * @param {number} pid
 * @returns {number[]}
 */
export function processTree(pid) {
  /** @type {Map<number, {ppid: number, pgid: number}>} */
  const table = new Map();
  for (const dir of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(dir)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${dir}/stat`, 'utf8');
      // The command name is in parentheses and may itself contain them.
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (fields[0] === 'Z' || fields[0] === 'X') continue;
      table.set(Number(dir), { ppid: Number(fields[1]), pgid: Number(fields[2]) });
    } catch {
      // Gone between readdir and read.
    }
  }
  const found = new Set();
  for (const [p, info] of table) if (info.pgid === pid || p === pid) found.add(p);
  let grew = true;
  while (grew) {
    grew = false;
    for (const [p, info] of table) {
      if (!found.has(p) && found.has(info.ppid)) {
        found.add(p);
        grew = true;
      }
    }
  }
  return [...found];
}

/** @param {number} pid @param {NodeJS.Signals} signal */
function signalTree(pid, signal) {
  const pids = processTree(pid);
  try {
    process.kill(-pid, signal);
  } catch {
    // The group may already be empty.
  }
  for (const p of pids) {
    try {
      process.kill(p, signal);
    } catch {
      // Already gone.
    }
  }
  return pids;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * Stops a started process and everything it spawned: SIGTERM, then SIGKILL after `graceMs`.
 * @param {Started} entry
 * @param {{graceMs?: number}} [options]
 */
export function stopProcess(entry, { graceMs = 3000 } = {}) {
  entry.stopping ??= (async () => {
    signalTree(entry.pid, 'SIGTERM');
    const deadline = Date.now() + graceMs;
    while (processTree(entry.pid).length > 0 && Date.now() < deadline) await sleep(50);
    if (processTree(entry.pid).length > 0) signalTree(entry.pid, 'SIGKILL');
    while (processTree(entry.pid).length > 0 && Date.now() < deadline + 2000) await sleep(50);
    const watchdog = entry.watchdog;
    killWatchdog(entry);
    // A killed process lingers until the kernel next runs it; on a loaded machine a caller that
    // looks right after the stop would still see the watchdog.
    if (watchdog !== undefined) {
      const gone = Date.now() + 2000;
      while (processTree(watchdog).length > 0 && Date.now() < gone) await sleep(20);
    }
    started.delete(entry);
  })();
  return entry.stopping;
}

function killWatchdog(entry) {
  if (entry.watchdog === undefined) return;
  try {
    process.kill(-entry.watchdog, 'SIGKILL');
  } catch {
    // Already gone.
  }
  entry.watchdog = undefined;
}

/** Makes a temp dir removed at cleanup (kept when VQ_E2E_KEEP is set). @param {string} prefix */
/** Temp dirs this process made that still exist (other processes' runs do not count). */
export function ownTempDirs() {
  return [...tempDirs].filter((d) => fs.existsSync(d)).map((d) => path.basename(d)).sort();
}

export function makeTempDir(prefix) {
  installHandlers();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  tempDirs.add(dir);
  return dir;
}

/** @param {string} dir */
export function removeTempDir(dir) {
  tempDirs.delete(dir);
  if (keepTemp()) {
    process.stderr.write(`[e2e] kept ${dir}\n`);
    return;
  }
  fs.rmSync(dir, { recursive: true, force: true });
}

/** Synchronous last resort: SIGKILL everything still registered, remove temp dirs. */
export function cleanupSync() {
  for (const entry of started) {
    signalTree(entry.pid, 'SIGKILL');
    killWatchdog(entry);
  }
  started.clear();
  for (const dir of [...tempDirs]) removeTempDir(dir);
}

function installHandlers() {
  if (handlersInstalled) return;
  handlersInstalled = true;
  process.once('exit', cleanupSync);
  for (const [signal, code] of /** @type {const} */ ([['SIGINT', 130], ['SIGTERM', 143], ['SIGHUP', 129]])) {
    process.once(signal, () => {
      cleanupSync();
      process.exit(code);
    });
  }
}

/** A TCP port on 127.0.0.1 that was free a moment ago. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = /** @type {net.AddressInfo} */ (srv.address());
      srv.close(() => resolve(port));
    });
  });
}

/**
 * Polls `probe` until it returns a value other than undefined/null/false.
 * @template T
 * @param {() => Promise<T> | T} probe
 * @param {{timeoutMs?: number, intervalMs?: number, what?: string | (() => string)}} [options]
 *   `what` as a function is read at the timeout, so it can show output gathered meanwhile.
 * @returns {Promise<T>}
 */
export async function waitFor(probe, { timeoutMs = 10000, intervalMs = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  for (;;) {
    try {
      const value = await probe();
      if (value !== undefined && value !== null && value !== false) return value;
    } catch (err) {
      lastError = err;
    }
    if (Date.now() >= deadline) {
      const why = lastError ? `; last error: ${lastError.message ?? lastError}` : '';
      const named = typeof what === 'function' ? what() : what;
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${named}${why}`);
    }
    await sleep(intervalMs);
  }
}

/**
 * How long a test watches for an effect that must not come once its cause has been seen (an answer
 * ended, an event or a key handled, a click's own effect shown): the program takes an answer or an
 * event in the next turns of its main loop, and the page shows it a frame or two later; a second is
 * many of those turns even on a loaded machine. A slower machine can only let a wrong effect slip
 * past unseen, never fail a right one.
 */
export const AFTER_CAUSE_MS = 1000;

/**
 * For what must not happen: resolves once `probe` has held (returned a value other than
 * undefined/null/false) on every look through `forMs`, and fails at the first look it does not,
 * naming `what`. There is no event for a thing that does not happen, so this is the one wait
 * bounded by the clock: each caller names its bound and says why that long is enough.
 * @template T
 * @param {() => Promise<T> | T} probe
 * @param {{forMs: number, intervalMs?: number, what: string}} options
 * @returns {Promise<T>}
 */
export async function holdsFor(probe, { forMs, intervalMs = 100, what }) {
  const end = Date.now() + forMs;
  for (;;) {
    const value = await probe();
    if (value === undefined || value === null || value === false) throw new Error(`${what}: it no longer held within ${forMs} ms`);
    if (Date.now() >= end) return value;
    await sleep(Math.min(intervalMs, Math.max(0, end - Date.now())));
  }
}

/**
 * The value of `promise` (a process's exit, say) if it settles within `timeoutMs`; else fails
 * naming `what`.
 * @template T @param {Promise<T>} promise @param {number} timeoutMs @param {string} what
 * @returns {Promise<T>}
 */
export async function within(promise, timeoutMs, what) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${timeoutMs} ms waiting for ${what}`)), timeoutMs);
  });
  try {
    return await Promise.race([promise, late]);
  } finally {
    clearTimeout(timer);
  }
}

export { sleep };
