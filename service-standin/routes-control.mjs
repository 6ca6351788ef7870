// Test controls that change how the stand-in answers, for end-to-end roads that need a session
// to end under the program or an answer to come late:
// - POST /__standin/sessions/revoke: every token issued so far is refused from now on (401), as
//   after the service ended the sessions; signing in again gives a good one.
// - POST /__standin/holds {"path": "/api/..."}: requests to that path are taken but not handled
//   until DELETE /__standin/holds releases every held path (the held requests then run).
import { HttpError, readJson, sendJson } from './json.mjs';

/**
 * Waits while `pathname` is held.
 * @param {import('./data.mjs').StandinState} state @param {string} pathname
 */
export async function waitWhileHeld(state, pathname) {
  const hold = state.holds.get(pathname);
  if (hold) await hold.released;
}

/** @type {import('./routes.mjs').Route[]} */
export const controlRoutes = [
  {
    method: 'POST',
    path: '/__standin/sessions/revoke',
    handler({ res, state }) {
      state.sessions.clear();
      res.writeHead(204).end();
    },
  },
  {
    method: 'POST',
    path: '/__standin/holds',
    async handler({ req, res, state }) {
      const body = await readJson(req);
      const path = body && typeof body.path === 'string' ? body.path : '';
      if (!path.startsWith('/')) throw new HttpError(422, 'path must start with "/"');
      if (!state.holds.has(path)) {
        /** @type {() => void} */
        let release = () => {};
        const released = new Promise((resolve) => (release = () => resolve(undefined)));
        state.holds.set(path, { released, release });
      }
      sendJson(res, 200, { held: [...state.holds.keys()] });
    },
  },
  {
    method: 'DELETE',
    path: '/__standin/holds',
    handler({ res, state }) {
      for (const hold of state.holds.values()) hold.release();
      state.holds.clear();
      res.writeHead(204).end();
    },
  },
];
