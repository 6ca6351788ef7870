// The HTTPS update stand-in: served over TLS that a client trusts only through the test CA,
// files as set, every request recorded with the headers the updater's tests look at.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { makeTestCertificates, startUpdateServer } from '../updates.mjs';

let dir;
let certs;
let server;

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vq-updates-'));
  certs = makeTestCertificates(dir);
  server = await startUpdateServer({ key: certs.key, cert: certs.cert });
});

after(async () => {
  await server?.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

/** GET trusting the test CA, or (trustTestCa false) only the system's CAs. @returns {Promise<{status: number, headers: object, body: Buffer}>} */
function get(url, { trustTestCa = true, headers = {} } = {}) {
  const options = trustTestCa ? { ca: fs.readFileSync(certs.caFile), headers } : { headers };
  return new Promise((resolve, reject) => {
    https.get(url, options, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    }).on('error', reject);
  });
}

test('serves files by path, with or without Content-Length, and records the headers', async () => {
  server.files.set('/latest.json', { body: '{"version":"0.6.0"}' });
  server.files.set('/pkg', { body: Buffer.alloc(100000, 7), omitLength: true, chunkSize: 1000 });
  const m = await get(`${server.url}/latest.json`, { headers: { authorization: 'token t', accept: 'application/octet-stream' } });
  assert.equal(m.status, 200);
  assert.equal(m.headers['content-length'], '19');
  assert.equal(m.body.toString(), '{"version":"0.6.0"}');
  const p = await get(`https://localhost:${server.port}/pkg`);
  assert.equal(p.headers['content-length'], undefined);
  assert.equal(p.body.length, 100000);
  assert.deepEqual(server.requests.map(({ path: p2, host, authorization, accept }) => ({ p2, host, authorization, accept })), [
    { p2: '/latest.json', host: `127.0.0.1:${server.port}`, authorization: 'token t', accept: 'application/octet-stream' },
    { p2: '/pkg', host: `localhost:${server.port}`, authorization: undefined, accept: undefined },
  ]);
});

test('unknown paths are 404, redirects carry their location', async () => {
  server.files.set('/moved', { status: 302, location: '/latest.json' });
  assert.equal((await get(`${server.url}/nothing`)).status, 404);
  const r = await get(`${server.url}/moved`);
  assert.equal(r.status, 302);
  assert.equal(r.headers.location, '/latest.json');
});

test('a client without the test CA refuses the certificate', async () => {
  await assert.rejects(get(`${server.url}/latest.json`, { trustTestCa: false }), /self[- ]signed|unable to verify|certificate/i);
});
