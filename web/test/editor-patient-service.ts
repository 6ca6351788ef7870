// The service side of the editor patient pane's tests: answers by method and path, every request
// recorded with its JSON body or its form.
import { defaultSettings, useSettingsStore, type PastReport } from '../platform';
import { API, fakeFetch, json, type FetchCall } from './helpers';

export interface ServedCall {
  method: string;
  path: string;
  /** The JSON body, or the form of a multipart request. */
  body: unknown;
}

type Answer = Response | Error | Promise<Response | Error>;
export type Route = (call: ServedCall) => Answer;

/** Serves `routes` ("GET /api/…" → answer); anything else answers 404. */
export function serve(routes: Record<string, Route | Response>) {
  useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: API }, loaded: true });
  const calls: ServedCall[] = [];
  fakeFetch((call: FetchCall) => {
    const path = call.url.startsWith(API) ? call.url.slice(API.length) : call.url;
    let body: unknown = call.body;
    if (typeof body === 'string') {
      try {
        body = JSON.parse(body) as unknown;
      } catch {
        // kept as text
      }
    }
    const served = { method: call.method, path, body };
    calls.push(served);
    const route = routes[`${call.method} ${path}`];
    if (!route) return json(404, { detail: 'not found' });
    return route instanceof Response ? route.clone() : route(served);
  });
  return {
    calls,
    to: (method: string, path: string) => calls.filter((c) => c.method === method && c.path === path),
  };
}

export const LINKED = { 'GET /api/integration/capabilities': json(200, { has_api: true, api_healthy: true }) };

/** A promise and the functions that settle it, for answers the test releases. */
export function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

/** A past report as the pane keeps it: typed by hand unless `fields` says otherwise. */
export const report = (reportDate: string, findings = 'f', fields: Partial<PastReport> = {}): PastReport => ({
  reportDate,
  findings,
  impression: '',
  source: 'manual',
  ...fields,
});
