// The AI search's own calls: the model list and the answer stream, fetched directly with the
// session's bearer token; no time-out, no retry.
import { authHeaders, resolveApiUrl } from '../../platform';
import { NO_STREAM_BODY_MESSAGE, readSseEvents } from '../../authoring/service';
import { toSearchEvent, type SearchEvent, type SearchQaModel, type WireMessage } from './columns';

export const MODELS_PATH = '/api/search-qa/models';
export const STREAM_PATH = '/api/search-qa/stream';
export const MODELS_FAILED = 'モデル一覧の取得に失敗しました';

// Like the report streams, the base falls back to the production address when the settings hold
// none; the token goes only to the service's own origin, and no header goes without a session.
function headersFor(url: string, extra: Record<string, string> = {}): Record<string, string> {
  const bearer = authHeaders(url).authorization;
  return bearer ? { ...extra, Authorization: bearer } : extra;
}

const isModel = (v: unknown): v is SearchQaModel =>
  typeof v === 'object' &&
  v !== null &&
  typeof (v as SearchQaModel).provider === 'string' &&
  typeof (v as SearchQaModel).model === 'string';

export async function fetchSearchModels(): Promise<SearchQaModel[]> {
  const url = resolveApiUrl(MODELS_PATH);
  const res = await fetch(url, { headers: headersFor(url) });
  if (!res.ok) throw new Error(`search-qa/models fetch failed: ${res.status}`);
  const body: unknown = await res.json().catch(() => null);
  if (!Array.isArray(body)) throw new Error(MODELS_FAILED);
  return body.filter(isModel).map((m) => ({
    provider: m.provider,
    model: m.model,
    display_name: typeof m.display_name === 'string' && m.display_name ? m.display_name : m.model,
    is_default: m.is_default === true,
  }));
}

export interface SearchRequest {
  messages: WireMessage[];
  provider: string;
  model: string;
}

/**
 * The events of one answer. Aborting ends the sequence without an error (whether the answer was
 * still awaited or streaming); the caller tells a stop from an end by its signal.
 */
export async function* streamSearchAnswer(request: SearchRequest, signal: AbortSignal): AsyncGenerator<SearchEvent> {
  const url = resolveApiUrl(STREAM_PATH);
  let res: Response;
  try {
    res = await fetch(url, {
      method: 'POST',
      headers: headersFor(url, { 'Content-Type': 'application/json' }),
      body: JSON.stringify(request),
      signal,
    });
  } catch (e) {
    if (signal.aborted) return;
    throw e;
  }
  if (!res.ok) {
    const body = await res.text().catch(() => '');
    throw new Error(`search-qa/stream error: ${res.status} ${body}`);
  }
  if (!res.body) throw new Error(NO_STREAM_BODY_MESSAGE);
  for await (const e of readSseEvents(res, { signal })) {
    const event = toSearchEvent(e.event, e.data);
    if (event) yield event;
  }
}
