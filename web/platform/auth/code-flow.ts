// The two-step code's work with the service, plain functions over the sign-in reducer's dispatch
// (loaded with the code's view, not with the form).
import { resend2faCode, verify2fa } from './auth-api';
import { mapLoginError, VERIFY_FAILED } from './login-errors';
import { canResend, canSubmitCode, type LoginAction, type LoginState } from './login-state';
import type { User } from './user';

type Dispatch = (action: LoginAction) => void;
/** False when the answer carried no token. */
export type CompleteSignIn = (token: string, user: User) => Promise<boolean>;

export async function submitCode(state: LoginState, dispatch: Dispatch, completeSignIn: CompleteSignIn) {
  if (!canSubmitCode(state)) return;
  dispatch({ type: 'signInStarted' });
  try {
    const result = await verify2fa(state.sessionToken, state.code);
    if (!(await completeSignIn(result.token, result.user))) dispatch({ type: 'signInFailed', error: VERIFY_FAILED });
  } catch (err) {
    dispatch({ type: 'signInFailed', error: mapLoginError(err, VERIFY_FAILED) });
  } finally {
    dispatch({ type: 'signInEnded' });
  }
}

export async function resendCode(state: LoginState, dispatch: Dispatch) {
  if (!canResend(state)) return;
  try {
    dispatch({ type: 'codeResent', sessionToken: await resend2faCode(state.sessionToken) });
  } catch {
    dispatch({ type: 'resendFailed' });
  }
}
