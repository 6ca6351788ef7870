// The sign-in form's work with the service, as plain functions over its reducer's dispatch: the
// stored address read, the credentials sent, and the session kept once signed in.
import { useSettingsStore } from '../settings/settings-store';
import { loginStep1 } from './auth-api';
import { getPersistedEmail, persistSignIn } from './auth-file';
import { useAuthStore } from './auth-store';
import { mapLoginError, SIGN_IN_FAILED, VERIFY_FAILED } from './login-errors';
import { canSubmitCredentials, type LoginAction, type LoginState } from './login-state';
import type { User } from './user';

/** One per mounted form: `onCode` runs when the service asks for the two-step code. */
export function createLoginFlow(dispatch: (action: LoginAction) => void, onCode: () => void) {
  // Set at once, not at the next render: two submits in one task (a held one made as React
  // takes the form over, say) sign in once.
  let signingIn = false;

  /** False when the answer carried no token: nothing is set or written then. */
  const completeSignIn = async (token: string, user: User, { autoLogin, email }: LoginState): Promise<boolean> => {
    if (!token) return false;
    useAuthStore.getState().setAuth(token, user);
    await useSettingsStore.getState().save({ autoLogin });
    await persistSignIn(token, email);
    return true;
  };

  const submitCredentials = async (state: LoginState) => {
    if (signingIn || !canSubmitCredentials(state)) return;
    signingIn = true;
    dispatch({ type: 'signInStarted' });
    try {
      const result = await loginStep1(state.email, state.password);
      if (result.requires_2fa) {
        onCode();
        dispatch({ type: 'codeRequested', sessionToken: result.session_token });
      } else if (!(await completeSignIn(result.token, result.user, state))) {
        dispatch({ type: 'signInFailed', error: VERIFY_FAILED });
      }
    } catch (err) {
      dispatch({ type: 'signInFailed', error: mapLoginError(err, SIGN_IN_FAILED) });
    } finally {
      signingIn = false;
      dispatch({ type: 'signInEnded' });
    }
  };

  /** The address stored at the last sign-in, unless the form has gone (`live` false) meanwhile. */
  const readStoredEmail = async (live: () => boolean) => {
    const stored = await getPersistedEmail();
    if (live() && stored) dispatch({ type: 'storedEmailRead', email: stored });
  };

  return { completeSignIn, submitCredentials, readStoredEmail };
}
