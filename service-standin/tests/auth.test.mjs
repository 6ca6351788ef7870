// The stand-in's sign-in, session and consultation endpoints, spoken to over loopback HTTP.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { DEMO_CODE, DEMO_PASSWORD } from '../data.mjs';
import { startStandin } from '../server.mjs';

/** @type {Awaited<ReturnType<typeof startStandin>>} */
let s;

async function call(method, path, { body, token, url = s.url } = {}) {
  const headers = {};
  if (body !== undefined) headers['content-type'] = 'application/json';
  if (token) headers.authorization = `Bearer ${token}`;
  const res = await fetch(url + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await res.text();
  return { status: res.status, body: text ? JSON.parse(text) : null };
}

const login = (email, password = DEMO_PASSWORD) => call('POST', '/api/auth/login', { body: { email, password } });

async function demoToken(server = s) {
  const step1 = await call('POST', '/api/auth/login', { body: { email: 'doctor@example.test', password: DEMO_PASSWORD }, url: server.url });
  const step2 = await call('POST', '/api/auth/verify-2fa', { body: { session_token: step1.body.session_token, code: DEMO_CODE }, url: server.url });
  return step2.body.token;
}

const payload = (token) => JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString('utf8'));

before(async () => {
  s = await startStandin();
});
after(() => s.close());

describe('sign-in', () => {
  beforeEach(() => s.state.failedLogins.clear());

  test('the demo account asks for the code, then gets a JWT-shaped token and its user fields', async () => {
    const step1 = await login('Doctor@Example.test');
    assert.equal(step1.status, 200);
    assert.equal(step1.body.requires_2fa, true);
    assert.match(step1.body.session_token, /^[\w-]{20,}$/);

    const step2 = await call('POST', '/api/auth/verify-2fa', { body: { session_token: step1.body.session_token, code: DEMO_CODE } });
    assert.equal(step2.status, 200);
    const { token, ...user } = step2.body;
    assert.equal(token.split('.').length, 3);
    const p = payload(token);
    assert.equal(p.exp - p.iat, 12 * 3600);
    assert.deepEqual(
      { user_id: user.user_id, email: user.email, name: user.name, consult: user.consult_enabled, followup: user.followup_lesion_enabled },
      { user_id: 'u-0001', email: 'doctor@example.test', name: '検証 太郎', consult: true, followup: false },
    );
    assert.equal(user.password, undefined);
    // The code is used up with its session token.
    const again = await call('POST', '/api/auth/verify-2fa', { body: { session_token: step1.body.session_token, code: DEMO_CODE } });
    assert.equal(again.status, 401);
  });

  test('an account without the code step signs in at once', async () => {
    const r = await login('direct@example.test');
    assert.equal(r.status, 200);
    assert.equal(r.body.requires_2fa, false);
    assert.equal(r.body.name, '検証 花子');
    assert.equal((await call('GET', '/api/auth/me', { token: r.body.token })).status, 200);
  });

  test('tokens are random: two sign-ins never share one', async () => {
    const [a, b] = [await demoToken(), await demoToken()];
    assert.notEqual(a, b);
    assert.notEqual(payload(a).jti, payload(b).jti);
  });

  for (const [name, email, password, status, detail] of [
    ['a wrong password', 'doctor@example.test', 'nope', 401, 'Invalid email or password'],
    ['an unknown account', 'nobody@example.test', DEMO_PASSWORD, 401, 'Invalid email or password'],
    ['a disabled account', 'disabled@example.test', DEMO_PASSWORD, 403, 'User not active'],
  ]) {
    test(`${name} is refused with a text detail`, async () => {
      assert.deepEqual(await login(email, password), { status, body: { detail } });
    });
  }

  test('five wrong passwords lock the account, even against the right one', async () => {
    for (let i = 0; i < 5; i++) assert.equal((await login('direct@example.test', 'wrong')).status, 401);
    const r = await login('direct@example.test');
    assert.equal(r.status, 423);
    assert.match(r.body.detail, /locked/i);
    s.state.failedLogins.clear();
  });

  test('a malformed body is 400, a missing field 422', async () => {
    const bad = await fetch(`${s.url}/api/auth/login`, { method: 'POST', body: '{' });
    assert.equal(bad.status, 400);
    assert.equal((await call('POST', '/api/auth/login', { body: { email: 'x@y.test' } })).status, 422);
  });
});

describe('the two-step code', () => {
  const start = async () => (await login('doctor@example.test')).body.session_token;

  test('a wrong code is refused, and the fifth wrong one ends the attempt', async () => {
    const st = await start();
    for (let i = 0; i < 4; i++) {
      assert.deepEqual(await call('POST', '/api/auth/verify-2fa', { body: { session_token: st, code: '000000' } }), {
        status: 401,
        body: { detail: '認証コードが正しくありません' },
      });
    }
    const fifth = await call('POST', '/api/auth/verify-2fa', { body: { session_token: st, code: '000000' } });
    assert.equal(fifth.status, 429);
    assert.match(fifth.body.detail, /too many/i);
    const late = await call('POST', '/api/auth/verify-2fa', { body: { session_token: st, code: DEMO_CODE } });
    assert.match(late.body.detail, /認証が切れました/);
  });

  test('resending gives a new session token and retires the old one', async () => {
    const old = await start();
    const r = await call('POST', '/api/auth/resend-code', { body: { session_token: old } });
    assert.equal(r.status, 200);
    assert.notEqual(r.body.session_token, old);
    assert.equal((await call('POST', '/api/auth/verify-2fa', { body: { session_token: old, code: DEMO_CODE } })).status, 401);
    assert.equal((await call('POST', '/api/auth/verify-2fa', { body: { session_token: r.body.session_token, code: DEMO_CODE } })).status, 200);
    assert.equal((await call('POST', '/api/auth/resend-code', { body: { session_token: 'unknown' } })).status, 401);
  });
});

describe('authenticated calls', () => {
  test('/api/auth/me answers the user for a valid token and 401 for anything else', async () => {
    const token = await demoToken();
    const me = await call('GET', '/api/auth/me', { token });
    assert.equal(me.status, 200);
    assert.equal(me.body.hospital_name, '検証総合病院');
    const [head, body, sig] = token.split('.');
    const forged = Buffer.from(JSON.stringify({ ...payload(token), sub: 'u-0002' })).toString('base64url');
    for (const bad of [undefined, 'not-a-token', `${head}.${forged}.${sig}`, `${head}.${body}.${sig.slice(0, -2)}xx`]) {
      const r = await call('GET', '/api/auth/me', { token: bad });
      assert.equal(r.status, 401, String(bad));
      assert.equal(typeof r.body.detail, 'string');
    }
  });

  test('with --hang-session-check /api/auth/me never answers, while sign-in still does', async () => {
    const hanging = await startStandin({ hangSessionCheck: true });
    try {
      const token = await demoToken(hanging);
      assert.ok(token);
      const abort = new AbortController();
      const timer = setTimeout(() => abort.abort(), 500);
      await assert.rejects(
        fetch(`${hanging.url}/api/auth/me`, { headers: { authorization: `Bearer ${token}` }, signal: abort.signal }),
        { name: 'AbortError' },
      );
      clearTimeout(timer);
      assert.equal((await call('POST', '/api/auth/refresh', { token, url: hanging.url })).status, 200);
    } finally {
      await hanging.close();
    }
  });

  test('a token of another server instance is refused', async () => {
    const other = await startStandin();
    try {
      assert.equal((await call('GET', '/api/auth/me', { token: await demoToken(other) })).status, 401);
    } finally {
      await other.close();
    }
  });

  test('refresh issues a new valid token; the old one stays valid until it expires', async () => {
    const token = await demoToken();
    const r = await call('POST', '/api/auth/refresh', { token });
    assert.equal(r.status, 200);
    assert.notEqual(r.body.token, token);
    assert.equal((await call('GET', '/api/auth/me', { token: r.body.token })).status, 200);
    assert.equal((await call('GET', '/api/auth/me', { token })).status, 200);
    assert.equal((await call('POST', '/api/auth/refresh', { token: 'x.y.z' })).status, 401);
  });

  test('an expired token is refused', async () => {
    const short = await startStandin({ tokenTtlSeconds: 1 });
    try {
      const token = await demoToken(short);
      assert.equal(payload(token).exp - payload(token).iat, 1);
      await new Promise((r) => setTimeout(r, 1100));
      assert.equal((await call('GET', '/api/auth/me', { token, url: short.url })).status, 401);
    } finally {
      await short.close();
    }
  });

  test('forgotten password answers alike for known and unknown accounts; the name is required', async () => {
    for (const email of ['doctor@example.test', 'nobody@example.test']) {
      assert.equal((await call('POST', '/api/auth/forgot-password', { body: { email, name: '検証 太郎' } })).status, 200);
    }
    assert.equal((await call('POST', '/api/auth/forgot-password', { body: { email: 'a@b.test' } })).status, 422);
  });
});

describe('consultation', () => {
  test('the configuration follows the account, camelCase, and needs a session', async () => {
    const cfg = await call('GET', '/api/consult/config', { token: await demoToken() });
    assert.equal(cfg.status, 200);
    assert.deepEqual(
      Object.keys(cfg.body).sort(),
      ['enabled', 'maxOutputTokens', 'model', 'monthlyQuota', 'remainingQuota', 'systemPrompt'],
    );
    assert.equal(cfg.body.enabled, true);
    const direct = (await login('direct@example.test')).body.token;
    assert.equal((await call('GET', '/api/consult/config', { token: direct })).body.enabled, false);
    assert.equal((await call('GET', '/api/consult/config')).status, 401);
  });

  test('a question gets an answer, keeps its consultation session and counts against the quota', async () => {
    const token = await demoToken();
    const user = s.state.users.find((u) => u.user_id === 'u-0001');
    user.monthly_quota = user.consult_used + 2;
    const first = await call('POST', '/api/consult/message', { token, body: { message: '肺結節の鑑別は?', sessionId: null } });
    assert.equal(first.status, 200);
    assert.match(first.body.response, /肺結節の鑑別は\?/);
    assert.match(first.body.sessionId, /^cs-/);
    assert.equal(first.body.quota.remaining, 1);
    const second = await call('POST', '/api/consult/message', { token, body: { message: '続き', sessionId: first.body.sessionId } });
    assert.equal(second.body.sessionId, first.body.sessionId);
    const third = await call('POST', '/api/consult/message', { token, body: { message: 'もう一つ', sessionId: null } });
    assert.equal(third.status, 429);
    assert.match(third.body.detail, /rate_limit/);
  });

  test('a disabled consultation and a missing message are refused', async () => {
    const direct = (await login('direct@example.test')).body.token;
    assert.equal((await call('POST', '/api/consult/message', { token: direct, body: { message: 'q', sessionId: null } })).status, 403);
    const token = await demoToken();
    assert.equal((await call('POST', '/api/consult/message', { token, body: { sessionId: null } })).status, 422);
  });
});

describe('the request log', () => {
  test('records method, path, status and whether the bearer token was valid, never the token', async () => {
    const token = await demoToken();
    await call('GET', '/api/auth/me', { token });
    await call('GET', '/api/auth/me', { token: 'bad.to.ken' });
    const log = (await call('GET', '/__standin/requests')).body;
    const me = log.filter((r) => r.path === '/api/auth/me').slice(-2);
    assert.deepEqual(me.map((r) => [r.status, r.auth]), [[200, 'valid'], [401, 'invalid']]);
    assert.ok(!JSON.stringify(log).includes(token));
    assert.ok(!log.some((r) => r.path.startsWith('/__standin/')));
  });
});
