// Sign-in, the two-step code, password reset, the current user and the token refresh.
import { issueToken, randomId, requireUser, userFields } from './auth.mjs';
import { DEMO_CODE } from './data.mjs';
import { HttpError, readJson, sendJson } from './json.mjs';

const PENDING_TTL_MS = 10 * 60 * 1000;
const MAX_CODE_ATTEMPTS = 5;
const MAX_FAILED_LOGINS = 5;

/** A JSON object body, or 422 with a text `detail`. */
export async function readObject(req) {
  const body = await readJson(req);
  if (typeof body !== 'object' || body === null || Array.isArray(body)) {
    throw new HttpError(422, 'Request body must be a JSON object');
  }
  return body;
}

/** @param {Record<string, any>} body @param {string} name */
export function requireText(body, name) {
  const v = body[name];
  if (typeof v !== 'string' || v === '') throw new HttpError(422, `Field "${name}" is required`);
  return v;
}

function takePending(state, sessionToken) {
  const p = state.pending.get(sessionToken);
  if (!p) return null;
  if (p.exp <= Date.now()) {
    state.pending.delete(sessionToken);
    return null;
  }
  return p;
}

/** @type {import('./routes.mjs').Route[]} */
export const authRoutes = [
  {
    method: 'POST',
    path: '/api/auth/login',
    async handler({ req, res, state }) {
      const body = await readObject(req);
      const email = requireText(body, 'email').trim().toLowerCase();
      const password = requireText(body, 'password');
      if ((state.failedLogins.get(email) ?? 0) >= MAX_FAILED_LOGINS) {
        throw new HttpError(423, 'Account locked: too many failed attempts');
      }
      const user = state.users.find((u) => u.email.toLowerCase() === email);
      if (!user || user.password !== password) {
        state.failedLogins.set(email, (state.failedLogins.get(email) ?? 0) + 1);
        throw new HttpError(401, 'Invalid email or password');
      }
      state.failedLogins.delete(email);
      if (!user.active) throw new HttpError(403, 'User not active');
      if (user.two_factor) {
        const sessionToken = randomId();
        state.pending.set(sessionToken, { userId: user.user_id, exp: Date.now() + PENDING_TTL_MS, attempts: 0 });
        return sendJson(res, 200, { requires_2fa: true, session_token: sessionToken });
      }
      sendJson(res, 200, { requires_2fa: false, token: issueToken(state, user), ...userFields(user) });
    },
  },
  {
    method: 'POST',
    path: '/api/auth/verify-2fa',
    async handler({ req, res, state }) {
      const body = await readObject(req);
      const sessionToken = requireText(body, 'session_token');
      const code = typeof body.code === 'string' ? body.code : '';
      const pending = takePending(state, sessionToken);
      if (!pending) throw new HttpError(401, '認証が切れました。もう一度ログインしてください');
      if (code !== DEMO_CODE) {
        pending.attempts += 1;
        if (pending.attempts >= MAX_CODE_ATTEMPTS) {
          state.pending.delete(sessionToken);
          throw new HttpError(429, 'Too many attempts: sign in again');
        }
        throw new HttpError(401, '認証コードが正しくありません');
      }
      state.pending.delete(sessionToken);
      const user = state.users.find((u) => u.user_id === pending.userId);
      if (!user || !user.active) throw new HttpError(403, 'User not active');
      sendJson(res, 200, { token: issueToken(state, user), ...userFields(user) });
    },
  },
  {
    method: 'POST',
    path: '/api/auth/resend-code',
    async handler({ req, res, state }) {
      const body = await readObject(req);
      const sessionToken = requireText(body, 'session_token');
      const pending = takePending(state, sessionToken);
      if (!pending) throw new HttpError(401, '認証が切れました。もう一度ログインしてください');
      // The old session token stops working, so only the newest code request counts.
      state.pending.delete(sessionToken);
      const next = randomId();
      state.pending.set(next, { userId: pending.userId, exp: Date.now() + PENDING_TTL_MS, attempts: 0 });
      sendJson(res, 200, { session_token: next });
    },
  },
  {
    method: 'POST',
    path: '/api/auth/forgot-password',
    async handler({ req, res, state }) {
      const body = await readObject(req);
      const email = requireText(body, 'email');
      const name = requireText(body, 'name');
      // The same answer whether or not the account exists: the form must not reveal accounts.
      state.passwordResets.push({ email, name, at: Date.now() });
      sendJson(res, 200, { status: 'ok' });
    },
  },
  {
    method: 'GET',
    path: '/api/auth/me',
    handler({ req, res, state }) {
      // A service that takes the start-up's session check and never answers it; close() ends it.
      if (state.hangSessionCheck) return;
      sendJson(res, 200, userFields(requireUser(req, state)));
    },
  },
  {
    method: 'POST',
    path: '/api/auth/refresh',
    handler({ req, res, state }) {
      const user = requireUser(req, state);
      sendJson(res, 200, { token: issueToken(state, user) });
    },
  },
];
