// What the sign-in screen shows for a failed sign-in or code check.
import { ApiError } from '../api/rest';
import { isDoctorText } from '../doctor-text/doctor-text';

const RULES: [string[], string][] = [
  [['invalid credentials', 'invalid email or password'], 'メールアドレスまたはパスワードが違います'],
  [['user not active', 'account is disabled'], 'ユーザーが無効です。管理者にお問い合わせください'],
  [['locked', 'too many'], 'ログイン試行回数が上限を超えました。しばらくしてから再試行してください'],
  [['認証が切れました'], 'メールアドレスまたはパスワードが違います'],
];

export const SIGN_IN_FAILED = 'ログインに失敗しました';
export const VERIFY_FAILED = '認証に失敗しました';

/** The shown text for `error`; `fallback` when it is no error object. */
export function mapLoginError(error: unknown, fallback: string): string {
  if (!(error instanceof Error)) return fallback;
  const message = error.message;
  // The service's own reason is matched, though it is shown only when it is Japanese.
  const lower = (error instanceof ApiError ? `${error.detail}\n${message}` : message).toLowerCase();
  for (const [needles, shown] of RULES) {
    if (needles.some((n) => lower.includes(n))) return shown;
  }
  return isDoctorText(message) ? message : VERIFY_FAILED;
}
