import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeFetch, hang, json, setupDesktop } from '../../../test/helpers';
import { useAuthStore } from '../../auth/auth-store';
import { mapUser } from '../../auth/user';
import { encodeInitData } from '../../window-frame/init-data';
import { useSettingsStore } from '../../settings/settings-store';
import type { FakeDesktop } from '../../testing';
import { environmentName } from './AccountTab';
import { SettingsWindow } from './SettingsWindow';
import { isStagingBuild } from './staging';

vi.mock('./staging', async (importOriginal) => {
  const actual = await importOriginal<typeof import('./staging')>();
  return { isStagingBuild: vi.fn(actual.isStagingBuild) };
});

afterEach(() => {
  vi.mocked(isStagingBuild).mockReset();
});

const USER = mapUser({ user_id: 'u1', name: '検証 太郎', email: 'taro@example.test', hospital_name: '中央病院' });
const root = () => document.documentElement;
const settingsFile = (desktop: FakeDesktop) => desktop.storeFile('settings.json') ?? {};

async function openSettings(settings: Record<string, unknown> = {}, tab?: string) {
  const desktop = setupDesktop(['settings', 'main'], { 'settings.json': settings });
  render(<SettingsWindow />);
  await screen.findByRole('tablist');
  if (tab) fireEvent.click(screen.getByRole('tab', { name: tab }));
  return desktop;
}

/** A promise and the function that settles it, for commands that answer when a test says so. */
function gate(): [Promise<unknown>, (value: unknown) => void] {
  let release: (value: unknown) => void = () => {};
  const promise = new Promise<unknown>((r) => (release = r));
  return [promise, release];
}

/** Lets pending shell calls and their state updates settle. */
const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));

describe('frame', () => {
  it('shows the loading page first, then the six tabs, opening on the account tab alone', async () => {
    const desktop = setupDesktop(['settings', 'main']);
    render(<SettingsWindow />);
    expect(screen.getByRole('status', { name: '読み込み中' })).toBeInTheDocument();
    const tabs = await screen.findAllByRole('tab');
    ['アカウント', '表示', 'ホットキー', 'マイク', 'AI', '情報'].forEach((label, i) =>
      expect(tabs[i]).toHaveAccessibleName(label),
    );
    expect(screen.getByRole('tab', { name: 'アカウント' })).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByRole('heading', { name: 'プロフィール' })).toBeInTheDocument();
    expect(screen.queryByRole('heading', { name: 'テーマ' })).toBeNull();

    fireEvent.click(screen.getByRole('tab', { name: '表示' }));
    expect(screen.getByRole('heading', { name: 'テーマ' })).toBeInTheDocument();
    expect(screen.queryByRole('heading', { name: 'プロフィール' })).toBeNull();
    expect(desktop.window('settings').state.dragStarts).toBe(0);
  });

  it('drags from the header but not from the close button, which closes the window', async () => {
    const desktop = await openSettings();
    const close = screen.getByRole('button', { name: '閉じる' });
    fireEvent.mouseDown(close);
    fireEvent.click(close);
    await vi.waitFor(() => expect(desktop.callsTo('close_settings_window')).toHaveLength(1));
    expect(desktop.window('settings').state.dragStarts).toBe(0);
    fireEvent.mouseDown(screen.getByRole('heading', { name: '設定' }));
    await vi.waitFor(() => expect(desktop.window('settings').state.dragStarts).toBe(1));
  });

  it("follows another window's save: theme and accent are re-applied", async () => {
    const desktop = await openSettings({ theme: 'light' });
    const main = desktop.window('main').shell;
    const store = await main.loadStore('settings.json');
    await store.set('theme', 'gray');
    await store.set('accentColor', '#1B4332');
    await store.save();
    await act(() => main.emit('settings-updated'));
    await vi.waitFor(() => expect(root().getAttribute('data-theme')).toBe('gray'));
    expect(root().style.getPropertyValue('--vq-brand')).toBe('#1B4332');
  });
});

describe('account tab', () => {
  it('shows the user taken over from the init data and opens the password page', async () => {
    window.location.hash = `#settings?d=${encodeInitData({ token: 't', user: { ...USER, hospitalName: '' } })}`;
    const desktop = await openSettings();
    expect(screen.getByText('検証 太郎')).toBeInTheDocument();
    expect(screen.getByText('—')).toBeInTheDocument();
    expect(screen.getByText('taro@example.test')).toBeInTheDocument();
    expect(screen.getByRole('img', { name: '医師' })).toHaveAttribute('src', '/doctor-avatar.png');
    fireEvent.click(screen.getByRole('button', { name: 'パスワード変更' }));
    await vi.waitFor(() =>
      expect(desktop.callsTo('open_url').map((c) => c.args)).toEqual([
        { url: 'https://app.velquist.invalid/settings/password' },
      ]),
    );
  });

  it('without a user shows only "ログインしていません"', async () => {
    await openSettings();
    expect(screen.getByText('ログインしていません')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'ログアウト' })).toBeNull();
    expect(screen.queryByRole('heading', { name: 'API 接続' })).toBeNull();
  });

  it('signs out on "yes": session cleared, main window told, window closed', async () => {
    useAuthStore.getState().setAuth('tok', USER);
    const desktop = await openSettings();
    desktop.answerDialogs(true);
    fireEvent.click(screen.getByRole('button', { name: 'ログアウト' }));
    await vi.waitFor(() => expect(desktop.callsTo('close_settings_window')).toHaveLength(1));
    expect(desktop.callsTo('plugin:dialog|message')[0]!.args.message).toBe('ログアウトしますか？');
    expect(useAuthStore.getState()).toMatchObject({ token: null, user: null });
    expect(desktop.deliveries.filter((d) => d.event === 'auth-logout' && d.to === 'main')).toHaveLength(1);
    expect(screen.getByText('ログインしていません')).toBeInTheDocument();
  });

  it('changes nothing on "no"', async () => {
    useAuthStore.getState().setAuth('tok', USER);
    const desktop = await openSettings();
    desktop.answerDialogs(false);
    fireEvent.click(screen.getByRole('button', { name: 'ログアウト' }));
    await vi.waitFor(() => expect(desktop.callsTo('plugin:dialog|message')).toHaveLength(1));
    await settle();
    expect(useAuthStore.getState().token).toBe('tok');
    expect(desktop.deliveries.some((d) => d.event === 'auth-logout')).toBe(false);
    expect(desktop.callsTo('close_settings_window')).toEqual([]);
  });
});

describe('display tab', () => {
  it('saves a theme and applies it when the save comes back as the broadcast', async () => {
    const desktop = await openSettings({}, '表示');
    fireEvent.click(screen.getByRole('button', { name: 'ダーク' }));
    await vi.waitFor(() => expect(root().getAttribute('data-theme')).toBe('dark'));
    expect(settingsFile(desktop).theme).toBe('dark');
    expect(screen.getByRole('button', { name: 'ダーク' })).toHaveAttribute('aria-pressed', 'true');
  });

  it.each([
    ['the default in lower case', '#0b1b3a', 'ネイビー', false],
    ['an empty accent', '', 'ネイビー', false],
    ['another preset', '#1E3A5F', 'ブルー', true],
  ])('with %s (%j) rings %s; "デフォルトに戻す" shown: %s', async (_name, accentColor, ringed, reset) => {
    await openSettings({ accentColor }, '表示');
    const pressed = screen.getAllByRole('button', { pressed: true });
    expect(pressed.map((b) => b.textContent)).toContain(ringed);
    expect(screen.getByRole('button', { name: ringed })).toHaveAttribute('aria-pressed', 'true');
    expect(screen.queryByRole('button', { name: 'デフォルトに戻す' }) !== null).toBe(reset);
  });

  it('a preset and the reset link apply the accent here, then save it', async () => {
    const desktop = await openSettings({ theme: 'dark' }, '表示');
    fireEvent.click(screen.getByRole('button', { name: 'グリーン' }));
    expect(root().style.getPropertyValue('--vq-brand')).toBe('#1B4332');
    await vi.waitFor(() => expect(settingsFile(desktop).accentColor).toBe('#1B4332'));
    fireEvent.click(screen.getByRole('button', { name: 'デフォルトに戻す' }));
    expect(root().style.getPropertyValue('--vq-brand')).toBe('#0B1B3A');
    await vi.waitFor(() => expect(settingsFile(desktop).accentColor).toBe('#0B1B3A'));
    expect(screen.queryByRole('button', { name: 'デフォルトに戻す' })).toBeNull();
  });

  it('opens the colour picker on the current accent and saves every colour it reports', async () => {
    const desktop = await openSettings({ accentColor: '#4A2D6B' }, '表示');
    const picker = document.querySelector<HTMLInputElement>('input[type="color"]')!;
    const opened = vi.spyOn(picker, 'click');
    fireEvent.click(screen.getByRole('button', { name: 'カスタム色を選択' }));
    expect(opened).toHaveBeenCalledTimes(1);
    expect(picker.value).toBe('#4a2d6b');

    fireEvent.input(picker, { target: { value: '#123456' } });
    expect(root().style.getPropertyValue('--vq-brand')).toBe('#123456');
    await vi.waitFor(() => expect(settingsFile(desktop).accentColor).toBe('#123456'));
    fireEvent.change(picker, { target: { value: '#654321' } });
    await vi.waitFor(() => expect(settingsFile(desktop).accentColor).toBe('#654321'));
  });

  it('the review panel switch saves "window" and back "inline"', async () => {
    const desktop = await openSettings({}, '表示');
    const toggle = screen.getByRole('switch', { name: '校正パネルを別ウィンドウで表示' });
    expect(toggle).toHaveAttribute('aria-checked', 'false');
    fireEvent.click(toggle);
    await vi.waitFor(() => expect(settingsFile(desktop).reviewPanelMode).toBe('window'));
    expect(toggle).toHaveAttribute('aria-checked', 'true');
    fireEvent.click(toggle);
    await vi.waitFor(() => expect(settingsFile(desktop).reviewPanelMode).toBe('inline'));
  });
});

describe('hotkey tab', () => {
  const choose = (label: string, value: string) =>
    fireEvent.change(screen.getByRole('combobox', { name: label }), { target: { value } });

  it.each([
    ['呼び出しホットキー', 'hotkey', 'update_hotkey', 'Ctrl+Shift+R', 'F12'],
    ['定型文ホットキー', 'boilerplateHotkey', 'update_boilerplate_hotkey', 'Ctrl+Shift+B', 'Ctrl+Alt+T'],
    ['音声入力 (PTT) キー', 'pttHotkey', 'update_ptt_hotkey', 'F8', 'RightControl'],
  ])('%s (%s): saves the choice, then invokes %s', async (label, setting, command, oldKey, newKey) => {
    const desktop = await openSettings({}, 'ホットキー');
    const savedFirst: unknown[] = [];
    desktop.handle(command, () => {
      savedFirst.push(settingsFile(desktop)[setting]);
      return null;
    });
    choose(label, newKey);
    await vi.waitFor(() => expect(desktop.callsTo(command).map((c) => c.args)).toEqual([{ oldKey, newKey }]));
    expect(savedFirst).toEqual([newKey]);
    expect(screen.getByRole('combobox', { name: label })).toHaveValue(newKey);
  });

  it('names the push-to-talk keys, and lists a stored key outside the choices as it is', async () => {
    await openSettings({ hotkey: 'Ctrl+Q' }, 'ホットキー');
    const ptt = screen.getByRole('combobox', { name: '音声入力 (PTT) キー' });
    expect(within(ptt).getAllByRole('option').map((o) => o.textContent)).toEqual([
      'F8',
      'F7',
      'F9',
      'F6',
      'NumKey+',
      'Ctrl（右）',
    ]);
    expect(screen.getByRole('combobox', { name: '呼び出しホットキー' })).toHaveValue('Ctrl+Q');
  });

  it('a refused key shows the reason and goes back to the old key; a later success clears it', async () => {
    const desktop = await openSettings({}, 'ホットキー');
    desktop.handle('update_hotkey', () => {
      throw 'F12 は他のアプリが使用中です';
    });
    choose('呼び出しホットキー', 'F12');
    expect(await screen.findByRole('alert')).toHaveTextContent('F12 は他のアプリが使用中です');
    await vi.waitFor(() => expect(settingsFile(desktop).hotkey).toBe('Ctrl+Shift+R'));
    expect(useSettingsStore.getState().settings.hotkey).toBe('Ctrl+Shift+R');
    expect(screen.getByRole('combobox', { name: '呼び出しホットキー' })).toHaveValue('Ctrl+Shift+R');

    desktop.handle('update_hotkey', () => null);
    choose('呼び出しホットキー', 'Ctrl+Alt+R');
    await vi.waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
    expect(settingsFile(desktop).hotkey).toBe('Ctrl+Alt+R');
    expect(desktop.callsTo('update_hotkey').at(-1)!.args).toEqual({ oldKey: 'Ctrl+Shift+R', newKey: 'Ctrl+Alt+R' });
  });
});

describe('hotkey tab: a refused choice is said in Japanese', () => {
  it.each([
    ['hotkey already in use by another program: F12', '「F12」は登録されていません。別のプログラムが使用しています。'],
    ['hotkey already registered: F12', '「F12」は登録されていません。このプログラムの別のホットキーと重なっています。'],
    ['hotkey F12 could not be grabbed (X error 2)', '「F12」は登録されていません。'],
    ['global shortcuts need an X11 display', '「F12」は登録されていません。'],
    ['無効なホットキー: F12', '「F12」は登録されていません。（無効なホットキー: F12）'],
  ])('the shell answers %j', async (reason, shown) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const desktop = await openSettings({}, 'ホットキー');
    desktop.handle('update_hotkey', () => {
      throw reason;
    });
    fireEvent.change(screen.getByRole('combobox', { name: '呼び出しホットキー' }), { target: { value: 'F12' } });
    expect((await screen.findByRole('alert')).textContent).toBe(shown);
    expect(warn).toHaveBeenCalledWith('[hotkeys] F12 refused:', reason);
    warn.mockRestore();
  });
});

describe('hotkey tab: keys the shell could not have', () => {
  it('marks the row while it holds the missing key, and no longer once another key is in place', async () => {
    const desktop = setupDesktop(['settings', 'main'], { 'settings.json': {} });
    desktop.emitRetained('hotkey-registration-failed', {
      setting: 'pttHotkey',
      key: 'F8',
      reason: 'hotkey already in use by another program: F8',
    });
    desktop.emitRetained('hotkey-registration-failed', { setting: 'hotkey', key: 'F12', reason: 'hotkey already registered: F12' });
    desktop.handle('update_ptt_hotkey', () => null);
    render(<SettingsWindow />);
    fireEvent.click(await screen.findByRole('tab', { name: 'ホットキー' }));
    const alert = await screen.findByRole('alert');
    expect(alert).toHaveTextContent('「F8」は登録されていません。別のプログラムが使用しています。');
    expect(screen.getAllByRole('alert')).toHaveLength(1); // the call key is not F12 here
    fireEvent.change(screen.getByRole('combobox', { name: '音声入力 (PTT) キー' }), { target: { value: 'F9' } });
    await vi.waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
  });
});

describe('mic tab', () => {
  const MIKE = { vendor_id: 0x0911, product_id: 0x0c1c, name: 'SpeechMike Premium', serial: 'A1' };
  const AIR = { vendor_id: 0x0911, product_id: 0x0c1d, name: 'SpeechMike Air', serial: 'B2' };

  it('shows a device connected before the tab opened without a search, and disconnects it', async () => {
    const desktop = setupDesktop(['settings', 'main']);
    desktop.handle('speechmike_get_device', () => MIKE);
    desktop.handle('speechmike_disconnect', () => null);
    render(<SettingsWindow />);
    fireEvent.click(await screen.findByRole('tab', { name: 'マイク' }));
    expect(await screen.findByText('SpeechMike Premium')).toBeInTheDocument();
    expect(desktop.callsTo('speechmike_scan')).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: '切断' }));
    expect(await screen.findByText('未接続')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'デバイス検索' })).toBeEnabled();
  });

  it('searches, lists the devices found and connects the chosen one', async () => {
    const desktop = await openSettings({}, 'マイク');
    expect(screen.getByText('SpeechMike を USB に接続して「デバイス検索」を押してください')).toBeInTheDocument();
    const [scanned, answer] = gate();
    desktop.handle('speechmike_scan', () => scanned);
    desktop.handle('speechmike_connect', () => AIR);
    fireEvent.click(screen.getByRole('button', { name: 'デバイス検索' }));
    expect(await screen.findByRole('button', { name: '検索中…' })).toBeDisabled();
    await act(async () => answer([MIKE, null, AIR]));
    expect(await screen.findByRole('button', { name: 'SpeechMike Premium 接続' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'SpeechMike Air 接続' }));
    expect(await screen.findByRole('button', { name: '切断' })).toBeInTheDocument();
    expect(desktop.callsTo('speechmike_connect')[0]!.args).toEqual({ vendorId: AIR.vendor_id, productId: AIR.product_id });
    expect(screen.getByText('SpeechMike Air')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /接続$/ })).toBeNull();
  });

  it('shows a failed search in red instead of the hint', async () => {
    const desktop = await openSettings({}, 'マイク');
    desktop.handle('speechmike_scan', () => {
      throw 'HID デバイスを開けません';
    });
    fireEvent.click(screen.getByRole('button', { name: 'デバイス検索' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('HID デバイスを開けません');
    expect(screen.queryByText(/USB に接続して/)).toBeNull();
  });

  it('the auto-connect switch saves the inverted value', async () => {
    const desktop = await openSettings({}, 'マイク');
    const toggle = screen.getByRole('switch', { name: '自動接続' });
    expect(toggle).toHaveAttribute('aria-checked', 'true');
    fireEvent.click(toggle);
    await vi.waitFor(() => expect(settingsFile(desktop).speechMikeAutoConnect).toBe(false));
  });

  it('lists the thirteen buttons and saves the whole map with one button changed', async () => {
    const desktop = await openSettings({ speechMikeButtonMap: { record: 'voice_toggle' } }, 'マイク');
    const selects = screen.getAllByRole('combobox');
    expect(selects).toHaveLength(13);
    expect(selects[0]).toHaveAccessibleName('Record（録音）');
    expect(selects[0]).toHaveValue('voice_toggle');
    expect(selects[12]).toHaveAccessibleName('F4');
    expect(screen.getByRole('combobox', { name: 'Stop（停止）' })).toHaveValue('none');
    const options = within(selects[0]!).getAllByRole('option');
    expect([options[0]!.textContent, options.at(-1)!.textContent]).toEqual(['なし', 'ミニフロート切替']);

    fireEvent.change(selects[12]!, { target: { value: 'copy_report' } });
    await vi.waitFor(() =>
      expect(settingsFile(desktop).speechMikeButtonMap).toEqual({ record: 'voice_toggle', f4: 'copy_report' }),
    );
  });
});

describe('AI tab', () => {
  it.each([
    ['ストリーミング生成', 'streamingGeneration', true],
    ['マニュアル自動適用', 'styleManualAutoApply', false],
  ])('%s saves the inverted value', async (label, setting, saved) => {
    const desktop = await openSettings({}, 'AI');
    fireEvent.click(screen.getByRole('switch', { name: label }));
    await vi.waitFor(() => expect(settingsFile(desktop)[setting]).toBe(saved));
    expect(screen.getByRole('switch', { name: label })).toHaveAttribute('aria-checked', String(saved));
  });
});

describe('info tab', () => {
  it.each([
    ['the version', (d: FakeDesktop) => (d.version = '2.3.4'), 'v2.3.4'],
    [
      'a dash when the query fails',
      (d: FakeDesktop) =>
        d.handle('get_app_version', () => {
          throw 'no version';
        }),
      '—',
    ],
  ])('shows %s', async (_name, arrange, shown) => {
    const desktop = setupDesktop(['settings', 'main']);
    arrange(desktop);
    render(<SettingsWindow />);
    fireEvent.click(await screen.findByRole('tab', { name: '情報' }));
    await settle();
    expect(screen.getByText(shown)).toBeInTheDocument();
    expect(desktop.callsTo('get_app_version')).toHaveLength(1);
  });

  it('walks the update control through check, offer and download', async () => {
    const desktop = await openSettings({}, '情報');
    const [checked, found] = gate();
    const [install, installed] = gate();
    desktop.handle('check_for_update', () => checked);
    desktop.handle('install_update', () => install);

    fireEvent.click(screen.getByRole('button', { name: '最新を確認' }));
    expect(await screen.findByRole('button', { name: '確認中…' })).toBeDisabled();
    await act(async () => found({ version: '2.4.0', body: '', date: '' }));
    fireEvent.click(screen.getByRole('button', { name: 'v2.4.0 へ更新' }));
    expect(await screen.findByRole('button', { name: 'ダウンロード中…' })).toBeDisabled();
    // An answer means the installer did not start: nothing is offered any more.
    await act(async () => installed(null));
    expect(screen.getByRole('button', { name: '最新を確認' })).toBeInTheDocument();
  });

  it('a failed check says why in Japanese in place of the control', async () => {
    const desktop = await openSettings({}, '情報');
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    desktop.handle('check_for_update', () => {
      throw 'アップデート確認に失敗しました: Could not resolve host: raw.updates.velquist.invalid';
    });
    fireEvent.click(screen.getByRole('button', { name: '最新を確認' }));
    expect((await screen.findByRole('alert')).textContent).toBe(
      'アップデート確認に失敗しました。ネットワーク接続を確認して、しばらくしてからもう一度お試しください。',
    );
    expect(screen.queryByRole('button', { name: /確認/ })).toBeNull();
  });

  it('opens the user guide', async () => {
    const desktop = await openSettings({}, '情報');
    fireEvent.click(screen.getByRole('button', { name: '操作ガイドを開く' }));
    await vi.waitFor(() =>
      expect(desktop.callsTo('open_url').map((c) => c.args)).toEqual([
        { url: 'https://docs.velquist.invalid/velquist/guide' },
      ]),
    );
  });
});

describe('staging build', () => {
  it.each([
    [' https://staging-api.velquist.invalid/ ', 'Staging'],
    ['https://api.velquist.invalid', '本番'],
    ['https://api.velquist.invalid//', 'カスタム'],
    ['', 'カスタム'],
  ])('%j is named %s', (url, name) => {
    expect(environmentName(url)).toBe(name);
  });

  it('the production build shows neither staging section', async () => {
    await openSettings();
    expect(screen.queryByRole('heading', { name: 'API 接続' })).toBeNull();
    fireEvent.click(screen.getByRole('tab', { name: 'AI' }));
    expect(screen.queryByRole('heading', { name: '多モデル選択' })).toBeNull();
  });

  it('tests and saves the service address, without the session', async () => {
    vi.mocked(isStagingBuild).mockReturnValue(true);
    useAuthStore.getState().setAuth('tok', USER);
    const desktop = await openSettings({ apiBaseUrl: 'https://staging-api.velquist.invalid/' });
    expect(screen.getByText('Staging')).toBeInTheDocument();
    const field = screen.getByRole('textbox', { name: 'API ベース URL' });
    expect(field).toHaveValue('https://staging-api.velquist.invalid/');

    fireEvent.change(field, { target: { value: '  http://localhost:9000 ' } });
    const f = fakeFetch(json(200, { ok: true }), json(503, {}));
    fireEvent.click(screen.getByRole('button', { name: '接続テスト' }));
    expect(await screen.findByText('接続成功')).toBeInTheDocument();
    expect(f.calls[0]!.url).toBe('http://localhost:9000/api/health');
    expect(f.calls[0]!.headers.authorization).toBeUndefined();
    fireEvent.click(screen.getByRole('button', { name: '接続テスト' }));
    expect(await screen.findByText('接続できませんでした')).toBeInTheDocument();
    fireEvent.change(field, { target: { value: ' http://localhost:9000' } });
    expect(screen.queryByText('接続できませんでした')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: '保存' }));
    await vi.waitFor(() => expect(settingsFile(desktop).apiBaseUrl).toBe('http://localhost:9000'));
    expect(field).toHaveValue('http://localhost:9000');
    expect(screen.getByText('反映中: http://localhost:9000')).toBeInTheDocument();
    expect(screen.getByText('カスタム')).toBeInTheDocument();

    fireEvent.change(field, { target: { value: '   ' } });
    expect(screen.getByRole('button', { name: '接続テスト' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '保存' })).toBeDisabled();
  });

  it('a check without an answer fails after five seconds', async () => {
    vi.mocked(isStagingBuild).mockReturnValue(true);
    await openSettings();
    vi.useFakeTimers();
    fakeFetch(hang);
    fireEvent.click(screen.getByRole('button', { name: '接続テスト' }));
    await act(() => vi.advanceTimersByTimeAsync(4_999));
    expect(screen.getByRole('button', { name: '確認中…' })).toBeDisabled();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(screen.getByText('接続できませんでした')).toBeInTheDocument();
  });

  it('offers the multi-model switch on the AI tab', async () => {
    vi.mocked(isStagingBuild).mockReturnValue(true);
    const desktop = await openSettings({}, 'AI');
    fireEvent.click(screen.getByRole('switch', { name: '多モデル選択' }));
    await vi.waitFor(() => expect(settingsFile(desktop).enableMultiModel).toBe(true));
  });
});
