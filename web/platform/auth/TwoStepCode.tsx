// The two-step code's view: asked only of accounts that have it, so it stays out of what the
// window loads to sign in.
import { useEffect, useRef, type Dispatch, type FormEvent } from 'react';
import { resendCode, submitCode, type CompleteSignIn } from './code-flow';
import { ErrorBox, ignoreComposingEnter } from './login-parts';
import { canResend, canSubmitCode, resendLabel, type LoginAction, type LoginState } from './login-state';

export function TwoStepCode({
  state,
  dispatch,
  completeSignIn,
}: {
  state: LoginState;
  dispatch: Dispatch<LoginAction>;
  completeSignIn: CompleteSignIn;
}) {
  const { email, code, error, busy } = state;
  const codeField = useRef<HTMLInputElement>(null);
  useEffect(() => codeField.current?.focus(), []);
  const onSubmit = (e: FormEvent) => {
    e.preventDefault();
    void submitCode(state, dispatch, completeSignIn);
  };

  return (
    <div className="vq-login">
      <form className="vq-login__card" onSubmit={onSubmit} onKeyDown={ignoreComposingEnter}>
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
          <button type="button" className="vq-login__link" disabled={!canResend(state)} onClick={() => void resendCode(state, dispatch)}>
            {resendLabel(state)}
          </button>
        </div>
      </form>
    </div>
  );
}
