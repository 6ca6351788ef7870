// The style-manual endpoints: the list (hospital and personal manuals) and the
// application with its changes.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { issueToken } from '../auth.mjs';
import { startStandin } from '../server.mjs';

let standin;
let token;
let user;

before(async () => {
  standin = await startStandin();
  user = standin.state.users[0];
  token = issueToken(standin.state, user);
});
after(() => standin?.close());

async function call(method, path, body, auth = `Bearer ${token}`) {
  const res = await fetch(`${standin.url}${path}`, {
    method,
    headers: { 'content-type': 'application/json', ...(auth ? { authorization: auth } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: res.status, body: await res.json() };
}

describe('GET /api/style-manuals', () => {
  test('a bare list of {id, title, ownerLevel}: the hospital ones (2), then the doctor\'s own', async () => {
    const { status, body } = await call('GET', '/api/style-manuals');
    assert.equal(status, 200);
    assert.ok(Array.isArray(body));
    for (const m of body) assert.deepEqual(Object.keys(m).sort(), ['id', 'ownerLevel', 'title']);
    assert.deepEqual(body.map((m) => m.ownerLevel), [2, 2, 1, 1]);
    assert.ok(body.every((m) => typeof m.id === 'string' && typeof m.title === 'string'));
    assert.match(body[2].title, new RegExp(user.name));
  });

  test('refuses a request without a valid token', async () => {
    assert.equal((await call('GET', '/api/style-manuals', undefined, 'Bearer forged')).status, 401);
  });
});

describe('POST /api/style-manuals/apply', () => {
  const cases = [
    ['the hospital manual lists each rule it applied', 'sm-hospital-standard', '【所見】\n肺野に異常なし。\n腫瘤疑い。',
      {
        styled_text: '【所見】\n肺野に異常を認めない。\n腫瘤疑われる。',
        changes: [
          { original: '異常なし', replacement: '異常を認めない', rule: '否定所見は「認めない」で結ぶ' },
          { original: '疑い', replacement: '疑われる', rule: '体言止めを避ける' },
        ],
      }],
    ['a text no rule touches comes back as it was', 'sm-hospital-checkup', '著変なし。', { styled_text: '著変なし。', changes: [] }],
    ['a personal rule may have an empty rule text', `sm-personal-${'u-0001'}`, '結節を認める。',
      { styled_text: '結節をみとめる。', changes: [{ original: '認める', replacement: 'みとめる', rule: '' }] }],
    ['the quiet manual restyles without listing its changes', `sm-personal-${'u-0001'}-quiet`, '所見A。所見B。',
      { styled_text: '所見A。\n所見B。\n', changes: [] }],
  ];
  for (const [name, manualId, text, expected] of cases) {
    test(name, async () => {
      const { status, body } = await call('POST', '/api/style-manuals/apply', { report_text: text, manual_id: manualId });
      assert.equal(status, 200);
      assert.deepEqual(body, expected);
    });
  }

  test('an unknown manual, another doctor\'s manual, or no text is refused with a detail', async () => {
    for (const [request, status] of [
      [{ report_text: 'x', manual_id: 'sm-none' }, 404],
      [{ report_text: 'x', manual_id: 'sm-personal-u-0002' }, 404],
      [{ manual_id: 'sm-hospital-standard' }, 422],
    ]) {
      const r = await call('POST', '/api/style-manuals/apply', request);
      assert.equal(r.status, status, JSON.stringify(request));
      assert.equal(typeof r.body.detail, 'string');
    }
  });
});
