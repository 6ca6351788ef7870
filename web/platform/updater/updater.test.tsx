import { act, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { setupDesktop } from '../../test/helpers';
import type { FakeDesktop } from '../testing';
import { UpdateToast, type UpdateToastProps } from './UpdateToast';
import { CHECK_FAILED, INSTALL_FAILED, UPDATER_UNAVAILABLE } from './update-failure';
import type { UpdateInfo } from '../shell';
import { UPDATE_PROGRESS_EVENT, useUpdater } from './use-updater';

const INFO: UpdateInfo = { version: '0.6.0', body: 'Faster OCR', date: '2026-12-01 9:00:00.0 +00:00:00' };

/** A command whose answer the test gives later. */
function deferred<T = unknown>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

let desktop: FakeDesktop;
let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  vi.useFakeTimers();
  desktop = setupDesktop(['main', 'settings']);
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});

const flush = () => act(async () => {});
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

describe('useUpdater', () => {
  it.each([
    ['an offer', INFO, 'available', INFO],
    ['no newer release', null, 'idle', null],
  ])('a check answering %s', async (_name, answer, status, info) => {
    desktop.handle('check_for_update', () => answer);
    const { result } = renderHook(() => useUpdater(false));
    await act(() => result.current.checkForUpdate());
    expect(result.current.status).toBe(status);
    expect(result.current.updateInfo).toEqual(info);
  });

  it.each([
    ['an unreachable server', 'アップデート確認に失敗しました: Could not resolve host: updates.example', CHECK_FAILED],
    ['a refused connection', 'アップデート確認に失敗しました: Failed to connect to 127.0.0.1 port 1', CHECK_FAILED],
    ['a build without an endpoint', 'アップデーターの初期化に失敗しました: the updater has no endpoint', UPDATER_UNAVAILABLE],
    ['a bad token setting', 'ヘッダー設定失敗: invalid HTTP header value', UPDATER_UNAVAILABLE],
    ['an empty text', '', CHECK_FAILED],
    // A cause the doctor can act on comes in Japanese and is shown after the step.
    [
      'no network',
      'アップデート確認に失敗しました: ネットワークに接続できません。接続を確認してください',
      'アップデート確認に失敗しました。ネットワークに接続できません。接続を確認してください。',
    ],
    ['an error object of the platform', new Error('NetworkError when attempting to fetch resource.'), CHECK_FAILED],
  ])('a check the doctor asked for that fails on %s shows Japanese for 5 s, then idle', async (_name, thrown, shown) => {
    desktop.handle('check_for_update', () => {
      throw thrown;
    });
    const { result } = renderHook(() => useUpdater(false));
    await act(() => result.current.checkForUpdate());
    expect(result.current).toMatchObject({ status: 'error', error: shown });
    // The native cause goes to the log, never to the doctor.
    if (typeof thrown === 'string' && thrown) expect(warn).toHaveBeenCalledWith('[updater] check failed:', thrown);
    await advance(4999);
    expect(result.current.status).toBe('error');
    await advance(1);
    expect(result.current.status).toBe('idle');
  });

  it('a failed automatic check is logged and shows nothing', async () => {
    const native = 'アップデート確認に失敗しました: Could not resolve host: raw.updates.velquist.invalid';
    desktop.handle('check_for_update', () => {
      throw native;
    });
    const seen: string[] = [];
    const { result } = renderHook(() => {
      const u = useUpdater(true);
      seen.push(u.status);
      return u;
    });
    await advance(5000);
    expect(desktop.callsTo('check_for_update')).toHaveLength(1);
    expect(result.current).toMatchObject({ status: 'idle', error: '' });
    expect(seen).not.toContain('error');
    expect(warn).toHaveBeenCalledWith('[updater] check failed (automatic, not shown):', native);
  });

  it.each([
    ['a later check', 'checkForUpdate', 'available'],
    ['an install', 'installUpdate', 'downloading'],
  ] as const)('the return to idle never knocks back %s', async (_name, op, later) => {
    let fail = true;
    desktop.handle('check_for_update', () => {
      if (fail) throw 'down';
      return INFO;
    });
    const install = deferred();
    desktop.handle('install_update', () => install.promise);
    const { result } = renderHook(() => useUpdater(false));
    await act(() => result.current.checkForUpdate());
    await advance(3000);
    fail = false;
    act(() => void result.current[op]());
    await flush();
    await advance(5000);
    expect(result.current.status).toBe(later);
  });

  it('an install follows the progress events of any window and, answered, offers nothing', async () => {
    const install = deferred();
    desktop.handle('install_update', () => install.promise);
    desktop.handle('check_for_update', () => INFO);
    const { result } = renderHook(() => useUpdater(false));
    await act(() => result.current.checkForUpdate());
    act(() => void result.current.installUpdate());
    expect(result.current).toMatchObject({ status: 'downloading', progress: 0 });
    // The settings window's install reaches this window too.
    await act(() => desktop.window('settings').shell.emit(UPDATE_PROGRESS_EVENT, { downloaded: 333, total: 1000, percent: 33 }));
    expect(result.current.progress).toBe(33);
    await act(async () => install.resolve(null));
    // An answer means no installer started: not "ready".
    expect(result.current).toMatchObject({ status: 'idle', updateInfo: null });
  });

  it('a failed install stays until dismissed, even when closed during the download', async () => {
    const install = deferred();
    desktop.handle('install_update', () => install.promise);
    const { result } = renderHook(() => useUpdater(false));
    act(() => void result.current.installUpdate());
    act(() => result.current.dismiss());
    expect(result.current.status).toBe('idle');
    await act(async () => install.reject('インストールに失敗しました: the signature does not match the package'));
    expect(result.current).toMatchObject({ status: 'error', error: INSTALL_FAILED });
    await advance(60000);
    expect(result.current.status).toBe('error');
    act(() => result.current.dismiss());
    expect(result.current).toMatchObject({ status: 'idle', updateInfo: null });
  });

  it.each([
    ['インストールに失敗しました: ディスクの空き容量が足りません', 'インストールに失敗しました。ディスクの空き容量が足りません。'],
    [
      'インストールに失敗しました: 署名されたバージョン（0.5.0）は現在のバージョン（0.5.1）より新しくありません',
      'インストールに失敗しました。署名されたバージョン（0.5.0）は現在のバージョン（0.5.1）より新しくありません。',
    ],
    ['インストールに失敗しました: Download request failed with status: 404', INSTALL_FAILED],
    ['インストールに失敗しました: the installer could not be written: アクセスが許可されていません', INSTALL_FAILED],
  ])('an install failing with %s shows the cause only when it is Japanese', async (thrown, shown) => {
    desktop.handle('install_update', () => {
      throw thrown;
    });
    const { result } = renderHook(() => useUpdater(false));
    await act(() => result.current.installUpdate());
    expect(result.current).toMatchObject({ status: 'error', error: shown });
  });

  it('checks once 5 s after the automatic check turns on, never when it turns off first', async () => {
    desktop.handle('check_for_update', () => null);
    const { rerender } = renderHook(({ auto }) => useUpdater(auto), { initialProps: { auto: true } });
    await advance(4000);
    rerender({ auto: false });
    await advance(10000);
    expect(desktop.callsTo('check_for_update')).toHaveLength(0);
    rerender({ auto: true });
    await advance(5000);
    await advance(60000);
    expect(desktop.callsTo('check_for_update')).toHaveLength(1);
  });
});

describe('UpdateToast', () => {
  const props = (p: Partial<UpdateToastProps>): UpdateToastProps => ({
    status: 'idle',
    updateInfo: null,
    progress: 0,
    error: '',
    onInstall: vi.fn(),
    onDismiss: vi.fn(),
    ...p,
  });

  it.each([
    ['with notes', 'line 1\nline 2', true],
    ['without notes', '', false],
  ])('offers a release %s', (_name, body, notes) => {
    const p = props({ status: 'available', updateInfo: { ...INFO, body } });
    render(<UpdateToast {...p} />);
    expect(screen.getByText('アップデート')).toBeInTheDocument();
    expect(screen.getByText(/が利用可能です/).textContent).toBe('v0.6.0 が利用可能です');
    expect(document.querySelector('.vq-toast__notes')?.textContent ?? null).toBe(notes ? body : null);
    fireEvent.click(screen.getByRole('button', { name: '今すぐ更新' }));
    expect(p.onInstall).toHaveBeenCalledOnce();
  });

  it.each([
    ['downloading', { progress: 42 }, 'ダウンロード中...', '42%'],
    ['ready', {}, '更新の準備完了', '再起動してアップデートを適用してください'],
    ['error', { error: 'インストールに失敗しました: x' }, '更新エラー', 'インストールに失敗しました: x'],
  ] as const)('shows %s', (status, extra, title, body) => {
    render(<UpdateToast {...props({ status, ...extra })} />);
    expect(screen.getByText(title)).toBeInTheDocument();
    expect(screen.getByText(body)).toBeInTheDocument();
  });

  it('"後で" fades out, then dismisses once', async () => {
    const p = props({ status: 'available', updateInfo: INFO });
    render(<UpdateToast {...p} />);
    fireEvent.click(screen.getByRole('button', { name: '後で' }));
    expect(document.querySelector('.vq-toast--closing')).not.toBeNull();
    await advance(299);
    expect(p.onDismiss).not.toHaveBeenCalled();
    await advance(1);
    expect(p.onDismiss).toHaveBeenCalledOnce();
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('fades when no longer wanted, and a new state during the fade shows again', async () => {
    const p = props({ status: 'error', error: 'x' });
    const { rerender } = render(<UpdateToast {...p} />);
    rerender(<UpdateToast {...p} status="idle" />);
    await advance(299);
    expect(screen.getByRole('status')).toHaveClass('vq-toast--closing');
    rerender(<UpdateToast {...p} status="error" error="y" />);
    await advance(1000);
    expect(screen.getByRole('status')).not.toHaveClass('vq-toast--closing');
    expect(screen.getByText('y')).toBeInTheDocument();
    rerender(<UpdateToast {...p} status="idle" />);
    await advance(300);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('renders nothing while idle or checking', () => {
    const { rerender } = render(<UpdateToast {...props({ status: 'checking' })} />);
    expect(screen.queryByRole('status')).toBeNull();
    rerender(<UpdateToast {...props({ status: 'idle' })} />);
    expect(screen.queryByRole('status')).toBeNull();
  });
});
