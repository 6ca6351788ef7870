// The stand-in as the tests and the program see it: started as its own process, then
// spoken to over loopback HTTP.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { readJson, sendJson } from '../json.mjs';
import { matchRoute } from '../routes.mjs';
import { startStandin } from '../server.mjs';

const SERVER = fileURLToPath(new URL('../server.mjs', import.meta.url));

/** Starts server.mjs and resolves with the child and the address of its LISTENING line. */
function spawnServer(args) {
  const child = spawn(process.execPath, [SERVER, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error(`no LISTENING line; stderr: ${stderr}`)), 10000);
    lines.once('line', (line) => {
      clearTimeout(timer);
      resolve({ child, line });
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(Object.assign(new Error(`exited ${code}; stderr: ${stderr}`), { code, stderr }));
    });
  });
}

describe('server process', () => {
  let child;
  let base;

  before(async () => {
    const started = await spawnServer(['--port', '0']);
    child = started.child;
    const m = /^LISTENING (http:\/\/127\.0\.0\.1:(\d+))$/.exec(started.line);
    assert.ok(m, `first stdout line: ${JSON.stringify(started.line)}`);
    assert.notEqual(Number(m[2]), 0);
    base = m[1];
  });
  after(() => child?.kill('SIGKILL'));

  test('health answers 200 {"status":"ok"} as JSON', async () => {
    const res = await fetch(`${base}/api/health`);
    assert.equal(res.status, 200);
    assert.match(res.headers.get('content-type') ?? '', /^application\/json/);
    assert.deepEqual(await res.json(), { status: 'ok' });
  });

  test('a base address ending in "/" still reaches the route', async () => {
    const res = await fetch(`${base}//api/health`);
    assert.equal(res.status, 200);
    assert.deepEqual(await res.json(), { status: 'ok' });
  });

  test('an unknown route is a 404 with a text detail', async () => {
    for (const path of ['/api/nope', '/', '/api/health/extra', '/API/HEALTH']) {
      const res = await fetch(base + path, { method: 'POST', body: '{}' });
      assert.equal(res.status, 404, path);
      assert.match(res.headers.get('content-type') ?? '', /^application\/json/);
      const body = await res.json();
      assert.equal(typeof body.detail, 'string', path);
      assert.ok(body.detail.length > 0);
    }
  });

  test('a known path with another method is a 405 with a text detail', async () => {
    const res = await fetch(`${base}/api/health`, { method: 'DELETE' });
    assert.equal(res.status, 405);
    assert.equal(typeof (await res.json()).detail, 'string');
  });

  test('SIGTERM stops it with exit code 0', async () => {
    const { child: c } = await spawnServer([]);
    const exited = once(c, 'exit');
    c.kill('SIGTERM');
    const [code] = await exited;
    assert.equal(code, 0);
  });

  test('a bad port is refused with a non-zero exit', async () => {
    for (const bad of [['--port', 'x'], ['--port', '70000'], ['--port']]) {
      await assert.rejects(spawnServer(bad), (err) => err.code !== 0 && /bad port/.test(err.stderr), bad.join(' '));
    }
  });

  test('--port=<n> listens on that port', async () => {
    const probe = await startStandin({ port: 0 });
    const port = probe.port; // a port that was just free
    await probe.close();
    const { child: c, line } = await spawnServer([`--port=${port}`]);
    try {
      assert.equal(line, `LISTENING http://127.0.0.1:${port}`);
    } finally {
      c.kill('SIGKILL');
    }
  });
});

describe('route table', () => {
  const table = [
    { method: 'GET', path: '/api/patient/:id', handler: ({ res, params }) => sendJson(res, 200, params) },
    { method: 'POST', path: '/api/echo', handler: async ({ req, res }) => sendJson(res, 200, await readJson(req)) },
    { method: 'GET', path: '/api/boom', handler: () => { throw new Error('deliberate'); } },
  ];

  test('a ":name" segment matches one segment, percent-decoded', () => {
    const found = matchRoute(table, 'GET', '/api/patient/ID%2F12%20%E5%B1%B1');
    assert.deepEqual(found.params, { id: 'ID/12 山' });
    assert.equal(matchRoute(table, 'GET', '/api/patient/').route, null);
    assert.equal(matchRoute(table, 'GET', '/api/patient/a/b').route, null);
    assert.equal(matchRoute(table, 'GET', '/api/patient/%E0%A4%A').route, null);
  });

  test('HEAD is answered by the GET route; another method marks the path as known', () => {
    assert.equal(matchRoute(table, 'HEAD', '/api/patient/7').route, table[0]);
    assert.deepEqual(matchRoute(table, 'PUT', '/api/echo'), { route: null, pathKnown: true });
    assert.deepEqual(matchRoute(table, 'PUT', '/api/other'), { route: null, pathKnown: false });
  });

  describe('served', () => {
    let standin;
    before(async () => (standin = await startStandin({ table })));
    after(() => standin.close());

    test('JSON bodies round-trip; a malformed one is a 400 with a detail', async () => {
      const body = { text: '右肺上葉に結節', n: 1.5 };
      const ok = await fetch(`${standin.url}/api/echo`, { method: 'POST', body: JSON.stringify(body) });
      assert.deepEqual(await ok.json(), body);
      const bad = await fetch(`${standin.url}/api/echo`, { method: 'POST', body: '{"text":' });
      assert.equal(bad.status, 400);
      assert.equal(typeof (await bad.json()).detail, 'string');
    });

    test('a handler that throws answers 500 JSON and the server keeps serving', async () => {
      const res = await fetch(`${standin.url}/api/boom`);
      assert.equal(res.status, 500);
      assert.equal(typeof (await res.json()).detail, 'string');
      const again = await fetch(`${standin.url}/api/patient/p1`);
      assert.deepEqual(await again.json(), { id: 'p1' });
    });

    test('every request is recorded in order, with the path normalised', async () => {
      const before = standin.state.requests.length;
      await fetch(`${standin.url}//api/patient/x`);
      await fetch(`${standin.url}/api/missing`);
      assert.deepEqual(
        standin.state.requests.slice(before).map((r) => `${r.method} ${r.path}`),
        ['GET /api/patient/x', 'GET /api/missing'],
      );
    });
  });

  test('each instance starts from its own copy of the seed', async () => {
    const a = await startStandin();
    const b = await startStandin();
    try {
      a.state.users[0].name = 'changed';
      assert.notEqual(b.state.users[0].name, 'changed');
      assert.ok(a.url.startsWith('http://127.0.0.1:'));
    } finally {
      await a.close();
      await b.close();
    }
  });
});
