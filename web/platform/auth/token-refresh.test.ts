import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { API, fakeFetch, json, jwt, setupDesktop } from '../../test/helpers';
import { useAppStore } from '../app-store/app-store';
import { defaultSettings, useSettingsStore } from '../settings/settings-store';
import type { FakeDesktop } from '../testing';
import { TOKEN_REFRESHED_EVENT, useAuthStore } from './auth-store';
import { nextRefreshDelay, readTokenExpiry, REFRESH_INTERVAL_MS, useTokenRefresh } from './token-refresh';

const NOW = Date.UTC(2026, 0, 5, 9, 0, 0);
const H = 3600;
const nowS = NOW / 1000;
const user = { name: '検証 太郎' } as never;
let desktop: FakeDesktop;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  desktop = setupDesktop();
  useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: API }, loaded: true });
});

const refreshCalls = (f: ReturnType<typeof fakeFetch>) => f.calls.filter((c) => c.url.endsWith('/api/auth/refresh'));
const flush = () => act(() => vi.advanceTimersByTimeAsync(0));

describe('readTokenExpiry', () => {
  it.each([
    ['a JWT with exp', jwt(1_700_000_000), 1_700_000_000_000],
    ['a JWT without exp', jwt(null), null],
    ['a text exp', jwt('soon'), null],
    ['two parts', 'a.b', null],
    ['a middle part that is no JSON', 'a.!!!.c', null],
  ])('%s', (_name, token, expected) => {
    expect(readTokenExpiry(token)).toBe(expected);
  });
});

describe('useTokenRefresh', () => {
  it.each([
    ['5 hours ahead: refreshed as soon as it is set', nowS + 5 * H, 1],
    ['7 hours ahead: not before the timer', nowS + 7 * H, 0],
    ['already expired: not at start', nowS - 60, 0],
    ['no JSON Web Token: not at start', null, 0],
  ])('a token %s', async (_name, exp, atStart) => {
    const f = fakeFetch(json(200, { token: jwt(nowS + 12 * H, 'new') }));
    useAuthStore.getState().setAuth(exp === null ? 'opaque-token' : jwt(exp), user);
    renderHook(() => useTokenRefresh());
    await flush();
    expect(refreshCalls(f)).toHaveLength(atStart);
  });

  it('refreshes every 4 hours, sets and stores the new token and tells every window', async () => {
    const old = jwt(nowS + 7 * H, 'old');
    const next = jwt(nowS + 20 * H, 'next');
    const f = fakeFetch(json(200, { token: next }));
    const told: unknown[] = [];
    await desktop.window('main').shell.listen(TOKEN_REFRESHED_EVENT, (p) => told.push(p));
    useAuthStore.getState().setAuth(old, user);
    renderHook(() => useTokenRefresh());
    await act(() => vi.advanceTimersByTimeAsync(REFRESH_INTERVAL_MS - 1));
    expect(refreshCalls(f)).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(refreshCalls(f)[0]!.headers.authorization).toBe(`Bearer ${old}`);
    expect(useAuthStore.getState()).toMatchObject({ token: next, user });
    expect(desktop.storeFile('auth.json')).toEqual({ token: desktop.sealed('auth.json', 'token', next) });
    expect(told).toEqual([{ token: next }]);
  });

  it('keeps the session and the screen when a periodic refresh fails', async () => {
    fakeFetch(json(503, {}));
    const token = jwt(nowS + 7 * H);
    useAuthStore.getState().setAuth(token, user);
    useAppStore.getState().goTo('chat');
    renderHook(() => useTokenRefresh());
    await act(() => vi.advanceTimersByTimeAsync(REFRESH_INTERVAL_MS));
    expect(useAuthStore.getState().token).toBe(token);
    expect(useAppStore.getState().screen).toBe('chat');
  });

  it('ends the session when the refresh is refused', async () => {
    const token = jwt(nowS + 5 * H);
    desktop.seedStoreFile('auth.json', { token: desktop.sealed('auth.json', 'token', token), email: 'e' });
    fakeFetch(json(401, {}));
    useAuthStore.getState().setAuth(token, user);
    useAppStore.getState().goTo('chat');
    renderHook(() => useTokenRefresh());
    await flush();
    expect(useAuthStore.getState().token).toBeNull();
    expect(useAppStore.getState().screen).toBe('login');
    expect(desktop.storeFile('auth.json')).toEqual({ email: 'e' });
  });

  it('drops a refresh answer that arrives after sign-out, and writes nothing', async () => {
    let answer: (r: Response) => void = () => {};
    fakeFetch(() => new Promise<Response>((resolve) => (answer = resolve)));
    useAuthStore.getState().setAuth(jwt(nowS + H), user);
    renderHook(() => useTokenRefresh());
    await flush();
    await act(() => useAuthStore.getState().clearAuth());
    answer(json(200, { token: jwt(nowS + 12 * H, 'late') }));
    await flush();
    expect(useAuthStore.getState().token).toBeNull();
    expect(desktop.storeFile('auth.json')?.token).toBeUndefined();
  });

  it('does not refresh a token it has just obtained again at once, even when it is short-lived', async () => {
    const f = fakeFetch(json(200, { token: jwt(nowS + 3 * H, 'short-2') }));
    useAuthStore.getState().setAuth(jwt(nowS + 3 * H, 'short-1'), user);
    renderHook(() => useTokenRefresh());
    await flush();
    await flush();
    expect(refreshCalls(f)).toHaveLength(1);
    expect(useAuthStore.getState().token).toBe(jwt(nowS + 3 * H, 'short-2'));
  });

  it('stops its timer when the session ends', async () => {
    const f = fakeFetch(json(200, { token: jwt(nowS + 20 * H) }));
    useAuthStore.getState().setAuth(jwt(nowS + 7 * H), user);
    renderHook(() => useTokenRefresh());
    await act(() => useAuthStore.getState().clearAuth());
    await act(() => vi.advanceTimersByTimeAsync(3 * REFRESH_INTERVAL_MS));
    expect(refreshCalls(f)).toHaveLength(0);
  });

  // The service hands out tokens of one lifetime, at sign-in and at every refresh. Over a day
  // each refresh must carry a token that is still valid, and none may follow another at once.
  it.each([
    ['5 minutes', 5 * 60],
    ['15 minutes', 15 * 60],
    ['1 hour', H],
    ['3 hours 59 minutes', 4 * H - 60],
    ['4 hours', 4 * H],
    ['6 hours 30 minutes', 6.5 * H],
    ['24 hours', 24 * H],
  ])('tokens that live %s are refreshed before they lapse, and never in a loop', async (_name, lifetimeS) => {
    let issued = 0;
    const fresh = () => jwt(Math.floor(Date.now() / 1000) + lifetimeS, `t${++issued}`);
    const lapsed: string[] = [];
    const f = fakeFetch((call) => {
      const bearer = call.headers.authorization!.slice('Bearer '.length);
      if (readTokenExpiry(bearer)! <= Date.now()) lapsed.push(new Date(Date.now()).toISOString());
      return json(200, { token: fresh() });
    });
    useAuthStore.getState().setAuth(fresh(), user);
    renderHook(() => useTokenRefresh());
    const spanMs = 24 * H * 1000;
    for (let t = 0; t < spanMs; t += 3_600_000) await act(() => vi.advanceTimersByTimeAsync(3_600_000));
    expect(lapsed).toEqual([]);
    expect(readTokenExpiry(useAuthStore.getState().token!)!).toBeGreaterThan(Date.now());
    const calls = refreshCalls(f).length;
    expect(calls).toBeGreaterThanOrEqual(spanMs / REFRESH_INTERVAL_MS);
    expect(calls).toBeLessThanOrEqual(spanMs / Math.min(REFRESH_INTERVAL_MS, (lifetimeS * 1000) / 2) + 2);
  });

  it('retries a failed refresh before the token lapses, not at once', async () => {
    const token = jwt(nowS + H);
    const f = fakeFetch(json(503, {}));
    useAuthStore.getState().setAuth(token, user);
    renderHook(() => useTokenRefresh());
    await flush();
    expect(refreshCalls(f)).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(refreshCalls(f)).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(H * 1000 - 30_000 - 1));
    expect(refreshCalls(f).length).toBeGreaterThan(1);
    expect(useAuthStore.getState().token).toBe(token);
  });
});

describe('nextRefreshDelay', () => {
  const M = 60_000;
  it.each([
    ['no JSON Web Token', 'opaque', true, REFRESH_INTERVAL_MS],
    ['already expired', jwt(nowS - 60), true, REFRESH_INTERVAL_MS],
    ['5 hours left, seen first', jwt(nowS + 5 * H), true, 0],
    ['5 hours left, just obtained', jwt(nowS + 5 * H), false, 4 * 60 * M],
    ['1 hour left, just obtained', jwt(nowS + H), false, 55 * M],
    ['5 minutes left, just obtained', jwt(nowS + 300), false, 4 * M],
    ['10 seconds left: no faster than the floor', jwt(nowS + 10), false, 30_000],
    ['24 hours left', jwt(nowS + 24 * H), true, REFRESH_INTERVAL_MS],
  ])('%s', (_name, token, atOnce, expected) => {
    expect(nextRefreshDelay(token, NOW, atOnce)).toBe(expected);
  });
});
