import { beforeEach, describe, expect, it, vi } from 'vitest';
import { API, empty, fakeFetch, hang, json, netError, setOnline, setupDesktop } from '../../test/helpers';
import { useAppStore } from '../app-store/app-store';
import { useAuthStore } from '../auth/auth-store';
import { PRODUCTION_API_BASE_URL, defaultSettings, useSettingsStore } from '../settings/settings-store';
import type { FakeDesktop } from '../testing';
import {
  ApiError,
  OFFLINE_MESSAGE,
  TIMEOUT_MESSAGE,
  UNREACHABLE_MESSAGE,
  apiDelete,
  apiGet,
  apiPost,
  apiPostForm,
  apiPut,
  getApiBaseUrl,
  isUnauthorizedError,
  resolveApiUrl,
} from './rest';

const TOKEN = 'tok-main';
const user = { name: '検証 太郎' } as never;
let desktop: FakeDesktop;

function signIn(token = TOKEN) {
  useAuthStore.getState().setAuth(token, user);
}

beforeEach(() => {
  desktop = setupDesktop(['main']);
  useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: API }, loaded: true });
});

/** Runs `call` to its end while advancing the fake clock. */
async function settle<T>(call: Promise<T>): Promise<{ ok: true; value: T } | { ok: false; error: unknown }> {
  const outcome = call.then(
    (value) => ({ ok: true as const, value }),
    (error: unknown) => ({ ok: false as const, error }),
  );
  await vi.runAllTimersAsync();
  return outcome;
}

describe('addresses and the bearer header', () => {
  it.each([
    ['a path joins the base', '/api/x', `${API}/api/x`, true],
    ['an absolute address to the service', `${API}/api/y`, `${API}/api/y`, true],
    ['a scheme in capitals is still absolute', 'HTTPS://api.test/api/z', 'HTTPS://api.test/api/z', true],
    ['an absolute address elsewhere gets no token', 'https://elsewhere.test/api/x', 'https://elsewhere.test/api/x', false],
    ['another port is another origin', 'https://api.test:8443/api/x', 'https://api.test:8443/api/x', false],
  ])('%s', async (_name, path, url, bearer) => {
    signIn();
    const f = fakeFetch(json(200, {}));
    await apiGet(path);
    expect(f.calls[0]!.url).toBe(url);
    expect(f.calls[0]!.headers.authorization).toBe(bearer ? `Bearer ${TOKEN}` : undefined);
  });

  it('joins a base that ends in "/" unchanged, giving "//"', async () => {
    useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: `${API}/` } });
    const f = fakeFetch(json(200, {}));
    await apiGet('/api/x');
    expect(f.calls[0]!.url).toBe(`${API}//api/x`);
  });

  it('sends no header without a session, JSON bodies typed, forms untyped', async () => {
    const f = fakeFetch(json(200, { ok: 1 }));
    await apiPut('/a', { k: '値' });
    const form = new FormData();
    form.append('file', 'x');
    await apiPostForm('/b', form);
    expect(f.calls[0]).toMatchObject({ method: 'PUT', headers: { 'content-type': 'application/json' }, body: '{"k":"値"}' });
    expect(f.calls[0]!.headers.authorization).toBeUndefined();
    expect(f.calls[1]!.headers['content-type']).toBeUndefined();
    expect(f.calls[1]!.body).toBe(form);
  });
});

describe('answers', () => {
  it.each([
    ['JSON body', json(200, { a: 1 }), { a: 1 }],
    ['empty 200', empty(200), null],
    ['204', empty(204), null],
  ])('2xx with %s resolves', async (_name, reply, value) => {
    fakeFetch(reply);
    await expect(apiPost('/x', {})).resolves.toEqual(value);
  });

  it('a 2xx body that is no JSON reaches the caller as the parser error', async () => {
    fakeFetch(new Response('<html>', { status: 200 }));
    await expect(apiGet('/x')).rejects.toBeInstanceOf(SyntaxError);
  });

  it.each([
    ['a text detail', json(400, { detail: '入力が不正です' }), '入力が不正です'],
    ['a list detail (422)', json(422, { detail: [{ msg: 'x' }] }), 'エラー (422)'],
    ['a body that is no JSON', new Response('boom', { status: 500 }), 'エラー (500)'],
    ['an empty body', empty(503), 'エラー (503)'],
    // The service's English is for programs: the doctor reads the status, the reason stays on the error.
    ['an English detail', json(404, { detail: 'Patient not found' }), 'エラー (404)'],
    ['an English detail with a number', json(422, { detail: 'Field "name" is required' }), 'エラー (422)'],
    ['an empty detail (the caller says it)', json(500, { detail: '' }), ''],
  ])('an error status with %s', async (_name, reply, message) => {
    const f = fakeFetch(reply);
    const error = await apiGet('/x').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ name: 'ApiError', message, status: reply.status });
    expect(f.calls).toHaveLength(1); // an error status is never retried
  });

  it('keeps the service\'s own reason beside the text shown', async () => {
    fakeFetch(json(429, { detail: 'rate_limit: slow down' }));
    await expect(apiGet('/x')).rejects.toMatchObject({ message: 'エラー (429)', detail: 'rate_limit: slow down' });
  });
});

describe('time-out and retries', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it.each([
    ['succeeds on the third attempt', [netError(), netError(), json(200, { n: 3 })], { ok: true, value: { n: 3 } }, 3],
    ['gives up after three attempts', [netError(), netError(), netError()], { ok: false, message: UNREACHABLE_MESSAGE }, 3],
    ['an error status after a failure ends at once', [netError(), json(500, {})], { ok: false, message: 'エラー (500)' }, 2],
  ])('%s', async (_name, replies, expected, attempts) => {
    const f = fakeFetch(...(replies as Response[]));
    const r = await settle(apiGet('/x'));
    expect(r.ok).toBe(expected.ok);
    if (!r.ok) expect((r.error as Error).message).toBe((expected as { message: string }).message);
    else expect(r.value).toEqual((expected as { value: unknown }).value);
    expect(f.calls).toHaveLength(attempts);
  });

  it('waits 800 ms between attempts', async () => {
    const f = fakeFetch(netError(), json(200, {}));
    const call = apiGet('/x');
    await vi.advanceTimersByTimeAsync(799);
    expect(f.calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(f.calls).toHaveLength(2);
    await call;
  });

  it('times out after 30 s and does not retry', async () => {
    const f = fakeFetch(hang);
    const r = await settle(apiGet('/x'));
    expect(r).toMatchObject({ ok: false, error: { message: TIMEOUT_MESSAGE } });
    expect(f.calls).toHaveLength(1);
  });

  it('applies a caller\'s time-out to the first attempt only', async () => {
    const started: number[] = [];
    fakeFetch(
      (_c) => {
        started.push(Date.now());
        return netError();
      },
      (c, signal) => {
        started.push(Date.now());
        return hang(c, signal);
      },
    );
    const t0 = Date.now();
    const call = apiPost('/hints', {}, 90_000).catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(800);
    expect(started.map((t) => t - t0)).toEqual([0, 800]);
    await vi.advanceTimersByTimeAsync(29_999);
    expect(await Promise.race([call, Promise.resolve('pending')])).toBe('pending');
    await vi.advanceTimersByTimeAsync(1);
    await expect(call).resolves.toBe(TIMEOUT_MESSAGE);
  });

  it('fails at once with the offline message while offline', async () => {
    setOnline(false);
    const f = fakeFetch(netError());
    expect(await settle(apiGet('/x'))).toMatchObject({ ok: false, error: { message: OFFLINE_MESSAGE } });
    expect(f.calls).toHaveLength(1);
  });

  it('ends with the offline message when the web view goes offline between attempts', async () => {
    const online = vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(true);
    const f = fakeFetch(() => {
      online.mockReturnValue(false);
      return netError();
    });
    expect(await settle(apiGet('/x'))).toMatchObject({ ok: false, error: { message: OFFLINE_MESSAGE } });
    expect(f.calls).toHaveLength(1);
  });
});

describe('a 401', () => {
  const sealedToken = (t: string) => desktop.sealed('auth.json', 'token', t);

  it('while signed in: the screen goes to "login", the session and the same stored token go', async () => {
    desktop.seedStoreFile('auth.json', { token: sealedToken(TOKEN), email: 'a@b.test' });
    signIn();
    useAppStore.getState().goTo('chat');
    fakeFetch(json(401, { detail: 'Not authenticated' }));
    const e = await apiGet('/x').catch((err: unknown) => err);
    expect(isUnauthorizedError(e)).toBe(true);
    expect(useAppStore.getState().screen).toBe('login');
    expect(useAuthStore.getState()).toMatchObject({ token: null, user: null });
    expect(desktop.storeFile('auth.json')).toEqual({ email: 'a@b.test' });
  });

  it('in a side window keeps a stored token that is not the refused one', async () => {
    desktop = setupDesktop(['candidate-panel', 'main']);
    useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: API } });
    desktop.seedStoreFile('auth.json', { token: sealedToken('tok-newer') });
    signIn('tok-older');
    fakeFetch(json(401, {}));
    await expect(apiGet('/x')).rejects.toMatchObject({ status: 401 });
    expect(useAuthStore.getState().token).toBeNull();
    expect(desktop.storeFile('auth.json')).toEqual({ token: sealedToken('tok-newer') });
  });

  it('without a session (the sign-in calls) changes nothing', async () => {
    useAppStore.getState().goTo('welcome');
    fakeFetch(json(401, { detail: 'Invalid email or password' }));
    await expect(apiPost('/api/auth/login', {})).rejects.toMatchObject({ status: 401, detail: 'Invalid email or password' });
    expect(useAppStore.getState().screen).toBe('welcome');
  });

  it('about a token the window no longer holds leaves the newer session alone', async () => {
    signIn('tok-old');
    useAppStore.getState().goTo('chat');
    fakeFetch(async () => {
      signIn('tok-new'); // refreshed while the call was on its way
      return json(401, {});
    });
    await expect(apiGet('/x')).rejects.toMatchObject({ status: 401 });
    expect(useAuthStore.getState().token).toBe('tok-new');
    expect(useAppStore.getState().screen).toBe('chat');
  });

  it('from another origin (sent without the token) does not end the session', async () => {
    signIn();
    fakeFetch(json(401, {}));
    await expect(apiGet('https://elsewhere.test/x')).rejects.toMatchObject({ status: 401 });
    expect(useAuthStore.getState().token).toBe(TOKEN);
  });
});

describe('apiDelete', () => {
  it.each([
    ['204 without body', empty(204), null],
    ['200 with JSON', json(200, { deleted: true }), { deleted: true }],
    ['200 with a body that is no JSON', new Response('ok', { status: 200 }), null],
  ])('resolves on %s', async (_name, reply, value) => {
    fakeFetch(reply);
    await expect(apiDelete('/x')).resolves.toEqual(value);
  });

  it('raises a plain error with the same message and leaves the session on a 401', async () => {
    signIn();
    fakeFetch(json(401, { detail: '権限がありません' }));
    const e = await apiDelete('/x').catch((err: unknown) => err);
    expect(e).toBeInstanceOf(Error);
    expect(e).not.toBeInstanceOf(ApiError);
    expect(e).toMatchObject({ message: '権限がありません' });
    expect((e as { status?: number }).status).toBeUndefined();
    expect(useAuthStore.getState().token).toBe(TOKEN);
  });
});

describe('per-call settings', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it.each([
    ['retry: false', () => apiPost('/create', {}, { retry: false }), 1],
    ['retry: false with a time-out', () => apiPostForm('/form', new FormData(), { retry: false, timeoutMs: 90_000 }), 1],
    ['PUT without retry', () => apiPut('/update', {}, { retry: false }), 1],
    ['the default retries twice', () => apiPost('/create', {}), 3],
    ['retry: true is the default', () => apiGet('/x', { retry: true }), 3],
  ])('%s: attempts after network failures', async (_name, run, attempts) => {
    const f = fakeFetch(netError());
    const r = await settle(run());
    expect(r).toMatchObject({ ok: false, error: { message: UNREACHABLE_MESSAGE } });
    expect(f.calls).toHaveLength(attempts);
  });

  it('times out a body that stops after the headers, as an answer that never comes', async () => {
    const silentBody = () =>
      new Response(new ReadableStream({ start: (c) => c.enqueue(new TextEncoder().encode('{"a":')) }), { status: 200 });
    fakeFetch(() => silentBody());
    const t0 = Date.now();
    const r = await settle(apiGet('/stalls', { timeoutMs: 20_000, retry: false }));
    expect(r).toMatchObject({ ok: false, error: { message: TIMEOUT_MESSAGE } });
    expect(Date.now() - t0).toBe(20_000);
  });

  it('takes the time-out from the settings object as from a bare number', async () => {
    fakeFetch(hang);
    const t0 = Date.now();
    const r = await settle(apiGet('/slow', { timeoutMs: 60_000 }));
    expect(r).toMatchObject({ ok: false, error: { message: TIMEOUT_MESSAGE } });
    expect(Date.now() - t0).toBe(60_000);
  });
});

describe('an empty base address', () => {
  it.each(['', '   ', '\t\n'])('%j falls back to the compiled-in address', async (base) => {
    useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: base } });
    expect(getApiBaseUrl()).toBe(PRODUCTION_API_BASE_URL);
    expect(resolveApiUrl('/api/x')).toBe(`${PRODUCTION_API_BASE_URL}/api/x`);
    const f = fakeFetch(json(200, {}));
    signIn();
    await apiGet('/api/x');
    expect(f.calls[0]!.url).toBe(`${PRODUCTION_API_BASE_URL}/api/x`);
    // The fallback is the service, so the session goes with it.
    expect(f.calls[0]!.headers.authorization).toBe(`Bearer ${TOKEN}`);
  });

  it('a base with surrounding blanks is used without them', () => {
    useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: ` ${API} ` } });
    expect(resolveApiUrl('/api/x')).toBe(`${API}/api/x`);
  });
});
