// The report generation and the proofreading, streamed and plain. The streams: token,
// corrections, complete, done (error when there are no findings); category_start and
// category_result per category, then done. With the stand-in's `noReportStreams` both streams
// answer 404, as a service without streaming does, and the client falls back to the plain rows,
// which answer the same content in one JSON body.
import { requireUser } from './auth.mjs';
import { HttpError, readJson, sendJson } from './json.mjs';
import { generateReport, proofread, tokenPieces } from './report-content.mjs';
import { startEventStream } from './sse.mjs';

export const GENERATE_PATH = '/api/generate_report';
export const PROOFREAD_PATH = '/api/proofread/check-all';
export const GENERATE_STREAM_PATH = '/api/generate_report/stream';
export const PROOFREAD_STREAM_PATH = '/api/proofread/check-all/stream';
export const NO_FINDINGS_ERROR = '所見が入力されていません';

/** @param {import('./data.mjs').StandinState} state */
function refuseWhenOff(state) {
  if (state.noReportStreams) throw new HttpError(404, 'Not Found');
}

/** @type {import('./routes.mjs').Route[]} */
export const streamRoutes = [
  {
    method: 'POST',
    path: GENERATE_PATH,
    async handler({ req, res, state }) {
      requireUser(req, state);
      const draft = generateReport(await readJson(req));
      if (!draft.content) throw new HttpError(422, NO_FINDINGS_ERROR);
      sendJson(res, 200, { content: draft.content, corrections: draft.corrections });
    },
  },
  {
    method: 'POST',
    path: PROOFREAD_PATH,
    async handler({ req, res, state }) {
      requireUser(req, state);
      const answer = {};
      for (const r of proofread(await readJson(req))) {
        answer[r.category] = { has_issues: r.has_issues, corrections: r.corrections, summary: r.summary };
      }
      sendJson(res, 200, answer);
    },
  },
  {
    method: 'POST',
    path: GENERATE_STREAM_PATH,
    async handler({ req, res, state }) {
      refuseWhenOff(state);
      requireUser(req, state);
      const draft = generateReport(await readJson(req));
      const stream = startEventStream(res, { splitCharacters: state.splitStreamChunks });
      if (!draft.content) {
        if (await stream.send('error', { error: NO_FINDINGS_ERROR })) await stream.send('done', {});
        stream.end();
        return;
      }
      for (const text of tokenPieces(draft.content)) {
        if (!(await stream.send('token', { text }))) return;
      }
      if (draft.corrections.length > 0 && !(await stream.send('corrections', { corrections: draft.corrections }))) return;
      const complete = { content: draft.content, citations: [], token_usage: draft.tokenUsage };
      if (await stream.send('complete', complete)) await stream.send('done', {});
      stream.end();
    },
  },
  {
    method: 'POST',
    path: PROOFREAD_STREAM_PATH,
    async handler({ req, res, state }) {
      refuseWhenOff(state);
      requireUser(req, state);
      const results = proofread(await readJson(req));
      const stream = startEventStream(res, { splitCharacters: state.splitStreamChunks });
      for (const r of results) {
        if (!(await stream.send('category_start', { category: r.category }))) return;
        const status = r.has_issues ? 'fail' : 'pass';
        const event = { category: r.category, status, corrections: r.corrections, summary: r.summary, token_usage: r.tokenUsage };
        if (!(await stream.send('category_result', event))) return;
      }
      await stream.send('done', {});
      stream.end();
    },
  },
];
