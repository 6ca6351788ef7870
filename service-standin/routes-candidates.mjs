// Candidate sentences for an exam purpose, grouped by report section. The streamed row sends
// lines "data: <json>\n": the categories first, then each category's sentences, then
// "data: [DONE]". A request asked once before (same purpose and template) is answered from the
// cache as one JSON object {data: {sections}}, as the service does. The plain twin answers
// {data: {sections}} in any case.
// Switch on the state: `candidateStreamFault` 404 or 500 makes the streamed row answer that
// status (before the token check), so the program falls back silently to the plain row.
import { requireUser } from './auth.mjs';
import { isObject, readRecordedObject, textOrNull } from './fields.mjs';
import { HttpError, sendJson } from './json.mjs';
import { splitPoint } from './sse.mjs';

export const CANDIDATES_PATH = '/api/generate_candidates';
export const CANDIDATES_SYNC_PATH = '/api/generate_candidates/sync';
export const CANDIDATE_STREAM_FAULTS = Object.freeze([404, 500]);

const SECTIONS = Object.freeze([
  { id: 'findings', title: '所見', lines: ['{p}を目的に撮像しました。', '{p}に関連する明らかな異常所見を認めません。', '前回と比較して著変ありません。'] },
  { id: 'impression', title: '結論', lines: ['{p}：明らかな異常なし。', '{p}：経過観察を推奨します。'] },
  { id: 'recommendation', title: '推奨', lines: ['必要に応じて{p}の精査をご検討ください。'] },
]);

/** The exam purpose and template id of a request body; a purpose that is not a text is a 422. */
function readRequest(body) {
  if (!isObject(body) || typeof body.exam_purpose !== 'string') {
    throw new HttpError(422, 'Field "exam_purpose" must be a text');
  }
  const purpose = body.exam_purpose.trim();
  if (purpose === '') throw new HttpError(422, 'Field "exam_purpose" must not be empty');
  return { purpose, templateId: textOrNull(body, 'exam_template_id') };
}

/** The same sections for the same purpose (and template) every time. */
export function candidateSections(purpose, templateId = null) {
  const tag = templateId ? `（テンプレート ${templateId}）` : '';
  return SECTIONS.map(({ id, title, lines }) => ({
    id,
    title,
    sentences: lines.map((line) => line.replaceAll('{p}', purpose) + (id === 'findings' ? tag : '')),
  }));
}

const cacheKey = (user, { purpose, templateId }) => JSON.stringify([user.user_id, purpose, templateId]);

/** Writes one "data: " line; with `splitStreamChunks` cut inside its first multi-byte character. */
async function writeLine(res, state, payload) {
  if (res.destroyed || res.writableEnded) return false;
  const bytes = Buffer.from(`data: ${typeof payload === 'string' ? payload : JSON.stringify(payload)}\n`, 'utf8');
  const cut = state.splitStreamChunks ? splitPoint(bytes) : -1;
  if (cut === -1) res.write(bytes);
  else {
    res.write(bytes.subarray(0, cut));
    await new Promise((resolve) => setTimeout(resolve, 2));
    if (res.destroyed) return false;
    res.write(bytes.subarray(cut));
  }
  await new Promise((resolve) => setTimeout(resolve, 2));
  return !res.destroyed;
}

/** @param {import('./data.mjs').StandinState} state */
function candidateCache(state) {
  state.candidateCache ??= new Set();
  return state.candidateCache;
}

/** @type {import('./routes.mjs').Route[]} */
export const candidateRoutes = [
  {
    method: 'POST',
    path: CANDIDATES_PATH,
    async handler({ req, res, state }) {
      if (state.candidateStreamFault) throw new HttpError(state.candidateStreamFault, 'Candidate stream unavailable');
      const user = requireUser(req, state);
      const request = readRequest(await readRecordedObject(req, state, user));
      const sections = candidateSections(request.purpose, request.templateId);
      const cache = candidateCache(state);
      const key = cacheKey(user, request);
      if (cache.has(key)) {
        sendJson(res, 200, { data: { sections } });
        return;
      }
      res.writeHead(200, { 'content-type': 'text/event-stream; charset=utf-8', 'cache-control': 'no-cache' });
      res.flushHeaders();
      const lines = [
        { type: 'categories', sections: sections.map(({ id, title }) => ({ id, title })) },
        ...sections.map((s) => ({ type: 'section_sentences', section_id: s.id, title: s.title, sentences: s.sentences })),
        '[DONE]',
      ];
      for (const line of lines) {
        if (!(await writeLine(res, state, line))) return;
      }
      // Cached only once the whole answer went out, as a finished generation is.
      cache.add(key);
      res.end();
    },
  },
  {
    method: 'POST',
    path: CANDIDATES_SYNC_PATH,
    async handler({ req, res, state }) {
      const user = requireUser(req, state);
      const request = readRequest(await readRecordedObject(req, state, user));
      sendJson(res, 200, { data: { sections: candidateSections(request.purpose, request.templateId) } });
    },
  },
];
