// The template review: the editor's YAML in, a score with issues in template order out.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { issueToken } from '../auth.mjs';
import { startStandin } from '../server.mjs';
import { outlineTemplate, reviewTemplateYaml } from '../routes-template-review.mjs';

const GOOD = `template_name: 膀胱癌 CT
version: v1.0
sections:
  - title: 【局所】
    items:
      - label: 壁肥厚
        type: radio
        options:
          - あり
          - なし
        default: 未選択・未記入
      - label: 範囲
        type: text_input
        visible_if:
          field: 壁肥厚
          equals: あり
`;

const FLAWED = `template_name: ""
version: v1.0
sections:
  - title: 【A】
    items:
      - label: ""
        type: select
      - label: 質問2
        type: radio
        options:
          - x
      - label: 質問2
        type: text_input
        visible_if:
          field: 消えた項目
          equals: x
  - title: 【空】
    items: []
`;

describe('review rules', () => {
  test('the outline reads the editor file form', () => {
    const o = outlineTemplate(GOOD);
    assert.equal(o.name, '膀胱癌 CT');
    assert.deepEqual(o.sections.map((s) => s.title), ['【局所】']);
    assert.deepEqual(o.sections[0].items, [
      { label: '壁肥厚', type: 'radio', options: 2, condition: null },
      { label: '範囲', type: 'text_input', options: 0, condition: '壁肥厚' },
    ]);
  });

  test('a sound template scores 100 without issues', () => {
    assert.deepEqual(reviewTemplateYaml(GOOD), { overall_score: 100, summary: '1セクション・2項目を確認しました。', issues: [] });
  });

  test('each flaw is one issue, in template order, with its place', () => {
    const r = reviewTemplateYaml(FLAWED);
    assert.deepEqual(
      r.issues.map((i) => [i.severity, i.category, i.section ?? null, i.item ?? null]),
      [
        ['warning', 'completeness', null, null],
        ['error', 'completeness', '【A】', null],
        ['error', 'options', '【A】', null],
        ['warning', 'redundancy', '【A】', '質問2'],
        ['warning', 'logic', '【A】', '質問2'],
        ['warning', 'structure', '【空】', null],
      ],
    );
    assert.equal(r.overall_score, 100 - 2 * 20 - 4 * 10);
    assert.equal(new Set(r.issues.map((i) => i.id)).size, r.issues.length);
  });
});

describe('POST /api/templates/review', () => {
  let standin;
  let token;
  before(async () => {
    standin = await startStandin();
    token = issueToken(standin.state, standin.state.users[0]);
  });
  after(() => standin?.close());

  const post = async (body, auth = token) => {
    const res = await fetch(`${standin.url}/api/templates/review`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', ...(auth ? { authorization: `Bearer ${auth}` } : {}) },
      body: JSON.stringify(body),
    });
    return { status: res.status, body: await res.json() };
  };

  test('answers the review of the posted YAML', async () => {
    const r = await post({ yaml_content: FLAWED });
    assert.equal(r.status, 200);
    assert.equal(typeof r.body.overall_score, 'number');
    assert.equal(typeof r.body.summary, 'string');
    assert.equal(r.body.issues.length, 6);
  });

  test('refuses a missing or empty text and a caller without a session', async () => {
    for (const body of [{}, { yaml_content: 3 }, { yaml_content: '  ' }]) {
      const r = await post(body);
      assert.equal(r.status, 422, JSON.stringify(body));
      assert.equal(typeof r.body.detail, 'string');
    }
    assert.equal((await post({ yaml_content: GOOD }, null)).status, 401);
  });
});
