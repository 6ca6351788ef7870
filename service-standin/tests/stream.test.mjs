// The streamed report rows: event names, fields and order, the chunks cut inside characters,
// and the switch that makes both rows answer 404.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { issueToken } from '../auth.mjs';
import { generateReport, proofread } from '../report-content.mjs';
import { GENERATE_PATH, GENERATE_STREAM_PATH, NO_FINDINGS_ERROR, PROOFREAD_PATH, PROOFREAD_STREAM_PATH } from '../routes-stream.mjs';
import { startStandin } from '../server.mjs';
import { encodeEvent, startEventStream } from '../sse.mjs';

const FINDINGS = '右肺S6に8mmの結説を認めます。少量の胸水あり。スリガラス影あり。ＣＴで確認。異常なし。';
const CATEGORIES = ['patient_context', 'typo', 'medical_term', 'inconsistency'];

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

  test('tokens, then corrections, complete and done, with the wire fields', async () => {
    const body = { patient_id: 'P1', mode: 'create', findings_text: FINDINGS };
    const res = await post(GENERATE_STREAM_PATH, body);
    assert.equal(res.status, 200);
    assert.match(res.headers.get('content-type') ?? '', /^text\/event-stream/);
    const events = await readEvents(res);
    const names = events.map((e) => e.event);
    const tokens = names.lastIndexOf('token') + 1;
    assert.ok(tokens > 1);
    assert.deepEqual(names.slice(0, tokens), Array(tokens).fill('token'));
    assert.deepEqual(names.slice(tokens), ['corrections', 'complete', 'done']);

    const expected = generateReport(body);
    const text = events.slice(0, tokens).map((e) => e.data.text).join('');
    const [corrections, complete, done] = events.slice(tokens).map((e) => e.data);
    assert.equal(text, expected.content);
    assert.match(text, /^【所見】\n右肺S6に8mmの結節を認めます。[\s\S]*\n\n【結論】\n結節を認めます。/);
    assert.deepEqual(corrections, { corrections: [{ id: 'gc-1', original: '結説', corrected: '結節', reason: '誤変換' }] });
    assert.equal(complete.content, text);
    assert.deepEqual(complete.citations, []);
    assert.deepEqual(Object.keys(complete.token_usage).sort(), ['completion_tokens', 'model', 'prompt_tokens', 'total_cost_usd', 'total_tokens']);
    assert.deepEqual(done, {});
  });

  test('the same findings give the same events', async () => {
    const body = { findings_text: FINDINGS, mode: 'create' };
    const [a, b] = await Promise.all([post(GENERATE_STREAM_PATH, body), post(GENERATE_STREAM_PATH, body)]);
    assert.deepEqual(await readEvents(a), await readEvents(b));
  });

  test('a checkup adds the judgment basis, clean findings send no corrections event', async () => {
    const res = await post(GENERATE_STREAM_PATH, { findings_text: '胸部に特記所見なし。', criteria_source_id: 'cr-1' });
    const events = await readEvents(res);
    assert.ok(!events.some((e) => e.event === 'corrections'));
    const complete = events.find((e) => e.event === 'complete').data;
    assert.match(complete.content, /\n\n【判定根拠】\n判定基準 cr-1 に基づきます。$/);
  });

  test('emergency structured findings are written as lines', async () => {
    const res = await post(GENERATE_STREAM_PATH, { findings_text: '', structured_findings: { 出血: 'あり', 部位: ['左', '前頭葉'] }, free_text: '緊急' });
    const complete = (await readEvents(res)).find((e) => e.event === 'complete').data;
    assert.match(complete.content, /^【所見】\n出血: あり\n部位: 左, 前頭葉\n緊急\n\n【結論】/);
  });

  test('no findings stream an error event and done', async () => {
    const events = await readEvents(await post(GENERATE_STREAM_PATH, { findings_text: '  ' }));
    assert.deepEqual(events, [
      { event: 'error', data: { error: NO_FINDINGS_ERROR } },
      { event: 'done', data: {} },
    ]);
  });
});

describe('streamed proofreading', () => {
  const post = startWith({});

  test('category_start and category_result per category in the fixed order, then done', async () => {
    const body = { findings_text: FINDINGS, conclusion_text: '', exam_purpose: '', patient_gender: '男性', patient_age: 60 };
    const events = await readEvents(await post(PROOFREAD_STREAM_PATH, body));
    assert.deepEqual(
      events.map((e) => [e.event, e.data.category]),
      [...CATEGORIES.flatMap((c) => [['category_start', c], ['category_result', c]]), ['done', undefined]],
    );
    const results = Object.fromEntries(events.filter((e) => e.event === 'category_result').map((e) => [e.data.category, e.data]));
    for (const r of Object.values(results)) {
      assert.deepEqual(Object.keys(r).sort(), ['category', 'corrections', 'status', 'summary', 'token_usage']);
    }
    assert.equal(results.patient_context.status, 'pass');
    assert.deepEqual(results.patient_context.corrections, []);
    assert.equal(results.typo.status, 'fail');
    assert.deepEqual(results.typo.corrections, [
      { id: 'typo-1', original: '結説', corrected: '結節', explanation: '誤変換', correction_type: 'typo' },
      { id: 'typo-2', original: 'ＣＴ', corrected: 'CT', explanation: '半角で表記してください', correction_type: 'typo' },
    ]);
    // Without ids, as the service may send them: the client numbers them.
    assert.deepEqual(results.medical_term.corrections.map((c) => [c.id, c.original, c.corrected]), [[undefined, 'スリガラス影', 'すりガラス影']]);
    assert.deepEqual(results.inconsistency.corrections.map((c) => [c.original, c.correction_type]), [['異常なし', 'inconsistency']]);
  });

  test('the patient context finds an organ of the other sex', async () => {
    const [pc] = proofread({ findings_text: '子宮に筋腫あり。', patient_gender: '男性' });
    assert.equal(pc.has_issues, true);
    assert.equal(pc.corrections[0].original, '子宮');
    const [none] = proofread({ findings_text: '子宮に筋腫あり。', patient_gender: '女性' });
    assert.equal(none.has_issues, false);
  });
});

describe('refusals before the stream starts', () => {
  const post = startWith({});

  test('no or a bad token is 401, a body that is not an object 422, both with a text detail', async () => {
    for (const path of [GENERATE_STREAM_PATH, PROOFREAD_STREAM_PATH]) {
      for (const [body, auth, status] of [
        [{ findings_text: 'x' }, '', 401],
        [{ findings_text: 'x' }, 'Bearer forged', 401],
        [[1, 2], undefined, 422],
        [{ findings_text: 3 }, undefined, 422],
      ]) {
        const res = await post(path, body, auth);
        assert.equal(res.status, status, `${path} ${JSON.stringify(body)}`);
        assert.equal(typeof (await res.json()).detail, 'string');
      }
    }
  });
});

describe('the 404 switch', () => {
  const post = startWith({ noReportStreams: true });

  test('both stream rows answer 404 with a text detail', async () => {
    for (const path of [GENERATE_STREAM_PATH, PROOFREAD_STREAM_PATH]) {
      const res = await post(path, { findings_text: FINDINGS });
      assert.equal(res.status, 404, path);
      assert.equal((await res.json()).detail, 'Not Found');
    }
  });

  test('the plain rows the client falls back to answer the same content', async () => {
    const generation = await (await post(GENERATE_PATH, { findings_text: FINDINGS })).json();
    const expected = generateReport({ findings_text: FINDINGS });
    assert.deepEqual(generation, { content: expected.content, corrections: expected.corrections });

    const checks = await (await post(PROOFREAD_PATH, { findings_text: FINDINGS, patient_gender: '男性' })).json();
    assert.deepEqual(Object.keys(checks), CATEGORIES);
    assert.deepEqual(Object.keys(checks.typo).sort(), ['corrections', 'has_issues', 'summary']);
    assert.equal(checks.typo.has_issues, true);
    assert.equal(checks.patient_context.has_issues, false);

    const blank = await post(GENERATE_PATH, { findings_text: '' });
    assert.equal(blank.status, 422);
    assert.equal((await blank.json()).detail, NO_FINDINGS_ERROR);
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
    const body = { findings_text: FINDINGS };
    const events = await readEvents(await post(GENERATE_STREAM_PATH, body));
    const content = generateReport(body).content;
    assert.equal(events.filter((e) => e.event === 'token').map((e) => e.data.text).join(''), content);
    assert.equal(events.at(-1).event, 'done');
  });
});
