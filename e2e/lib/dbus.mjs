// A private session bus per launch. Without one, GTK and WebKit autolaunch a bus tied
// to the X display (dbus-launch), which outlives the program and slows every stop.
import fs from 'node:fs';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { startProcess, stopProcess } from './procs.mjs';

/**
 * Starts dbus-daemon on a socket in `dir`.
 * @param {string} dir a private folder (the launch's XDG_RUNTIME_DIR)
 * @param {{timeoutMs?: number}} [options]
 * @returns {Promise<{address: string, pid: number, stop: () => Promise<void>}>}
 */
export async function startSessionBus(dir, { timeoutMs = 10000 } = {}) {
  const socket = path.join(dir, 'bus');
  const proc = startProcess(
    'dbus-daemon',
    ['--session', '--nofork', '--nopidfile', '--nosyslog', `--address=unix:path=${socket}`, '--print-address=1'],
    { stdio: ['ignore', 'pipe', 'pipe'], name: 'dbus-daemon' },
  );
  let stderr = '';
  proc.child.stderr?.on('data', (d) => (stderr = (stderr + d).slice(-2000)));
  try {
    const address = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`dbus-daemon gave no address within ${timeoutMs} ms`)), timeoutMs);
      createInterface({ input: /** @type {NodeJS.ReadableStream} */ (proc.child.stdout) }).once('line', (line) => {
        clearTimeout(timer);
        resolve(line.trim());
      });
      proc.exited.then((code) => {
        clearTimeout(timer);
        reject(new Error(`dbus-daemon exited (${code}): ${stderr.trim()}`));
      });
    });
    if (!fs.existsSync(socket)) throw new Error(`dbus-daemon printed ${address} but ${socket} is missing`);
    return { address, pid: proc.pid, stop: () => stopProcess(proc) };
  } catch (err) {
    await stopProcess(proc);
    throw err;
  }
}
