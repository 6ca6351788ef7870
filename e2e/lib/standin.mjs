// The service stand-in (../service-standin) as a child process on a free port.
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { startProcess, stopProcess } from './procs.mjs';

export const STANDIN_SERVER = fileURLToPath(new URL('../../service-standin/server.mjs', import.meta.url));

/**
 * @param {{timeoutMs?: number, args?: string[]}} [options] `args`: further options of server.mjs, e.g. ['--token-ttl', '3600']
 * @returns {Promise<{url: string, pid: number, stop: () => Promise<void>}>}
 */
export async function startStandin({ timeoutMs = 10000, args = [] } = {}) {
  const proc = startProcess(process.execPath, [STANDIN_SERVER, '--port', '0', ...args], {
    stdio: ['ignore', 'pipe', 'pipe'],
    name: 'service-standin',
  });
  let stderr = '';
  proc.child.stderr?.on('data', (d) => {
    stderr = (stderr + d).slice(-4000);
    if (process.env.VQ_E2E_LOG) process.stderr.write(d);
  });
  try {
    const url = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`stand-in not listening within ${timeoutMs} ms: ${stderr}`)), timeoutMs);
      const lines = createInterface({ input: /** @type {NodeJS.ReadableStream} */ (proc.child.stdout) });
      lines.on('line', (line) => {
        const m = /^LISTENING (\S+)$/.exec(line);
        if (m) {
          clearTimeout(timer);
          resolve(m[1]);
        }
      });
      proc.exited.then((code) => {
        clearTimeout(timer);
        reject(new Error(`stand-in exited (${code}): ${stderr}`));
      });
    });
    // A stand-in nobody stopped (a cleanup that threw before it) must not keep the test process
    // alive: at its exit the harness stops every process it started anyway.
    proc.child.unref();
    for (const stream of [proc.child.stdout, proc.child.stderr]) /** @type {any} */ (stream)?.unref?.();
    return { url, pid: proc.pid, stop: () => stopProcess(proc) };
  } catch (err) {
    await stopProcess(proc);
    throw err;
  }
}
