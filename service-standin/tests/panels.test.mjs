// The panels' one-piece endpoints: the findings template and the TNM reference.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { issueToken } from '../auth.mjs';
import { startStandin } from '../server.mjs';

let standin;
let token;

before(async () => {
  standin = await startStandin();
  token = issueToken(standin.state, standin.state.users[0]);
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

describe('POST /api/generate-report-template', () => {
  test('a template with full-width choice groups and 〇〇 blanks, the purpose and modality in its heading', async () => {
    const { status, body } = await post('/api/generate-report-template', { exam_purpose: ' 子宮体癌 術前評価 ', modality: 'MRI' });
    assert.equal(status, 200);
    assert.deepEqual(Object.keys(body), ['template_text']);
    const lines = body.template_text.split('\n');
    assert.equal(lines[0], '【子宮体癌 術前評価（MRI）】');
    assert.match(body.template_text, /（あり／なし）/);
    assert.match(body.template_text, /〇〇/);
    const again = await post('/api/generate-report-template', { exam_purpose: '子宮体癌 術前評価', modality: 'MRI' });
    assert.equal(again.body.template_text, body.template_text);
  });

  test('without a modality the heading has the purpose alone', async () => {
    const { body } = await post('/api/generate-report-template', { exam_purpose: '肺癌' });
    assert.equal(body.template_text.split('\n')[0], '【肺癌】');
  });

  test('an answer without a template text for a purpose holding "失敗"', async () => {
    assert.deepEqual((await post('/api/generate-report-template', { exam_purpose: '失敗例' })).body, { template_text: null });
  });

  for (const [name, body, status] of [
    ['an empty purpose', { exam_purpose: '  ' }, 422],
    ['a purpose that is not a text', { exam_purpose: 3 }, 422],
    ['a modality outside the eight', { exam_purpose: '肺癌', modality: 'MR' }, 422],
  ]) {
    test(`refuses ${name} with a text detail`, async () => {
      const r = await post('/api/generate-report-template', body);
      assert.equal(r.status, status);
      assert.equal(typeof r.body.detail, 'string');
    });
  }

  test('refuses a request without a valid token', async () => {
    assert.equal((await post('/api/generate-report-template', { exam_purpose: '肺癌' }, 'Bearer forged')).status, 401);
  });
});

describe('POST /api/tnm-reference/generate', () => {
  test('the snake_case reference for the trimmed name, categories in order', async () => {
    const { status, body } = await post('/api/tnm-reference/generate', { disease_name: ' 喉頭癌 ', subtype: null });
    assert.equal(status, 200);
    assert.equal(body.disease_name, '喉頭癌');
    assert.equal(typeof body.version, 'string');
    assert.deepEqual(body.t_staging.map((e) => e.stage), ['T1', 'T2', 'T3']);
    assert.deepEqual(body.n_staging.map((e) => e.stage), ['N0', 'N1']);
    assert.deepEqual(body.m_staging.map((e) => e.stage), ['M0', 'M1']);
    for (const e of [...body.t_staging, ...body.n_staging, ...body.m_staging]) {
      assert.equal(typeof e.definition, 'string');
      if ('key_findings' in e) assert.equal(typeof e.key_findings, 'string');
    }
    assert.ok(body.key_anatomy.every((a) => typeof a.name === 'string' && typeof a.importance === 'string'));
    assert.ok(body.reading_points.length > 0);
  });

  test('a name holding "転移なし表" gives an empty N list and no anatomy', async () => {
    const { body } = await post('/api/tnm-reference/generate', { disease_name: '転移なし表', subtype: null });
    assert.deepEqual(body.n_staging, []);
    assert.equal('key_anatomy' in body, false);
  });

  test('refuses an empty name, and a request without a valid token', async () => {
    assert.equal((await post('/api/tnm-reference/generate', { disease_name: ' ', subtype: null })).status, 422);
    assert.equal((await post('/api/tnm-reference/generate', { disease_name: '肺癌' }, 'Bearer forged')).status, 401);
  });
});
