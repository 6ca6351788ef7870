// Checks of request fields for the report endpoints. A field of the wrong type is a 422 with
// a text `detail` naming it, as the service answers; the program shows that text.
import { recordBody } from './bodies.mjs';
import { requireUser } from './auth.mjs';
import { HttpError, sendJson } from './json.mjs';
import { readObject } from './routes-auth.mjs';

export const isObject = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The JSON object body, recorded for the tests. */
export async function readRecordedObject(req, state, user) {
  const body = await readObject(req);
  recordBody(state, req, user.user_id, body);
  return body;
}

/** A POST route of a signed-in user whose JSON answer is `answer` of the recorded body. */
export const recordedPost = (path, answer) => ({
  method: 'POST',
  path,
  async handler({ req, res, state }) {
    const user = requireUser(req, state);
    sendJson(res, 200, answer(await readRecordedObject(req, state, user)));
  },
});

/** A text field; absent gives `fallback` when one is given, else a 422. Empty text is allowed. */
export function textField(body, name, fallback) {
  const v = body[name];
  if (v === undefined && fallback !== undefined) return fallback;
  if (typeof v !== 'string') throw new HttpError(422, `Field "${name}" must be a text`);
  return v;
}

/** A text or null field; absent gives null. */
export function textOrNull(body, name) {
  const v = body[name];
  if (v === undefined || v === null) return null;
  if (typeof v !== 'string') throw new HttpError(422, `Field "${name}" must be a text or null`);
  return v;
}

export function oneOf(body, name, values, fallback) {
  const v = body[name] === undefined ? fallback : body[name];
  if (!values.includes(v)) throw new HttpError(422, `Field "${name}" must be one of ${values.join(', ')}`);
  return v;
}

export function numberOrNull(body, name) {
  const v = body[name];
  if (v === undefined || v === null) return null;
  if (typeof v !== 'number' || !Number.isFinite(v)) throw new HttpError(422, `Field "${name}" must be a number or null`);
  return v;
}

export function listField(body, name, fallback) {
  const v = body[name];
  if (v === undefined && fallback !== undefined) return fallback;
  if (!Array.isArray(v)) throw new HttpError(422, `Field "${name}" must be a list`);
  return v;
}

export function boolField(body, name, fallback) {
  const v = body[name];
  if (v === undefined) return fallback;
  if (typeof v !== 'boolean') throw new HttpError(422, `Field "${name}" must be true or false`);
  return v;
}

export const nowIso = () => new Date().toISOString();
