// The candidate sentences of an exam purpose: the streamed request (JSON lines behind "data: ",
// or one JSON answer when the service has the result cached) and its plain twin.
import { isRecord, apiPost, authHeaders, getApiBaseUrl } from '../../platform';

export const CANDIDATES_PATH = '/api/generate_candidates';
export const CANDIDATES_SYNC_PATH = '/api/generate_candidates/sync';

export const STREAM_ERROR = 'SSE接続エラー';
export const SERVICE_ERROR = '生成エラー';
export const GENERATION_FAILED = '候補文章の生成に失敗しました';

/** One category of sentences (a section of the report). */
export interface CandidateSection {
  id: string;
  title: string;
  sentences: string[];
}

export interface CandidateData {
  sections?: CandidateSection[];
}

export interface CandidateHandlers {
  onCategories: (sections: Array<{ id: string; title: string }>) => void;
  onSectionSentences: (sectionId: string, title: string, sentences: string[]) => void;
  onCacheHit: (data: CandidateData) => void;
  onComplete: (data?: CandidateData) => void;
  onError: (error: Error) => void;
}
const textOf = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');
const textsOf = (v: unknown): string[] => (Array.isArray(v) ? v.filter((s): s is string => typeof s === 'string') : []);

/**
 * The sections of a service answer, or undefined when it holds no list. The answer comes off the
 * network: entries that are not objects are dropped and each field is taken only with its type.
 */
export function sectionsOf(data: unknown): CandidateSection[] | undefined {
  if (!isRecord(data) || !Array.isArray(data.sections)) return undefined;
  return data.sections.filter(isRecord).map((s) => ({ id: textOf(s.id), title: textOf(s.title), sentences: textsOf(s.sentences) }));
}

const dataOf = (value: unknown): CandidateData => {
  const sections = sectionsOf(value);
  return sections ? { sections } : {};
};

const requestBody = (purpose: string, templateId?: string | null) => ({
  exam_purpose: purpose.trim(),
  ...(templateId ? { exam_template_id: templateId } : {}),
});

/** What one "data: " payload asks for; null for a line that is skipped. */
type LineAction =
  | { kind: 'categories'; sections: Array<{ id: string; title: string }> }
  | { kind: 'sentences'; sectionId: string; title: string; sentences: string[] }
  | { kind: 'complete'; data?: CandidateData }
  | { kind: 'error'; message: string };

/** Reads one trimmed line of the stream. Exported for its table of cases. */
export function readCandidateLine(line: string): LineAction | null {
  if (!line.startsWith('data: ')) return null;
  const payload = line.slice(6);
  if (payload === '[DONE]') return { kind: 'complete' };
  let event: unknown;
  try {
    event = JSON.parse(payload);
  } catch {
    return null;
  }
  if (!isRecord(event)) return null;
  switch (event.type) {
    case 'categories':
      return {
        kind: 'categories',
        sections: (Array.isArray(event.sections) ? event.sections.filter(isRecord) : []).map((s) => ({ id: textOf(s.id), title: textOf(s.title) })),
      };
    case 'section_sentences':
      return { kind: 'sentences', sectionId: textOf(event.section_id), title: textOf(event.title), sentences: textsOf(event.sentences) };
    case 'done':
      return { kind: 'complete', data: dataOf(event.data) };
    case 'error':
      return { kind: 'error', message: typeof event.message === 'string' && event.message ? event.message : SERVICE_ERROR };
    default:
      return null;
  }
}

/**
 * Starts the streamed request and returns its cancel at once. Every run ends in exactly one of
 * `onComplete` and `onError`, or in silence once cancelled. No time-out and no retry: the
 * stream runs as long as the service writes.
 */
export function streamCandidates(purpose: string, handlers: CandidateHandlers, templateId?: string | null): () => void {
  const controller = new AbortController();
  let ended = false;
  const live = () => !ended && !controller.signal.aborted;
  const finish = (end: () => void) => {
    if (!live()) return;
    ended = true;
    end();
  };

  const run = async () => {
    const url = getApiBaseUrl() + CANDIDATES_PATH;
    const res = await fetch(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', ...authHeaders(url) },
      body: JSON.stringify(requestBody(purpose, templateId)),
      signal: controller.signal,
    });
    if (!res.ok) throw new Error(`Error ${res.status}`);
    if ((res.headers.get('content-type') ?? '').includes('application/json')) {
      const answer = (await res.json()) as unknown;
      if (!isRecord(answer) || answer.data === undefined || answer.data === null) throw new Error('Invalid response format');
      const data = dataOf(answer.data);
      if (!live()) return;
      handlers.onCacheHit(data);
      finish(() => handlers.onComplete(data));
      return;
    }
    if (!res.body) throw new Error('No response body');
    const reader = res.body.getReader();
    // A cancel ends a read that waits for the next chunk, whatever the fetch does with the body.
    const release = () => void reader.cancel().catch(() => undefined);
    controller.signal.addEventListener('abort', release, { once: true });
    const decoder = new TextDecoder();
    let pending = '';
    try {
      while (live()) {
        const { done, value } = await reader.read();
        if (done) break;
        pending += decoder.decode(value, { stream: true });
        const lines = pending.split('\n');
        pending = lines.pop() ?? '';
        for (const raw of lines) {
          const action = readCandidateLine(raw.trim());
          if (!action || !live()) continue;
          if (action.kind === 'categories') handlers.onCategories(action.sections);
          else if (action.kind === 'sentences') handlers.onSectionSentences(action.sectionId, action.title, action.sentences);
          else if (action.kind === 'complete') finish(() => handlers.onComplete(action.data));
          else finish(() => handlers.onError(new Error(action.message)));
        }
      }
    } finally {
      // Releases the connection once an end marker came (or on cancel) before the body ended.
      controller.signal.removeEventListener('abort', release);
      release();
    }
    // Ended without a marker: complete with what arrived; an unterminated last line is not read.
    finish(() => handlers.onComplete());
  };

  run().catch((e: unknown) => {
    const message = e instanceof Error && e.message ? e.message : STREAM_ERROR;
    finish(() => handlers.onError(e instanceof Error && e.message ? e : new Error(message)));
  });
  return () => controller.abort();
}

/** The plain twin: default time-out and retries; an answer without `data` is a failure. */
export async function generateCandidatesSync(purpose: string, templateId?: string | null): Promise<CandidateData> {
  const answer = await apiPost<unknown>(CANDIDATES_SYNC_PATH, requestBody(purpose, templateId));
  if (!isRecord(answer) || !isRecord(answer.data)) throw new Error(GENERATION_FAILED);
  return { sections: sectionsOf(answer.data) ?? [] };
}
