import { beforeEach, describe, expect, it } from 'vitest';
import { API, fakeFetch, json, setupDesktop } from '../../test/helpers';
import { defaultSettings, useSettingsStore } from '../settings/settings-store';
import { resendCode, submitCode } from './code-flow';
import { VERIFY_FAILED } from './login-errors';
import { initialLoginState, type LoginAction, type LoginState } from './login-state';
import { submitReset } from './reset-flow';

const USER = { user_id: 'u-1', email: 'doctor@example.test', name: '検証 太郎', role: 'doctor', consult_enabled: true };
const asked: LoginState = { ...initialLoginState(false), sessionToken: 'st-1', code: '123456' };
const resetTyped: LoginState = { ...initialLoginState(false), resetEmail: 'doctor@example.test', resetName: '検証 太郎' };

beforeEach(() => {
  setupDesktop(['main']);
  useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: API }, loaded: true });
});

function recorder() {
  const seen: LoginAction[] = [];
  return { seen, dispatch: (a: LoginAction) => void seen.push(a) };
}

describe("the two-step code's and the password reset's work without React", () => {
  it.each([
    ['a token signs in, nothing more said', json(200, { token: 'd.e.f', ...USER }), ['d.e.f'], []],
    ['an answer without a token is a failure', json(200, { ...USER }), [''], [{ type: 'signInFailed', error: VERIFY_FAILED }]],
    ['a service that fails, by its status', json(500, {}), [], [{ type: 'signInFailed', error: 'エラー (500)' }]],
  ])('the code sent: %s; busy around the call only', async (_what, reply, tokens, between) => {
    const f = fakeFetch(reply);
    const { seen, dispatch } = recorder();
    const completed: string[] = [];
    await submitCode(asked, dispatch, async (token) => {
      completed.push(token);
      return token !== '';
    });
    expect(JSON.parse(String(f.calls[0]!.body))).toEqual({ session_token: 'st-1', code: '123456' });
    expect(seen).toEqual([{ type: 'signInStarted' }, ...between, { type: 'signInEnded' }]);
    expect(completed).toEqual(tokens);
  });

  it('sends nothing for a short code, a busy form or a resend in its cooldown', async () => {
    const f = fakeFetch(json(200, {}));
    const { seen, dispatch } = recorder();
    await submitCode({ ...asked, code: '12345' }, dispatch, async () => true);
    await submitCode({ ...asked, busy: true }, dispatch, async () => true);
    await resendCode({ ...asked, cooldown: 12 }, dispatch);
    await submitReset({ ...resetTyped, resetName: '' }, dispatch);
    expect(f.calls).toHaveLength(0);
    expect(seen).toEqual([]);
  });

  it.each([
    ['the new session token taken', json(200, { session_token: 'st-2' }), { type: 'codeResent', sessionToken: 'st-2' }],
    ['the old one kept when the answer names none', json(200, {}), { type: 'codeResent', sessionToken: 'st-1' }],
    ['a failure told as such', json(500, {}), { type: 'resendFailed' }],
  ])('the code resent: %s', async (_what, reply, action) => {
    fakeFetch(reply);
    const { seen, dispatch } = recorder();
    await resendCode(asked, dispatch);
    expect(seen).toEqual([action]);
  });

  it.each([
    ['the mail sent', json(200, {}), [{ type: 'resetSent' }]],
    ['a failure in Japanese, never the engine\'s English', json(500, {}), [{ type: 'resetFailed', error: 'エラー (500)' }]],
  ])('the password reset: %s; busy around the call only', async (_what, reply, between) => {
    fakeFetch(reply);
    const { seen, dispatch } = recorder();
    await submitReset(resetTyped, dispatch);
    expect(seen).toEqual([{ type: 'resetStarted' }, ...between, { type: 'resetEnded' }]);
  });
});
