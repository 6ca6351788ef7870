// The body recorder: what the report endpoints were sent, for tests that must check a posted
// body (the finalisation above all). Kept apart from `state.requests`, which never holds
// bodies: only the report endpoints record here, never the sign-in calls, and file contents
// are recorded by name, type and size only.
import { sendJson } from './json.mjs';

/** Older entries go first once this many are held, so a long session cannot grow without end. */
export const MAX_BODIES = 500;

/**
 * @typedef {object} RecordedBody
 * @property {number} seq one more per entry, from 1
 * @property {string} method
 * @property {string} path
 * @property {number} at milliseconds
 * @property {string} user_id
 * @property {unknown} body the JSON body, or for forms {fields, files: [{name, filename, contentType, size}]}
 */

/**
 * @param {import('./data.mjs').StandinState} state
 * @param {{method?: string, url?: string}} req
 * @param {string} userId
 * @param {unknown} body
 */
export function recordBody(state, req, userId, body) {
  const path = new URL(`http://x${req.url || '/'}`).pathname.replace(/^\/{2,}/, '/');
  state.bodySeq += 1;
  state.bodies.push({ seq: state.bodySeq, method: req.method || '', path, at: Date.now(), user_id: userId, body: structuredClone(body) });
  if (state.bodies.length > MAX_BODIES) state.bodies.splice(0, state.bodies.length - MAX_BODIES);
}

/** @param {import('./data.mjs').StandinState} state @param {string} [path] @returns {RecordedBody[]} */
export function bodiesFor(state, path) {
  return path ? state.bodies.filter((b) => b.path === path) : [...state.bodies];
}

/** The recorder's own rows: read (all, or `?path=` one path) and clear. @type {import('./routes.mjs').Route[]} */
export const bodyRoutes = [
  {
    method: 'GET',
    path: '/__standin/bodies',
    handler: ({ res, url, state }) => sendJson(res, 200, bodiesFor(state, url.searchParams.get('path') ?? undefined)),
  },
  {
    method: 'DELETE',
    path: '/__standin/bodies',
    handler({ res, state }) {
      state.bodies.length = 0;
      res.writeHead(204).end();
    },
  },
];
