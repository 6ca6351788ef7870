// The sign-in screen's views: they draw the state they are given and report what the doctor did.
import type { Dispatch, FormEvent, RefObject } from 'react';
import { EyeIcon, EyeOffIcon } from '../ui/icons';
import { EMAIL_PLACEHOLDER, ErrorBox, ignoreComposingEnter } from './login-parts';
import { canResend, canSubmitCode, credentialsError, resendLabel, type LoginAction, type LoginState } from './login-state';

// The form's own submit is the browser's: the page stays, the work is the screen's.
const submitted = (run: () => void) => (e: FormEvent) => {
  e.preventDefault();
  run();
};

interface FormProps {
  state: LoginState;
  dispatch: Dispatch<LoginAction>;
  onSubmit: () => void;
}

export function CodeForm({
  state,
  dispatch,
  onSubmit,
  onResend,
  codeFieldRef,
}: FormProps & { onResend: () => void; codeFieldRef: RefObject<HTMLInputElement | null> }) {
  const { email, code, error, busy } = state;
  return (
    <div className="vq-login">
      <form className="vq-login__card" onSubmit={submitted(onSubmit)} onKeyDown={ignoreComposingEnter}>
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
            ref={codeFieldRef}
            value={code}
            onChange={(ev) => dispatch({ type: 'codeTyped', text: ev.target.value })}
          />
        </label>
        <ErrorBox text={error} />
        <button className="vq-login__primary" type="submit" disabled={!canSubmitCode(state)}>
          {busy ? '確認中...' : '認証する'}
        </button>
        <div className="vq-login__row">
          <button
            type="button"
            className="vq-login__link"
            onClick={() => dispatch({ type: 'backFromCode' })}
          >
            ← 戻る
          </button>
          <button type="button" className="vq-login__link" disabled={!canResend(state)} onClick={onResend}>
            {resendLabel(state)}
          </button>
        </div>
      </form>
    </div>
  );
}

/** The fields the page may have drawn before React took them over (index.html). */
export interface PageFields {
  email: RefObject<HTMLInputElement | null>;
  password: RefObject<HTMLInputElement | null>;
  autoLogin: RefObject<HTMLInputElement | null>;
}

export function CredentialsForm({
  state,
  dispatch,
  onSubmit,
  onForgot,
  endedReason,
  formRef,
  fields,
}: FormProps & { onForgot: () => void; endedReason: string | null; formRef: RefObject<HTMLFormElement | null>; fields: PageFields }) {
  const { email, password, showPassword, autoLogin, busy } = state;
  return (
    <div className="vq-login">
      <form ref={formRef} className="vq-login__card" onSubmit={submitted(onSubmit)} onKeyDown={ignoreComposingEnter}>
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
            ref={fields.email}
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
              ref={fields.password}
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
          <input ref={fields.autoLogin} type="checkbox" checked={autoLogin} onChange={(ev) => dispatch({ type: 'autoLoginSet', autoLogin: ev.target.checked })} />
          <span>次回から自動ログイン</span>
        </label>
        <ErrorBox text={credentialsError(state, endedReason)} />
        <button className="vq-login__primary" type="submit" disabled={busy}>
          {busy ? 'ログイン中...' : 'ログイン'}
        </button>
        <button
          type="button"
          className="vq-login__link"
          onClick={onForgot}
        >
          パスワードをお忘れの方
        </button>
      </form>
    </div>
  );
}
