// @vitest-environment node
// The sign-in screen's state as a table of actions: each row names the state it starts from,
// what happened, and exactly the fields that change (every other field must stay as it was).
import { describe, expect, it } from 'vitest';
import {
  CODE_LENGTH,
  RESEND_COOLDOWN_S,
  RESEND_FAILED,
  canResend,
  canSubmitCode,
  canSubmitCredentials,
  canSubmitReset,
  credentialsError,
  initialLoginState,
  loginReducer,
  resendLabel,
  type LoginAction,
  type LoginState,
} from './login-state';

const at = (over: Partial<LoginState>): LoginState => ({ ...initialLoginState(false), ...over });
const typed = at({ email: 'a@b.example', password: 'pw' });

type Row = [name: string, from: LoginState, action: LoginAction, changes: Partial<LoginState>];

const ROWS: Row[] = [
  ['the e-mail is typed', at({}), { type: 'emailTyped', email: 'a@b.example' }, { email: 'a@b.example' }],
  ['the password is typed', at({}), { type: 'passwordTyped', password: 'pw' }, { password: 'pw' }],
  ['the password is shown', at({}), { type: 'passwordShownToggled' }, { showPassword: true }],
  ['the password is hidden again', at({ showPassword: true }), { type: 'passwordShownToggled' }, { showPassword: false }],
  ['automatic sign-in is ticked', at({}), { type: 'autoLoginSet', autoLogin: true }, { autoLogin: true }],
  ['the code keeps digits only', at({ view: '2fa' }), { type: 'codeTyped', text: 'a2-3 4' }, { code: '234' }],
  ['the code stops at its length', at({ view: '2fa' }), { type: 'codeTyped', text: '12345678' }, { code: '123456' }],
  ['the reset e-mail is typed', at({ view: 'forgot' }), { type: 'resetEmailTyped', email: 'r@b.example' }, { resetEmail: 'r@b.example' }],
  ['the reset name is typed', at({ view: 'forgot' }), { type: 'resetNameTyped', name: '山田' }, { resetName: '山田' }],
  ['the stored e-mail fills an empty field', at({}), { type: 'storedEmailRead', email: 's@b.example' }, { email: 's@b.example' }],
  [
    "the page's form: what was typed there is kept",
    at({ autoLogin: true }),
    { type: 'pageFormTaken', email: 'p@b.example', password: 'pw', autoLogin: false },
    { email: 'p@b.example', password: 'pw', autoLogin: false, tookPageForm: true },
  ],
  [
    "the page's form left empty keeps the state's own values",
    at({ email: 's@b.example', autoLogin: true }),
    { type: 'pageFormTaken', email: '', password: '', autoLogin: null },
    { tookPageForm: true },
  ],
  ['a sign-in starts and clears the old failure', at({ ...typed, error: 'x' }), { type: 'signInStarted' }, { busy: true, error: '' }],
  ['a code is asked for', at({ ...typed, busy: true, code: '12' }), { type: 'codeRequested', sessionToken: 's1' }, { sessionToken: 's1', code: '', view: '2fa' }],
  ['a sign-in fails', at({ ...typed, busy: true }), { type: 'signInFailed', error: 'ログインに失敗しました' }, { error: 'ログインに失敗しました' }],
  ['a sign-in ends', at({ busy: true }), { type: 'signInEnded' }, { busy: false }],
  ['a code is sent again with a new session', at({ view: '2fa', sessionToken: 's1', error: 'x' }), { type: 'codeResent', sessionToken: 's2' }, { sessionToken: 's2', error: '', cooldown: RESEND_COOLDOWN_S }],
  ['a resend fails without a cooldown', at({ view: '2fa' }), { type: 'resendFailed' }, { error: RESEND_FAILED }],
  ['the cooldown ticks', at({ cooldown: 2 }), { type: 'cooldownTicked' }, { cooldown: 1 }],
  ['a reset starts', at({ view: 'forgot', error: 'x' }), { type: 'resetStarted' }, { resetBusy: true, error: '' }],
  ['a reset is sent', at({ view: 'forgot', resetBusy: true }), { type: 'resetSent' }, { view: 'forgot_sent' }],
  ['a reset fails', at({ view: 'forgot', resetBusy: true }), { type: 'resetFailed', error: '送信に失敗しました' }, { error: '送信に失敗しました' }],
  ['a reset ends', at({ resetBusy: true }), { type: 'resetEnded' }, { resetBusy: false }],
  ['the reset form opens with the typed e-mail', at({ ...typed, error: 'x' }), { type: 'forgotOpened' }, { view: 'forgot', error: '', resetEmail: 'a@b.example' }],
  ['back from the reset form keeps what it holds', at({ view: 'forgot', error: 'x', resetEmail: 'r', resetName: 'n' }), { type: 'backToCredentials' }, { view: 'credentials', error: '' }],
  ['back from the code forgets it', at({ view: '2fa', code: '123', error: 'x', sessionToken: 's1' }), { type: 'backFromCode' }, { view: 'credentials', code: '', error: '' }],
  ['back from a sent reset empties its form', at({ view: 'forgot_sent', resetEmail: 'r', resetName: 'n' }), { type: 'backFromResetSent' }, { view: 'credentials', resetEmail: '', resetName: '' }],
];

describe('loginReducer', () => {
  it('starts on the credentials with the stored automatic sign-in', () => {
    expect(initialLoginState(true)).toMatchObject({ view: 'credentials', autoLogin: true, email: '', busy: false, cooldown: 0 });
  });

  it.each(ROWS)('%s', (_name, from, action, changes) => {
    expect(loginReducer(from, action)).toEqual({ ...from, ...changes });
  });

  it.each<[string, LoginState, LoginAction]>([
    ['an unknown action', typed, { type: 'noSuchThing' } as unknown as LoginAction],
    ['a stored e-mail after the doctor typed one', typed, { type: 'storedEmailRead', email: 's@b.example' }],
    ['an empty stored e-mail', at({}), { type: 'storedEmailRead', email: '' }],
    ['a tick with no cooldown running', at({ cooldown: 0 }), { type: 'cooldownTicked' }],
  ])('%s leaves the state as it was', (_name, from, action) => {
    expect(loginReducer(from, action)).toBe(from);
  });
});

describe('login selectors', () => {
  it.each<[string, Partial<LoginState>, boolean]>([
    ['both typed', { email: 'a', password: 'p' }, true],
    ['no e-mail', { password: 'p' }, false],
    ['no password', { email: 'a' }, false],
    ['a sign-in under way', { email: 'a', password: 'p', busy: true }, false],
  ])('credentials go with %s', (_name, over, can) => {
    expect(canSubmitCredentials(at(over))).toBe(can);
  });

  it.each<[string, Partial<LoginState>, boolean]>([
    ['a whole code', { code: '1'.repeat(CODE_LENGTH) }, true],
    ['a short code', { code: '12345' }, false],
    ['a check under way', { code: '123456', busy: true }, false],
  ])('a code goes with %s', (_name, over, can) => {
    expect(canSubmitCode(at(over))).toBe(can);
  });

  it.each<[string, Partial<LoginState>, boolean]>([
    ['both fields', { resetEmail: 'r', resetName: 'n' }, true],
    ['no name', { resetEmail: 'r' }, false],
    ['no e-mail', { resetName: 'n' }, false],
    ['a send under way', { resetEmail: 'r', resetName: 'n', resetBusy: true }, false],
  ])('a reset goes with %s', (_name, over, can) => {
    expect(canSubmitReset(at(over))).toBe(can);
  });

  it.each<[number, boolean, string]>([
    [0, true, 'コードを再送信'],
    [30, false, '再送信(30秒)'],
    [1, false, '再送信(1秒)'],
  ])('with %i seconds to wait the resend is open: %s, labelled %s', (cooldown, open, label) => {
    expect(canResend(at({ cooldown }))).toBe(open);
    expect(resendLabel(at({ cooldown }))).toBe(label);
  });

  it("tells the screen's own failure before why the last session ended", () => {
    expect(credentialsError(at({ error: '失敗' }), '期限切れ')).toBe('失敗');
    expect(credentialsError(at({}), '期限切れ')).toBe('期限切れ');
    expect(credentialsError(at({}), null)).toBe('');
  });
});
