// The two answers that arrive as server-sent events: the report generation (tokens, the
// corrections that came with it, the complete text) and the proofreading (one result per
// category). A service without the streaming endpoints (404) gets the plain calls, whose
// answers are replayed as the same events. No time-out, no retry and no session handling:
// a stream may run as long as the service writes.
import { isRecord, str, ApiError, authHeaders, endRefusedSession, getAuthToken, resolveApiUrl } from '../../platform';
import { generateReport, proofreadReport } from './calls';
import {
  PROOFREAD_CATEGORIES,
  fromGenerationCorrections,
  fromProofCorrection,
  resetIssueCounter,
  toGenerateReportWire,
  toProofreadWire,
  toTokenUsage,
  type Correction,
  type GenerateReportRequest,
  type ProofreadCategory,
  type ProofreadOptions,
  type TokenUsage,
  type WireCorrection,
} from './records';
import { readSseBatches, type SseEvent } from './sse';
import { dedupeCorrections, filterCorrections } from './text';
import { type Json } from './wire';

export const GENERATE_STREAM_PATH = '/api/generate_report/stream';
export const PROOFREAD_STREAM_PATH = '/api/proofread/check-all/stream';

export type GenerateStreamEvent =
  | { type: 'token'; text: string }
  | { type: 'corrections'; corrections: Correction[] }
  | { type: 'complete'; content: string; citations: unknown[]; tokenUsage?: TokenUsage }
  | { type: 'error'; error: string }
  | { type: 'done' };

export type ProofreadStreamEvent =
  | { type: 'category_start'; category: ProofreadCategory }
  | {
      type: 'category_result';
      category: ProofreadCategory;
      /** As the service sent it: "pass", "fail", "error" … */
      status: string;
      corrections: Correction[];
      summary: string;
      tokenUsage?: TokenUsage;
    }
  | { type: 'done' };

export interface StreamOptions {
  /**
   * Aborting ends the sequence cleanly, whether the answer is still awaited or the body is
   * being read, and releases the body.
   */
  signal?: AbortSignal;
}

// The token each answer's request carried, for the 401 rule.
const sentTokens = new WeakMap<Response, string>();

/** The answer, or null when the caller aborted before it came. */
async function post(path: string, body: Json, signal?: AbortSignal): Promise<Response | null> {
  const url = resolveApiUrl(path);
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  const bearer = authHeaders(url).authorization;
  const token = bearer ? getAuthToken() : null;
  if (bearer) headers.Authorization = bearer;
  try {
    const res = await fetch(url, { method: 'POST', headers, body: JSON.stringify(body), signal });
    if (token) sentTokens.set(res, token);
    return res;
  } catch (e) {
    if (signal?.aborted) return null;
    throw e;
  }
}

/** The `detail` text of a JSON error body, else empty. */
function detailOf(body: string): string {
  try {
    const data: unknown = JSON.parse(body);
    return isRecord(data) && typeof data.detail === 'string' ? data.detail : '';
  } catch {
    return '';
  }
}

/**
 * "<name> error: <status> <body>", the body empty when it cannot be read; the service's own
 * `detail` is the error's detail, the sentence a screen may show. A refused session (401) ends
 * as it does for every other call.
 */
async function statusError(name: string, res: Response): Promise<ApiError> {
  if (res.status === 401) await endRefusedSession(sentTokens.get(res) ?? null);
  let body = '';
  try {
    body = await res.text();
  } catch {
    // The status alone must do.
  }
  return new ApiError(`${name} error: ${res.status} ${body}`, res.status, detailOf(body));
}

/** The event's data as an object, or null when it is not JSON (such events are skipped). */
function eventData(e: SseEvent): Json | null {
  try {
    const data: unknown = JSON.parse(e.data);
    return isRecord(data) ? data : {};
  } catch {
    return null;
  }
}

const withUsage = <T extends object>(event: T, usage: unknown): T & { tokenUsage?: TokenUsage } => {
  const tokenUsage = toTokenUsage(usage);
  return tokenUsage ? { ...event, tokenUsage } : event;
};

export function toGenerateStreamEvent(e: SseEvent): GenerateStreamEvent | null {
  const data = eventData(e);
  if (!data) return null;
  switch (e.event) {
    case 'token':
      return { type: 'token', text: str(data.text) };
    case 'corrections':
      return { type: 'corrections', corrections: fromGenerationCorrections(data.corrections) };
    case 'complete':
      return withUsage(
        { type: 'complete' as const, content: str(data.content), citations: Array.isArray(data.citations) ? data.citations : [] },
        data.token_usage,
      );
    case 'error':
      return { type: 'error', error: str(data.error) };
    case 'done':
      return { type: 'done' };
    default:
      return null;
  }
}

const isCategory = (v: unknown): v is ProofreadCategory =>
  typeof v === 'string' && (PROOFREAD_CATEGORIES as readonly string[]).includes(v);

/**
 * A streamed category's corrections: blank or unchanged ones dropped (a width-only change
 * stays, unlike the plain call), numbered "stream_issue_" where the service gave no id, and
 * folded within the event only.
 */
function streamedCorrections(value: unknown): Correction[] {
  const wire = (Array.isArray(value) ? value : []).filter(isRecord) as WireCorrection[];
  return dedupeCorrections(filterCorrections(wire, { ignoreWidth: false }).map((c) => fromProofCorrection(c, 'stream_issue_')));
}

/** An event of another category than the four is malformed and skipped like one. */
export function toProofreadStreamEvent(e: SseEvent): ProofreadStreamEvent | null {
  const data = eventData(e);
  if (!data) return null;
  switch (e.event) {
    case 'category_start':
      return isCategory(data.category) ? { type: 'category_start', category: data.category } : null;
    case 'category_result':
      if (!isCategory(data.category)) return null;
      return withUsage(
        {
          type: 'category_result' as const,
          category: data.category,
          status: str(data.status),
          corrections: streamedCorrections(data.corrections),
          summary: str(data.summary),
        },
        data.token_usage,
      );
    case 'done':
      return { type: 'done' };
    default:
      return null;
  }
}

/**
 * The body's events mapped, one batch of the reader at a time; `join` may fold a batch's events
 * (the generation's tokens that arrived together). The service's `done` is the answer's end: the
 * reading stops there and the body is released, whether or not the connection closes (a proxy
 * or load balancer may keep it open).
 */
async function* mapped<T extends { type: string }>(
  res: Response,
  map: (e: SseEvent) => T | null,
  signal?: AbortSignal,
  join: (events: T[]) => T[] = (events) => events,
): AsyncGenerator<T> {
  for await (const batch of readSseBatches(res, { signal })) {
    const events: T[] = [];
    for (const e of batch) {
      const event = map(e);
      if (event) events.push(event);
    }
    for (const event of join(events)) {
      if (signal?.aborted) return;
      yield event;
      if (event.type === 'done') return;
    }
  }
}

/**
 * Tokens that came one after the other in one read as one token with their texts joined: a
 * burst of thousands of tokens is then a handful of events for the reader's consumers, each of
 * whom would otherwise pay its own steps per token.
 */
function joinTokens(events: GenerateStreamEvent[]): GenerateStreamEvent[] {
  const out: GenerateStreamEvent[] = [];
  let tokens: string[] = [];
  const close = () => {
    if (tokens.length > 0) out.push({ type: 'token', text: tokens.length === 1 ? tokens[0]! : tokens.join('') });
    tokens = [];
  };
  for (const event of events) {
    if (event.type === 'token') {
      tokens.push(event.text);
      continue;
    }
    close();
    out.push(event);
  }
  close();
  return out;
}

/**
 * The streamed generation. Ends at `done` or when the body ends, whichever comes first. Tokens that arrive together
 * come as one token event (their texts joined). On a 404 the plain
 * generation is replayed: one token with the whole text, the corrections when there are any,
 * complete with the same text, done.
 */
export async function* streamGenerateReport(
  request: GenerateReportRequest,
  { signal }: StreamOptions = {},
): AsyncGenerator<GenerateStreamEvent> {
  const res = await post(GENERATE_STREAM_PATH, toGenerateReportWire(request), signal);
  if (!res) return;
  if (res.status === 404) {
    const { draft, corrections } = await generateReport(request);
    const replay: GenerateStreamEvent[] = [
      { type: 'token', text: draft.raw },
      ...(corrections.length > 0 ? [{ type: 'corrections' as const, corrections }] : []),
      { type: 'complete', content: draft.raw, citations: [] },
      { type: 'done' },
    ];
    for (const event of replay) {
      if (signal?.aborted) return;
      yield event;
    }
    return;
  }
  if (!res.ok) throw await statusError('generate_report/stream', res);
  yield* mapped(res, toGenerateStreamEvent, signal, joinTokens);
}

/**
 * The streamed proofreading, with the same body as the plain one. On a 404 the plain
 * proofreading is replayed: one category_result per category in the fixed order ("fail",
 * "pass", or "error" for a category it left unchecked), then done; no category_start.
 */
export async function* streamProofread(
  findingsText: string,
  options: ProofreadOptions = {},
  { signal }: StreamOptions = {},
): AsyncGenerator<ProofreadStreamEvent> {
  resetIssueCounter();
  const res = await post(PROOFREAD_STREAM_PATH, toProofreadWire(findingsText, options), signal);
  if (!res) return;
  if (res.status === 404) {
    const result = await proofreadReport(findingsText, options);
    for (const category of PROOFREAD_CATEGORIES) {
      if (signal?.aborted) return;
      const check = result.categoryChecks[category];
      yield {
        type: 'category_result',
        category,
        // A category the plain answer did not check stays unchecked here too.
        status: check.status === 'fail' || check.status === 'error' ? check.status : 'pass',
        corrections: check.corrections,
        summary: check.summary,
      };
    }
    if (!signal?.aborted) yield { type: 'done' };
    return;
  }
  if (!res.ok) throw await statusError('proofread/check-all/stream', res);
  yield* mapped(res, toProofreadStreamEvent, signal);
}
