// The sign-in screen's work with the service and the disk, as plain functions over its store:
// each reads the state as it is when it runs and tells the reducer what happened.
import { isDoctorText } from '../shell';
import { defineReducerStore, type ReducerStore } from '../stores/define-store';
import { useSettingsStore } from '../settings/settings-store';
import { forgotPassword, loginStep1, resend2faCode, verify2fa } from './auth-api';
import { getPersistedEmail, persistSignIn } from './auth-file';
import { useAuthStore } from './auth-store';
import { mapLoginError, SIGN_IN_FAILED, VERIFY_FAILED } from './login-errors';
import { canResend, canSubmitCode, canSubmitCredentials, canSubmitReset, initialLoginState, loginReducer, type LoginAction, type LoginState } from './login-state';
import type { User } from './user';

export type LoginStore = ReducerStore<LoginState, LoginAction>;

export const createLoginStore = (autoLogin: boolean): LoginStore => defineReducerStore(loginReducer, initialLoginState(autoLogin));

export interface LoginServices {
  loginStep1: typeof loginStep1;
  verify2fa: typeof verify2fa;
  resend2faCode: typeof resend2faCode;
  forgotPassword: typeof forgotPassword;
  getPersistedEmail: typeof getPersistedEmail;
  persistSignIn: typeof persistSignIn;
  setAuth(token: string, user: User): void;
  saveAutoLogin(autoLogin: boolean): Promise<void>;
}

export const loginServices: LoginServices = {
  loginStep1,
  verify2fa,
  resend2faCode,
  forgotPassword,
  getPersistedEmail,
  persistSignIn,
  setAuth: (token, user) => useAuthStore.getState().setAuth(token, user),
  saveAutoLogin: (autoLogin) => useSettingsStore.getState().save({ autoLogin }),
};

/** False when the answer carried no token: nothing is set or written then. */
async function completeSignIn(store: LoginStore, services: LoginServices, token: string, user: User): Promise<boolean> {
  if (!token) return false;
  const { autoLogin, email } = store.getState();
  services.setAuth(token, user);
  await services.saveAutoLogin(autoLogin);
  await services.persistSignIn(token, email);
  return true;
}

/** The e-mail and password sent; two submits in one task (a held one, say) sign in once. */
export async function submitCredentials(store: LoginStore, services: LoginServices): Promise<void> {
  const { dispatch, email, password } = store.getState();
  if (!canSubmitCredentials(store.getState())) return;
  dispatch({ type: 'signInStarted' });
  try {
    const result = await services.loginStep1(email, password);
    if (result.requires_2fa) {
      dispatch({ type: 'codeRequested', sessionToken: result.session_token });
    } else if (!(await completeSignIn(store, services, result.token, result.user))) {
      dispatch({ type: 'signInFailed', error: VERIFY_FAILED });
    }
  } catch (err) {
    dispatch({ type: 'signInFailed', error: mapLoginError(err, SIGN_IN_FAILED) });
  } finally {
    dispatch({ type: 'signInEnded' });
  }
}

export async function submitCode(store: LoginStore, services: LoginServices): Promise<void> {
  const { dispatch, sessionToken, code } = store.getState();
  if (!canSubmitCode(store.getState())) return;
  dispatch({ type: 'signInStarted' });
  try {
    const result = await services.verify2fa(sessionToken, code);
    if (!(await completeSignIn(store, services, result.token, result.user))) dispatch({ type: 'signInFailed', error: VERIFY_FAILED });
  } catch (err) {
    dispatch({ type: 'signInFailed', error: mapLoginError(err, VERIFY_FAILED) });
  } finally {
    dispatch({ type: 'signInEnded' });
  }
}

export async function resendCode(store: LoginStore, services: LoginServices): Promise<void> {
  const { dispatch, sessionToken } = store.getState();
  if (!canResend(store.getState())) return;
  try {
    dispatch({ type: 'codeResent', sessionToken: await services.resend2faCode(sessionToken) });
  } catch {
    dispatch({ type: 'resendFailed' });
  }
}

export async function submitReset(store: LoginStore, services: LoginServices): Promise<void> {
  const { dispatch, resetEmail, resetName } = store.getState();
  if (!canSubmitReset(store.getState())) return;
  dispatch({ type: 'resetStarted' });
  try {
    await services.forgotPassword(resetEmail, resetName);
    dispatch({ type: 'resetSent' });
  } catch (err) {
    // The REST helpers' texts are Japanese; the script engine's (an answer that is no JSON) is not.
    dispatch({ type: 'resetFailed', error: err instanceof Error && isDoctorText(err.message) ? err.message : '送信に失敗しました' });
  } finally {
    dispatch({ type: 'resetEnded' });
  }
}

/** The address of the last sign-in into the form, unless the screen has gone meanwhile. */
export async function readStoredEmail(store: LoginStore, services: LoginServices, live: () => boolean): Promise<void> {
  const stored = await services.getPersistedEmail();
  if (live() && stored) store.getState().dispatch({ type: 'storedEmailRead', email: stored });
}
