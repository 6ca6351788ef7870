import { beforeEach, describe, expect, it } from 'vitest';
import { API, fakeFetch, json, setupDesktop } from '../../test/helpers';
import { defaultSettings, useSettingsStore } from '../settings/settings-store';
import { persistSignIn } from './auth-file';
import { useAuthStore } from './auth-store';
import { createLoginFlow } from './login-flow';
import { initialLoginState, type LoginAction, type LoginState } from './login-state';
import { VERIFY_FAILED } from './login-errors';

const USER = { user_id: 'u-1', email: 'doctor@example.test', name: '検証 太郎', role: 'doctor', consult_enabled: true };
const typed: LoginState = { ...initialLoginState(false), email: 'doctor@example.test', password: 'pw' };

beforeEach(() => {
  setupDesktop(['main']);
  useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: API }, loaded: true });
});

/** The flow with its actions recorded in order, the two-step view's load as one more entry. */
function recorded() {
  const seen: (LoginAction | 'code view loaded')[] = [];
  const flow = createLoginFlow(
    (a) => seen.push(a),
    () => seen.push('code view loaded'),
  );
  return { seen, flow };
}

describe('the sign-in form without React', () => {
  it.each([
    [
      'the two-step code asked for: its view loads before it shows',
      json(200, { requires_2fa: true, session_token: 'st-1' }),
      ['code view loaded', { type: 'codeRequested', sessionToken: 'st-1' }],
    ],
    ['an answer without a token is a failure', json(200, { requires_2fa: false, ...USER }), [{ type: 'signInFailed', error: VERIFY_FAILED }]],
    ['a refusal is told in its own words', json(401, { detail: 'Invalid email or password' }), [{ type: 'signInFailed', error: 'メールアドレスまたはパスワードが違います' }]],
    ['a service that fails, by its status', json(500, {}), [{ type: 'signInFailed', error: 'エラー (500)' }]],
  ])('%s; the form is busy around the call only', async (_what, reply, between) => {
    fakeFetch(reply);
    const { seen, flow } = recorded();
    await flow.submitCredentials(typed);
    expect(seen).toEqual([{ type: 'signInStarted' }, ...between, { type: 'signInEnded' }]);
    expect(useAuthStore.getState().token).toBeFalsy();
  });

  it('sends nothing for a form not filled in, and once for two submits in one task', async () => {
    const f = fakeFetch(json(200, { requires_2fa: true, session_token: 'st' }));
    const { flow } = recorded();
    await flow.submitCredentials({ ...typed, password: '' });
    expect(f.calls).toHaveLength(0);
    await Promise.all([flow.submitCredentials(typed), flow.submitCredentials(typed)]);
    expect(f.calls).toHaveLength(1);
  });

  it('a token signs in: the session set, the setting saved, nothing more dispatched', async () => {
    fakeFetch(json(200, { requires_2fa: false, token: 'd.e.f', ...USER }));
    const { seen, flow } = recorded();
    await flow.submitCredentials({ ...typed, autoLogin: true });
    expect(seen).toEqual([{ type: 'signInStarted' }, { type: 'signInEnded' }]);
    expect(useAuthStore.getState().token).toBe('d.e.f');
    expect(useSettingsStore.getState().settings.autoLogin).toBe(true);
  });

  it('fills in the address stored at the last sign-in, unless the form has gone before it is read', async () => {
    await persistSignIn('a.b.c', 'doctor@example.test');
    const { seen, flow } = recorded();
    await flow.readStoredEmail(() => false);
    expect(seen).toEqual([]);
    await flow.readStoredEmail(() => true);
    expect(seen).toEqual([{ type: 'storedEmailRead', email: 'doctor@example.test' }]);
  });
});
