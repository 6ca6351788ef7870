// The report endpoints: each answer holds the fields the program reads, with their types;
// drafts, reports and templates are kept per account; the body recorder keeps what was posted.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { issueToken } from '../auth.mjs';
import { MAX_BODIES, recordBody } from '../bodies.mjs';
import { boundaryOf, parseMultipart } from '../multipart.mjs';
import { startStandin } from '../server.mjs';

let standin;
let token;
let otherToken;

before(async () => {
  standin = await startStandin();
  token = issueToken(standin.state, standin.state.users[0]);
  otherToken = issueToken(standin.state, standin.state.users[1]);
});
after(() => standin?.close());

async function call(method, path, body, auth = token) {
  const headers = auth ? { authorization: `Bearer ${auth}` } : {};
  let payload;
  if (body instanceof FormData) payload = body;
  else if (body !== undefined) {
    headers['content-type'] = 'application/json';
    payload = JSON.stringify(body);
  }
  const res = await fetch(standin.url + path, { method, headers, body: payload });
  const text = await res.text();
  return { status: res.status, body: text ? JSON.parse(text) : null };
}

/**
 * Checks `value` against a shape: a type name ("string", "number", "boolean", "object",
 * "null"; "a|b" for either), an object of field shapes, or [shape] for a list whose every
 * element has that shape. Fields not named are free.
 */
function assertShape(value, shape, at = 'answer') {
  if (typeof shape === 'string') {
    const kinds = shape.split('|');
    const kind = value === null ? 'null' : Array.isArray(value) ? 'array' : typeof value;
    assert.ok(kinds.includes(kind), `${at}: expected ${shape}, got ${JSON.stringify(value)}`);
  } else if (Array.isArray(shape)) {
    assert.ok(Array.isArray(value), `${at}: expected a list, got ${JSON.stringify(value)}`);
    value.forEach((v, i) => assertShape(v, shape[0], `${at}[${i}]`));
  } else {
    assert.ok(value !== null && typeof value === 'object' && !Array.isArray(value), `${at}: expected an object`);
    for (const [key, s] of Object.entries(shape)) assertShape(value[key], s, `${at}.${key}`);
  }
}

const proofCorrection = { original: 'string', corrected: 'string', explanation: 'string', correction_type: 'string' };
const proofCategory = { has_issues: 'boolean', corrections: [proofCorrection], summary: 'string' };
const storedReport = {
  id: 'string',
  report_type: 'string',
  report_mode: 'string',
  criteria_source_id: 'string|null',
  patient_id: 'string',
  patient_name: 'string',
  exam_purpose: 'string',
  findings_text: 'string',
  conclusion_text: 'string',
  ai_draft: 'string',
  chat_messages: [{ id: 'string', role: 'string', content: 'string', timestamp: 'number' }],
  draft_source: 'string',
};

const draftBody = {
  patient_id: 'P-0001',
  patient_name: '検証 花子',
  part: '',
  part_label: '',
  findings_text: '右肺上葉に10mm大の結節。',
  conclusion_text: '経過観察。',
  exam_purpose: '精査',
  ai_draft: '',
  status: 'draft',
  report_type: 'standard',
  report_mode: 'create',
  draft_source: 'desktop_chat',
  chat_messages: [{ id: 'm1', role: 'doctor', content: '所見です', timestamp: 1 }],
};

const templateSave = { name: '胸部CT（個人）', modality: 'CT', body: { template_name: '胸部CT', sections: [{ title: '肺', items: [{ label: '結節', type: 'radio', options: ['なし', 'あり'] }] }] }, owner_level: 3 };

function documentForm(text, split, name = 'bundle.txt', type = 'text/plain') {
  const form = new FormData();
  form.append('file', new Blob([text], { type }), name);
  form.append('split_reports', split);
  return form;
}

describe('answers against the catalog', () => {
  // [row, method, path, body, status, shape]
  const rows = [
    [10, 'GET', '/api/patient/P-0001', undefined, 200, { id: 'string', name: 'string', birth_date: 'string', gender: 'string', study_date: 'string', modality: 'string', body_part: 'string', requesting_dept: 'string', requesting_doctor: 'string' }],
    [10, 'GET', `/api/patient/${encodeURIComponent('KV 2024/002')}`, undefined, 200, { id: 'string', name: 'string' }],
    [11, 'GET', '/api/patient/P-0001/reports', undefined, 200, [{ report_date: 'string', findings: 'string', impression: 'string' }]],
    [12, 'POST', '/api/patient/past-report-hints', { past_reports_text: '[2024/01/05] (CT)\n所見: 右肺に結節\n---\n[2023/06/20] (CT)\n所見: なし', name: '検証 花子', gender: '女性' }, 200, { summary: 'string', reading_points: 'string', analysis: 'string', structured_data: { summaryTimelines: [{ regionLabel: 'string', dotColor: 'string', items: [{ date: 'string', modality: 'string', finding: 'string', isCurrent: 'boolean', chips: [{ label: 'string', trend: 'string' }] }] }], readingPoints: [{ regionLabel: 'string', priority: 'string', points: [{ priority: 'string', text: 'string' }] }] } }],
    [14, 'POST', '/api/parse-document', () => documentForm('2024/01/05 CT\n所見A\n2023/06/20 MRI\n所見B', 'true'), 200, { text: 'string', page_count: 'number', reports: [{ date: 'string', modality: 'string', text: 'string' }] }],
    [15, 'POST', '/api/generate_report', { patient_id: 'P-0001', mode: 'create', findings_text: '右肺上葉に10mm大の結接' }, 200, { content: 'string', corrections: [{ id: 'string', original: 'string', corrected: 'string', reason: 'string' }] }],
    [17, 'POST', '/api/proofread/check-all', { findings_text: '右肺に結接。リンパ腺腫大。', conclusion_text: '', exam_purpose: '', patient_gender: null, patient_age: null }, 200, { patient_context: proofCategory, typo: proofCategory, medical_term: proofCategory, inconsistency: proofCategory }],
    [19, 'POST', '/api/clinical-assessment/triage', { report_draft: '右肺に8mmの結節', findings_text: '', conclusion_text: '', exam_purpose: '' }, 200, { needed: 'boolean', assessments: 'array', missing_data: 'array' }],
    [20, 'POST', '/api/clinical-assessment', { report_draft: '右肺に8mmの結節', findings_text: '', conclusion_text: '', exam_purpose: '', skip_triage: false }, 200, { needed: 'boolean', results: [{ type: 'string', classification: 'string', confidence: 'string', evidence: [{ finding: 'string', rule: 'string' }] }], missing_data: 'array', disclaimer: 'string' }],
    [21, 'GET', '/api/knowledge/checkup-criteria', undefined, 200, [{ id: 'string', title: 'string', owner_level: 'number' }]],
    [22, 'GET', '/api/doctor/templates', undefined, 200, [{ id: 'string', display_name: 'string', modality: 'string', version: 'number', owner_level: 'number' }]],
    [23, 'GET', '/api/doctor/templates/dt-facility-1/schema', undefined, 200, { display_name: 'string', schema: { template_name: 'string', version: 'string', meta: 'object', sections: [{ title: 'string', items: [{ label: 'string', type: 'string' }] }] } }],
    [24, 'POST', '/api/doctor/templates', templateSave, 201, { id: 'string', version: 'number' }],
    [25, 'PUT', '/api/doctor/templates/dt-facility-1', { ...templateSave, name: '頭部CT（救急）', owner_level: 2 }, 200, { version: 'number' }],
    [26, 'POST', '/api/generate-negative-findings', { exam_purpose: '精査', modality: 'CT', body_part: '胸部', current_findings: '', sub_mode: 'normal' }, 200, { items: ['string'] }],
    [27, 'POST', '/api/generate-input-template', { past_report_text: '右肺に8mmの結節。', past_report_date: '2024/01/05', past_report_modality: 'CT', current_modality: 'CT', patient_context: { age: 66, sex: '女性', clinical_info: '咳' } }, 200, { template_text: 'string', complement_summary: { input_required: 'number' } }],
    [29, 'POST', '/api/reports/draft', draftBody, 200, { report_id: 'string', updated_at: 'string' }],
    [28, 'GET', '/api/reports/my-queue', undefined, 200, { items: [{ id: 'string', patient_name: 'string', patient_id: 'string', status: 'string', report_type: 'string', updated_at: 'string', part_display: 'string', part: 'string', summary: 'string' }] }],
    [31, 'POST', '/api/report/finalize', { report_text: '【所見】\nA', patient_id: '', patient_name: '', part: '', part_label: '', exam_purpose: '', criteria_source_id: null, draft_report_id: null, report_mode: 'create', report_type: 'standard', assessment_results: [], assessment_rag_used: true }, 200, { report_id: 'string' }],
    [32, 'GET', '/api/integration/capabilities', undefined, 200, { has_api: 'boolean', has_ocr: 'boolean', adapter_type: 'string|null', api_healthy: 'boolean' }],
  ];

  for (const [row, method, path, body, status, shape] of rows) {
    test(`#${row} ${method} ${path}`, async () => {
      const r = await call(method, path, typeof body === 'function' ? body() : body);
      assert.equal(r.status, status, JSON.stringify(r.body));
      assertShape(r.body, shape);
    });
  }

  test('#30 GET /api/reports/{id} of a saved draft', async () => {
    const saved = await call('POST', '/api/reports/draft', draftBody);
    const r = await call('GET', `/api/reports/${saved.body.report_id}`);
    assert.equal(r.status, 200);
    assertShape(r.body, storedReport);
  });

  test('every row refuses a request without a valid token', async () => {
    for (const [, method, path, body] of rows) {
      for (const auth of ['', 'forged.token.x']) {
        const r = await call(method, path, typeof body === 'function' ? body() : body, auth);
        assert.equal(r.status, 401, `${method} ${path}`);
        assert.equal(typeof r.body.detail, 'string');
      }
    }
  });
});

describe('answers follow the request', () => {
  test('generation: typing errors corrected, sections by sub-mode, no corrections on revision', async () => {
    const create = await call('POST', '/api/generate_report', { patient_id: 'P', mode: 'create', findings_text: '右肺に結接' });
    assert.match(create.body.content, /^【所見】\n右肺に結節。\n\n【結論】\n/);
    assert.deepEqual(create.body.corrections, [{ id: 'gen-1', original: '結接', corrected: '結節', reason: '誤変換の可能性があります' }]);
    const checkup = await call('POST', '/api/generate_report', { patient_id: 'P', mode: 'create', findings_text: 'A', criteria_source_id: null });
    assert.match(checkup.body.content, /\n\n【判定根拠】\n判定基準: 未指定/);
    const revise = await call('POST', '/api/generate_report', { patient_id: 'P', mode: 'revise', findings_text: '結接', instruction: '簡潔に' });
    assert.deepEqual(revise.body.corrections, []);
    assert.match(revise.body.content, /簡潔に/);
    const emergency = await call('POST', '/api/generate_report', { patient_id: 'P', mode: 'create', findings_text: '', structured_findings: { 頭蓋内出血: 'あり', 出血部位: ['硬膜下'] }, free_text: '' });
    assert.match(emergency.body.content, /頭蓋内出血: あり。\n出血部位: 硬膜下。/);
  });

  test('proofreading: each rule lands in its category; a clean text passes everywhere', async () => {
    const r = await call('POST', '/api/proofread/check-all', { findings_text: '右肺に結節。子宮に異常なし。', conclusion_text: '異常所見なし', exam_purpose: '', patient_gender: '男性', patient_age: 70 });
    assert.equal(r.body.patient_context.has_issues, true);
    assert.equal(r.body.patient_context.corrections[0].original, '子宮');
    assert.equal(r.body.inconsistency.corrections[0].correction_type, 'inconsistency');
    assert.equal(r.body.typo.has_issues, false);
    const clean = await call('POST', '/api/proofread/check-all', { findings_text: '異常なし。', conclusion_text: '', exam_purpose: '', patient_gender: null, patient_age: null });
    for (const c of ['patient_context', 'typo', 'medical_term', 'inconsistency']) assert.equal(clean.body[c].has_issues, false, c);
  });

  test('assessment: classification by size; a skipped triage with nothing passed needs none', async () => {
    const big = await call('POST', '/api/clinical-assessment', { report_draft: '右肺に12mmの結節', findings_text: '', conclusion_text: '', exam_purpose: '' });
    assert.equal(big.body.results[0].classification, '4A');
    const skipped = await call('POST', '/api/clinical-assessment', { report_draft: '右肺に12mmの結節', findings_text: '', conclusion_text: '', exam_purpose: '', skip_triage: true, triage_assessments: [] });
    assert.deepEqual([skipped.body.needed, skipped.body.results], [false, []]);
    const none = await call('POST', '/api/clinical-assessment/triage', { report_draft: '異常なし', findings_text: '', conclusion_text: '', exam_purpose: '' });
    assert.deepEqual(none.body, { needed: false, assessments: [], missing_data: [] });
  });

  test('negative findings leave out what the findings already cover; input templates count their places', async () => {
    const neg = await call('POST', '/api/generate-negative-findings', { body_part: '胸部', current_findings: '胸水あり' });
    assert.ok(!neg.body.items.some((s) => s.startsWith('胸水')));
    const tpl = await call('POST', '/api/generate-input-template', { past_report_text: '結節 8mm、別の結節 5.5mm。', past_report_date: '2024/01/05', past_report_modality: 'CT', current_modality: 'CT', patient_context: {} });
    assert.equal(tpl.body.template_text.split('??').length - 1, tpl.body.complement_summary.input_required);
    assert.equal(tpl.body.complement_summary.input_required, 3);
  });

  test('patients: unknown ids are 404 with a text detail; the encoded id is one segment', async () => {
    const unknown = await call('GET', '/api/patient/NOPE');
    assert.equal(unknown.status, 404);
    assert.match(unknown.body.detail, /Patient not found/);
    const slash = await call('GET', `/api/patient/${encodeURIComponent('KV 2024/002')}/reports`);
    assert.deepEqual([slash.status, slash.body], [200, []]);
    const unencoded = await call('GET', '/api/patient/KV 2024/002');
    assert.equal(unencoded.status, 404);
  });

  test('bad bodies are refused with a text detail', async () => {
    const cases = [
      ['POST', '/api/generate_report', { mode: 'other', findings_text: 'x' }, 422],
      ['POST', '/api/generate_report', { mode: 'create' }, 422],
      ['POST', '/api/proofread/check-all', { findings_text: 3 }, 422],
      ['POST', '/api/reports/draft', { ...draftBody, report_type: 'normal' }, 422],
      ['POST', '/api/reports/draft', { ...draftBody, chat_messages: [{ role: 'agent', content: 'x' }] }, 422],
      ['POST', '/api/report/finalize', { report_text: '  ' }, 422],
      ['POST', '/api/doctor/templates', { name: 'x', body: [] }, 422],
      ['POST', '/api/doctor/templates', { ...templateSave, owner_level: 1 }, 422],
      ['POST', '/api/parse-document', { file: 'x' }, 415],
    ];
    for (const [method, path, body, status] of cases) {
      const r = await call(method, path, body);
      assert.equal(r.status, status, `${path} ${JSON.stringify(body)}`);
      assert.equal(typeof r.body.detail, 'string');
    }
  });
});

describe('state per account', () => {
  test('a draft is saved, read back, updated in place, finalised, and listed newest first', async () => {
    const saved = await call('POST', '/api/reports/draft', { ...draftBody, criteria_source_id: null });
    const id = saved.body.report_id;
    const read = await call('GET', `/api/reports/${id}`);
    assert.equal(read.body.findings_text, draftBody.findings_text);
    assert.deepEqual(read.body.chat_messages, draftBody.chat_messages);
    assert.equal(read.body.criteria_source_id, null);

    const updated = await call('POST', '/api/reports/draft', { ...draftBody, report_id: id, findings_text: '更新後' });
    assert.equal(updated.body.report_id, id);
    assert.equal((await call('GET', `/api/reports/${id}`)).body.findings_text, '更新後');

    const fin = await call('POST', '/api/report/finalize', { report_text: '【所見】\n更新後', patient_id: 'P-0001', patient_name: '検証 花子', draft_report_id: id, report_type: 'standard' });
    assert.equal(fin.body.report_id, id);
    const queue = await call('GET', '/api/reports/my-queue');
    assert.equal(queue.body.items[0].id, id);
    assert.equal(queue.body.items[0].status, 'finalized');
    assert.equal((await call('POST', '/api/reports/draft', { ...draftBody, report_id: id })).status, 409);
    assert.equal((await call('POST', '/api/report/finalize', { report_text: 'x', draft_report_id: id })).status, 409);
    // The refused finalisation left the report as it was.
    const held = (await call('GET', '/__standin/reports')).body.find((r) => r.id === id);
    assert.deepEqual([held.status, held.report_text], ['finalized', '【所見】\n更新後']);
  });

  test('another account neither sees nor changes them', async () => {
    const saved = await call('POST', '/api/reports/draft', draftBody);
    const id = saved.body.report_id;
    assert.equal((await call('GET', `/api/reports/${id}`, undefined, otherToken)).status, 404);
    assert.equal((await call('POST', '/api/reports/draft', { ...draftBody, report_id: id }, otherToken)).status, 404);
    const queue = await call('GET', '/api/reports/my-queue', undefined, otherToken);
    assert.ok(!queue.body.items.some((i) => i.id === id));
  });

  test('a finalisation without a draft ("" or null) records a new report', async () => {
    const a = await call('POST', '/api/report/finalize', { report_text: 'A', draft_report_id: '' });
    const b = await call('POST', '/api/report/finalize', { report_text: 'B' });
    assert.notEqual(a.body.report_id, b.body.report_id);
  });

  test('templates: personal ones stay with their account; each save raises the version', async () => {
    const created = await call('POST', '/api/doctor/templates', { ...templateSave, name: '私の鋳型' });
    assert.equal(created.body.version, 1);
    const mine = await call('GET', '/api/doctor/templates');
    assert.ok(mine.body.some((t) => t.id === created.body.id && t.owner_level === 3 && t.display_name === '私の鋳型'));
    const theirs = await call('GET', '/api/doctor/templates', undefined, otherToken);
    assert.ok(!theirs.body.some((t) => t.id === created.body.id));
    assert.ok(theirs.body.some((t) => t.id === 'dt-facility-1'));
    assert.equal((await call('GET', `/api/doctor/templates/${created.body.id}/schema`, undefined, otherToken)).status, 404);

    const v2 = await call('PUT', `/api/doctor/templates/${created.body.id}`, { ...templateSave, name: '私の鋳型', body: { sections: [] } });
    const v3 = await call('PUT', `/api/doctor/templates/${created.body.id}`, { ...templateSave, name: '私の鋳型', body: { sections: [] } });
    assert.deepEqual([v2.body.version, v3.body.version], [2, 3]);
    const schema = await call('GET', `/api/doctor/templates/${created.body.id}/schema`);
    assert.deepEqual(schema.body, { schema: { sections: [] }, display_name: '私の鋳型' });
    assert.equal((await call('PUT', '/api/doctor/templates/dt-missing', templateSave)).status, 404);
  });
});

describe('documents', () => {
  test('a text file comes back as it is; splitting cuts it at dated lines and "---"', async () => {
    const text = '2024/01/05 CT 胸部\n右肺に結節。\n---\n前回分\n2023.6.20 MR 頭部\n異常なし。';
    const whole = await call('POST', '/api/parse-document', documentForm(text, 'false'));
    assert.deepEqual(whole.body, { text, page_count: 1 });
    const split = await call('POST', '/api/parse-document', documentForm(text, 'true'));
    assert.deepEqual(split.body.reports, [
      { date: '2024/01/05', modality: 'CT', text: '2024/01/05 CT 胸部\n右肺に結節。' },
      { date: '', modality: '', text: '前回分' },
      { date: '2023/06/20', modality: 'MRI', text: '2023.6.20 MR 頭部\n異常なし。' },
    ]);
  });

  test('other documents get a fixed text naming the file', async () => {
    const r = await call('POST', '/api/parse-document', documentForm('%PDF-1.7 …', 'false', '紹介状.pdf', 'application/pdf'));
    assert.match(r.body.text, /紹介状\.pdf/);
    assert.equal(r.body.page_count, 1);
  });

  test('form parts: missing file, a bad flag, a broken body', async () => {
    const noFile = new FormData();
    noFile.append('split_reports', 'true');
    assert.equal((await call('POST', '/api/parse-document', noFile)).status, 422);
    assert.equal((await call('POST', '/api/parse-document', documentForm('x', 'yes'))).status, 422);
    const res = await fetch(`${standin.url}/api/parse-document`, {
      method: 'POST',
      headers: { authorization: `Bearer ${token}`, 'content-type': 'multipart/form-data; boundary=XYZ' },
      body: '--XYZ\r\nContent-Disposition: form-data; name="file"\r\n\r\nno end',
    });
    assert.equal(res.status, 400);
  });

  test('the reader keeps bytes, quoted names and UTF-8 file names', () => {
    const bytes = Buffer.from([0x00, 0xff, 0x0d, 0x0a, 0x2d, 0x2d]);
    const body = Buffer.concat([
      Buffer.from('preamble\r\n--b\r\nContent-Disposition: form-data; name="file"; filename="a \\"q\\".bin"; filename*=UTF-8\'\'%E7%B4%B9.bin\r\nContent-Type: application/octet-stream\r\n\r\n'),
      bytes,
      Buffer.from('\r\n--b\r\nContent-Disposition: form-data; name="split_reports"\r\n\r\ntrue\r\n--b--\r\n'),
    ]);
    const parts = parseMultipart(body, boundaryOf('multipart/form-data; boundary="b"'));
    assert.equal(parts.length, 2);
    assert.deepEqual([parts[0].name, parts[0].filename, parts[0].contentType], ['file', '紹.bin', 'application/octet-stream']);
    assert.deepEqual([...parts[0].data], [...bytes]);
    assert.deepEqual([parts[1].filename, parts[1].data.toString()], [null, 'true']);
    assert.equal(boundaryOf('application/json'), null);
  });
});

describe('the body recorder', () => {
  beforeEach(async () => {
    const r = await fetch(`${standin.url}/__standin/bodies`, { method: 'DELETE' });
    assert.equal(r.status, 204);
  });

  test('keeps the posted finalisation body, by path, for other processes too', async () => {
    const body = { report_text: '【所見】\nA', patient_id: 'P-0001', patient_name: '検証 花子', part: '胸部', part_label: '胸部', exam_purpose: '', criteria_source_id: null, draft_report_id: null, report_mode: 'create', report_type: 'standard', assessment_results: [], assessment_rag_used: true };
    await call('POST', '/api/generate_report', { patient_id: 'P', mode: 'create', findings_text: 'x' });
    await call('POST', '/api/report/finalize', body);
    const all = await (await fetch(`${standin.url}/__standin/bodies`)).json();
    assert.deepEqual(all.map((b) => b.path), ['/api/generate_report', '/api/report/finalize']);
    const fin = await (await fetch(`${standin.url}/__standin/bodies?path=/api/report/finalize`)).json();
    assert.equal(fin.length, 1);
    assert.deepEqual(fin[0].body, body);
    assert.equal(fin[0].user_id, standin.state.users[0].user_id);
    assert.equal(fin[0].method, 'POST');
  });

  test('records forms without file contents, and never the sign-in calls', async () => {
    await call('POST', '/api/parse-document', documentForm('秘密の本文', 'true'));
    await call('POST', '/api/auth/login', { email: 'doctor@example.test', password: 'velquist-demo' }, '');
    const all = await (await fetch(`${standin.url}/__standin/bodies`)).json();
    assert.equal(all.length, 1);
    assert.deepEqual(all[0].body, { fields: { split_reports: 'true' }, files: [{ name: 'file', filename: 'bundle.txt', contentType: 'text/plain', size: Buffer.byteLength('秘密の本文') }] });
    assert.ok(!JSON.stringify(all).includes('velquist-demo'));
  });

  test('holds at most its limit, dropping the oldest', () => {
    const state = { bodies: [], bodySeq: 0 };
    for (let i = 0; i < MAX_BODIES + 3; i++) recordBody(state, { method: 'POST', url: '/api/x' }, 'u', { i });
    assert.equal(state.bodies.length, MAX_BODIES);
    assert.deepEqual(state.bodies[0].body, { i: 3 });
    assert.equal(state.bodies.at(-1).seq, MAX_BODIES + 3);
  });
});
