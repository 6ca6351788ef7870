// The streamed generation and proofreading: the same content as the plain rows
// (routes-generation.mjs), sent as events so the program sees it grow. Generation: token
// {text} pieces, corrections {corrections} when there are any, complete {content, citations,
// token_usage}, done. Proofreading: category_start {category} and category_result {category,
// status, corrections, summary, token_usage} per category in the fixed order, then done.
// Switches on the state: `noReportStreams` answers 404 (a service without streaming, so the
// program falls back to the plain rows); `splitStreamChunks` cuts chunks inside characters;
// `reportStreamFault` "error", "no-complete" or "stall" sends the failures the program must survive,
// "one-token" and "half-line" close the generation's body early (after one token, inside an event
// line), "partial" closes the check's after two categories, "unavailable" answers 503 with a
// Japanese detail;
// `streamTokens` N makes the generation exactly N tokens, written back to back (the benchmark's
// stream at full speed) or, with `streamRate` R, R tokens a second (the paced stream), and
// records when its tokens went out (`state.streamTimings`).
import { requireUser } from './auth.mjs';
import { isObject, readRecordedObject } from './fields.mjs';
import { HttpError, readJson, sendJson } from './json.mjs';
import { CHECK_ERROR_SUMMARY, generateContent, proofread, tokenUsage } from './routes-generation.mjs';
import { startEventStream } from './sse.mjs';

export const GENERATE_STREAM_PATH = '/api/generate_report/stream';
export const PROOFREAD_STREAM_PATH = '/api/proofread/check-all/stream';
export const PROOFREAD_CATEGORIES = Object.freeze(['patient_context', 'typo', 'medical_term', 'inconsistency']);
export const REPORT_STREAM_FAULTS = Object.freeze(['error', 'no-complete', 'stall', 'one-token', 'half-line', 'partial', 'unavailable']);
/** Marks where a stalled stream stops sending and holds its connection open. */
const STALL = '__stall';
/** Marks where a stream writes these bytes as they are and closes, as a connection cut mid-event. */
const CUT = '__cut';
/** What a stream answers while the service is down for maintenance (503), before any event. */
export const UNAVAILABLE_DETAIL = '只今メンテナンス中です';
export const STREAM_ERROR_TEXT = 'レポート生成中にエラーが発生しました（代替サービス）';
export { CHECK_ERROR_SUMMARY };

/** The report text in pieces of a few characters (whole code points), as tokens arrive. */
export function tokenPieces(content, size = 6) {
  const chars = Array.from(content);
  const pieces = [];
  for (let i = 0; i < chars.length; i += size) pieces.push(chars.slice(i, i + size).join(''));
  return pieces;
}

/** Filler sentences that lengthen a report to the size of a long streamed draft. */
const FILLER = ['両側肺野に明らかな浸潤影は認めません。', '縦隔リンパ節の腫大はありません。', '胸水貯留は認めません。', '心拡大はありません。'];

/**
 * `answer` lengthened to about two characters per token (a Japanese text's tokens are one to
 * three characters) and cut into exactly `n` tokens: filler lines at the end of the findings
 * section, so the draft still parses into its sections. The pieces join to the new content.
 * @param {{content: string}} answer @param {number} n
 */
export function stretchedGeneration(answer, n) {
  const [findings, ...rest] = answer.content.split('\n\n');
  const lines = [findings];
  const restLength = Array.from(rest.join('\n\n')).length + 2 * rest.length;
  let length = Array.from(findings).length + restLength;
  for (let i = 0; length < 2 * n; i++) {
    const line = `${i + 1}. ${FILLER[i % FILLER.length]}`;
    lines.push(line);
    length += Array.from(line).length + 1;
  }
  const content = [lines.join('\n'), ...rest].join('\n\n');
  const chars = Array.from(content);
  const tokens = [];
  for (let i = 0; i < n; i++) tokens.push(chars.slice(Math.floor((i * chars.length) / n), Math.floor(((i + 1) * chars.length) / n)).join(''));
  return { ...answer, content, tokens };
}

/** The events of a generation, in order, given the stand-in's fault setting. */
export function generationEvents(answer, fault = null) {
  const pieces = answer.tokens ?? tokenPieces(answer.content);
  // A connection that closes early, cleanly: after the first token, or inside the next event's
  // first line.
  if (fault === 'one-token') return [['token', { text: pieces[0] ?? '' }], [CUT, '']];
  if (fault === 'half-line') {
    const half = pieces.slice(0, Math.ceil(pieces.length / 2)).map((text) => ['token', { text }]);
    return [...half, [CUT, 'event: tok']];
  }
  if (fault === 'error' || fault === 'stall') {
    // Part of the text, then the failure, as a model that stops half-way; or silence, as a
    // connection that died without closing.
    const half = pieces.slice(0, Math.ceil(pieces.length / 2)).map((text) => ['token', { text }]);
    return fault === 'stall' ? [...half, [STALL, {}]] : [...half, ['error', { error: STREAM_ERROR_TEXT }], ['done', {}]];
  }
  const events = pieces.map((text) => ['token', { text }]);
  if (answer.corrections.length > 0) events.push(['corrections', { corrections: answer.corrections }]);
  if (fault !== 'no-complete') {
    events.push(['complete', { content: answer.content, citations: [], token_usage: answer.token_usage }]);
  }
  events.push(['done', {}]);
  return events;
}

/** The events of a proofreading; with the fault "error" the last category fails to check. */
export function proofreadEvents(body, checks, fault = null) {
  const findings = typeof body.findings_text === 'string' ? body.findings_text : '';
  const events = [];
  for (const category of PROOFREAD_CATEGORIES) {
    const check = checks[category];
    const failed = fault === 'error' && category === PROOFREAD_CATEGORIES.at(-1);
    events.push(['category_start', { category }]);
    events.push([
      'category_result',
      {
        category,
        status: failed ? 'error' : check.has_issues ? 'fail' : 'pass',
        corrections: failed ? [] : check.corrections,
        summary: failed ? CHECK_ERROR_SUMMARY : check.summary,
        token_usage: tokenUsage(findings, failed ? '' : JSON.stringify(check.corrections)),
      },
    ]);
  }
  // Stalled: silence after the first category's result.
  if (fault === 'stall') return [...events.slice(0, 2), [STALL, {}]];
  // Cut: the body closes after the second category's result.
  if (fault === 'partial') return [...events.slice(0, 4), [CUT, '']];
  events.push(['done', {}]);
  return events;
}

/** Writes the events; stops quietly when the program goes away mid-stream. */
async function stream(res, state, events) {
  const out = startEventStream(res, { splitCharacters: state.splitStreamChunks });
  for (const [name, data] of events) {
    if (name === STALL) {
      // Nothing more, and no end: only the client can close it.
      await new Promise((resolve) => res.on('close', resolve));
      return;
    }
    if (name === CUT) {
      res.end(/** @type {string} */ (data));
      return;
    }
    if (!(await out.send(name, data))) return;
  }
  out.end();
}

/** Epoch milliseconds with the fraction: the benchmark compares them with the page's clock. */
const preciseNow = () => performance.timeOrigin + performance.now();

/** Resolves once the clock has reached `at` (never before it). @param {number} at */
async function until(at) {
  while (preciseNow() < at) await new Promise((resolve) => setTimeout(resolve, Math.max(0, at - preciseNow())));
}

/**
 * The generation's events at full speed: no pause between events, only the socket's own
 * back-pressure; or, with `rate` above 0, token i handed to the socket no sooner than i / rate
 * seconds after the first (a schedule from the first, so late timers do not add up). The times
 * of the first and last token (handed to the socket) are recorded.
 * @param {number} [rate]
 */
async function streamTimed(res, state, events, rate = 0) {
  const out = startEventStream(res, { splitCharacters: false, paced: false });
  const timing = { tokens: 0, length: 0, rate, firstTokenAt: 0, lastTokenAt: 0, endedAt: 0, complete: false };
  state.streamTimings.push(timing);
  for (const [name, data] of events) {
    if (rate > 0 && name === 'token' && timing.tokens > 0) await until(timing.firstTokenAt + (timing.tokens * 1000) / rate);
    if (!(await out.send(name, data))) return;
    if (name === 'token') {
      timing.lastTokenAt = preciseNow();
      timing.length += /** @type {{text: string}} */ (data).text.length;
      if (timing.tokens++ === 0) timing.firstTokenAt = timing.lastTokenAt;
    }
  }
  out.end();
  timing.endedAt = preciseNow();
  timing.complete = true;
}

/** @param {import('./data.mjs').StandinState} state */
function refuseWhenOff(state) {
  if (state.noReportStreams) throw new HttpError(404, 'Not Found');
  if (state.reportStreamFault === 'unavailable') throw new HttpError(503, UNAVAILABLE_DETAIL);
}

/** @type {import('./routes.mjs').Route[]} */
export const streamRoutes = [
  {
    method: 'POST',
    path: GENERATE_STREAM_PATH,
    async handler({ req, res, state }) {
      refuseWhenOff(state);
      const user = requireUser(req, state);
      // A bad body is refused before the stream starts, as the plain row refuses it.
      const answer = generateContent(await readRecordedObject(req, state, user), state);
      if (state.streamTokens > 0) {
        const events = generationEvents(stretchedGeneration(answer, state.streamTokens), state.reportStreamFault);
        await streamTimed(res, state, events, state.streamRate);
      } else {
        await stream(res, state, generationEvents(answer, state.reportStreamFault));
      }
    },
  },
  {
    method: 'POST',
    path: PROOFREAD_STREAM_PATH,
    async handler({ req, res, state }) {
      refuseWhenOff(state);
      const user = requireUser(req, state);
      const body = await readRecordedObject(req, state, user);
      await stream(res, state, proofreadEvents(body, proofread(body), state.reportStreamFault));
    },
  },
  {
    // Switches an end-to-end test changes while the program runs: {reportStreamFault} (one of
    // the faults, or null), {draftKeepsTypos} and {streamRate} (the pace of the next paced
    // streams; 0: as fast as they can), so that only the stream a test acts on is slow.
    method: 'POST',
    path: '/__standin/settings',
    async handler({ req, res, state }) {
      const body = await readJson(req);
      if (!isObject(body)) throw new HttpError(422, 'Body must be an object');
      if ('reportStreamFault' in body) {
        const fault = body.reportStreamFault;
        if (fault !== null && !REPORT_STREAM_FAULTS.includes(fault)) throw new HttpError(422, 'Unknown reportStreamFault');
        state.reportStreamFault = fault;
      }
      if ('draftKeepsTypos' in body) {
        if (typeof body.draftKeepsTypos !== 'boolean') throw new HttpError(422, 'draftKeepsTypos must be a boolean');
        state.draftKeepsTypos = body.draftKeepsTypos;
      }
      if ('streamRate' in body) {
        const rate = body.streamRate;
        if (!Number.isInteger(rate) || rate < 0 || rate > 100000) throw new HttpError(422, 'streamRate must be an integer from 0 to 100000');
        state.streamRate = rate;
      }
      sendJson(res, 200, { reportStreamFault: state.reportStreamFault, draftKeepsTypos: state.draftKeepsTypos, streamRate: state.streamRate });
    },
  },
  {
    // When the full-speed and paced generation streams sent their tokens, for the benchmark.
    method: 'GET',
    path: '/__standin/streams',
    handler: ({ res, state }) => sendJson(res, 200, state.streamTimings),
  },
];
