import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { API, fakeFetch, json, type FetchCall, type FetchReply, setupDesktop } from '../../test/helpers';
import { defaultSettings, useSettingsStore } from '../settings/settings-store';
import type { FakeDesktop } from '../testing';
import { ApiError } from '../api/rest';
import { useAuthStore } from './auth-store';
import { LoginScreen } from './LoginScreen';
import { mapLoginError } from './login-errors';

const USER = { user_id: 'u-1', email: 'doctor@example.test', name: '検証 太郎', role: 'doctor', consult_enabled: true };
let desktop: FakeDesktop;

beforeEach(() => {
  desktop = setupDesktop(['main', 'settings']);
  useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: API }, loaded: true });
});

/** Answers by path; an unknown path is a test error. */
function service(routes: Record<string, FetchReply>) {
  return fakeFetch(async (call: FetchCall, signal?: AbortSignal) => {
    const path = new URL(call.url).pathname;
    const reply = routes[path];
    if (!reply) throw new Error(`unexpected ${path}`);
    return typeof reply === 'function' ? reply(call, signal) : reply;
  });
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const type = (label: string, value: string) => fireEvent.change(field(label), { target: { value } });

async function submitCredentials(email = 'doctor@example.test', password = 'pw') {
  type('メールアドレス', email);
  type('パスワード', password);
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name: 'ログイン' }));
  });
}

async function enterCode(code: string) {
  type('認証コード', code);
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name: '認証する' }));
  });
}

// The reset's views come in a chunk of their own, loaded at the first click.
async function openPasswordReset() {
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name: 'パスワードをお忘れの方' }));
  });
  await screen.findByRole('button', { name: '再設定メールを送信' });
}

describe('mapLoginError', () => {
  it.each([
    ['Invalid credentials', 'メールアドレスまたはパスワードが違います'],
    ['INVALID EMAIL OR PASSWORD', 'メールアドレスまたはパスワードが違います'],
    ['User not active', 'ユーザーが無効です。管理者にお問い合わせください'],
    ['This account is disabled', 'ユーザーが無効です。管理者にお問い合わせください'],
    ['Account locked', 'ログイン試行回数が上限を超えました。しばらくしてから再試行してください'],
    ['Too many attempts', 'ログイン試行回数が上限を超えました。しばらくしてから再試行してください'],
    ['認証が切れました。もう一度', 'メールアドレスまたはパスワードが違います'],
    ['エラー (500)', 'エラー (500)'],
    ['タイムアウトしました。ネットワーク接続を確認してください。', 'タイムアウトしました。ネットワーク接続を確認してください。'],
    ['', '認証に失敗しました'],
    ["Unexpected token '<', \"<html>\" is not valid JSON", '認証に失敗しました'],
  ])('%j → %j', (message, shown) => {
    expect(mapLoginError(new Error(message), 'fallback')).toBe(shown);
  });

  it.each([
    ['Invalid email or password', 401, 'メールアドレスまたはパスワードが違います'],
    ['Account locked: too many attempts', 429, 'ログイン試行回数が上限を超えました。しばらくしてから再試行してください'],
    ['Field required', 422, 'エラー (422)'],
  ])('the service\'s reason %j (status %i) → %j', (detail, status, shown) => {
    expect(mapLoginError(new ApiError(`エラー (${status})`, status, detail), 'fallback')).toBe(shown);
  });

  it('uses the fallback for a failure that is no error object', () => {
    expect(mapLoginError('nope', 'ログインに失敗しました')).toBe('ログインに失敗しました');
  });
});

describe('LoginScreen', () => {
  it('signs in once for two submits in one task', async () => {
    const f = service({ '/api/auth/login': json(200, { requires_2fa: true, session_token: 'st-1' }) });
    render(<LoginScreen />);
    type('メールアドレス', 'doctor@example.test');
    type('パスワード', 'pw');
    const form = screen.getByRole('button', { name: 'ログイン' }).closest('form')!;
    await act(async () => {
      fireEvent.submit(form);
      fireEvent.submit(form);
    });
    expect(f.calls).toHaveLength(1);
    expect(await screen.findByRole('heading', { name: '二段階認証' })).toBeInTheDocument();
  });

  it('signs in with the two-step code: session set, setting saved, token stored sealed', async () => {
    const f = service({
      '/api/auth/login': json(200, { requires_2fa: true, session_token: 'st-1' }),
      '/api/auth/verify-2fa': json(200, { token: 'a.b.c', ...USER }),
    });
    render(<LoginScreen />);
    fireEvent.click(screen.getByLabelText('次回から自動ログイン'));
    await submitCredentials();

    expect(screen.getByRole('heading', { name: '二段階認証' })).toBeInTheDocument();
    expect(screen.getByText('doctor@example.test に認証コードを送信しました')).toBeInTheDocument();
    expect(field('認証コード')).toHaveFocus();
    await enterCode('123456');

    expect(f.calls.map((c) => JSON.parse(c.body as string))).toEqual([
      { email: 'doctor@example.test', password: 'pw' },
      { session_token: 'st-1', code: '123456' },
    ]);
    expect(useAuthStore.getState()).toMatchObject({ token: 'a.b.c', user: { id: 'u-1', name: '検証 太郎', consultEnabled: true } });
    expect(useSettingsStore.getState().settings.autoLogin).toBe(false);
    expect(desktop.storeFile('settings.json')).toEqual({ autoLogin: false });
    expect(desktop.storeFile('auth.json')).toEqual({
      token: desktop.sealed('auth.json', 'token', 'a.b.c'),
      email: 'doctor@example.test',
    });
  });

  it('signs in at once when the service asks for no code', async () => {
    service({ '/api/auth/login': json(200, { requires_2fa: false, token: 'd.e.f', ...USER }) });
    render(<LoginScreen />);
    await submitCredentials();
    expect(useAuthStore.getState().token).toBe('d.e.f');
  });

  it.each([
    ['the code check', { requires_2fa: true, session_token: 'st' }, { ...USER }],
    ['a sign-in without code step', { requires_2fa: false, ...USER }, null],
  ])('an answer without a token to %s shows "認証に失敗しました" and writes nothing', async (_name, login, verify) => {
    service({ '/api/auth/login': json(200, login), '/api/auth/verify-2fa': json(200, verify ?? {}) });
    render(<LoginScreen />);
    await submitCredentials();
    if (verify) await enterCode('123456');
    expect(screen.getByRole('alert')).toHaveTextContent('認証に失敗しました');
    expect(useAuthStore.getState().token).toBeNull();
    expect(desktop.storeFile('auth.json')).toBeUndefined();
    expect(desktop.storeFile('settings.json')).toBeUndefined();
  });

  it('shows the mapped error and keeps the input', async () => {
    service({ '/api/auth/login': json(401, { detail: 'Invalid email or password' }) });
    render(<LoginScreen />);
    await submitCredentials('doctor@example.test', 'wrong');
    expect(screen.getByRole('alert')).toHaveTextContent('メールアドレスまたはパスワードが違います');
    expect(field('パスワード').value).toBe('wrong');
    expect(screen.getByRole('button', { name: 'ログイン' })).toBeEnabled();
  });

  it.each([
    ['12-34 56', '123456', true],
    ['abc12', '12', false],
    ['1234567', '123456', true],
    [' 9 8 7 ', '987', false],
  ])('keeps only the first six digits of %j', async (typed, kept, enabled) => {
    service({ '/api/auth/login': json(200, { requires_2fa: true, session_token: 'st' }) });
    render(<LoginScreen />);
    await submitCredentials();
    type('認証コード', typed);
    expect(field('認証コード').value).toBe(kept);
    expect(screen.getByRole('button', { name: '認証する' }).hasAttribute('disabled')).toBe(!enabled);
  });

  it('resends the code once per 30 s and keeps the new session token', async () => {
    vi.useFakeTimers();
    const f = service({
      '/api/auth/login': json(200, { requires_2fa: true, session_token: 'st-1' }),
      '/api/auth/resend-code': json(200, { session_token: 'st-2' }),
      '/api/auth/verify-2fa': json(200, { token: 'a.b.c', ...USER }),
    });
    render(<LoginScreen />);
    await submitCredentials();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'コードを再送信' }));
    });
    const counting = screen.getByRole('button', { name: '再送信(30秒)' });
    expect(counting).toBeDisabled();
    fireEvent.click(counting);
    for (let i = 0; i < 29; i++) await act(() => vi.advanceTimersByTimeAsync(1_000));
    expect(screen.getByRole('button', { name: '再送信(1秒)' })).toBeDisabled();
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    expect(screen.getByRole('button', { name: 'コードを再送信' })).toBeEnabled();
    await enterCode('123456');
    const paths = f.calls.map((c) => new URL(c.url).pathname);
    expect(paths.filter((p) => p === '/api/auth/resend-code')).toHaveLength(1);
    expect(JSON.parse(f.calls.at(-1)!.body as string)).toEqual({ session_token: 'st-2', code: '123456' });
  });

  it('tells a failed resend and starts no cooldown', async () => {
    service({
      '/api/auth/login': json(200, { requires_2fa: true, session_token: 'st' }),
      '/api/auth/resend-code': json(500, {}),
    });
    render(<LoginScreen />);
    await submitCredentials();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'コードを再送信' }));
    });
    expect(screen.getByRole('alert')).toHaveTextContent('コードの再送信に失敗しました');
    expect(screen.getByRole('button', { name: 'コードを再送信' })).toBeEnabled();
  });

  it('"← 戻る" returns to the credentials with the code and error cleared', async () => {
    service({
      '/api/auth/login': json(200, { requires_2fa: true, session_token: 'st' }),
      '/api/auth/verify-2fa': json(401, { detail: '認証コードが正しくありません' }),
    });
    render(<LoginScreen />);
    await submitCredentials();
    await enterCode('000000');
    expect(screen.getByRole('alert')).toHaveTextContent('認証コードが正しくありません');
    fireEvent.click(screen.getByRole('button', { name: '← 戻る' }));
    expect(screen.queryByRole('alert')).toBeNull();
    await submitCredentials();
    expect(field('認証コード').value).toBe('');
  });

  it('sends the reset request with the copied e-mail and comes back cleared', async () => {
    const f = service({ '/api/auth/forgot-password': json(200, {}) });
    render(<LoginScreen />);
    type('メールアドレス', 'doctor@example.test');
    await openPasswordReset();
    expect(field('メールアドレス').value).toBe('doctor@example.test');
    type('氏名', '検証 太郎');
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: '再設定メールを送信' }));
    });
    expect(JSON.parse(f.calls[0]!.body as string)).toEqual({ email: 'doctor@example.test', name: '検証 太郎' });
    expect(screen.getByText('メールを送信しました')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '← ログイン画面に戻る' }));
    fireEvent.click(screen.getByRole('button', { name: 'パスワードをお忘れの方' }));
    expect(field('氏名').value).toBe('');
  });

  it.each<[string, FetchReply, string]>([
    ['the service\'s Japanese reason', json(400, { detail: '氏名が一致しません' }), '氏名が一致しません'],
    ['the status for an English reason', json(400, { detail: 'Name does not match' }), 'エラー (400)'],
    ['the fixed sentence for an answer that is no JSON', new Response('<html>', { status: 200 }), '送信に失敗しました'],
  ])('shows a failed reset request with %s', async (_name, reply, shown) => {
    service({ '/api/auth/forgot-password': reply });
    render(<LoginScreen />);
    await openPasswordReset();
    type('メールアドレス', 'a@b.test');
    type('氏名', 'x');
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: '再設定メールを送信' }));
    });
    expect(screen.getByRole('alert').textContent).toBe(shown);
  });

  it('fills the stored e-mail and the check box from the setting', async () => {
    desktop.seedStoreFile('auth.json', { email: 'saved@example.test' });
    useSettingsStore.setState({ settings: { ...defaultSettings(), autoLogin: false } });
    render(<LoginScreen />);
    expect(await screen.findByDisplayValue('saved@example.test')).toBeInTheDocument();
    expect(screen.getByLabelText('次回から自動ログイン')).not.toBeChecked();
  });

  it('ignores Enter while an input method is composing', () => {
    render(<LoginScreen />);
    const composing = fireEvent.keyDown(field('メールアドレス'), { key: 'Enter', isComposing: true });
    const plain = fireEvent.keyDown(field('メールアドレス'), { key: 'Enter' });
    expect([composing, plain]).toEqual([false, true]);
  });

  it('shows the password only on request, the eye button outside the tab order', () => {
    render(<LoginScreen />);
    const eye = screen.getByRole('button', { name: 'パスワードを表示' });
    expect(eye).toHaveAttribute('tabindex', '-1');
    expect(field('パスワード').type).toBe('password');
    fireEvent.click(eye);
    expect(field('パスワード').type).toBe('text');
  });
});

describe('the reason a session ended', () => {
  const doctor = { id: 'u-1', name: '検証 太郎' } as never;
  it.each([
    ['the service refused the session', async () => useAuthStore.getState().dropRefusedToken('tok-1'), true],
    ['the doctor signed out', async () => void (await useAuthStore.getState().clearAuth()), false],
  ])('%s', async (_name, end, told) => {
    useAuthStore.getState().setAuth('tok-1', doctor);
    await act(end);
    render(<LoginScreen />);
    if (told) {
      expect(screen.getByRole('alert')).toHaveTextContent(
        'ログインの有効期限が切れたため、ログアウトしました。作業中の内容は閉じられています。もう一度ログインしてください。',
      );
    } else {
      expect(screen.queryByRole('alert')).toBeNull();
    }
    // Signed in again, the reason is over.
    act(() => useAuthStore.getState().setAuth('tok-2', doctor));
    expect(useAuthStore.getState().endedReason).toBeNull();
  });

  it('a refusal of a token the window no longer holds says nothing', async () => {
    useAuthStore.getState().setAuth('tok-new', doctor);
    await act(() => useAuthStore.getState().dropRefusedToken('tok-old'));
    expect(useAuthStore.getState().endedReason).toBeNull();
  });
});
