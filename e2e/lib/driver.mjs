// WebKitWebDriver on a free loopback port. The program it launches inherits its
// environment, which is how a fresh profile and the X display reach the program.
import { driverStatus } from './webdriver.mjs';
import { freePort, sleep, startProcess, stopProcess } from './procs.mjs';

/**
 * @typedef {object} Driver
 * @property {string} url base address, e.g. http://127.0.0.1:4444
 * @property {number} pid
 * @property {import('./procs.mjs').Started} proc
 * @property {() => Promise<void>} stop stops the driver and everything it launched
 */

/**
 * @param {{env: NodeJS.ProcessEnv, stdio?: import('node:child_process').StdioOptions, timeoutMs?: number, args?: string[]}} options
 * @returns {Promise<Driver>}
 */
export async function startDriver({ env, stdio = 'ignore', timeoutMs = 15000, args = [] }) {
  const binary = process.env.VQ_WEBDRIVER || 'WebKitWebDriver';
  let lastError;
  // The free port can be taken between the probe and the driver's bind; try again then.
  for (let attempt = 0; attempt < 3; attempt++) {
    const port = await freePort();
    const proc = startProcess(binary, [`--port=${port}`, '--host=127.0.0.1', ...args], { env, stdio, name: 'WebKitWebDriver' });
    const url = `http://127.0.0.1:${port}`;
    const deadline = Date.now() + timeoutMs;
    let exitCode;
    proc.exited.then((code) => (exitCode = code));
    while (Date.now() < deadline && exitCode === undefined) {
      try {
        const status = await driverStatus(url);
        if (status?.ready) return { url, pid: proc.pid, proc, stop: () => stopProcess(proc) };
      } catch (err) {
        lastError = err;
      }
      await sleep(50);
    }
    lastError = new Error(
      exitCode !== undefined ? `${binary} exited (${exitCode}) on port ${port}` : `${binary} not ready within ${timeoutMs} ms: ${lastError?.message}`,
    );
    await stopProcess(proc);
  }
  throw lastError;
}
