// Sign-in calls (through the REST helpers) and the session calls that fetch directly.
import { apiPost, getApiBaseUrl } from '../api/rest';
import { AUTH_FILE, readPersistedToken } from './auth-file';
import { loadStore } from '../shell';
import { mapUser, type User } from './user';
import { str } from '../wire/wire';

export type LoginStep1Result =
  | { requires_2fa: true; session_token: string }
  | { requires_2fa: false; token: string; user: User };

type Wire = Record<string, unknown>;
const record = (v: unknown): Wire => (typeof v === 'object' && v !== null ? (v as Wire) : {});

export async function loginStep1(email: string, password: string): Promise<LoginStep1Result> {
  const a = record(await apiPost('/api/auth/login', { email, password }));
  if (a.requires_2fa === true) return { requires_2fa: true, session_token: str(a.session_token) };
  return { requires_2fa: false, token: str(a.token), user: mapUser(a) };
}

/** `token` is empty when the answer carries none; the caller treats that as a failure. */
export async function verify2fa(sessionToken: string, code: string): Promise<{ token: string; user: User }> {
  const a = record(await apiPost('/api/auth/verify-2fa', { session_token: sessionToken, code }));
  return { token: str(a.token), user: mapUser(a) };
}

/** The new session token; the old one when the answer names none. */
export async function resend2faCode(sessionToken: string): Promise<string> {
  const a = record(await apiPost('/api/auth/resend-code', { session_token: sessionToken }));
  return str(a.session_token) || sessionToken;
}

export async function forgotPassword(email: string, name: string): Promise<void> {
  await apiPost('/api/auth/forgot-password', { email, name });
}

const sessionBase = () => getApiBaseUrl().replace(/\/$/, '');

/** How long the start-up waits for the service to confirm the stored session. */
export const RESTORE_TIMEOUT_MS = 10_000;

/**
 * The stored session, confirmed by the service; a refused token is deleted from the file. A check
 * that gets no answer within `timeoutMs` is given up (null, the token kept for the next start), so
 * the sign-in form never waits on a service that hangs.
 */
export async function restoreSessionFromDisk(timeoutMs = RESTORE_TIMEOUT_MS): Promise<{ token: string; user: User } | null> {
  const abort = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timedOut = new Promise<null>((resolve) => {
    timer = setTimeout(() => {
      abort.abort();
      resolve(null);
    }, timeoutMs);
  });
  const check = async () => {
    const token = await readPersistedToken();
    if (!token) return null;
    const res = await fetch(`${sessionBase()}/api/auth/me`, {
      headers: { authorization: `Bearer ${token}` },
      signal: abort.signal,
    });
    if (res.status === 401) {
      const store = await loadStore(AUTH_FILE);
      await store.delete('token');
      await store.save();
      return null;
    }
    if (!res.ok) return null;
    return { token, user: mapUser(await res.json()) };
  };
  try {
    return await Promise.race([check(), timedOut]);
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

export type RefreshResult = { ok: true; token: string } | { ok: false; refused: boolean };

/**
 * A new token for `token`. An answer without a token counts as a failure, so a session never
 * ends up holding an empty token; `refused` marks a 401, the one failure that ends a session.
 */
export async function refreshToken(token: string): Promise<RefreshResult> {
  try {
    const res = await fetch(`${sessionBase()}/api/auth/refresh`, {
      method: 'POST',
      headers: { authorization: `Bearer ${token}` },
    });
    if (res.status === 401) return { ok: false, refused: true };
    if (!res.ok) return { ok: false, refused: false };
    const next = record(await res.json()).token;
    return typeof next === 'string' && next !== '' ? { ok: true, token: next } : { ok: false, refused: false };
  } catch {
    return { ok: false, refused: false };
  }
}
