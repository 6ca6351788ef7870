// A private X server per launch, on whatever display number is free (-displayfd), so
// runs never collide with each other or with a desktop session.
import { startProcess, stopProcess } from './procs.mjs';

/**
 * @typedef {object} XServer
 * @property {string} display e.g. ":7"
 * @property {number | undefined} pid undefined when an outside display is used
 * @property {() => Promise<void>} stop
 */

/**
 * Starts Xvfb (or uses VQ_E2E_DISPLAY when set, for watching a run on a real display).
 * @param {{screen?: string, timeoutMs?: number}} [options]
 * @returns {Promise<XServer>}
 */
export async function startXvfb({ screen = '1920x1080x24', timeoutMs = 15000 } = {}) {
  if (process.env.VQ_E2E_DISPLAY) {
    return { display: process.env.VQ_E2E_DISPLAY, pid: undefined, stop: async () => {} };
  }
  const proc = startProcess(
    'Xvfb',
    // -noreset: the server must not reset when the last client leaves between launches.
    ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp', '-noreset'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'], name: 'Xvfb' },
  );
  let stderr = '';
  proc.child.stderr?.on('data', (d) => (stderr = (stderr + d).slice(-4000)));
  try {
    const display = await new Promise((resolve, reject) => {
      let out = '';
      const timer = setTimeout(() => reject(new Error(`Xvfb gave no display within ${timeoutMs} ms`)), timeoutMs);
      proc.child.stdio[3]?.on('data', (d) => {
        out += d;
        const m = /^(\d+)\n/.exec(out);
        if (m) {
          clearTimeout(timer);
          resolve(`:${m[1]}`);
        }
      });
      proc.exited.then((code) => {
        clearTimeout(timer);
        reject(new Error(`Xvfb exited (${code}) before giving a display: ${stderr.trim()}`));
      });
    });
    return { display, pid: proc.pid, stop: () => stopProcess(proc) };
  } catch (err) {
    await stopProcess(proc);
    throw err;
  }
}
