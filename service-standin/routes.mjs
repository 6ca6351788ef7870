// The route table: method + path pattern -> handler. Later work adds rows here.
// A pattern segment ":name" matches one path segment and lands in `params.name`
// (percent-decoded, since patient ids typed by the doctor arrive encoded).
import { sendJson } from './json.mjs';
import { bodyRoutes } from './bodies.mjs';
import { authRoutes } from './routes-auth.mjs';
import { boilerplateRoutes } from './routes-boilerplate.mjs';
import { candidateRoutes } from './routes-candidates.mjs';
import { checkupRoutes } from './routes-checkup.mjs';
import { consultRoutes } from './routes-consult.mjs';
import { controlRoutes } from './routes-control.mjs';
import { documentRoutes } from './routes-documents.mjs';
import { generationRoutes } from './routes-generation.mjs';
import { keyImageRoutes } from './routes-keyimage.mjs';
import { ocrRoutes } from './routes-ocr.mjs';
import { panelRoutes } from './routes-panels.mjs';
import { patientRoutes } from './routes-patients.mjs';
import { reportRoutes } from './routes-reports.mjs';
import { searchRoutes } from './routes-search.mjs';
import { speechRoutes } from './routes-speech.mjs';
import { styleRoutes } from './routes-style.mjs';
import { streamRoutes } from './routes-stream.mjs';
import { templateRoutes } from './routes-templates.mjs';
import { templateReviewRoutes } from './routes-template-review.mjs';

/**
 * @typedef {object} RouteContext
 * @property {import('node:http').IncomingMessage} req
 * @property {import('node:http').ServerResponse} res
 * @property {Record<string, string>} params
 * @property {URL} url
 * @property {import('./data.mjs').StandinState} state
 */
/** @typedef {(ctx: RouteContext) => void | Promise<void>} Handler */
/**
 * @typedef {{method: string, path: string, handler: Handler, upgrade?: (ctx: {req: import('node:http').IncomingMessage,
 *   socket: import('node:stream').Duplex, head: Buffer, params: Record<string, string>, url: URL,
 *   state: import('./data.mjs').StandinState}) => void}} Route
 * `upgrade` takes a GET that asks for a WebSocket on the row's path.
 */

/** @type {Route[]} */
export const routes = [
  {
    method: 'GET',
    path: '/api/health',
    handler: ({ res }) => sendJson(res, 200, { status: 'ok' }),
  },
  ...authRoutes,
  ...consultRoutes,
  ...ocrRoutes,
  ...speechRoutes,
  ...boilerplateRoutes,
  ...styleRoutes,
  ...patientRoutes,
  ...documentRoutes,
  ...generationRoutes,
  ...panelRoutes,
  ...streamRoutes,
  ...candidateRoutes,
  ...templateRoutes,
  ...keyImageRoutes,
  ...templateReviewRoutes,
  ...reportRoutes,
  ...searchRoutes,
  ...checkupRoutes,
  ...bodyRoutes,
  ...controlRoutes,
  {
    // What the stand-in has seen (method, path, status, whether a bearer token was valid),
    // for end-to-end tests that cannot look inside the program. Never tokens or bodies.
    method: 'GET',
    path: '/__standin/requests',
    handler: ({ res, state }) => sendJson(res, 200, state.requests),
  },
];

/**
 * Finds the route for a request.
 * @param {Route[]} table
 * @param {string} method
 * @param {string} pathname
 * @returns {{route: Route, params: Record<string, string>} | {route: null, pathKnown: boolean}}
 */
export function matchRoute(table, method, pathname) {
  const parts = pathname.split('/');
  let pathKnown = false;
  for (const route of table) {
    const params = matchPath(route.path.split('/'), parts);
    if (!params) continue;
    if (route.method === method || (method === 'HEAD' && route.method === 'GET')) {
      return { route, params };
    }
    pathKnown = true;
  }
  return { route: null, pathKnown };
}

/** @param {string[]} pattern @param {string[]} parts */
function matchPath(pattern, parts) {
  if (pattern.length !== parts.length) return null;
  /** @type {Record<string, string>} */
  const params = {};
  for (let i = 0; i < pattern.length; i++) {
    if (pattern[i].startsWith(':')) {
      if (parts[i] === '') return null;
      try {
        params[pattern[i].slice(1)] = decodeURIComponent(parts[i]);
      } catch {
        return null;
      }
    } else if (pattern[i] !== parts[i]) {
      return null;
    }
  }
  return params;
}
