// The two-step code's view: asked only of accounts that have it, so it stays out of what the
// window loads to sign in.
import { useEffect, useRef, type Dispatch, type FormEvent } from 'react';
import { resend2faCode, verify2fa } from './auth-api';
import { ErrorBox, ignoreComposingEnter } from './login-parts';
import { mapLoginError, VERIFY_FAILED } from './login-errors';
import { canResend, canSubmitCode, resendLabel, type LoginAction, type LoginState } from './login-state';
import type { User } from './user';

export function TwoStepCode({
  state,
  dispatch,
  completeSignIn,
}: {
  state: LoginState;
  dispatch: Dispatch<LoginAction>;
  /** False when the answer carried no token. */
  completeSignIn: (token: string, user: User) => Promise<boolean>;
}) {
  const { email, code, sessionToken, error, busy } = state;
  const codeField = useRef<HTMLInputElement>(null);
  useEffect(() => codeField.current?.focus(), []);

  async function submitCode(e: FormEvent) {
    e.preventDefault();
    if (!canSubmitCode(state)) return;
    dispatch({ type: 'signInStarted' });
    try {
      const result = await verify2fa(sessionToken, code);
      if (!(await completeSignIn(result.token, result.user))) dispatch({ type: 'signInFailed', error: VERIFY_FAILED });
    } catch (err) {
      dispatch({ type: 'signInFailed', error: mapLoginError(err, VERIFY_FAILED) });
    } finally {
      dispatch({ type: 'signInEnded' });
    }
  }

  async function resend() {
    if (!canResend(state)) return;
    try {
      dispatch({ type: 'codeResent', sessionToken: await resend2faCode(sessionToken) });
    } catch {
      dispatch({ type: 'resendFailed' });
    }
  }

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
            onChange={(ev) => dispatch({ type: 'codeTyped', text: ev.target.value })}
          />
        </label>
        <ErrorBox text={error} />
        <button className="vq-login__primary" type="submit" disabled={!canSubmitCode(state)}>
          {busy ? '確認中...' : '認証する'}
        </button>
        <div className="vq-login__row">
          <button type="button" className="vq-login__link" onClick={() => dispatch({ type: 'backFromCode' })}>
            ← 戻る
          </button>
          <button type="button" className="vq-login__link" disabled={!canResend(state)} onClick={() => void resend()}>
            {resendLabel(state)}
          </button>
        </div>
      </form>
    </div>
  );
}
