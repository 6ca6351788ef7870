// Tokens of the stand-in: three-part, JWT-shaped (HS256 under a random per-server secret),
// with a random id that must still be on the server's list. Every authenticated route calls
// `requireUser`, which answers 401 for anything else.
import crypto from 'node:crypto';
import { HttpError } from './json.mjs';

const b64url = (buf) => Buffer.from(buf).toString('base64url');

/** A secret per server instance: tokens of one run are worthless to the next. */
export function createSigner() {
  const secret = crypto.randomBytes(32);
  const sign = (data) => crypto.createHmac('sha256', secret).update(data).digest();
  return {
    /** @param {Record<string, unknown>} payload */
    issue(payload) {
      const head = b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
      const body = b64url(JSON.stringify(payload));
      return `${head}.${body}.${b64url(sign(`${head}.${body}`))}`;
    },
    /** @param {string} token @returns {Record<string, any> | null} the payload when the signature holds */
    verify(token) {
      const parts = token.split('.');
      if (parts.length !== 3) return null;
      const expected = sign(`${parts[0]}.${parts[1]}`);
      const given = Buffer.from(parts[2], 'base64url');
      if (given.length !== expected.length || !crypto.timingSafeEqual(given, expected)) return null;
      try {
        return JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
      } catch {
        return null;
      }
    },
  };
}

export const randomId = (bytes = 24) => crypto.randomBytes(bytes).toString('base64url');

/**
 * Issues a token for `user`, good for the state's token lifetime.
 * @param {import('./data.mjs').StandinState} state
 * @param {Record<string, any>} user
 */
export function issueToken(state, user) {
  const now = Math.floor(Date.now() / 1000);
  const exp = now + state.tokenTtlSeconds;
  const jti = randomId(16);
  state.sessions.set(jti, { userId: user.user_id, exp });
  return state.signer.issue({ sub: user.user_id, iat: now, exp, jti });
}

/**
 * The user of a request's bearer token; throws 401 when there is none or it is not valid.
 * @param {import('node:http').IncomingMessage} req
 * @param {import('./data.mjs').StandinState} state
 */
export function requireUser(req, state) {
  const user = userOf(req, state);
  if (!user) throw new HttpError(401, 'Not authenticated: invalid or expired token');
  return user;
}

/** 'none' without a bearer header, else whether it is valid. */
export function authKind(req, state) {
  if (!bearer(req)) return 'none';
  return userOf(req, state) ? 'valid' : 'invalid';
}

function bearer(req) {
  const m = /^Bearer (.+)$/i.exec(String(req.headers.authorization ?? ''));
  return m ? m[1].trim() : null;
}

function userOf(req, state) {
  const token = bearer(req);
  if (!token) return null;
  const payload = state.signer.verify(token);
  if (!payload || typeof payload.jti !== 'string' || typeof payload.exp !== 'number') return null;
  const session = state.sessions.get(payload.jti);
  if (!session || session.userId !== payload.sub) return null;
  if (payload.exp * 1000 <= Date.now()) {
    state.sessions.delete(payload.jti);
    return null;
  }
  return state.users.find((u) => u.user_id === session.userId && u.active) ?? null;
}

/** The answer fields of a user, as the service sends them (no password, no internals). */
export function userFields(user) {
  const out = {
    user_id: user.user_id,
    email: user.email,
    name: user.name,
    role: user.role,
    hospital_id: user.hospital_id,
    hospital_name: user.hospital_name,
    is_super_admin: user.is_super_admin === true,
  };
  for (const flag of FLAGS) out[flag] = user[flag] === true;
  return out;
}

export const FLAGS = [
  'consult_enabled',
  'key_image_findings_enabled',
  'search_qa_enabled',
  'aggregation_enabled',
  'clinical_assessment_enabled',
  'negative_findings_enabled',
  'template_generation_enabled',
  'followup_lesion_enabled',
  'checkup_mode_enabled',
  'emergency_mode_enabled',
  'tnm_reference_enabled',
  'interim_comment_enabled',
];
