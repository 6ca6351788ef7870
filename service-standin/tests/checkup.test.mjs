// The checkup aggregation rows: summary, comment stage and report draft.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { issueToken } from '../auth.mjs';
import { bodiesFor } from '../bodies.mjs';
import { startStandin } from '../server.mjs';

let standin;
let token;
let interimToken;

before(async () => {
  standin = await startStandin();
  token = issueToken(standin.state, standin.state.users[0]);
  interimToken = issueToken(standin.state, standin.state.users.find((u) => u.email === 'interim@example.test'));
});
after(() => standin?.close());

async function post(path, body, auth = `Bearer ${token}`) {
  const res = await fetch(`${standin.url}${path}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', ...(auth ? { authorization: auth } : {}) },
    body: JSON.stringify(body),
  });
  return { status: res.status, body: await res.json() };
}

const FACTS = {
  code: '1001', sex: '男性', span: '2023–2025', n: 3, traj: '2023年 B → 2024年 C → 2025年 D1',
  cCount: 1, dCnt: 1, dNames: '胸部CT', eNames: '', continued: [], added: [], smoke: '—', drink: '—',
  kiou: ['特記なし'], jikaku: ['特になし'], sleep: '', exercise: '', improve: '', smokeTrend: '', drinkTrend: '',
  labs: [{ key: 'hba1c', label: 'HbA1c', unit: '%', latestDisplay: '6.1', trend: '', direction: 'flat', refText: '5.5以下', out: true, tumorMarker: false }],
};

describe('POST /api/aggregation/summarize', () => {
  test('answers a comment built from the facts and the applied profile', async () => {
    const { status, body } = await post('/api/aggregation/summarize', { facts: FACTS, day2: '', course: '' });
    assert.equal(status, 200);
    assert.deepEqual(Object.keys(body).sort(), ['comment', 'profileApplied']);
    assert.equal(body.profileApplied, '標準（代替サービス）');
    assert.equal(
      body.comment,
      [
        '男性・受診者1001さん（2023–2025、計3回）の健診記録の要約です（代替サービス）。',
        '総合判定の推移：2023年 B → 2024年 C → 2025年 D1。',
        '直近の要精密・要受診は1件（胸部CT）です。',
        '基準範囲外の検査値：HbA1c 6.1。',
      ].join('\n'),
    );
    assert.deepEqual(bodiesFor(standin.state, '/api/aggregation/summarize').at(-1).body.facts.code, '1001');
  });

  test('refuses a missing token, facts that are no object, or a day2 that is no text', async () => {
    assert.equal((await post('/api/aggregation/summarize', { facts: FACTS }, null)).status, 401);
    for (const body of [{ day2: '' }, { facts: [], day2: '' }, { facts: FACTS, day2: 3 }]) {
      const r = await post('/api/aggregation/summarize', body);
      assert.equal(r.status, 422, JSON.stringify(body));
      assert.equal(typeof r.body.detail, 'string');
    }
  });
});

describe('POST /api/aggregation/comment-stage', () => {
  const cases = [
    ['a two-day course without its second day is interim', { day2: '', course: '人間ドック２日コース' }, 'interim'],
    ['a two-day course with its second day is final', { day2: '2025-03-02', course: '人間ドック2日コース' }, 'final'],
    ['neither course nor second day cannot be told', { day2: '', course: '' }, 'unknown'],
    ['absent fields count as empty', {}, 'unknown'],
    ['a one-day course is final', { day2: '', course: '日帰りドック' }, 'final'],
  ];
  for (const [name, request, stage] of cases) {
    test(name, async () => {
      assert.deepEqual(await post('/api/aggregation/comment-stage', request), { status: 200, body: { stage } });
    });
  }
});

describe('POST /api/aggregation/report-draft', () => {
  const request = {
    items: [
      { label: '胸部CT', judgment: 'D2', material: '右肺結節', dnote: '前回より変化あり', prevMaterial: { year: '2024', date: '2024-03-01', judgment: 'C12', material: '右肺結節' } },
      { label: '肝機能', judgment: 'D1', material: '', dnote: '', prevMaterial: null },
      { label: '身体計測', judgment: 'A', material: '', dnote: '', prevMaterial: null },
    ],
    latestDate: '2025-03-01',
    monshin: null,
    labs: [],
    day2: '',
    course: '',
  };

  test('the draft, its profile and an EMPTY_SECTION warning per item without material; stage when not final; no policy', async () => {
    const { status, body } = await post('/api/aggregation/report-draft', request);
    assert.equal(status, 200);
    assert.deepEqual(body, {
      draft: [
        '今回（2025-03-01）の検査結果について、記録済みの所見を整理しました（代替サービスによる定型の草案です）。',
        '',
        '・胸部CT（D2）：右肺結節（前回より変化あり）',
        '',
        '結果のご説明をご希望の場合は、結果説明（予約制）をご利用ください。',
      ].join('\n'),
      profileApplied: 'Tarnholmガイドライン（代替サービス）',
      warnings: [{ code: 'EMPTY_SECTION', message: '肝機能の所見・コメントが入力されていません', exam: '肝機能' }],
      stage: 'unknown',
    });
  });

  test('the interim account answers its export policy "warn"; a final course has no stage', async () => {
    const interim = await post('/api/aggregation/report-draft', { ...request, course: '2日ドック' }, `Bearer ${interimToken}`);
    assert.equal(interim.body.stage, 'interim');
    assert.equal(interim.body.exportPolicy, 'warn');
    const final = await post('/api/aggregation/report-draft', { ...request, day2: '2025-03-02', course: '2日ドック' });
    assert.equal('stage' in final.body, false);
  });

  test('refuses malformed items, lists and a missing date with a detail', async () => {
    for (const body of [
      { ...request, items: 'x' },
      { ...request, items: [3] },
      { ...request, items: [{ label: 'x' }] },
      { ...request, items: [{ ...request.items[0], prevMaterial: 'x' }] },
      { ...request, latestDate: undefined },
      { ...request, monshin: 'x' },
      { ...request, labs: {} },
    ]) {
      const r = await post('/api/aggregation/report-draft', body);
      assert.equal(r.status, 422, JSON.stringify(body));
      assert.equal(typeof r.body.detail, 'string');
    }
  });
});

test('the interim demo account has the interim flag on', () => {
  const user = standin.state.users.find((u) => u.email === 'interim@example.test');
  assert.equal(user.interim_comment_enabled, true);
  assert.equal(user.aggregation_enabled, true);
});

test('with failCheckupAi the three rows answer 503 to a signed-in user and still 401 without a token', async () => {
  const down = await startStandin({ failCheckupAi: true });
  try {
    const downToken = issueToken(down.state, down.state.users[0]);
    for (const row of ['summarize', 'comment-stage', 'report-draft']) {
      const call = (auth) =>
        fetch(`${down.url}/api/aggregation/${row}`, {
          method: 'POST',
          headers: { 'content-type': 'application/json', ...(auth ? { authorization: auth } : {}) },
          body: JSON.stringify({ facts: FACTS, day2: '', course: '' }),
        });
      const failed = await call(`Bearer ${downToken}`);
      assert.equal(failed.status, 503, row);
      assert.equal(typeof (await failed.json()).detail, 'string');
      assert.equal((await call(null)).status, 401, row);
    }
  } finally {
    await down.close();
  }
});
