// The streamed report rows: event names, fields and order (the plain rows' content as events),
// the chunks cut inside characters, the 404 switch and the faults.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { issueToken } from '../auth.mjs';
import { generateContent, proofread } from '../routes-generation.mjs';
import {
  CHECK_ERROR_SUMMARY,
  GENERATE_STREAM_PATH,
  PROOFREAD_CATEGORIES,
  PROOFREAD_STREAM_PATH,
  STREAM_ERROR_TEXT,
  stretchedGeneration,
} from '../routes-stream.mjs';
import { startStandin } from '../server.mjs';
import { encodeEvent, startEventStream } from '../sse.mjs';

const FINDINGS = '右肺S6に8mmの結接を認めます。スリガラス影あり。';
const GENERATION = { patient_id: 'P-0001', mode: 'create', findings_text: FINDINGS };
const CHECK = { findings_text: '子宮に結接あり。スリガラス影。', conclusion_text: '', exam_purpose: '', patient_gender: '男性', patient_age: 60 };

/** Reads the raw body and splits it by the service's own framing (LF, blank line). */
async function readEvents(res) {
  const raw = Buffer.from(await res.arrayBuffer()).toString('utf8');
  assert.ok(!raw.includes('\r'), 'LF line ends only');
  assert.ok(raw.endsWith('\n\n'), 'every block is closed');
  return raw
    .slice(0, -2)
    .split('\n\n')
    .map((block) => {
      const [eventLine, dataLine, ...rest] = block.split('\n');
      assert.deepEqual(rest, [], block);
      assert.match(eventLine, /^event: \S+$/);
      assert.match(dataLine, /^data: /);
      return { event: eventLine.slice(7), data: JSON.parse(dataLine.slice(6)) };
    });
}

const names = (events) => events.map((e) => e.event);
const tokenText = (events) => events.filter((e) => e.event === 'token').map((e) => e.data.text).join('');

/** A stand-in with `options` for the enclosing suite; gives a poster with a valid token. */
function startWith(options) {
  let standin;
  let token;
  before(async () => {
    standin = await startStandin(options);
    token = issueToken(standin.state, standin.state.users[0]);
  });
  after(() => standin?.close());
  return (path, body, auth = `Bearer ${token}`) =>
    fetch(`${standin.url}${path}`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', ...(auth ? { authorization: auth } : {}) },
      body: JSON.stringify(body),
    });
}

describe('streamed generation', () => {
  const post = startWith({});

  test("the plain answer as tokens, then corrections, complete and done", async () => {
    const res = await post(GENERATE_STREAM_PATH, GENERATION);
    assert.equal(res.status, 200);
    assert.match(res.headers.get('content-type') ?? '', /^text\/event-stream/);
    const events = await readEvents(res);
    const plain = generateContent(GENERATION);
    const tokens = events.filter((e) => e.event === 'token').length;
    assert.ok(tokens > 1);
    assert.deepEqual(names(events), [...Array(tokens).fill('token'), 'corrections', 'complete', 'done']);
    assert.equal(tokenText(events), plain.content);
    assert.deepEqual(events.slice(tokens).map((e) => e.data), [
      { corrections: plain.corrections },
      { content: plain.content, citations: [], token_usage: plain.token_usage },
      {},
    ]);
    assert.deepEqual(Object.keys(plain.corrections[0]).sort(), ['corrected', 'id', 'original', 'reason']);
  });

  test('no corrections event when there are none; a bad body is refused before the stream', async () => {
    const clean = await readEvents(await post(GENERATE_STREAM_PATH, { findings_text: '特記所見なし。' }));
    assert.deepEqual(names(clean).filter((n) => n !== 'token'), ['complete', 'done']);
    for (const [body, auth, status] of [
      [GENERATION, '', 401],
      [GENERATION, 'Bearer forged', 401],
      [{ findings_text: 3 }, undefined, 422],
    ]) {
      const res = await post(GENERATE_STREAM_PATH, body, auth);
      assert.equal(res.status, status, JSON.stringify(body));
      assert.equal(typeof (await res.json()).detail, 'string');
    }
  });
});

describe('streamed proofreading', () => {
  const post = startWith({});

  test('category_start and category_result per category in the fixed order, then done', async () => {
    const events = await readEvents(await post(PROOFREAD_STREAM_PATH, CHECK));
    assert.deepEqual(
      events.map((e) => [e.event, e.data.category]),
      [...PROOFREAD_CATEGORIES.flatMap((c) => [['category_start', c], ['category_result', c]]), ['done', undefined]],
    );
    const plain = proofread(CHECK);
    for (const { data } of events.filter((e) => e.event === 'category_result')) {
      const check = plain[data.category];
      assert.deepEqual(Object.keys(data).sort(), ['category', 'corrections', 'status', 'summary', 'token_usage']);
      assert.equal(data.status, check.has_issues ? 'fail' : 'pass', data.category);
      assert.deepEqual([data.corrections, data.summary], [check.corrections, check.summary]);
    }
    const statuses = events.filter((e) => e.event === 'category_result').map((e) => e.data.status);
    // The body is chosen so that both outcomes show.
    assert.deepEqual(statuses, ['fail', 'fail', 'fail', 'pass']);
  });
});

describe('the 404 switch', () => {
  const post = startWith({ noReportStreams: true });

  test('both stream rows answer 404 with a text detail, the plain rows still answer', async () => {
    for (const [path, body] of [[GENERATE_STREAM_PATH, GENERATION], [PROOFREAD_STREAM_PATH, CHECK]]) {
      const res = await post(path, body);
      assert.equal(res.status, 404, path);
      assert.equal((await res.json()).detail, 'Not Found');
      const plain = await post(path.replace(/\/stream$/, ''), body);
      assert.equal(plain.status, 200, path);
      await plain.json();
    }
  });
});

describe('faults', () => {
  describe('error', () => {
    const post = startWith({ reportStreamFault: 'error' });

    test('the generation stops half-way with an error event; the last check fails to run', async () => {
      const generation = await readEvents(await post(GENERATE_STREAM_PATH, GENERATION));
      const tokens = generation.filter((e) => e.event === 'token').length;
      assert.deepEqual(names(generation).slice(tokens), ['error', 'done']);
      assert.deepEqual(generation[tokens].data, { error: STREAM_ERROR_TEXT });
      assert.ok(generateContent(GENERATION).content.startsWith(tokenText(generation)));
      assert.ok(tokenText(generation).length < generateContent(GENERATION).content.length);

      const check = await readEvents(await post(PROOFREAD_STREAM_PATH, CHECK));
      const last = check.filter((e) => e.event === 'category_result').at(-1).data;
      assert.deepEqual([last.category, last.status, last.corrections, last.summary], ['inconsistency', 'error', [], CHECK_ERROR_SUMMARY]);

      // The plain check's row says the same of that category.
      const plain = await (await post('/api/proofread/check-all', CHECK)).json();
      assert.deepEqual(plain.inconsistency, { has_issues: false, status: 'error', corrections: [], summary: CHECK_ERROR_SUMMARY });
      assert.deepEqual(Object.keys(plain).filter((k) => PROOFREAD_CATEGORIES.includes(k)), PROOFREAD_CATEGORIES);
    });
  });

  describe('bodies that close early', () => {
    const raw = async (res) => Buffer.from(await res.arrayBuffer()).toString('utf8');
    describe('one-token', () => {
      const post = startWith({ reportStreamFault: 'one-token' });
      test('the generation sends one token and closes', async () => {
        const body = await raw(await post(GENERATE_STREAM_PATH, GENERATION));
        assert.equal(body.split('\n\n').filter((b) => b !== '').length, 1);
        assert.match(body, /^event: token\ndata: /);
      });
    });
    describe('half-line', () => {
      const post = startWith({ reportStreamFault: 'half-line' });
      test('the generation ends inside an event line', async () => {
        const body = await raw(await post(GENERATE_STREAM_PATH, GENERATION));
        assert.ok(body.endsWith('\n\nevent: tok'), body.slice(-40));
        assert.ok(!body.includes('event: complete'));
      });
    });
    describe('partial', () => {
      const post = startWith({ reportStreamFault: 'partial' });
      test('the check closes after two categories', async () => {
        const events = await readEvents(await post(PROOFREAD_STREAM_PATH, CHECK));
        assert.deepEqual(events.filter((e) => e.event === 'category_result').map((e) => e.data.category), PROOFREAD_CATEGORIES.slice(0, 2));
        assert.ok(!names(events).includes('done'));
        // The plain check's answer leaves the same categories out.
        const plain = await (await post('/api/proofread/check-all', CHECK)).json();
        assert.deepEqual(Object.keys(plain).filter((k) => PROOFREAD_CATEGORIES.includes(k)), PROOFREAD_CATEGORIES.slice(0, 2));
      });
    });
    describe('unavailable', () => {
      const post = startWith({ reportStreamFault: 'unavailable' });
      test('both streams answer 503 with the Japanese detail', async () => {
        for (const path of [GENERATE_STREAM_PATH, PROOFREAD_STREAM_PATH]) {
          const res = await post(path, path === GENERATE_STREAM_PATH ? GENERATION : CHECK);
          assert.equal(res.status, 503);
          assert.deepEqual(await res.json(), { detail: '只今メンテナンス中です' });
        }
      });
    });
  });

  describe('no-complete', () => {
    const post = startWith({ reportStreamFault: 'no-complete' });

    test('the generation ends without complete', async () => {
      const events = await readEvents(await post(GENERATE_STREAM_PATH, GENERATION));
      assert.deepEqual(names(events).filter((n) => n !== 'token'), ['corrections', 'done']);
    });
  });
});

describe('chunks cut inside characters', () => {
  test('the writer cuts each event with a multi-byte character inside one, ASCII events whole', async () => {
    const writes = [];
    const res = {
      destroyed: false,
      writableEnded: false,
      writeHead() {},
      flushHeaders() {},
      write(b) {
        writes.push(Buffer.from(b));
      },
      end() {
        this.writableEnded = true;
      },
    };
    const stream = startEventStream(/** @type {any} */ (res), { splitCharacters: true });
    await stream.send('token', { text: '所見' });
    await stream.send('done', {});
    assert.equal(writes.length, 3);
    assert.deepEqual(Buffer.concat(writes.slice(0, 2)), encodeEvent('token', { text: '所見' }));
    assert.throws(() => new TextDecoder('utf-8', { fatal: true }).decode(writes[0]));
    assert.deepEqual(writes[2], encodeEvent('done', {}));
  });

  const post = startWith({ splitStreamChunks: true });

  test('a split stream carries the same events as a whole one', async () => {
    const events = await readEvents(await post(GENERATE_STREAM_PATH, GENERATION));
    assert.equal(tokenText(events), generateContent(GENERATION).content);
    assert.equal(events.at(-1).event, 'done');
  });
});

describe('a fixed number of tokens at full speed', () => {
  let standin;
  let token;
  before(async () => {
    standin = await startStandin({ streamTokens: 2000 });
    token = issueToken(standin.state, standin.state.users[0]);
  });
  after(() => standin?.close());

  test('exactly n tokens of the lengthened report, its sections kept, and when they were sent', async () => {
    const res = await fetch(`${standin.url}${GENERATE_STREAM_PATH}`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
      body: JSON.stringify(GENERATION),
    });
    const events = await readEvents(res);
    const tokens = events.filter((e) => e.event === 'token');
    assert.equal(tokens.length, 2000);
    assert.ok(tokens.every((e) => e.data.text.length > 0));
    const plain = generateContent(GENERATION);
    const complete = events.find((e) => e.event === 'complete').data.content;
    assert.equal(tokenText(events), complete);
    assert.ok(Array.from(complete).length >= 4000);
    const [findings, impression] = plain.content.split('\n\n');
    assert.ok(complete.startsWith(`${findings}\n1. `), complete.slice(0, 80));
    assert.ok(complete.endsWith(`\n\n${impression}`));
    assert.deepEqual(names(events).slice(2000), ['corrections', 'complete', 'done']);

    const timings = await (await fetch(`${standin.url}/__standin/streams`)).json();
    assert.equal(timings.length, 1);
    const [t] = timings;
    assert.equal(t.tokens, 2000);
    assert.equal(t.length, complete.length);
    assert.equal(t.complete, true);
    assert.ok(t.firstTokenAt > 0 && t.firstTokenAt <= t.lastTokenAt && t.lastTokenAt <= t.endedAt, JSON.stringify(t));
  });

  test('the lengthened report cuts into exactly n non-empty pieces for small n as well', () => {
    const plain = generateContent(GENERATION);
    for (const n of [1, 3, 17]) {
      const long = stretchedGeneration(plain, n);
      assert.equal(long.tokens.length, n);
      assert.equal(long.tokens.join(''), long.content);
      assert.ok(long.tokens.every((t) => t.length > 0));
    }
  });
});

describe('a fixed number of tokens at a set rate', () => {
  let standin;
  let token;
  before(async () => {
    standin = await startStandin({ streamTokens: 21, streamRate: 200 });
    token = issueToken(standin.state, standin.state.users[0]);
  });
  after(() => standin?.close());

  test('the same events as at full speed, the tokens spread over at least (n - 1) / rate seconds', async () => {
    const res = await fetch(`${standin.url}${GENERATE_STREAM_PATH}`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
      body: JSON.stringify(GENERATION),
    });
    const events = await readEvents(res);
    assert.equal(events.filter((e) => e.event === 'token').length, 21);
    assert.equal(tokenText(events), events.find((e) => e.event === 'complete').data.content);
    assert.deepEqual(names(events).slice(21), ['corrections', 'complete', 'done']);
    const [t] = await (await fetch(`${standin.url}/__standin/streams`)).json();
    assert.equal(t.rate, 200);
    assert.equal(t.complete, true);
    // A schedule from the first token: never sooner, however the timers run.
    assert.ok(t.lastTokenAt - t.firstTokenAt >= 100, JSON.stringify(t));
  });

  test('a rate set while the stand-in runs paces the next stream; 0 sends it at full speed; a bad one is refused', async () => {
    const settings = (body) => fetch(`${standin.url}/__standin/settings`, {
      method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body),
    });
    for (const bad of [-1, 1.5, '20', null]) assert.equal((await settings({ streamRate: bad })).status, 422, String(bad));
    for (const rate of [0, 50]) {
      assert.equal((await (await settings({ streamRate: rate })).json()).streamRate, rate);
      const res = await fetch(`${standin.url}${GENERATE_STREAM_PATH}`, {
        method: 'POST',
        headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
        body: JSON.stringify(GENERATION),
      });
      assert.equal((await readEvents(res)).filter((e) => e.event === 'token').length, 21);
      const t = (await (await fetch(`${standin.url}/__standin/streams`)).json()).at(-1);
      assert.equal(t.rate, rate);
      if (rate > 0) assert.ok(t.lastTokenAt - t.firstTokenAt >= 400, JSON.stringify(t));
    }
  });
});

describe('the switches an end-to-end test sets while the program runs', () => {
  const post = startWith({});

  /** The events that arrive within `ms`, the body still open; then the request is dropped. */
  async function eventsWithin(res, ms) {
    const reader = res.body.getReader();
    let raw = '';
    const decoder = new TextDecoder();
    const deadline = Date.now() + ms;
    for (;;) {
      const left = deadline - Date.now();
      if (left <= 0) break;
      const next = await Promise.race([reader.read(), new Promise((r) => setTimeout(() => r('wait'), left))]);
      if (next === 'wait') break;
      if (next.done) throw new Error('the stream ended');
      raw += decoder.decode(next.value, { stream: true });
    }
    await reader.cancel();
    return raw.split('\n\n').filter((b) => b.startsWith('event: ')).map((b) => b.split('\n')[0].slice(7));
  }

  test('a stall sends part of each stream and then nothing, without ending it; null turns it off', async () => {
    const set = (body) => post('/__standin/settings', body).then((r) => r.json());
    assert.deepEqual(await set({ reportStreamFault: 'stall' }), { reportStreamFault: 'stall', draftKeepsTypos: false, streamRate: 0 });
    const generation = await eventsWithin(await post(GENERATE_STREAM_PATH, GENERATION), 300);
    assert.ok(generation.length > 0 && generation.every((n) => n === 'token'), generation.join());
    assert.deepEqual(await eventsWithin(await post(PROOFREAD_STREAM_PATH, CHECK), 300), ['category_start', 'category_result']);
    await set({ reportStreamFault: null });
    assert.deepEqual(names(await readEvents(await post(PROOFREAD_STREAM_PATH, CHECK))).at(-1), 'done');
    assert.equal((await post('/__standin/settings', { reportStreamFault: 'slow' })).status, 422);
  });

  test('draftKeepsTypos leaves the typing errors in the text for the corrections to propose', async () => {
    await post('/__standin/settings', { draftKeepsTypos: true });
    const events = await readEvents(await post(GENERATE_STREAM_PATH, GENERATION));
    assert.match(events.find((e) => e.event === 'complete').data.content, /8mmの結接を認めます/);
    assert.deepEqual(events.find((e) => e.event === 'corrections').data.corrections.map((c) => c.original), ['結接']);
    await post('/__standin/settings', { draftKeepsTypos: false });
  });
});
