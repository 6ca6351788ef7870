// The foundation as a user's machine runs it: the real test build under Xvfb, driven
// over WebDriver. One launch serves the whole file; the last group ends it.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { AFTER_CAUSE_MS, freePort, holdsFor, launch, waitFor } from '../lib/index.mjs';

// How long a transfer must send nothing to count as held back by the page that reads nothing.
const STILL_MS = 1000;

const STORE_FILE = 'e2e-store.json';
const SEEDED = { seeded: '既存の値', count: 1 };

/** @type {import('../lib/index.mjs').App} */
let app;
let mainX; // X window id of the main window

before(async () => {
  app = await launch({ roaming: { [STORE_FILE]: SEEDED } });
  mainX = await app.xWindow('Velquist');
}, { timeout: 90000 });

after(() => app?.close());

describe('main window', { timeout: 60000 }, () => {
  test('is 430 × 700 inside, as the page, WebDriver and the X server see it', async () => {
    const page = await app.run(() => ({ w: window.innerWidth, h: window.innerHeight, dpr: window.devicePixelRatio }));
    assert.deepEqual(page, { w: 430, h: 700, dpr: 1 });
    const rect = await app.session.windowRect();
    assert.deepEqual({ width: rect.width, height: rect.height }, { width: 430, height: 700 }, `WebDriver window rect ${JSON.stringify(rect)}`);
    const g = await app.xGeometry(mainX);
    assert.deepEqual({ width: g.width, height: g.height, border: g.border }, { width: 430, height: 700, border: 0 });
  });

  test('has no frame: Motif hints ask for no decorations and there is no client-side frame', async () => {
    const hints = await app.xMotifHints(mainX);
    assert.ok(hints, '_MOTIF_WM_HINTS is missing on the main window');
    assert.ok(hints.flags & 2, `MWM_HINTS_DECORATIONS not set in flags ${hints.flags}`);
    assert.equal(hints.decorations, 0);
    // A client-side frame would also hide the system frame; it shows as frame extents.
    const { _GTK_FRAME_EXTENTS } = await app.xProperties(mainX, ['_GTK_FRAME_EXTENTS']);
    assert.equal(_GTK_FRAME_EXTENTS, null);
    assert.deepEqual(await app.invoke('plugin:window|is_decorated', {}), { ok: true, value: false });
  });

  test('is kept above other windows', async () => {
    const state = await app.xWmState(mainX);
    assert.ok(state.includes('_NET_WM_STATE_ABOVE'), `_NET_WM_STATE = ${JSON.stringify(state)}`);
  });
});

describe('commands from the page', { timeout: 60000 }, () => {
  test('get_app_version answers "0.5.1" in the main window', async () => {
    assert.equal(await app.run(() => window.__VQ__.label), 'main');
    assert.deepEqual(await app.invoke('get_app_version'), { ok: true, value: '0.5.1' });
  });

  test('a refused built-in command rejects with the exact text, and native commands still work', async () => {
    const refused = await app.invoke('plugin:clipboard|write_text', { text: '右肺に結節' });
    assert.deepEqual(refused, { ok: false, error: 'Command plugin:clipboard|write_text not allowed by ACL' });
    assert.deepEqual(await app.invoke('get_app_version'), { ok: true, value: '0.5.1' });
  });

  test('a command name the shell does not know is "not found", also when only its case differs', async () => {
    assert.deepEqual(await app.invoke('no_such_command', {}), { ok: false, error: 'Command no_such_command not found' });
    assert.deepEqual(await app.invoke('Get_App_Version'), { ok: false, error: 'Command Get_App_Version not found' });
  });

  test('an event emitted by a page reaches that page too, payload intact', async () => {
    await app.recordEvents('main', 'e2e-ping');
    const payload = { text: '所見あり', n: 3, list: [1, null, true] };
    const sent = await app.runAsync((p) => window.__VQ__.emit('e2e-ping', p), payload);
    assert.ok(sent.ok, JSON.stringify(sent));
    const got = await app.waitForEvent('main', 'e2e-ping', 5000);
    assert.deepEqual(got, { event: 'e2e-ping', payload });
  });

  test('the store reads a file seeded in the roaming folder and writes it back indented by two blanks', async () => {
    const args = { path: STORE_FILE };
    assert.deepEqual(await app.invoke('plugin:store|load', args), { ok: true, value: null });
    assert.deepEqual(await app.invoke('plugin:store|get', { ...args, key: 'seeded' }), { ok: true, value: SEEDED.seeded });
    assert.deepEqual(await app.invoke('plugin:store|set', { ...args, key: 'added', value: { a: [1, 2] } }), { ok: true, value: null });
    assert.deepEqual(await app.invoke('plugin:store|save', args), { ok: true, value: null });
    const text = fs.readFileSync(path.join(app.profile.roaming, STORE_FILE), 'utf8');
    assert.deepEqual(JSON.parse(text), { ...SEEDED, added: { a: [1, 2] } });
    assert.equal(text.trimEnd(), JSON.stringify(JSON.parse(text), null, 2));
  });
});

describe('fetch from the page goes through the native client', { timeout: 60000 }, () => {
  /** @type {http.Server} */
  let server;
  let base;
  /** @type {Array<{method: string, url: string, headers: http.IncomingHttpHeaders, body: string, closedEarly?: boolean}>} */
  const seen = [];
  let releaseStream = () => {};
  // A large body with a known digest, and bodies of which the test counts what left the server.
  const BIG = Buffer.alloc(24 * 1024 * 1024);
  for (let i = 0; i < BIG.length; i++) BIG[i] = (i * 131 + (i >>> 12)) & 0xff;
  const BIG_SHA256 = crypto.createHash('sha256').update(BIG).digest('hex');
  const UNREAD_BYTES = 64 * 1024 * 1024;
  /** @type {Map<string, {sent: number, closedEarly: boolean}>} */
  const unread = new Map();

  before(async () => {
    // Deliberately no Access-Control-* headers: a web-view fetch from our own scheme would be refused.
    server = http.createServer((req, res) => {
      const chunks = [];
      req.on('data', (c) => chunks.push(c));
      req.on('end', () => {
        const rec = { method: req.method ?? '', url: req.url ?? '', headers: req.headers, body: Buffer.concat(chunks).toString('utf8') };
        seen.push(rec);
        switch (new URL(req.url ?? '/', 'http://x').pathname) {
          case '/first':
            res.writeHead(200, { 'content-type': 'text/plain', 'set-cookie': 'vq_session=abc123; Path=/; Max-Age=3600; HttpOnly', 'x-vq-test': 'hello' });
            return res.end('first');
          case '/second':
            res.writeHead(200, { 'content-type': 'text/plain' });
            return res.end('second');
          case '/echo':
            res.writeHead(201, { 'content-type': 'application/json; charset=utf-8' });
            return res.end(rec.body);
          case '/fail':
            res.writeHead(500, { 'content-type': 'text/plain' });
            return res.end('boom');
          case '/slow': // never answers; records whether the client hung up
            res.on('close', () => (rec.closedEarly = !res.writableEnded));
            setTimeout(() => res.end('late'), 30000).unref();
            return;
          case '/big':
            res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': String(BIG.length) });
            return res.end(BIG);
          case '/unread': { // sends as fast as the client takes it; records how far it got
            const tally = { sent: 0, closedEarly: false };
            unread.set(new URL(req.url ?? '/', 'http://x').searchParams.get('id') ?? '', tally);
            res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': String(UNREAD_BYTES) });
            const block = BIG.subarray(0, 1024 * 1024);
            const pump = () => {
              while (tally.sent < UNREAD_BYTES) {
                tally.sent += block.length;
                if (!res.write(block)) return res.once('drain', pump);
              }
              res.end();
            };
            res.on('close', () => (tally.closedEarly = !res.writableEnded));
            return pump();
          }
          case '/stream':
            res.writeHead(200, { 'content-type': 'text/plain; charset=utf-8' });
            res.write('一つ目\n');
            releaseStream = () => res.end('二つ目\n');
            setTimeout(releaseStream, 30000).unref();
            return;
          default:
            res.writeHead(404);
            return res.end();
        }
      });
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    base = `http://127.0.0.1:${/** @type {import('node:net').AddressInfo} */ (server.address()).port}`;
  });

  after(() => {
    server?.closeAllConnections();
    server?.close();
  });

  const requestsTo = (p) => seen.filter((r) => r.url.startsWith(p));

  test('reaches a loopback server without CORS headers; its cookie is kept and sent back', async () => {
    const r = await app.runAsync(async (b) => {
      const r1 = await fetch(`${b}/first`);
      const first = { status: r1.status, text: await r1.text(), header: r1.headers.get('x-vq-test') };
      const r2 = await fetch(`${b}/second`);
      return { first, second: { status: r2.status, text: await r2.text() } };
    }, base);
    assert.ok(r.ok, `fetch rejected: ${JSON.stringify(r.error)}`);
    assert.deepEqual(r.value, { first: { status: 200, text: 'first', header: 'hello' }, second: { status: 200, text: 'second' } });

    const [first] = requestsTo('/first');
    const [second] = requestsTo('/second');
    assert.equal(first.headers.cookie, undefined, 'a fresh profile sent a cookie on the first request');
    assert.match(second.headers.cookie ?? '', /(^|;\s*)vq_session=abc123(;|$)/, `cookie header on the second request: ${second.headers.cookie}`);
    for (const req of [first, second]) {
      assert.doesNotMatch(req.headers['user-agent'] ?? '', /AppleWebKit/, 'the request came from the web view, not the native client');
    }
  });

  test('a POST with a body and headers arrives byte for byte, and the answer reads back', async () => {
    const payload = { findings: '右肺上葉に 8 mm の結節。\n経過観察を推奨。', emoji: '✓' };
    const r = await app.runAsync(async (b, p) => {
      const res = await fetch(`${b}/echo?x=1`, {
        method: 'POST',
        headers: { 'content-type': 'application/json', 'x-vq-trace': 'trace-1' },
        body: JSON.stringify(p),
      });
      return { status: res.status, body: await res.json() };
    }, base, payload);
    assert.ok(r.ok, JSON.stringify(r.error));
    assert.deepEqual(r.value, { status: 201, body: payload });
    const [req] = requestsTo('/echo');
    assert.equal(req.method, 'POST');
    assert.equal(req.url, '/echo?x=1');
    assert.equal(req.headers['x-vq-trace'], 'trace-1');
    assert.match(req.headers['content-type'] ?? '', /^application\/json/);
    assert.equal(req.body, JSON.stringify(payload));
  });

  test('a response body streams: the first chunk arrives before the server ends', async () => {
    const first = await app.runAsync(async (b) => {
      const res = await fetch(`${b}/stream`);
      const reader = res.body.getReader();
      window.__vqStream = { reader, decoder: new TextDecoder() };
      const { value } = await reader.read();
      return window.__vqStream.decoder.decode(value, { stream: true });
    }, base);
    assert.ok(first.ok, JSON.stringify(first.error));
    assert.equal(first.value, '一つ目\n');
    releaseStream();
    const rest = await app.runAsync(async () => {
      const { reader, decoder } = window.__vqStream;
      let text = '';
      for (;;) {
        const { value, done } = await reader.read();
        if (done) return text + decoder.decode();
        text += decoder.decode(value, { stream: true });
      }
    });
    assert.deepEqual(rest, { ok: true, value: '二つ目\n' });
  });

  test('an aborted fetch rejects with an AbortError, and the request is cancelled on the wire', async () => {
    await app.run((b) => {
      const ctl = new AbortController();
      window.__vqAbort = { ctl, outcome: null };
      fetch(`${b}/slow`, { signal: ctl.signal }).then(
        (res) => (window.__vqAbort.outcome = { resolved: res.status }),
        (e) => (window.__vqAbort.outcome = { name: e.name, message: e.message }),
      );
    }, base);
    const req = await waitFor(() => requestsTo('/slow')[0], { timeoutMs: 10000, what: 'the request at the server' });
    await app.run(() => window.__vqAbort.ctl.abort());
    const outcome = await waitFor(() => app.run(() => window.__vqAbort.outcome), { timeoutMs: 5000, what: 'the fetch to settle' });
    assert.equal(outcome.name, 'AbortError', JSON.stringify(outcome));
    await waitFor(() => req.closedEarly, { timeoutMs: 5000, what: 'the native client to drop the connection' });
  });

  test('a signal aborted before the call rejects with an AbortError and sends nothing', async () => {
    const r = await app.runAsync(async (b) => {
      const ctl = new AbortController();
      ctl.abort();
      try {
        await fetch(`${b}/never-sent`, { signal: ctl.signal });
        return 'resolved';
      } catch (e) {
        return e.name;
      }
    }, base);
    assert.deepEqual(r, { ok: true, value: 'AbortError' });
    await holdsFor(() => requestsTo('/never-sent').length === 0, { forMs: AFTER_CAUSE_MS, what: 'the aborted request never to reach the server' });
  });

  test('a server that is not there makes the fetch reject', async () => {
    const closedPort = await freePort();
    const r = await app.runAsync(async (url) => {
      const res = await fetch(url);
      return res.status;
    }, `http://127.0.0.1:${closedPort}/nothing`);
    assert.equal(r.ok, false, `resolved with ${JSON.stringify(r.value)}`);
    assert.equal(r.error.name, 'TypeError', JSON.stringify(r.error)); // as a browser's fetch does on a network failure
  });

  test('a 500 answer resolves, with its status and body', async () => {
    const r = await app.runAsync(async (b) => {
      const res = await fetch(`${b}/fail`);
      return { status: res.status, ok: res.ok, text: await res.text() };
    }, base);
    assert.deepEqual(r, { ok: true, value: { status: 500, ok: false, text: 'boom' } });
  });

  test('a large body reads back whole, in chunks of at most 1 MiB', async () => {
    const r = await app.runAsync(async (b) => {
      const res = await fetch(`${b}/big`);
      const reader = res.body.getReader();
      const parts = [];
      let largest = 0;
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        parts.push(value);
        largest = Math.max(largest, value.length);
      }
      const all = new Uint8Array(await new Blob(parts).arrayBuffer());
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', all));
      return { length: all.length, largest, sha256: Array.from(digest, (x) => x.toString(16).padStart(2, '0')).join('') };
    }, base);
    assert.ok(r.ok, JSON.stringify(r.error));
    assert.equal(r.value.length, BIG.length);
    assert.equal(r.value.sha256, BIG_SHA256);
    assert.ok(r.value.largest <= 1024 * 1024, `a chunk of ${r.value.largest} bytes reached the page`);
  });

  test('a body left unread holds the server back; an abort and a new page end the transfer', async () => {
    const r = await app.runAsync(async (b) => {
      const ctl = new AbortController();
      const aborted = await fetch(`${b}/unread?id=aborted`, { signal: ctl.signal });
      const left = await fetch(`${b}/unread?id=left`);
      window.__vqUnread = { ctl, held: [aborted, left] };
      return [aborted.status, left.status];
    }, base);
    assert.deepEqual(r, { ok: true, value: [200, 200] });
    // The server writes as fast as the client takes: held back, it sends nothing for a second.
    const settled = async () => {
      const before = [...unread.values()].map((t) => t.sent).join();
      await new Promise((resolve) => setTimeout(resolve, STILL_MS));
      return [...unread.values()].map((t) => t.sent).join() === before;
    };
    await waitFor(settled, { timeoutMs: 20000, what: 'the server to stop sending' });
    for (const [id, tally] of unread) {
      assert.ok(tally.sent < UNREAD_BYTES / 3, `${id}: ${tally.sent} of ${UNREAD_BYTES} bytes sent while the page read nothing`);
      assert.equal(tally.closedEarly, false, `${id} was dropped before the page let go of it`);
    }

    await app.run(() => window.__vqUnread.ctl.abort());
    await waitFor(() => unread.get('aborted')?.closedEarly, { timeoutMs: 5000, what: 'the aborted transfer to end' });
    assert.equal(unread.get('left')?.closedEarly, false);

    // Reloads are refused for the doctor's sake; a fresh load of our own page is not.
    await app.run(() => setTimeout(() => location.assign(`${location.href.split(/[?#]/)[0]}?again`), 0));
    await waitFor(() => unread.get('left')?.closedEarly, { timeoutMs: 10000, what: 'the new page to end the transfer' });
    await waitFor(() => app.run(() => document.readyState === 'complete' && !!window.__VQ__), { timeoutMs: 20000, what: 'the page to load again' });
  });

});

describe('shutdown', { timeout: 60000 }, () => {
  test('ending the session ends the program, leaving the cookie jar in the local folder', async () => {
    assert.ok(app.programPids().length > 0, 'the program is not running');
    await app.session.delete();
    await waitFor(() => app.programPids().length === 0, { timeoutMs: 10000, what: 'the program to exit' });
    const jar = path.join(app.profile.local, '.cookies');
    assert.ok(fs.existsSync(jar), `no cookie jar at ${jar}`);
    assert.match(fs.readFileSync(jar, 'utf8'), /vq_session\s+abc123/);
  });
});
