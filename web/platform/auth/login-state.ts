// The sign-in screen's state and every change to it, as a pure reducer: the screen only draws
// this state and dispatches what the doctor did and what the service answered.
export type LoginView = 'credentials' | '2fa' | 'forgot' | 'forgot_sent';

export const RESEND_COOLDOWN_S = 30;
export const CODE_LENGTH = 6;
export const RESEND_FAILED = 'コードの再送信に失敗しました';

export interface LoginState {
  view: LoginView;
  email: string;
  password: string;
  showPassword: boolean;
  autoLogin: boolean;
  code: string;
  /** The first step's session, which the code is checked against. */
  sessionToken: string;
  error: string;
  busy: boolean;
  /** Seconds until the code may be sent again. */
  cooldown: number;
  resetEmail: string;
  resetName: string;
  resetBusy: boolean;
  /** The page's own form was taken over (a submit made there is made again once). */
  tookPageForm: boolean;
}

export const initialLoginState = (autoLogin: boolean): LoginState => ({
  view: 'credentials',
  email: '',
  password: '',
  showPassword: false,
  autoLogin,
  code: '',
  sessionToken: '',
  error: '',
  busy: false,
  cooldown: 0,
  resetEmail: '',
  resetName: '',
  resetBusy: false,
  tookPageForm: false,
});

export type LoginAction =
  | { type: 'emailTyped'; email: string }
  | { type: 'passwordTyped'; password: string }
  | { type: 'passwordShownToggled' }
  | { type: 'autoLoginSet'; autoLogin: boolean }
  | { type: 'codeTyped'; text: string }
  | { type: 'resetEmailTyped'; email: string }
  | { type: 'resetNameTyped'; name: string }
  | { type: 'storedEmailRead'; email: string }
  | { type: 'pageFormTaken'; email: string; password: string; autoLogin: boolean | null }
  | { type: 'signInStarted' }
  | { type: 'codeRequested'; sessionToken: string }
  | { type: 'signInFailed'; error: string }
  | { type: 'signInEnded' }
  | { type: 'codeResent'; sessionToken: string }
  | { type: 'resendFailed' }
  | { type: 'cooldownTicked' }
  | { type: 'resetStarted' }
  | { type: 'resetSent' }
  | { type: 'resetFailed'; error: string }
  | { type: 'resetEnded' }
  | { type: 'forgotOpened' }
  | { type: 'backToCredentials' }
  | { type: 'backFromCode' }
  | { type: 'backFromResetSent' };

/** The code field keeps digits only, at most `CODE_LENGTH`. */
const codeDigits = (text: string): string => text.replace(/\D/g, '').slice(0, CODE_LENGTH);

export function loginReducer(state: LoginState, action: LoginAction): LoginState {
  switch (action.type) {
    case 'emailTyped':
      return { ...state, email: action.email };
    case 'passwordTyped':
      return { ...state, password: action.password };
    case 'passwordShownToggled':
      return { ...state, showPassword: !state.showPassword };
    case 'autoLoginSet':
      return { ...state, autoLogin: action.autoLogin };
    case 'codeTyped':
      return { ...state, code: codeDigits(action.text) };
    case 'resetEmailTyped':
      return { ...state, resetEmail: action.email };
    case 'resetNameTyped':
      return { ...state, resetName: action.name };
    case 'storedEmailRead':
      // What the doctor typed meanwhile wins.
      return state.email || !action.email ? state : { ...state, email: action.email };
    case 'pageFormTaken':
      // The page's own form drawn before the screen took over: what was typed there is kept.
      return {
        ...state,
        email: action.email || state.email,
        password: action.password || state.password,
        autoLogin: action.autoLogin ?? state.autoLogin,
        tookPageForm: true,
      };
    case 'signInStarted':
      return { ...state, busy: true, error: '' };
    case 'codeRequested':
      return { ...state, sessionToken: action.sessionToken, code: '', view: '2fa' };
    case 'signInFailed':
      return { ...state, error: action.error };
    case 'signInEnded':
      return { ...state, busy: false };
    case 'codeResent':
      return { ...state, sessionToken: action.sessionToken, error: '', cooldown: RESEND_COOLDOWN_S };
    case 'resendFailed':
      return { ...state, error: RESEND_FAILED };
    case 'cooldownTicked':
      return state.cooldown > 0 ? { ...state, cooldown: state.cooldown - 1 } : state;
    case 'resetStarted':
      return { ...state, resetBusy: true, error: '' };
    case 'resetSent':
      return { ...state, view: 'forgot_sent' };
    case 'resetFailed':
      return { ...state, error: action.error };
    case 'resetEnded':
      return { ...state, resetBusy: false };
    case 'forgotOpened':
      return { ...state, view: 'forgot', error: '', resetEmail: state.email };
    case 'backToCredentials':
      return { ...state, view: 'credentials', error: '' };
    case 'backFromCode':
      return { ...state, view: 'credentials', code: '', error: '' };
    case 'backFromResetSent':
      return { ...state, view: 'credentials', error: '', resetEmail: '', resetName: '' };
    default:
      return state;
  }
}

// ---- selectors ----

export const canSubmitCredentials = (s: LoginState): boolean => !s.busy && s.email !== '' && s.password !== '';
export const canSubmitCode = (s: LoginState): boolean => !s.busy && s.code.length === CODE_LENGTH;
export const canSubmitReset = (s: LoginState): boolean => !s.resetBusy && s.resetEmail !== '' && s.resetName !== '';
export const canResend = (s: LoginState): boolean => s.cooldown <= 0;
export const resendLabel = (s: LoginState): string => (s.cooldown > 0 ? `再送信(${s.cooldown}秒)` : 'コードを再送信');
/** The sign-in form's error line: this screen's failure, else why the last session ended. */
export const credentialsError = (s: LoginState, endedReason: string | null): string => s.error || (endedReason ?? '');
