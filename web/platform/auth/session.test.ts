// @vitest-environment node
// The stored token, the restore at start and the refresh call.
import { beforeEach, describe, expect, it } from 'vitest';
import { API, fakeFetch, json, netError, setupDesktop } from '../../test/helpers';
import { defaultSettings, useSettingsStore } from '../settings/settings-store';
import type { FakeDesktop } from '../testing';
import { refreshToken, restoreSessionFromDisk } from './auth-api';
import { clearPersistedAuthIf, getPersistedEmail, persistSignIn, persistToken, readPersistedToken } from './auth-file';
import { useAuthStore } from './auth-store';

let desktop: FakeDesktop;
const sealed = (t: string) => desktop.sealed('auth.json', 'token', t);
const file = () => desktop.storeFile('auth.json');

beforeEach(() => {
  desktop = setupDesktop();
  useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: `${API}/` }, loaded: true });
});

describe('auth.json', () => {
  it('writes the token sealed and the e-mail plain, and reads the token back', async () => {
    await persistSignIn('a.b.c', 'doctor@example.test');
    expect(file()).toEqual({ token: sealed('a.b.c'), email: 'doctor@example.test' });
    expect(JSON.stringify(file())).not.toContain('"a.b.c"');
    await expect(readPersistedToken()).resolves.toBe('a.b.c');
    await expect(getPersistedEmail()).resolves.toBe('doctor@example.test');
    expect(desktop.callsTo('plugin:store|set').find((c) => c.args.key === 'token')!.args.protect).toBe(true);
  });

  it.each([
    ['a value sealed for another key', () => desktop.sealed('auth.json', 'email', 'a.b.c')],
    ['a damaged seal', () => ({ $vq_protected: 'garbage' })],
    ['a non-text', () => 42],
  ])('reads %s as no token', async (_name, value) => {
    desktop.seedStoreFile('auth.json', { token: value() });
    await expect(readPersistedToken()).resolves.toBeNull();
  });

  it('reads a plain legacy token as it is and seals it at the next write', async () => {
    desktop.seedStoreFile('auth.json', { token: 'old.plain.token', email: 'x@y.test' });
    await expect(readPersistedToken()).resolves.toBe('old.plain.token');
    await persistToken('new.plain.token');
    expect(file()).toEqual({ token: sealed('new.plain.token'), email: 'x@y.test' });
  });

  it('keeps no token at all when sealing fails, never a plain one', async () => {
    desktop.seedStoreFile('auth.json', { token: 'old.plain.token' });
    desktop.setProtectionAvailable(false);
    await persistSignIn('new.t.k', 'a@b.test');
    expect(file()).toEqual({ email: 'a@b.test' });
  });

  it('deletes the stored token only when it is the refused one', async () => {
    desktop.seedStoreFile('auth.json', { token: sealed('mine') });
    await clearPersistedAuthIf('other');
    expect(file()).toEqual({ token: sealed('mine') });
    await clearPersistedAuthIf('mine');
    expect(file()).toEqual({});
  });
});

describe('restoreSessionFromDisk', () => {
  it('asks /api/auth/me with the stored token (one trailing "/" of the base removed)', async () => {
    desktop.seedStoreFile('auth.json', { token: sealed('t.o.k') });
    const f = fakeFetch(json(200, { user_id: 'u1', name: '検証 太郎', consult_enabled: true }));
    const r = await restoreSessionFromDisk();
    expect(r).toMatchObject({ token: 't.o.k', user: { id: 'u1', name: '検証 太郎', email: '', consultEnabled: true, tnmReferenceEnabled: false } });
    expect(f.calls[0]).toMatchObject({ url: `${API}/api/auth/me`, headers: { authorization: 'Bearer t.o.k' } });
  });

  it.each([
    ['401 deletes the stored token', json(401, {}), undefined],
    ['500 keeps it for the next start', json(500, {}), 'keep'],
    ['a network failure keeps it', netError(), 'keep'],
  ])('%s', async (_name, reply, kept) => {
    desktop.seedStoreFile('auth.json', { token: sealed('t.o.k'), email: 'e@x.test' });
    fakeFetch(reply);
    await expect(restoreSessionFromDisk()).resolves.toBeNull();
    expect(file()).toEqual(kept ? { token: sealed('t.o.k'), email: 'e@x.test' } : { email: 'e@x.test' });
  });

  it('does not call the service without a stored token', async () => {
    const f = fakeFetch(json(200, {}));
    await expect(restoreSessionFromDisk()).resolves.toBeNull();
    expect(f.calls).toEqual([]);
  });
});

describe('refreshToken', () => {
  it.each([
    ['a new token', json(200, { token: 'n.e.w' }), { ok: true, token: 'n.e.w' }],
    ['an answer without a token', json(200, {}), { ok: false, refused: false }],
    ['an empty token', json(200, { token: '' }), { ok: false, refused: false }],
    ['a refusal', json(401, {}), { ok: false, refused: true }],
    ['a server error', json(502, {}), { ok: false, refused: false }],
    ['a network failure', netError(), { ok: false, refused: false }],
  ])('%s', async (_name, reply, expected) => {
    const f = fakeFetch(reply);
    await expect(refreshToken('o.l.d')).resolves.toEqual(expected);
    expect(f.calls[0]).toMatchObject({ method: 'POST', url: `${API}/api/auth/refresh`, headers: { authorization: 'Bearer o.l.d' } });
  });
});

describe('the auth store', () => {
  it('clearAuth ends the session and deletes the stored token', async () => {
    desktop.seedStoreFile('auth.json', { token: sealed('x'), email: 'e' });
    useAuthStore.getState().setAuth('x', { name: 'n' } as never);
    await useAuthStore.getState().clearAuth();
    expect(useAuthStore.getState()).toMatchObject({ token: null, user: null });
    expect(file()).toEqual({ email: 'e' });
  });

  // A full disk refuses the save; the native store then removes the file or drops the key (no
  // space needed), or cannot. What the disk holds afterwards decides what the sign-out says.
  it.each([
    ['the file removed', () => desktop.seedStoreFile('auth.json', {}), true],
    ['the key dropped', () => desktop.seedStoreFile('auth.json', { token: { $vq_protected: 'sealed by a dropped key' }, email: 'e' }), true],
    ['the token still there', () => {}, false],
  ])('a sign-out whose save fails with %s tells whether a readable token is left', async (_name, afterFailure, gone) => {
    desktop.seedStoreFile('auth.json', { token: sealed('x'), email: 'e' });
    useAuthStore.getState().setAuth('x', { name: 'n' } as never);
    desktop.handle('plugin:store|save', () => {
      afterFailure();
      throw 'ストアファイルの保存に失敗しました: auth.json: ディスクの空き容量が足りません';
    });
    await expect(useAuthStore.getState().clearAuth()).resolves.toBe(gone);
    expect(useAuthStore.getState()).toMatchObject({ token: null, user: null });
    await expect(readPersistedToken()).resolves.toBe(gone ? null : 'x');
  });
});
