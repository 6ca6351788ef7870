#!/usr/bin/env node
// Local stand-in of the remote Velquist service, for development and the end-to-end
// tests. Loopback only: it holds seeded accounts and must never face a network.
//
//   node server.mjs [--port <n>] [--token-ttl <seconds>] [--hang-session-check]
//                   [--no-report-streams] [--split-stream-chunks] [--report-stream-fault <kind>]
//                   [--stream-tokens <n>] [--stream-rate <tokens per second>]
//                   [--candidate-stream-fault <status>]
//                   [--fail-checkup-ai]
//     --port 0 (the default) picks a free port; --token-ttl sets the lifetime of issued
//     tokens (default 12 hours; under 6 hours makes the program refresh at once);
//     --hang-session-check makes GET /api/auth/me take requests and never answer;
//     --no-report-streams makes the two streamed report rows answer 404;
//     --split-stream-chunks cuts event-stream chunks inside multi-byte characters;
//     --report-stream-fault error|no-complete|stall|one-token|half-line|partial|unavailable: the generation stream stops half-way with an
//     error event (and the proofreading's last category fails to check), or ends without complete,
//     or falls silent half-way (the proofreading after its first category) without closing;
//     --stream-tokens <n> makes the generation stream exactly n tokens as fast as it can (0: off);
//     --stream-rate <r> sends those n tokens at r per second instead (0: as fast as it can);
//     --candidate-stream-fault 404|500: the streamed candidate row answers that status;
//     --fail-checkup-ai makes the checkup summary, comment stage and report draft answer 503.
//
// Prints one line "LISTENING <base url>" on standard output once it accepts requests.
import http from 'node:http';
import { pathToFileURL } from 'node:url';
import { authKind } from './auth.mjs';
import { createState } from './data.mjs';
import { HttpError, sendError } from './json.mjs';
import { matchRoute, routes } from './routes.mjs';
import { waitWhileHeld } from './routes-control.mjs';
import { REPORT_STREAM_FAULTS } from './routes-stream.mjs';
import { CANDIDATE_STREAM_FAULTS } from './routes-candidates.mjs';

/** @param {string | null} raw @returns {404 | 500 | null} */
const candidateFault = (raw) => (raw === null ? null : /** @type {404 | 500} */ (Number(raw)));

const HOST = '127.0.0.1';

/**
 * Starts a stand-in.
 * @param {{port?: number, table?: import('./routes.mjs').Route[], tokenTtlSeconds?: number, hangSessionCheck?: boolean,
 *   noReportStreams?: boolean, splitStreamChunks?: boolean, reportStreamFault?: 'error' | 'no-complete' | 'stall' | 'one-token' | 'half-line' | 'partial' | 'unavailable' | null,
 *   streamTokens?: number, streamRate?: number, brokenBoilerplateTree?: boolean, candidateStreamFault?: 404 | 500 | null,
 *   failCheckupAi?: boolean}} [options]
 * @returns {Promise<{url: string, port: number, state: import('./data.mjs').StandinState, close: () => Promise<void>}>}
 */
export async function startStandin({ port = 0, table = routes, ...options } = {}) {
  const state = createState(options);
  const server = http.createServer((req, res) => {
    handle(table, state, req, res).catch((err) => {
      process.stderr.write(`[standin] ${req.method} ${req.url}: ${err && err.stack || err}\n`);
      if (!res.headersSent) sendError(res, 500, 'Internal Server Error');
      else res.destroy();
    });
  });
  // WebSocket requests go to the `upgrade` of their route; upgraded sockets leave the HTTP
  // server's bookkeeping, so close() ends them itself.
  const upgraded = new Set();
  server.on('upgrade', (req, socket, head) => {
    const url = new URL(`http://${HOST}${req.url || '/'}`);
    const pathname = url.pathname.replace(/^\/{2,}/, '/');
    const found = matchRoute(table, 'GET', pathname);
    if (!found.route || !found.route.upgrade) {
      socket.end('HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    upgraded.add(socket);
    socket.on('close', () => upgraded.delete(socket));
    state.requests.push({ method: 'GET', path: pathname, at: Date.now(), auth: authKind(req, state), status: 101 });
    try {
      found.route.upgrade({ req, socket, head, params: found.params, url, state });
    } catch (err) {
      process.stderr.write(`[standin] upgrade ${req.url}: ${err && err.stack || err}\n`);
      socket.destroy();
    }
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
        for (const socket of upgraded) socket.destroy();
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
  /** @type {import('./data.mjs').StandinState['requests'][number]} */
  const entry = { method: req.method || '', path: pathname, at: Date.now(), auth: authKind(req, state) };
  if (!pathname.startsWith('/__standin/')) state.requests.push(entry);
  res.on('finish', () => (entry.status = res.statusCode));
  // Answered whole, or closed by the client part-way (a stream it left).
  res.on('close', () => (entry.endedAt = Date.now()));
  const found = matchRoute(table, req.method || 'GET', pathname);
  if (!found.route) {
    const status = found.pathKnown ? 405 : 404;
    sendError(res, status, status === 405 ? 'Method Not Allowed' : 'Not Found');
    return;
  }
  try {
    await waitWhileHeld(state, pathname);
    await found.route.handler({ req, res, params: found.params, url, state });
  } catch (err) {
    if (err instanceof HttpError && !res.headersSent) sendError(res, err.status, err.detail);
    else throw err;
  }
}

/**
 * The text after option `name` ("--name value" or "--name=value"; the last one wins), or null.
 * @param {string[]} argv @param {string} name
 */
function optionValue(argv, name) {
  /** @type {string | null} */
  let raw = null;
  argv.forEach((a, i) => {
    if (a === name) raw = argv[i + 1] ?? '';
    else if (a.startsWith(`${name}=`)) raw = a.slice(name.length + 1);
  });
  return raw;
}

/**
 * The value of option `name` as an integer in [min, max]; exits with status 2 when it is not.
 * @param {string[]} argv @param {string} name @param {number} fallback @param {number} min @param {number} max
 */
function intOption(argv, name, fallback, min, max) {
  const raw = optionValue(argv, name) ?? String(fallback);
  const n = raw.trim() === '' ? NaN : Number(raw);
  if (!Number.isInteger(n) || n < min || n > max) {
    process.stderr.write(`[standin] bad ${name.slice(2)}: ${raw}\n`);
    process.exit(2);
  }
  return n;
}

/**
 * The value of option `name`, one of `choices`, or null when the option is not given; exits
 * with status 2 for any other value.
 * @param {string[]} argv @param {string} name @param {readonly string[]} choices
 */
function choiceOption(argv, name, choices) {
  const raw = optionValue(argv, name);
  if (raw !== null && !choices.includes(raw)) {
    process.stderr.write(`[standin] bad ${name.slice(2)}: ${raw} (one of ${choices.join(', ')})\n`);
    process.exit(2);
  }
  return raw;
}

if (import.meta.url === pathToFileURL(process.argv[1] || '').href) {
  const argv = process.argv.slice(2);
  const standin = await startStandin({
    port: intOption(argv, '--port', 0, 0, 65535),
    tokenTtlSeconds: intOption(argv, '--token-ttl', 12 * 3600, 1, 366 * 24 * 3600),
    hangSessionCheck: argv.includes('--hang-session-check'),
    noReportStreams: argv.includes('--no-report-streams'),
    splitStreamChunks: argv.includes('--split-stream-chunks'),
    reportStreamFault: choiceOption(argv, '--report-stream-fault', REPORT_STREAM_FAULTS),
    brokenBoilerplateTree: argv.includes('--broken-boilerplate-tree'),
    streamTokens: intOption(argv, '--stream-tokens', 0, 0, 1000000),
    streamRate: intOption(argv, '--stream-rate', 0, 0, 100000),
    candidateStreamFault: candidateFault(choiceOption(argv, '--candidate-stream-fault', CANDIDATE_STREAM_FAULTS.map(String))),
    failCheckupAi: argv.includes('--fail-checkup-ai'),
  });
  const stop = () => standin.close().then(() => process.exit(0));
  // Before the line: whoever reads it may stop the server at once.
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  process.stdout.write(`LISTENING ${standin.url}\n`);
}
