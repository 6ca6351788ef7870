import { Suspense, useEffect, useLayoutEffect, useReducer, useRef, useState } from 'react';
import { useSettingsStore } from '../settings/settings-store';
import { useAuthStore } from './auth-store';
import { releaseStaticSignIn } from './static-sign-in';
import { credentialsError, initialLoginState, loginReducer } from './login-state';
import { createLoginFlow } from './login-flow';
import './login.css';
import { EyeIcon, EyeOffIcon } from '../ui/icons';
import { lazyRoot } from '../window-frame/lazy-root';
import { EMAIL_PLACEHOLDER, ErrorBox, ignoreComposingEnter } from './login-parts';

// Resetting a password is rare, and the two-step code is asked of some accounts only: their views
// stay out of what the window loads to sign in.
const PasswordResetView = lazyRoot(() => import('./PasswordReset').then((m) => m.PasswordReset));
const TwoStepCodeView = lazyRoot(() => import('./TwoStepCode').then((m) => m.TwoStepCode));

export function LoginScreen() {
  const [state, dispatch] = useReducer(loginReducer, useSettingsStore.getState().settings.autoLogin, initialLoginState);
  const { view, email, password, showPassword, autoLogin, busy, cooldown } = state;
  const [flow] = useState(() => createLoginFlow(dispatch, () => void TwoStepCodeView.preload()));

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
    dispatch({ type: 'autoLoginSet', autoLogin: storedAutoLogin });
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
  useLayoutEffect(() => {
    const hold = releaseStaticSignIn();
    if (!hold) return;
    dispatch({
      type: 'pageFormTaken',
      email: emailField.current?.value ?? '',
      password: passwordField.current?.value ?? '',
      autoLogin: autoLoginBox.current ? autoLoginBox.current.checked : null,
    });
    submitTaken.current = hold.submitted;
    // Once, at the first commit: the page's form is there only then.
  }, []);
  useEffect(() => {
    if (!state.tookPageForm || !submitTaken.current) return;
    submitTaken.current = false;
    form.current?.requestSubmit();
  }, [state.tookPageForm]);

  useEffect(() => {
    let live = true;
    void flow.readStoredEmail(() => live);
    return () => {
      live = false;
    };
  }, [flow]);

  useEffect(() => {
    if (cooldown <= 0) return;
    const t = setTimeout(() => dispatch({ type: 'cooldownTicked' }), 1000);
    return () => clearTimeout(t);
  }, [cooldown]);

  if (view === '2fa') {
    return (
      <Suspense fallback={<div className="vq-login" />}>
        <TwoStepCodeView state={state} dispatch={dispatch} completeSignIn={(token, user) => flow.completeSignIn(token, user, state)} />
      </Suspense>
    );
  }

  if (view === 'forgot' || view === 'forgot_sent') {
    return (
      <Suspense fallback={<div className="vq-login" />}>
        <PasswordResetView state={state} dispatch={dispatch} />
      </Suspense>
    );
  }

  return (
    <div className="vq-login">
      <form ref={form} className="vq-login__card" onSubmit={(e) => {
          e.preventDefault();
          void flow.submitCredentials(state);
        }} onKeyDown={ignoreComposingEnter}>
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
            onChange={(ev) => dispatch({ type: 'emailTyped', email: ev.target.value })}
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
              onChange={(ev) => dispatch({ type: 'passwordTyped', password: ev.target.value })}
            />
            <button
              type="button"
              tabIndex={-1}
              className="vq-login__eye"
              aria-label={showPassword ? 'パスワードを隠す' : 'パスワードを表示'}
              onClick={() => dispatch({ type: 'passwordShownToggled' })}
            >
              {showPassword ? <EyeOffIcon /> : <EyeIcon />}
            </button>
          </span>
        </label>
        <label className="vq-login__check">
          <input ref={autoLoginBox} type="checkbox" checked={autoLogin} onChange={(ev) => dispatch({ type: 'autoLoginSet', autoLogin: ev.target.checked })} />
          <span>次回から自動ログイン</span>
        </label>
        <ErrorBox text={credentialsError(state, endedReason)} />
        <button className="vq-login__primary" type="submit" disabled={busy}>
          {busy ? 'ログイン中...' : 'ログイン'}
        </button>
        <button
          type="button"
          className="vq-login__link"
          onClick={() => {
            void PasswordResetView.preload();
            dispatch({ type: 'forgotOpened' });
          }}
        >
          パスワードをお忘れの方
        </button>
      </form>
    </div>
  );
}
