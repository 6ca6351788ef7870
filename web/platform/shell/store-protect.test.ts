// @vitest-environment node
// Protected store writes, as the page interface sends them and as the fake keeps them.
import { describe, expect, it } from 'vitest';
import { createFakeDesktop } from './fake';

describe('protected store values', () => {
  it('send protect: true only when asked, come back plain, and sit sealed in the file', async () => {
    const desktop = createFakeDesktop({ windows: ['main'] });
    const store = await desktop.window('main').shell.loadStore('auth.json');
    await store.set('token', 'a.b.c', { protect: true });
    await store.set('email', 'a@b.test');
    await store.save();
    expect(desktop.callsTo('plugin:store|set').map((c) => c.args)).toEqual([
      { path: 'auth.json', key: 'token', value: 'a.b.c', protect: true },
      { path: 'auth.json', key: 'email', value: 'a@b.test' },
    ]);
    expect(await store.get('token')).toBe('a.b.c');
    expect(desktop.storeFile('auth.json')).toEqual({ token: desktop.sealed('auth.json', 'token', 'a.b.c'), email: 'a@b.test' });
  });

  it('fail without writing anything when sealing is unavailable', async () => {
    const desktop = createFakeDesktop({ windows: ['main'] });
    desktop.setProtectionAvailable(false);
    const store = await desktop.window('main').shell.loadStore('auth.json');
    await expect(store.set('token', 'a.b.c', { protect: true })).rejects.toBe('値の保護に失敗しました: token');
    expect(await store.has('token')).toBe(false);
  });
});
