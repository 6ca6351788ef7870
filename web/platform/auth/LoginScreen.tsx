import { Suspense, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useSettingsStore } from '../settings/settings-store';
import { useAuthStore } from './auth-store';
import { releaseStaticSignIn } from './static-sign-in';
import { createLoginStore, loginServices, readStoredEmail, resendCode, submitCode, submitCredentials, submitReset } from './login-flow';
import { CodeForm, CredentialsForm } from './LoginForms';
import './login.css';
import { lazyRoot } from '../window-frame/lazy-root';

// Resetting a password is rare: its views stay out of what the window loads to sign in.
const PasswordResetView = lazyRoot(() => import('./PasswordReset').then((m) => m.PasswordReset));

export function LoginScreen() {
  const [useLogin] = useState(() => createLoginStore(useSettingsStore.getState().settings.autoLogin));
  const state = useLogin();
  const { view, autoLogin, cooldown, dispatch } = state;
  const services = loginServices;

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
    dispatch({ type: 'autoLoginSet', autoLogin: storedAutoLogin });
  }, [settingsLoaded, storedAutoLogin, dispatch]);

  // The page may have drawn this form before React took its nodes over (index.html): what the
  // doctor typed and chose there becomes the state before anything renders the fields again (a
  // render with the empty state would clear them), and a submit made meanwhile is made once,
  // after the render that holds what was typed.
  const form = useRef<HTMLFormElement>(null);
  const fields = { email: useRef<HTMLInputElement>(null), password: useRef<HTMLInputElement>(null), autoLogin: useRef<HTMLInputElement>(null) };
  const submitTaken = useRef(false);
  useLayoutEffect(() => {
    const hold = releaseStaticSignIn();
    if (!hold) return;
    dispatch({
      type: 'pageFormTaken',
      email: fields.email.current?.value ?? '',
      password: fields.password.current?.value ?? '',
      autoLogin: fields.autoLogin.current ? fields.autoLogin.current.checked : null,
    });
    submitTaken.current = hold.submitted;
    // Once, at the first commit: the page's form is there only then.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  useEffect(() => {
    if (!state.tookPageForm || !submitTaken.current) return;
    submitTaken.current = false;
    form.current?.requestSubmit();
  }, [state.tookPageForm]);

  useEffect(() => {
    let live = true;
    void readStoredEmail(useLogin, services, () => live);
    return () => {
      live = false;
    };
  }, [useLogin, services]);

  useEffect(() => {
    if (cooldown <= 0) return;
    const t = setTimeout(() => dispatch({ type: 'cooldownTicked' }), 1000);
    return () => clearTimeout(t);
  }, [cooldown, dispatch]);

  if (view === '2fa') {
    return (
      <CodeForm
        state={state}
        dispatch={dispatch}
        onSubmit={() => void submitCode(useLogin, services)}
        onResend={() => void resendCode(useLogin, services)}
        codeFieldRef={codeField}
      />
    );
  }

  if (view === 'forgot' || view === 'forgot_sent') {
    return (
      <Suspense fallback={<div className="vq-login" />}>
        <PasswordResetView state={state} dispatch={dispatch} onSubmit={() => void submitReset(useLogin, services)} />
      </Suspense>
    );
  }

  return (
    <CredentialsForm
      state={state}
      dispatch={dispatch}
      onSubmit={() => void submitCredentials(useLogin, services)}
      onForgot={() => {
        void PasswordResetView.preload();
        dispatch({ type: 'forgotOpened' });
      }}
      endedReason={endedReason}
      formRef={form}
      fields={fields}
    />
  );
}
