#!/usr/bin/env node
// Local stand-in of the remote Velquist service, for development and the end-to-end
// tests. Loopback only: it holds seeded accounts and must never face a network.
//
//   node server.mjs [--port <n>]     (0, the default, picks a free port)
//
// Prints one line "LISTENING <base url>" on standard output once it accepts requests.
import http from 'node:http';
import { pathToFileURL } from 'node:url';
import { createState } from './data.mjs';
import { HttpError, sendError } from './json.mjs';
import { matchRoute, routes } from './routes.mjs';

const HOST = '127.0.0.1';

/**
 * Starts a stand-in.
 * @param {{port?: number, table?: import('./routes.mjs').Route[]}} [options]
 * @returns {Promise<{url: string, port: number, state: import('./data.mjs').StandinState, close: () => Promise<void>}>}
 */
export async function startStandin({ port = 0, table = routes } = {}) {
  const state = createState();
  const server = http.createServer((req, res) => {
    handle(table, state, req, res).catch((err) => {
      process.stderr.write(`[standin] ${req.method} ${req.url}: ${err && err.stack || err}\n`);
      if (!res.headersSent) sendError(res, 500, 'Internal Server Error');
      else res.destroy();
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, HOST, () => resolve(undefined));
  });
  const addr = /** @type {import('node:net').AddressInfo} */ (server.address());
  return {
    url: `http://${HOST}:${addr.port}`,
    port: addr.port,
    state,
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      }),
  };
}

/**
 * @param {import('./routes.mjs').Route[]} table
 * @param {import('./data.mjs').StandinState} state
 * @param {import('node:http').IncomingMessage} req
 * @param {import('node:http').ServerResponse} res
 */
async function handle(table, state, req, res) {
  // Joined, not resolved: "//api/..." (from a base address ending in "/") would
  // otherwise be read as a host name.
  const url = new URL(`http://${HOST}${req.url || '/'}`);
  const pathname = url.pathname.replace(/^\/{2,}/, '/');
  state.requests.push({ method: req.method || '', path: pathname, at: Date.now() });
  const found = matchRoute(table, req.method || 'GET', pathname);
  if (!found.route) {
    const status = found.pathKnown ? 405 : 404;
    sendError(res, status, status === 405 ? 'Method Not Allowed' : 'Not Found');
    return;
  }
  try {
    await found.route.handler({ req, res, params: found.params, url, state });
  } catch (err) {
    if (err instanceof HttpError && !res.headersSent) sendError(res, err.status, err.detail);
    else throw err;
  }
}

/** @param {string[]} argv */
function parsePort(argv) {
  let raw = '0';
  argv.forEach((a, i) => {
    if (a === '--port') raw = argv[i + 1] ?? '';
    else if (a.startsWith('--port=')) raw = a.slice('--port='.length);
  });
  const port = raw.trim() === '' ? NaN : Number(raw);
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    process.stderr.write(`[standin] bad port: ${raw}\n`);
    process.exit(2);
  }
  return port;
}

if (import.meta.url === pathToFileURL(process.argv[1] || '').href) {
  const standin = await startStandin({ port: parsePort(process.argv.slice(2)) });
  process.stdout.write(`LISTENING ${standin.url}\n`);
  const stop = () => standin.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}
