import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { API, fakeFetch, hang, json, settled, setupDesktop, type FetchCall } from '../../../test/helpers';
import { useAppStore } from '../../app-store/app-store';
import { RESTORE_TIMEOUT_MS } from '../../auth/auth-api';
import { TOKEN_LEFT_BEHIND, useAuthStore } from '../../auth/auth-store';
import { useSettingsStore } from '../../settings/settings-store';
import { setShellImplementation } from '../../shell';
import { AUTO_CHECK_DELAY_MS } from '../../updater/use-updater';
import type { FakeDesktop } from '../../testing';
import { MainApp, preloadWorkScreens } from './MainApp';

const USER = { user_id: 'u-1', name: '検証 太郎', email: 'doctor@example.test' };
let desktop: FakeDesktop;

function start(settings: Record<string, unknown> = {}, auth?: Record<string, unknown>) {
  desktop = setupDesktop(['main', 'settings'], { 'settings.json': { apiBaseUrl: API, ...settings } });
  if (auth) desktop.seedStoreFile('auth.json', auth);
  return render(<MainApp />);
}
const sealed = (t: string) => desktop.sealed('auth.json', 'token', t);

/** The service: /api/auth/me answers for `token` only; the consultation is off. */
function service(token = 'stored.tok.en', me: (c: FetchCall) => Response | Promise<Response> = () => json(200, USER)) {
  return fakeFetch((c) => {
    if (c.url.endsWith('/api/auth/me')) return c.headers.authorization === `Bearer ${token}` ? me(c) : json(401, {});
    if (c.url.endsWith('/api/consult/config')) return json(200, { enabled: false });
    return json(404, {});
  });
}

/** A screen by its heading; the chat and editor screens by their regions. */
const REGIONS: Record<string, string> = { ChatScreen: 'チャット', EditorScreen: 'エディタ' };
const heading = (name: string) =>
  REGIONS[name] ? screen.findByRole('region', { name: REGIONS[name] }) : screen.findByRole('heading', { name });

// The screens' code is in before the tests: they are about which screen shows, and a loaded
// machine may take longer to load it than a find waits (lazy-root.test.tsx covers the loading).
beforeAll(preloadWorkScreens);

beforeEach(() => {
  desktop = setupDesktop();
});

describe('MainApp screens', () => {
  it('shows the sign-in screen on first start', async () => {
    const f = service();
    start();
    expect(await heading('Velquist')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'ログイン' })).toBeInTheDocument();
    expect(f.calls.filter((c) => c.url.endsWith('/api/auth/me'))).toEqual([]);
  });

  // The shell hands the main window its settings and whether a token is stored at document start.
  it.each([
    ['first start', { autoLogin: true }, undefined],
    ['a token that cannot be unsealed', { autoLogin: true }, { token: { $vq_protected: 'from another machine' } }],
    ['automatic sign-in off with a stored token', { autoLogin: false }, 'sealed'],
  ] as const)('draws the sign-in form in its first frame, with no store round trip: %s', async (_name, settings, auth) => {
    service();
    desktop = setupDesktop(['main'], { 'settings.json': { apiBaseUrl: API, theme: 'dark', ...settings } });
    if (auth) desktop.seedStoreFile('auth.json', auth === 'sealed' ? { token: sealed('stored.tok.en') } : auth);
    // A store that never answers: the form must not wait for one.
    for (const cmd of ['load', 'get', 'has', 'entries']) desktop.handle(`plugin:store|${cmd}`, () => new Promise(() => {}));
    const drawn = new MutationObserver(() => {});
    drawn.observe(document.body, { childList: true, subtree: true });
    render(<MainApp />);
    const removed = drawn.takeRecords().flatMap((r) => [...r.removedNodes]);
    drawn.disconnect();
    // Rendered once: a first render that missed the handed settings puts up the loading ring,
    // and React, finding the store changed at the commit, renders the whole window again.
    expect(removed).toEqual([]);
    expect(screen.getByRole('button', { name: 'ログイン' })).toBeInTheDocument();
    expect(document.querySelector('[aria-busy="true"]')).toBeNull();
    expect(document.documentElement.dataset.theme).toBe('dark');
    expect(useSettingsStore.getState().settings).toMatchObject({ apiBaseUrl: API, autoLogin: settings.autoLogin });
  });

  it('reads the settings from the store when the shell handed none', async () => {
    service();
    desktop = setupDesktop(['main'], { 'settings.json': { apiBaseUrl: API, theme: 'dark' } });
    setShellImplementation({ ...desktop.window('main').bridge, storesAtStart: undefined });
    render(<MainApp />);
    expect(await screen.findByRole('button', { name: 'ログイン' })).toBeInTheDocument();
    expect(useSettingsStore.getState().settings.theme).toBe('dark');
    expect(desktop.callsTo('plugin:store|load').map((c) => c.args.path)).toContain('settings.json');
  });

  it.each([
    ['the welcome screen before the first choice', {}, 'Velquist へようこそ'],
    ['the chat once the welcome choice is made', { hasSeenWelcome: true }, 'ChatScreen'],
    ['the editor with workMode "editor"', { hasSeenWelcome: true, workMode: 'editor' }, 'EditorScreen'],
  ])('restores the stored session and shows %s', async (_name, settings, expected) => {
    service();
    start(settings, { token: sealed('stored.tok.en') });
    expect(await heading(expected)).toBeInTheDocument();
    expect(useAuthStore.getState()).toMatchObject({ token: 'stored.tok.en', user: { name: '検証 太郎' } });
  });

  it('goes from the welcome screen to the work screen once the choice is saved', async () => {
    service();
    start({}, { token: sealed('stored.tok.en') });
    fireEvent.click(await screen.findByRole('button', { name: /直接入力で始める/ }));
    expect(await heading('EditorScreen')).toBeInTheDocument();
    expect(desktop.storeFile('settings.json')).toMatchObject({ hasSeenWelcome: true, workMode: 'editor' });
  });

  it('never reads the stored token with automatic sign-in off', async () => {
    const f = service();
    start({ autoLogin: false }, { token: sealed('stored.tok.en') });
    expect(await screen.findByRole('button', { name: 'ログイン' })).toBeInTheDocument();
    await settled();
    expect(desktop.callsTo('plugin:store|get').filter((c) => c.args.path === 'auth.json' && c.args.key === 'token')).toEqual([]);
    expect(f.calls.filter((c) => c.url.endsWith('/api/auth/me'))).toEqual([]);
  });

  it('drops the restored session when the doctor signed in meanwhile', async () => {
    let answer: ((r: Response) => void) | null = null;
    service('stored.tok.en', () => new Promise<Response>((r) => (answer = r)));
    start({ hasSeenWelcome: true }, { token: sealed('stored.tok.en') });
    await vi.waitFor(() => expect(answer).not.toBeNull());
    await act(async () => {
      useAuthStore.getState().setAuth('fresh.sign.in', { name: '新しい' } as never);
    });
    await act(async () => answer!(json(200, USER)));
    expect(await heading('ChatScreen')).toBeInTheDocument();
    expect(useAuthStore.getState().token).toBe('fresh.sign.in');
  });

  describe('while the stored session is checked', () => {
    const meCalls = (f: ReturnType<typeof fakeFetch>) => f.calls.filter((c) => c.url.endsWith('/api/auth/me'));
    const signInForm = () => screen.queryByRole('button', { name: 'ログイン' });
    const tick = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

    beforeEach(() => {
      vi.useFakeTimers();
    });

    it('shows the loading state, not the sign-in form, and the form once a hanging check times out', async () => {
      const f = fakeFetch((c, signal) => (c.url.endsWith('/api/auth/me') ? hang(c, signal) : json(404, {})));
      start({}, { token: sealed('stored.tok.en') });
      await tick(0);
      expect(meCalls(f)).toHaveLength(1);
      expect(screen.getByRole('status', { name: '読み込み中' })).toBeInTheDocument();
      expect(signInForm()).toBeNull();
      await tick(RESTORE_TIMEOUT_MS - 1);
      expect(signInForm()).toBeNull();
      await tick(1);
      expect(signInForm()).toBeInTheDocument();
      expect(screen.queryByRole('status', { name: '読み込み中' })).toBeNull();
      expect(useAuthStore.getState().token).toBeNull();
      expect(desktop.storeFile('auth.json')).toEqual({ token: sealed('stored.tok.en') });
    });

    it('follows a token set meanwhile at once, without waiting for the check', async () => {
      fakeFetch((c, signal) => (c.url.endsWith('/api/auth/me') ? hang(c, signal) : json(200, { enabled: false })));
      start({ hasSeenWelcome: true }, { token: sealed('stored.tok.en') });
      await tick(0);
      await act(async () => useAuthStore.getState().setAuth('fresh.sign.in', { name: '新しい' } as never));
      await tick(0);
      expect(screen.getByRole('region', { name: 'チャット' })).toBeInTheDocument();
      await tick(RESTORE_TIMEOUT_MS);
      expect(useAuthStore.getState().token).toBe('fresh.sign.in');
      expect(useAppStore.getState().screen).toBe('chat');
    });
  });

  it('on auth-logout ends the session, deletes the stored token, clears the doctor\'s chat and windows and shows the sign-in screen', async () => {
    service();
    start({ hasSeenWelcome: true }, { token: sealed('stored.tok.en'), email: 'doctor@example.test' });
    expect(await heading('ChatScreen')).toBeInTheDocument();
    desktop.openWindow('candidate-panel');
    desktop.openWindow('negative-findings-panel');
    useAppStore.setState({
      messages: [{ id: 'm', role: 'doctor', content: '所見', timestamp: 1 }],
      patient: { id: 'P1', name: '山田' },
      draft: { raw: 'x' },
      sessionReports: [{ patientName: '山田', patientId: 'P1', subMode: 'normal', startTime: 0, endTime: 1 }],
    });
    await act(() => desktop.window('settings').shell.emit('auth-logout'));
    expect(await screen.findByRole('button', { name: 'ログイン' })).toBeInTheDocument();
    expect(useAuthStore.getState().token).toBeNull();
    await vi.waitFor(() => expect(desktop.storeFile('auth.json')).toEqual({ email: 'doctor@example.test' }));
    const app = useAppStore.getState();
    expect([app.messages, app.patient, app.draft, app.sessionReports]).toEqual([[], null, null, []]);
    await vi.waitFor(() => expect(desktop.labels()).toEqual(['main', 'settings']));
  });

  it.each([
    ['removed the file', () => desktop.seedStoreFile('auth.json', {}), []],
    ['could not take the token off the disk', () => {}, [TOKEN_LEFT_BEHIND]],
  ])('on auth-logout with a full disk whose store %s, says so only when a token stays', async (_name, afterFailure, told) => {
    service();
    start({ hasSeenWelcome: true }, { token: sealed('stored.tok.en'), email: 'doctor@example.test' });
    expect(await heading('ChatScreen')).toBeInTheDocument();
    desktop.handle('plugin:store|save', () => {
      afterFailure();
      throw 'ストアファイルの保存に失敗しました: auth.json: ディスクの空き容量が足りません';
    });
    desktop.answerDialogs(true);
    await act(() => desktop.window('settings').shell.emit('auth-logout'));
    expect(await screen.findByRole('button', { name: 'ログイン' })).toBeInTheDocument();
    await vi.waitFor(() => expect(desktop.callsTo('plugin:store|reload').length).toBeGreaterThan(0));
    await vi.waitFor(() => expect(desktop.callsTo('plugin:dialog|message').map((c) => c.args.message)).toEqual(told));
  });

  it('tries the restore again when automatic sign-in is switched on in the settings window', async () => {
    service();
    start({ autoLogin: false, hasSeenWelcome: true }, { token: sealed('stored.tok.en') });
    await screen.findByRole('button', { name: 'ログイン' });
    desktop.seedStoreFile('settings.json', { apiBaseUrl: API, autoLogin: true, hasSeenWelcome: true });
    await act(async () => {
      await desktop.window('settings').shell.invoke('plugin:store|reload', { path: 'settings.json' });
      await desktop.window('settings').shell.emit('settings-updated');
    });
    expect(await heading('ChatScreen')).toBeInTheDocument();
  });

  it('applies the theme and the accent once the settings are loaded', async () => {
    service();
    start({ theme: 'dark', accentColor: '#0B1B3A' });
    await screen.findByRole('button', { name: 'ログイン' });
    await vi.waitFor(() => expect(document.documentElement.getAttribute('data-theme')).toBe('dark'));
    expect(document.documentElement.style.getPropertyValue('--vq-icon-bg')).toBe('#0f244d');
  });

  it('shows the amber banner while offline and removes it when back online', async () => {
    service();
    start();
    await screen.findByRole('button', { name: 'ログイン' });
    const banner = 'オフライン — ネットワーク接続を確認してください';
    expect(screen.queryByText(banner)).toBeNull();
    act(() => void window.dispatchEvent(new Event('offline')));
    expect(screen.getByText(banner)).toBeInTheDocument();
    expect(screen.getByText(banner).querySelector('svg')).not.toBeNull(); // the sign is drawn, not a glyph
    act(() => void window.dispatchEvent(new Event('online')));
    expect(screen.queryByText(banner)).toBeNull();
  });
});

describe('MainApp desktop wiring', () => {
  const defaults = { hotkey: 'Ctrl+Shift+R', boilerplateHotkey: 'Ctrl+Shift+B', pttHotkey: 'F8' };
  it.each([
    ['defaults are sent as they are', {}, defaults],
    ['empty values are sent empty, so the shell keeps its keys', { hotkey: '', pttHotkey: '' }, { ...defaults, hotkey: '', pttHotkey: '' }],
    [
      'swapped keys go in one call',
      { hotkey: 'F8', pttHotkey: 'Ctrl+Shift+R' },
      { hotkey: 'F8', boilerplateHotkey: 'Ctrl+Shift+B', pttHotkey: 'Ctrl+Shift+R' },
    ],
    [
      'changed keys and Right Ctrl',
      { hotkey: 'Ctrl+Alt+V', boilerplateHotkey: 'Ctrl+Alt+B', pttHotkey: 'RightControl' },
      { hotkey: 'Ctrl+Alt+V', boilerplateHotkey: 'Ctrl+Alt+B', pttHotkey: 'RightControl' },
    ],
  ])('hotkeys: %s, once', async (_name, settings, expected) => {
    service();
    start(settings);
    await screen.findByRole('button', { name: 'ログイン' });
    await act(() => desktop.window('settings').shell.emit('settings-updated'));
    const sent = desktop.calls.filter((c) => c.cmd.startsWith('update_') || c.cmd === 'apply_hotkeys').map((c) => [c.cmd, c.args]);
    expect(sent).toEqual([['apply_hotkeys', expected]]);
  });

  it('opens the boilerplate panel on its shortcut only while signed in, with the session', async () => {
    service();
    start({ hasSeenWelcome: true });
    await screen.findByRole('button', { name: 'ログイン' });
    await act(() => desktop.window('settings').shell.emit('open-boilerplate-hotkey'));
    expect(desktop.callsTo('open_boilerplate_panel')).toEqual([]);

    act(() => useAuthStore.getState().setAuth('t.o.k', { id: 'u-1', name: '検証 太郎' } as never));
    await heading('ChatScreen');
    await act(() => desktop.window('settings').shell.emit('open-boilerplate-hotkey'));
    const [call] = desktop.callsTo('open_boilerplate_panel');
    expect(JSON.parse(decodeURIComponent(call!.args.initData as string))).toEqual({
      token: 't.o.k',
      user: { id: 'u-1', name: '検証 太郎' },
    });
  });

  it('keeps the work screen when the settings window saves something else', async () => {
    service();
    start({ hasSeenWelcome: true }, { token: sealed('stored.tok.en') });
    await heading('ChatScreen');
    await act(() => desktop.window('settings').shell.emit('settings-updated'));
    expect(useAppStore.getState().screen).toBe('chat');
  });
});

describe('MainApp and the update notice', () => {
  it('loads the notice with the first check and shows the update it found', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    service();
    start({ autoUpdate: true });
    desktop.handle('check_for_update', () => ({ version: '0.6.0', body: '', date: '2026-12-01 9:00:00.0 +00:00:00' }));
    await screen.findByRole('button', { name: 'ログイン' });
    expect(screen.queryByText(/が利用可能です/)).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(AUTO_CHECK_DELAY_MS));
    expect(await screen.findByText(/が利用可能です/)).toHaveTextContent('v0.6.0 が利用可能です');
  });
});

describe('MainApp and the hotkeys the shell could not have', () => {
  /** The shell reports before the page listens; the window gets the kept events when it does. */
  function startAfterFailures(payloads: unknown[], settings: Record<string, unknown> = {}) {
    desktop = setupDesktop(['main', 'settings'], { 'settings.json': { apiBaseUrl: API, ...settings } });
    for (const p of payloads) desktop.emitRetained('hotkey-registration-failed', p);
    service();
    return render(<MainApp />);
  }

  it.each([
    ['the bare key older shells send', 'F8'],
    ['the record', { setting: 'pttHotkey', key: 'F8', reason: 'hotkey already in use by another program: F8' }],
  ])('names the key and why, in Japanese, until the doctor closes it (%s)', async (_name, payload) => {
    startAfterFailures([payload]);
    const notice = await screen.findByRole('alert');
    expect(notice).toHaveTextContent('ホットキー「F8」（音声入力 (PTT) キー）を登録できませんでした。別のプログラムが使用しています。');
    fireEvent.click(within(notice).getByRole('button', { name: 'ホットキー「F8」の通知を閉じる' }));
    expect(screen.queryByRole('alert')).toBeNull();
    await act(() => desktop.window('settings').shell.emit('settings-updated'));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows each key once however often it is replayed, and none whose setting holds another key', async () => {
    startAfterFailures(['F8', 'Ctrl+Shift+B', 'Ctrl+Shift+B'], { pttHotkey: 'RightControl' });
    await screen.findByRole('button', { name: 'ログイン' });
    await vi.waitFor(() => expect(screen.getAllByRole('alert')).toHaveLength(1));
    expect(screen.getByRole('alert')).toHaveTextContent('ホットキー「Ctrl+Shift+B」（定型文ホットキー）');
  });
});
