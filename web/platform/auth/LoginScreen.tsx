import { useEffect, useLayoutEffect, useRef, useState, type FormEvent, type KeyboardEvent } from 'react';
import { useSettingsStore } from '../settings/settings-store';
import { isDoctorText } from '../shell';
import { forgotPassword, loginStep1, resend2faCode, verify2fa } from './auth-api';
import { getPersistedEmail, persistSignIn } from './auth-file';
import { useAuthStore } from './auth-store';
import { releaseStaticSignIn } from './static-sign-in';
import { mapLoginError, SIGN_IN_FAILED, VERIFY_FAILED } from './login-errors';
import type { User } from './user';
import './login.css';
import { EyeIcon, EyeOffIcon } from '../ui/icons';
import { isImeKey } from '../keys/ime';

export type LoginView = 'credentials' | '2fa' | 'forgot' | 'forgot_sent';

export const RESEND_COOLDOWN_S = 30;
export const CODE_LENGTH = 6;

const EMAIL_PLACEHOLDER = 'doctor@hospital.example';

// The Enter that confirms a Japanese conversion must not submit the form.
function ignoreComposingEnter(e: KeyboardEvent<HTMLFormElement>) {
  if (e.key === 'Enter' && isImeKey(e)) e.preventDefault();
}

function ErrorBox({ text }: { text: string }) {
  return text ? (
    <div className="vq-login__error" role="alert">
      {text}
    </div>
  ) : null;
}

export function LoginScreen() {
  const [view, setView] = useState<LoginView>('credentials');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [showPassword, setShowPassword] = useState(false);
  const [autoLogin, setAutoLogin] = useState(() => useSettingsStore.getState().settings.autoLogin);
  const [code, setCode] = useState('');
  const [sessionToken, setSessionToken] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [cooldown, setCooldown] = useState(0);
  const [resetEmail, setResetEmail] = useState('');
  const [resetName, setResetName] = useState('');
  const [resetBusy, setResetBusy] = useState(false);

  const codeField = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (view === '2fa') codeField.current?.focus();
  }, [view]);

  // A session the service refused (mid-case, or at the stored session's check) is said why.
  const endedReason = useAuthStore((s) => s.endedReason);
  const settingsLoaded = useSettingsStore((s) => s.loaded);
  const storedAutoLogin = useSettingsStore((s) => s.settings.autoLogin);
  // The check box follows the setting as soon as it is known (the screen shows before the load
  // ends); a setting it already started from leaves what the doctor chose alone.
  const followedAutoLogin = useRef(autoLogin);
  useEffect(() => {
    if (!settingsLoaded || followedAutoLogin.current === storedAutoLogin) return;
    followedAutoLogin.current = storedAutoLogin;
    setAutoLogin(storedAutoLogin);
  }, [settingsLoaded, storedAutoLogin]);

  // The page may have drawn this form before React took its nodes over (index.html): what the
  // doctor typed and chose there becomes the state before anything renders the fields again (a
  // render with the empty state would clear them), and a submit made meanwhile is made once,
  // after the render that holds what was typed.
  const form = useRef<HTMLFormElement>(null);
  const emailField = useRef<HTMLInputElement>(null);
  const passwordField = useRef<HTMLInputElement>(null);
  const autoLoginBox = useRef<HTMLInputElement>(null);
  const submitTaken = useRef(false);
  const [taken, setTaken] = useState(false);
  useLayoutEffect(() => {
    const hold = releaseStaticSignIn();
    if (!hold) return;
    if (emailField.current?.value) setEmail(emailField.current.value);
    if (passwordField.current?.value) setPassword(passwordField.current.value);
    if (autoLoginBox.current) setAutoLogin(autoLoginBox.current.checked);
    submitTaken.current = hold.submitted;
    setTaken(true);
    // Once, at the first commit: the page's form is there only then.
  }, []);
  useEffect(() => {
    if (!taken || !submitTaken.current) return;
    submitTaken.current = false;
    form.current?.requestSubmit();
  }, [taken]);

  useEffect(() => {
    let live = true;
    void getPersistedEmail().then((stored) => {
      if (live && stored) setEmail((typed) => typed || stored);
    });
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (cooldown <= 0) return;
    const t = setTimeout(() => setCooldown((c) => c - 1), 1000);
    return () => clearTimeout(t);
  }, [cooldown]);

  /** False when the answer carried no token: nothing is set or written then. */
  async function completeSignIn(token: string, user: User): Promise<boolean> {
    if (!token) return false;
    useAuthStore.getState().setAuth(token, user);
    await useSettingsStore.getState().save({ autoLogin });
    await persistSignIn(token, email);
    return true;
  }

  // Set at once, not at the next render: two submits in one task (a held one made as React
  // takes the form over, say) sign in once.
  const signingIn = useRef(false);
  async function submitCredentials(e: FormEvent) {
    e.preventDefault();
    if (busy || signingIn.current || !email || !password) return;
    signingIn.current = true;
    setBusy(true);
    setError('');
    try {
      const result = await loginStep1(email, password);
      if (result.requires_2fa) {
        setSessionToken(result.session_token);
        setCode('');
        setView('2fa');
      } else if (!(await completeSignIn(result.token, result.user))) {
        setError(VERIFY_FAILED);
      }
    } catch (err) {
      setError(mapLoginError(err, SIGN_IN_FAILED));
    } finally {
      signingIn.current = false;
      setBusy(false);
    }
  }

  async function submitCode(e: FormEvent) {
    e.preventDefault();
    if (busy || code.length !== CODE_LENGTH) return;
    setBusy(true);
    setError('');
    try {
      const result = await verify2fa(sessionToken, code);
      if (!(await completeSignIn(result.token, result.user))) setError(VERIFY_FAILED);
    } catch (err) {
      setError(mapLoginError(err, VERIFY_FAILED));
    } finally {
      setBusy(false);
    }
  }

  async function resend() {
    if (cooldown > 0) return;
    try {
      setSessionToken(await resend2faCode(sessionToken));
      setError('');
      setCooldown(RESEND_COOLDOWN_S);
    } catch {
      setError('コードの再送信に失敗しました');
    }
  }

  async function submitReset(e: FormEvent) {
    e.preventDefault();
    if (resetBusy || !resetEmail || !resetName) return;
    setResetBusy(true);
    setError('');
    try {
      await forgotPassword(resetEmail, resetName);
      setView('forgot_sent');
    } catch (err) {
      // The REST helpers' texts are Japanese; the script engine's (an answer that is no JSON) is not.
      setError(err instanceof Error && isDoctorText(err.message) ? err.message : '送信に失敗しました');
    } finally {
      setResetBusy(false);
    }
  }

  const backToCredentials = () => {
    setView('credentials');
    setError('');
  };

  if (view === '2fa') {
    return (
      <div className="vq-login">
        <form className="vq-login__card" onSubmit={submitCode} onKeyDown={ignoreComposingEnter}>
          <h1 className="vq-login__title">二段階認証</h1>
          <p className="vq-login__lead">メールに送信された6桁のコードを入力</p>
          <p className="vq-login__note">{`${email} に認証コードを送信しました`}</p>
          <label className="vq-login__field">
            <span>認証コード</span>
            <input
              type="text"
              inputMode="numeric"
              autoComplete="one-time-code"
              placeholder="000000"
              required
              ref={codeField}
              value={code}
              onChange={(ev) => setCode(ev.target.value.replace(/\D/g, '').slice(0, CODE_LENGTH))}
            />
          </label>
          <ErrorBox text={error} />
          <button className="vq-login__primary" type="submit" disabled={busy || code.length !== CODE_LENGTH}>
            {busy ? '確認中...' : '認証する'}
          </button>
          <div className="vq-login__row">
            <button
              type="button"
              className="vq-login__link"
              onClick={() => {
                setView('credentials');
                setCode('');
                setError('');
              }}
            >
              ← 戻る
            </button>
            <button type="button" className="vq-login__link" disabled={cooldown > 0} onClick={() => void resend()}>
              {cooldown > 0 ? `再送信(${cooldown}秒)` : 'コードを再送信'}
            </button>
          </div>
        </form>
      </div>
    );
  }

  if (view === 'forgot' || view === 'forgot_sent') {
    return (
      <div className="vq-login">
        {view === 'forgot' ? (
          <form className="vq-login__card" onSubmit={submitReset} onKeyDown={ignoreComposingEnter}>
            <h1 className="vq-login__title">パスワード再設定</h1>
            <p className="vq-login__lead">メールアドレスと氏名を入力してください</p>
            <label className="vq-login__field">
              <span>メールアドレス</span>
              <input
                type="email"
                required
                placeholder={EMAIL_PLACEHOLDER}
                value={resetEmail}
                onChange={(ev) => setResetEmail(ev.target.value)}
              />
            </label>
            <label className="vq-login__field">
              <span>氏名</span>
              <input
                type="text"
                required
                placeholder="登録されている氏名"
                value={resetName}
                onChange={(ev) => setResetName(ev.target.value)}
              />
            </label>
            <ErrorBox text={error} />
            <button className="vq-login__primary" type="submit" disabled={resetBusy}>
              {resetBusy ? '送信中...' : '再設定メールを送信'}
            </button>
            <button type="button" className="vq-login__link" onClick={backToCredentials}>
              ← ログインに戻る
            </button>
          </form>
        ) : (
          <div className="vq-login__card">
            <h1 className="vq-login__title">パスワード再設定</h1>
            <p className="vq-login__lead">メールを送信しました</p>
            <p className="vq-login__note">
              該当するアカウントがある場合、パスワード再設定のリンクをメールで送信しました。メールをご確認ください。
            </p>
            <button
              type="button"
              className="vq-login__primary"
              onClick={() => {
                backToCredentials();
                setResetEmail('');
                setResetName('');
              }}
            >
              ← ログイン画面に戻る
            </button>
          </div>
        )}
      </div>
    );
  }

  return (
    <div className="vq-login">
      <form ref={form} className="vq-login__card" onSubmit={submitCredentials} onKeyDown={ignoreComposingEnter}>
        <img className="vq-login__logo" src="/velquist-logo.png" alt="Velquist" width={56} height={56} />
        <h1 className="vq-login__title">Velquist</h1>
        <p className="vq-login__lead">放射線科 AIレポートアシスタント</p>
        <label className="vq-login__field">
          <span>メールアドレス</span>
          <input
            type="email"
            required
            autoComplete="username"
            placeholder={EMAIL_PLACEHOLDER}
            ref={emailField}
            value={email}
            onChange={(ev) => setEmail(ev.target.value)}
          />
        </label>
        <label className="vq-login__field">
          <span>パスワード</span>
          <span className="vq-login__password">
            <input
              type={showPassword ? 'text' : 'password'}
              required
              autoComplete="current-password"
              ref={passwordField}
              placeholder="••••••••"
              value={password}
              onChange={(ev) => setPassword(ev.target.value)}
            />
            <button
              type="button"
              tabIndex={-1}
              className="vq-login__eye"
              aria-label={showPassword ? 'パスワードを隠す' : 'パスワードを表示'}
              onClick={() => setShowPassword((s) => !s)}
            >
              {showPassword ? <EyeOffIcon /> : <EyeIcon />}
            </button>
          </span>
        </label>
        <label className="vq-login__check">
          <input ref={autoLoginBox} type="checkbox" checked={autoLogin} onChange={(ev) => setAutoLogin(ev.target.checked)} />
          <span>次回から自動ログイン</span>
        </label>
        <ErrorBox text={error || (endedReason ?? '')} />
        <button className="vq-login__primary" type="submit" disabled={busy}>
          {busy ? 'ログイン中...' : 'ログイン'}
        </button>
        <button
          type="button"
          className="vq-login__link"
          onClick={() => {
            setView('forgot');
            setError('');
            setResetEmail(email);
          }}
        >
          パスワードをお忘れの方
        </button>
      </form>
    </div>
  );
}
