// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { SIGN_IN_FAILED, VERIFY_FAILED } from './login-errors';
import { createLoginStore, readStoredEmail, submitCode, submitCredentials, type LoginServices } from './login-flow';
import type { User } from './user';

const USER = { id: 'u1', name: '検証 太郎' } as User;

function services(over: Partial<LoginServices> = {}) {
  const log: string[] = [];
  const s: LoginServices = {
    loginStep1: vi.fn(async () => ({ requires_2fa: false as const, token: 'tok', user: USER })),
    verify2fa: vi.fn(async () => ({ token: 'tok2', user: USER })),
    resend2faCode: vi.fn(async () => 'sess2'),
    forgotPassword: vi.fn(async () => {}),
    getPersistedEmail: vi.fn(async () => 'saved@example.test'),
    persistSignIn: vi.fn(async (token: string, email: string) => void log.push(`persist ${token} ${email}`)),
    setAuth: (token) => void log.push(`auth ${token}`),
    saveAutoLogin: async (autoLogin) => void log.push(`autoLogin ${autoLogin}`),
    ...over,
  };
  return { s, log };
}

function typed(autoLogin = true) {
  const store = createLoginStore(autoLogin);
  store.getState().dispatch({ type: 'emailTyped', email: 'd@example.test' });
  store.getState().dispatch({ type: 'passwordTyped', password: 'pw' });
  return store;
}

describe('submitCredentials', () => {
  it('signs in with what the form holds when the call runs, and writes the session', async () => {
    const store = typed(false);
    const { s, log } = services();
    await submitCredentials(store, s);
    expect(s.loginStep1).toHaveBeenCalledWith('d@example.test', 'pw');
    expect(log).toEqual(['auth tok', 'autoLogin false', 'persist tok d@example.test']);
    expect(store.getState()).toMatchObject({ busy: false, error: '' });
  });

  it.each([
    ['asks for the code', async () => ({ requires_2fa: true as const, session_token: 'sess' }), { view: '2fa', sessionToken: 'sess', error: '' }],
    ['refuses an answer without a token', async () => ({ requires_2fa: false as const, token: '', user: USER }), { view: 'credentials', error: VERIFY_FAILED }],
    ['tells a failed call', async () => Promise.reject('refused'), { view: 'credentials', error: SIGN_IN_FAILED }],
  ])('%s and writes nothing', async (_name, answer, expected) => {
    const store = typed();
    const { s, log } = services({ loginStep1: vi.fn(answer) as LoginServices['loginStep1'] });
    await submitCredentials(store, s);
    expect(store.getState()).toMatchObject({ ...expected, busy: false });
    expect(log).toEqual([]);
  });

  it('signs in once for two submits in one task', async () => {
    const store = typed();
    const { s } = services();
    await Promise.all([submitCredentials(store, s), submitCredentials(store, s)]);
    expect(s.loginStep1).toHaveBeenCalledTimes(1);
  });
});

describe('submitCode', () => {
  it('sends the six digits with the session of the first step', async () => {
    const store = typed();
    const { s, log } = services({ loginStep1: vi.fn(async () => ({ requires_2fa: true as const, session_token: 'sess' })) });
    await submitCredentials(store, s);
    await submitCode(store, s);
    expect(s.verify2fa).not.toHaveBeenCalled();
    store.getState().dispatch({ type: 'codeTyped', text: '123456' });
    await submitCode(store, s);
    expect(s.verify2fa).toHaveBeenCalledWith('sess', '123456');
    expect(log).toEqual(['auth tok2', 'autoLogin true', 'persist tok2 d@example.test']);
  });
});

describe('readStoredEmail', () => {
  it('fills the address only while the screen is there', async () => {
    const { s } = services();
    const shown = createLoginStore(true);
    await readStoredEmail(shown, s, () => true);
    expect(shown.getState().email).toBe('saved@example.test');
    const gone = createLoginStore(true);
    await readStoredEmail(gone, s, () => false);
    expect(gone.getState().email).toBe('');
  });
});
