// The password reset's two views: the request form, and the note that the mail went out.
import type { Dispatch, FormEvent } from 'react';
import { EMAIL_PLACEHOLDER, ErrorBox, ignoreComposingEnter } from './login-parts';
import type { LoginAction, LoginState } from './login-state';
import { submitReset } from './reset-flow';

export function PasswordReset({ state, dispatch }: { state: LoginState; dispatch: Dispatch<LoginAction> }) {
  const { view, error, resetEmail, resetName, resetBusy } = state;
  const onSubmit = (e: FormEvent) => {
    e.preventDefault();
    void submitReset(state, dispatch);
  };

  return (
    <div className="vq-login">
      {view === 'forgot' ? (
        <form className="vq-login__card" onSubmit={onSubmit} onKeyDown={ignoreComposingEnter}>
          <h1 className="vq-login__title">パスワード再設定</h1>
          <p className="vq-login__lead">メールアドレスと氏名を入力してください</p>
          <label className="vq-login__field">
            <span>メールアドレス</span>
            <input
              type="email"
              required
              placeholder={EMAIL_PLACEHOLDER}
              value={resetEmail}
              onChange={(ev) => dispatch({ type: 'resetEmailTyped', email: ev.target.value })}
            />
          </label>
          <label className="vq-login__field">
            <span>氏名</span>
            <input
              type="text"
              required
              placeholder="登録されている氏名"
              value={resetName}
              onChange={(ev) => dispatch({ type: 'resetNameTyped', name: ev.target.value })}
            />
          </label>
          <ErrorBox text={error} />
          <button className="vq-login__primary" type="submit" disabled={resetBusy}>
            {resetBusy ? '送信中...' : '再設定メールを送信'}
          </button>
          <button type="button" className="vq-login__link" onClick={() => dispatch({ type: 'backToCredentials' })}>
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
            onClick={() => dispatch({ type: 'backFromResetSent' })}
          >
            ← ログイン画面に戻る
          </button>
        </div>
      )}
    </div>
  );
}
