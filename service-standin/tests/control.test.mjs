// The test controls: revoked sessions answer 401 until the next sign-in, held paths answer only
// once released.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { DEMO_PASSWORD } from '../data.mjs';
import { startStandin } from '../server.mjs';

describe('test controls', () => {
  let s;
  before(async () => {
    s = await startStandin({ port: 0 });
  });
  after(() => s.close());

  const call = (method, path, { token, body, signal } = {}) =>
    fetch(`${s.url}${path}`, {
      method,
      signal,
      headers: { ...(token ? { authorization: `Bearer ${token}` } : {}), ...(body ? { 'content-type': 'application/json' } : {}) },
      body: body ? JSON.stringify(body) : undefined,
    });
  const signIn = async () =>
    (await (await call('POST', '/api/auth/login', { body: { email: 'direct@example.test', password: DEMO_PASSWORD } })).json()).token;

  test('a revoke refuses every token issued so far; a new sign-in works', async () => {
    const old = await signIn();
    assert.equal((await call('GET', '/api/auth/me', { token: old })).status, 200);
    assert.equal((await call('POST', '/__standin/sessions/revoke')).status, 204);
    assert.equal((await call('GET', '/api/auth/me', { token: old })).status, 401);
    assert.equal((await call('GET', '/api/auth/me', { token: await signIn() })).status, 200);
  });

  test('a held path answers only after the release; other paths answer meanwhile', async () => {
    const token = await signIn();
    assert.deepEqual(await (await call('POST', '/__standin/holds', { body: { path: '/api/auth/me' } })).json(), { held: ['/api/auth/me'] });
    let answered = false;
    const held = call('GET', '/api/auth/me', { token }).then((r) => ((answered = true), r));
    assert.equal((await call('GET', '/api/health')).status, 200);
    await new Promise((resolve) => setTimeout(resolve, 50));
    assert.equal(answered, false);
    assert.equal((await call('DELETE', '/__standin/holds')).status, 204);
    assert.equal((await held).status, 200);
    assert.equal((await call('POST', '/__standin/holds', { body: { path: 'api' } })).status, 422);
  });

  test('a request record says when its connection ended: after the answer, or when the client left it', async () => {
    const token = await signIn();
    const seen = async (path) => (await (await call('GET', '/__standin/requests')).json()).filter((r) => r.path === path);
    await (await call('GET', '/api/health')).text();
    const [health] = (await seen('/api/health')).slice(-1);
    assert.ok(health.endedAt >= health.at, JSON.stringify(health));

    await call('POST', '/__standin/holds', { body: { path: '/api/patient/P-0001' } });
    const leaving = new AbortController();
    const held = call('GET', '/api/patient/P-0001', { token, signal: leaving.signal }).catch(() => null);
    await new Promise((resolve) => setTimeout(resolve, 50));
    assert.equal((await seen('/api/patient/P-0001'))[0].endedAt, undefined);
    leaving.abort();
    await held;
    for (let i = 0; i < 50 && (await seen('/api/patient/P-0001'))[0].endedAt === undefined; i++) await new Promise((r) => setTimeout(r, 20));
    assert.ok((await seen('/api/patient/P-0001'))[0].endedAt > 0);
    await call('DELETE', '/__standin/holds');
  });
});
