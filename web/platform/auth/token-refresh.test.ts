import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { API, fakeFetch, json, jwt, setupDesktop } from '../../test/helpers';
import { useAppStore } from '../app-store/app-store';
import { defaultSettings, useSettingsStore } from '../settings/settings-store';
import type { FakeDesktop } from '../testing';
import { useAuthStore } from './auth-store';
import { readTokenExpiry, REFRESH_INTERVAL_MS, useTokenRefresh } from './token-refresh';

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

  it('refreshes every 4 hours, sets and stores the new token', async () => {
    const old = jwt(nowS + 7 * H, 'old');
    const next = jwt(nowS + 20 * H, 'next');
    const f = fakeFetch(json(200, { token: next }));
    useAuthStore.getState().setAuth(old, user);
    renderHook(() => useTokenRefresh());
    await act(() => vi.advanceTimersByTimeAsync(REFRESH_INTERVAL_MS - 1));
    expect(refreshCalls(f)).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(refreshCalls(f)[0]!.headers.authorization).toBe(`Bearer ${old}`);
    expect(useAuthStore.getState()).toMatchObject({ token: next, user });
    expect(desktop.storeFile('auth.json')).toEqual({ token: desktop.sealed('auth.json', 'token', next) });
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
});
