import { afterEach, describe, expect, it } from 'vitest';
import { setupDesktop } from '../../test/helpers';
import { TOKEN_REFRESHED_EVENT, useAuthStore } from '../auth/auth-store';
import { bootstrapPanelWindow, STARTUP } from './bootstrap';
import { encodeInitData } from './init-data';

const user = { id: 'u1', name: '検証 太郎', email: 'd@example.test' };

afterEach(() => useAuthStore.setState({ token: null, user: null }));

describe('a tool window and the main window\'s token refreshes', () => {
  it.each([
    ['a window holding the session takes every new token', true, ['t2', 't3']],
    ['a window whose session has ended stays ended', false, [null, null]],
  ])('%s', async (_name, keepsSession, tokens) => {
    const desktop = setupDesktop(['aggregation-view', 'main'], { 'settings.json': {} });
    await bootstrapPanelWindow(STARTUP.full, `#aggregation-view?d=${encodeInitData({ token: 't1', user } as never)}`);
    expect(useAuthStore.getState().token).toBe('t1');
    if (!keepsSession) useAuthStore.setState({ token: null, user: null });

    const seen: (string | null)[] = [];
    for (const token of ['t2', 't3']) {
      await desktop.window('main').shell.emit(TOKEN_REFRESHED_EVENT, { token });
      await new Promise((r) => setTimeout(r, 0));
      seen.push(useAuthStore.getState().token);
    }
    expect(seen).toEqual(tokens);
    if (keepsSession) expect(useAuthStore.getState().user).toEqual(user);
  });

  it('ignores a payload without a token', async () => {
    const desktop = setupDesktop(['aggregation-view', 'main'], { 'settings.json': {} });
    await bootstrapPanelWindow(STARTUP.full, `#aggregation-view?d=${encodeInitData({ token: 't1', user } as never)}`);
    for (const payload of [null, {}, { token: 7 }, { token: '' }]) await desktop.window('main').shell.emit(TOKEN_REFRESHED_EVENT, payload);
    await new Promise((r) => setTimeout(r, 0));
    expect(useAuthStore.getState().token).toBe('t1');
  });
});
