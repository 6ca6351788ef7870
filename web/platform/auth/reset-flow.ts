// The password reset's work with the service, a plain function over the sign-in reducer's dispatch
// (loaded with the reset's view, not with the form).
import { failureText } from '../doctor-text/doctor-text';
import { forgotPassword } from './auth-api';
import { canSubmitReset, type LoginAction, type LoginState } from './login-state';

export async function submitReset(state: LoginState, dispatch: (action: LoginAction) => void) {
  if (!canSubmitReset(state)) return;
  dispatch({ type: 'resetStarted' });
  try {
    await forgotPassword(state.resetEmail, state.resetName);
    dispatch({ type: 'resetSent' });
  } catch (err) {
    // The REST helpers' texts are Japanese; the script engine's (an answer that is no JSON) is not.
    dispatch({ type: 'resetFailed', error: failureText(err, '送信に失敗しました') });
  } finally {
    dispatch({ type: 'resetEnded' });
  }
}
