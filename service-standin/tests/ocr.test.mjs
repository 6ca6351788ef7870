// POST /api/ocr answers each mode with its fixed records.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { issueToken } from '../auth.mjs';
import { OCR_PATIENT, OCR_REPORT_TEXT, OCR_REPORTS } from '../routes-ocr.mjs';
import { startStandin } from '../server.mjs';

describe('POST /api/ocr', () => {
  let standin;
  let token;

  before(async () => {
    standin = await startStandin();
    const [user] = standin.state.users;
    token = issueToken(standin.state, user);
  });
  after(() => standin?.close());

  const post = (body, auth = `Bearer ${token}`) =>
    fetch(`${standin.url}/api/ocr`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', ...(auth ? { authorization: auth } : {}) },
      body: JSON.stringify(body),
    });

  const image = 'iVBORw0KGgo=';

  test('each mode gets its own kind of answer', async () => {
    const cases = [
      [{ mode: 'patient', prompt: 'x' }, { patient: OCR_PATIENT, reports: [] }],
      [{ mode: 'report', prompt: '…プレーンテキストとして返してください。' }, { text: OCR_REPORT_TEXT }],
      [{ mode: 'report', prompt: '過去レポート' }, { patient: {}, reports: OCR_REPORTS }],
    ];
    for (const [request, expected] of cases) {
      const res = await post({ image, ...request });
      assert.equal(res.status, 200, request.mode);
      assert.deepEqual(await res.json(), JSON.parse(JSON.stringify(expected)), request.prompt);
    }
  });

  test('the full reading is fenced JSON text with the id as a number', async () => {
    const res = await post({ image, mode: 'full', prompt: 'x' });
    const answer = await res.json();
    assert.deepEqual(answer.patient, {});
    const m = /^```json\n([\s\S]*)\n```$/.exec(answer.text);
    assert.ok(m, answer.text);
    const inner = JSON.parse(m[1]);
    assert.equal(inner.patient.patient_id, 10234);
    assert.equal(inner.patient.name, OCR_PATIENT.name);
    assert.equal(inner.reports.length, 3);
  });

  test('bad requests are refused with a text detail', async () => {
    const cases = [
      [{ image, mode: 'everything' }, undefined, 422],
      [{ mode: 'patient' }, undefined, 422],
      [{ image: '', mode: 'patient' }, undefined, 422],
      [{ image, mode: 'patient' }, '', 401],
      [{ image, mode: 'patient' }, 'Bearer forged', 401],
    ];
    for (const [body, auth, status] of cases) {
      const res = await post(body, auth);
      assert.equal(res.status, status, JSON.stringify(body));
      assert.equal(typeof (await res.json()).detail, 'string');
    }
  });
});
