import { beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultSettings, useAppStore, useAuthStore, useSettingsStore } from '../../platform';
import { API, fakeFetch, json, netError, setupDesktop, type FetchCall } from '../../test/helpers';
import {
  fetchCheckupCriteria,
  fetchCheckupCriteriaResult,
  fetchClinicalAssessment,
  fetchIntegrationCapabilities,
  fetchIntegrationCapabilitiesResult,
  fetchPastReportHints,
  fetchPatient,
  fetchPatientReports,
  fetchPatientReportsResult,
  fetchReportById,
  fetchReportByIdResult,
  fetchReportQueue,
  fetchReportQueueResult,
  finalizeReport,
  generateInputTemplate,
  generateNegativeFindings,
  generateReport,
  parseDocument,
  proofreadReport,
  saveReportDraft,
  triageClinicalAssessment,
} from './calls';
import { createDoctorTemplate, fetchDoctorTemplateSchema, fetchDoctorTemplates, updateDoctorTemplate } from './doctor-templates';
import { lesionChangePct, patientOfReport, toGenerateReportWire } from './records';
import { checkComplete } from './done';

beforeEach(() => {
  setupDesktop(['main']);
  useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: API }, loaded: true });
  useAuthStore.getState().setAuth('tok', { name: '検証 太郎' } as never);
});

const bodyOf = (call: FetchCall) => JSON.parse(String(call.body)) as Record<string, unknown>;

/** Runs a call to its end while the fake clock moves (retries wait 800 ms). */
async function settle<T>(promise: Promise<T>) {
  const outcome = promise.then(
    (value) => ({ ok: true as const, value }),
    (error: unknown) => ({ ok: false as const, error }),
  );
  await vi.runAllTimersAsync();
  return outcome;
}

describe('patientOfReport', () => {
  it.each([
    ['every field', { patient_id: 'P1', patient_name: '検証 花子', exam_purpose: '咳嗽' }, { id: 'P1', name: '検証 花子', clinicalInfo: '咳嗽' }],
    ['an empty purpose is kept as the report has it', { patient_id: 'P1', patient_name: '', exam_purpose: '' }, { id: 'P1', name: '', clinicalInfo: '' }],
    ['no purpose: none claimed; mistyped fields read as empty', { patient_id: 7, exam_purpose: null } as never, { id: '', name: '' }],
  ])('%s', (_name, report, patient) => {
    expect(patientOfReport(report)).toStrictEqual(patient);
  });
});

describe('wire bodies and answers', () => {
  const patient = { id: 'P1', name: '検証 花子', bodyPart: '胸部', clinicalInfo: '咳嗽' };
  type Row = [
    name: string,
    run: () => Promise<unknown>,
    answer: unknown,
    request: { method: string; path: string; body?: unknown },
    result: unknown,
  ];
  const rows: Row[] = [
    [
      'fetchPatient maps the hospital fields, no age or purpose',
      () => fetchPatient('P1'),
      { id: 'P1', name: '検証 花子', birth_date: '1958/04/12', gender: '女性', study_date: '2024/03/15', modality: 'CT', body_part: '胸部', requesting_dept: '呼吸器内科', requesting_doctor: '検証 一郎', clinical_info: 'x', age: 66 },
      { method: 'GET', path: '/api/patient/P1' },
      { id: 'P1', name: '検証 花子', birthDate: '1958/04/12', gender: '女性', studyDate: '2024/03/15', modality: 'CT', bodyPart: '胸部', requestingDept: '呼吸器内科', requestingDoctor: '検証 一郎' },
    ],
    [
      'fetchPatientReports',
      () => fetchPatientReports('P1'),
      [{ report_date: '2024/01/05', findings: 'F', impression: 'I' }, { findings: 'G' }],
      { method: 'GET', path: '/api/patient/P1/reports' },
      [
        { reportDate: '2024/01/05', findings: 'F', impression: 'I', source: 'manual' },
        { reportDate: '', findings: 'G', impression: '', source: 'manual' },
      ],
    ],
    [
      'generateReport parses the content and maps generation corrections',
      () => generateReport({ patientId: 'P1', findings: '右肺に結節', examPurpose: '精査', subMode: 'normal' }),
      { content: '【所見】\n右肺に結節。\n\n【結論】\n肺癌疑い。', corrections: [{ id: 'c1', original: '結接', corrected: '結節', reason: '誤字' }] },
      { method: 'POST', path: '/api/generate_report', body: { patient_id: 'P1', mode: 'create', findings_text: '右肺に結節', exam_purpose: '精査' } },
      {
        reportId: '',
        draft: { raw: '【所見】\n右肺に結節。\n\n【結論】\n肺癌疑い。', findings: '右肺に結節。', impression: '肺癌疑い。', judgmentBasis: '' },
        corrections: [{ id: 'c1', type: 'warning', original: '結接', suggestion: '結節', reason: '誤字', applied: false }],
      },
    ],
    [
      'generateReport with an empty answer',
      () => generateReport({ patientId: '', findings: 'x', mode: 'revise', instruction: '短く' }),
      {},
      { method: 'POST', path: '/api/generate_report', body: { patient_id: '', mode: 'revise', findings_text: 'x', instruction: '短く' } },
      { reportId: '', draft: { raw: '', findings: '', impression: '', judgmentBasis: '' }, corrections: [] },
    ],
    [
      'fetchDoctorTemplates: version 1 when absent',
      () => fetchDoctorTemplates(),
      [{ id: 't1', display_name: '頭部CT', modality: 'CT', version: 4, owner_level: 2 }, { id: 't2', display_name: '私用', owner_level: 3 }],
      { method: 'GET', path: '/api/doctor/templates' },
      [
        { id: 't1', display_name: '頭部CT', modality: 'CT', version: 4, owner_level: 2 },
        { id: 't2', display_name: '私用', version: 1, owner_level: 3 },
      ],
    ],
    [
      'fetchDoctorTemplateSchema',
      () => fetchDoctorTemplateSchema('t1'),
      { schema: { sections: [{ title: 'S', items: [{ label: '出血', default: 'なし' }] }] }, display_name: '頭部CT' },
      { method: 'GET', path: '/api/doctor/templates/t1/schema' },
      // Read into the normal form: the name from the list entry, the default version and item type.
      {
        schema: { template_name: '頭部CT', version: 'v1.0', meta: {}, sections: [{ title: 'S', items: [{ label: '出血', type: 'text_input', default: 'なし' }] }] },
        display_name: '頭部CT',
      },
    ],
    [
      'fetchDoctorTemplateSchema without a schema',
      () => fetchDoctorTemplateSchema('t1'),
      { display_name: '頭部CT' },
      { method: 'GET', path: '/api/doctor/templates/t1/schema' },
      { schema: null, display_name: '頭部CT' },
    ],
    [
      'createDoctorTemplate',
      () => createDoctorTemplate({ name: 'N', modality: 'CT', body: { template_name: 'N', sections: [] }, owner_level: 3 }),
      { id: 't9', version: 1 },
      { method: 'POST', path: '/api/doctor/templates', body: { name: 'N', modality: 'CT', body: { template_name: 'N', sections: [] }, owner_level: 3 } },
      { id: 't9', version: 1 },
    ],
    [
      'updateDoctorTemplate',
      () => updateDoctorTemplate('t9', { name: 'N', body: { template_name: 'N', sections: [] }, owner_level: 2 }),
      { version: 2 },
      { method: 'PUT', path: '/api/doctor/templates/t9', body: { name: 'N', body: { template_name: 'N', sections: [] }, owner_level: 2 } },
      { version: 2 },
    ],
    [
      'fetchCheckupCriteria',
      () => fetchCheckupCriteria(),
      [{ id: 'k1', title: '人間ドック学会', owner_level: 1 }, { id: 'k2', title: '私の基準', owner_level: 3 }],
      { method: 'GET', path: '/api/knowledge/checkup-criteria' },
      [{ id: 'k1', title: '人間ドック学会', owner_level: 1 }, { id: 'k2', title: '私の基準', owner_level: 3 }],
    ],
    [
      'fetchPastReportHints: absent fields omitted, analysis else hints',
      () => fetchPastReportHints({ pastReportsText: '[2024] 所見: A', name: '検証 花子', gender: '女性' }),
      { summary: 'S', reading_points: 'R', hints: 'H', structured_data: { readingPoints: [] } },
      { method: 'POST', path: '/api/patient/past-report-hints', body: { past_reports_text: '[2024] 所見: A', name: '検証 花子', gender: '女性' } },
      { summary: 'S', readingPoints: 'R', fullText: 'H', structuredData: { readingPoints: [] } },
    ],
    [
      'fetchPastReportHints: an empty answer',
      () => fetchPastReportHints({ age: 70 }),
      {},
      { method: 'POST', path: '/api/patient/past-report-hints', body: { age: 70 } },
      { summary: '', readingPoints: '', fullText: '', structuredData: null },
    ],
    [
      'generateNegativeFindings keeps non-blank strings',
      () => generateNegativeFindings({ examPurpose: '精査', modality: 'CT', subMode: 'normal' }),
      { items: ['胸水なし', ' ', 3, null, 'リンパ節腫大なし'] },
      { method: 'POST', path: '/api/generate-negative-findings', body: { exam_purpose: '精査', modality: 'CT', current_findings: '', sub_mode: 'normal' } },
      ['胸水なし', 'リンパ節腫大なし'],
    ],
    [
      'generateNegativeFindings with items not a list',
      () => generateNegativeFindings({}),
      { items: 'x' },
      { method: 'POST', path: '/api/generate-negative-findings', body: { current_findings: '' } },
      [],
    ],
    [
      'generateInputTemplate',
      () =>
        generateInputTemplate({
          pastReportText: 'A',
          pastReportDate: '2024/01/05',
          pastReportModality: 'CT',
          currentModality: 'CT',
          patientContext: { age: 70, sex: '女性', clinical_info: '咳' },
        }),
      { template_text: '右肺?? mm', complement_summary: { input_required: 1 } },
      {
        method: 'POST',
        path: '/api/generate-input-template',
        body: { past_report_text: 'A', past_report_date: '2024/01/05', past_report_modality: 'CT', current_modality: 'CT', patient_context: { age: 70, sex: '女性', clinical_info: '咳' } },
      },
      { template_text: '右肺?? mm', complement_summary: { input_required: 1 } },
    ],
    [
      'fetchReportQueue reads items',
      () => fetchReportQueue(),
      { items: [{ id: 'r1', patient_name: '検証 花子', status: 'draft', updated_at: '2024-03-15T10:00:00Z' }] },
      { method: 'GET', path: '/api/reports/my-queue' },
      [{ id: 'r1', patient_name: '検証 花子', status: 'draft', updated_at: '2024-03-15T10:00:00Z' }],
    ],
    [
      'fetchReportQueue without items',
      () => fetchReportQueue(),
      {},
      { method: 'GET', path: '/api/reports/my-queue' },
      [],
    ],
    [
      'saveReportDraft: no id, "normal" becomes "standard"',
      () => saveReportDraft({ patientId: 'P1', patientName: '検証 花子', findingsText: 'F', conclusionText: 'C', reportType: 'normal', draftSource: 'desktop_chat' }),
      { report_id: 'r7', updated_at: '2024-03-15T10:00:00Z' },
      {
        method: 'POST',
        path: '/api/reports/draft',
        body: { patient_id: 'P1', patient_name: '検証 花子', part: '', part_label: '', findings_text: 'F', conclusion_text: 'C', exam_purpose: '', ai_draft: '', status: 'draft', report_type: 'standard', report_mode: 'create', draft_source: 'desktop_chat' },
      },
      { reportId: 'r7', updatedAt: '2024-03-15T10:00:00Z' },
    ],
    [
      'saveReportDraft: every field given',
      () =>
        saveReportDraft({
          reportId: 'r7',
          patientId: 'P1',
          patientName: 'N',
          findingsText: 'F',
          conclusionText: 'C',
          examPurpose: 'E',
          aiDraft: 'A',
          status: 'draft',
          reportType: 'checkup',
          reportMode: 'check',
          draftSource: 'desktop_editor',
          chatMessages: [{ id: 'm1', role: 'ai', content: 'x', timestamp: 1 }],
          criteriaSourceId: null,
        }),
      { report_id: 'r7' },
      {
        method: 'POST',
        path: '/api/reports/draft',
        body: { report_id: 'r7', patient_id: 'P1', patient_name: 'N', part: '', part_label: '', findings_text: 'F', conclusion_text: 'C', exam_purpose: 'E', ai_draft: 'A', status: 'draft', report_type: 'checkup', report_mode: 'check', draft_source: 'desktop_editor', chat_messages: [{ id: 'm1', role: 'ai', content: 'x', timestamp: 1 }], criteria_source_id: null },
      },
      { reportId: 'r7', updatedAt: '' },
    ],
    [
      'fetchReportById',
      () => fetchReportById('r7'),
      { id: 'r7', report_type: 'standard', findings_text: 'F', chat_messages: [] },
      { method: 'GET', path: '/api/reports/r7' },
      { id: 'r7', report_type: 'standard', findings_text: 'F', chat_messages: [] },
    ],
    [
      'triageClinicalAssessment',
      () => triageClinicalAssessment({ reportDraft: 'A\nB' }),
      { needed: true, assessments: [{ type: 'x' }] },
      { method: 'POST', path: '/api/clinical-assessment/triage', body: { report_draft: 'A\nB', findings_text: '', conclusion_text: '', exam_purpose: '' } },
      { needed: true, assessments: [{ type: 'x' }], missing_data: [] },
    ],
    [
      'fetchClinicalAssessment with the triage passed on',
      () => fetchClinicalAssessment({ reportDraft: 'A', findingsText: 'F', skipTriage: true, triageAssessments: [{ type: 'x' }] }),
      { needed: true, results: [{ type: 'Lung-RADS', classification: '4A', evidence: [{ finding: '8mm', rule: 'r' }] }], disclaimer: 'D' },
      { method: 'POST', path: '/api/clinical-assessment', body: { report_draft: 'A', findings_text: 'F', conclusion_text: '', exam_purpose: '', skip_triage: true, triage_assessments: [{ type: 'x' }] } },
      { needed: true, results: [{ type: 'Lung-RADS', classification: '4A', evidence: [{ finding: '8mm', rule: 'r' }] }], missing_data: [], disclaimer: 'D' },
    ],
    [
      'fetchClinicalAssessment defaults',
      () => fetchClinicalAssessment({ reportDraft: 'A' }),
      {},
      { method: 'POST', path: '/api/clinical-assessment', body: { report_draft: 'A', findings_text: '', conclusion_text: '', exam_purpose: '', skip_triage: false } },
      { needed: false, results: [], missing_data: [], disclaimer: '' },
    ],
    [
      'finalizeReport with a patient',
      () => finalizeReport({ reportText: '【所見】\nA', patient, draftReportId: 'r7', reportSubMode: 'checkup', criteriaSourceId: 'k1', assessmentResults: [{ type: 't' }], assessmentRagUsed: false }),
      { report_id: 'f1' },
      {
        method: 'POST',
        path: '/api/report/finalize',
        body: { report_text: '【所見】\nA', patient_id: 'P1', patient_name: '検証 花子', part: '胸部', part_label: '胸部', exam_purpose: '咳嗽', criteria_source_id: 'k1', draft_report_id: 'r7', report_mode: 'create', report_type: 'checkup', assessment_results: [{ type: 't' }], assessment_rag_used: false },
      },
      'f1',
    ],
    [
      'finalizeReport without a patient',
      () => finalizeReport({ reportText: 'T', patient: null, reportSubMode: 'normal' }),
      {},
      {
        method: 'POST',
        path: '/api/report/finalize',
        body: { report_text: 'T', patient_id: '', patient_name: '', part: '', part_label: '', exam_purpose: '', criteria_source_id: null, draft_report_id: null, report_mode: 'create', report_type: 'standard', assessment_results: [], assessment_rag_used: true },
      },
      '',
    ],
    [
      'fetchIntegrationCapabilities',
      () => fetchIntegrationCapabilities(),
      { has_api: true, has_ocr: false, adapter_type: 'hl7', api_healthy: true },
      { method: 'GET', path: '/api/integration/capabilities' },
      { has_api: true, has_ocr: false, adapter_type: 'hl7', api_healthy: true },
    ],
  ];

  it.each(rows)('%s', async (_name, run, answer, request, result) => {
    const f = fakeFetch(json(200, answer));
    await expect(run()).resolves.toEqual(result);
    expect(f.calls).toHaveLength(1);
    const call = f.calls[0]!;
    expect(call.method).toBe(request.method);
    expect(call.url).toBe(API + request.path);
    expect(call.headers.authorization).toBe('Bearer tok');
    if (request.body === undefined) expect(call.body).toBeUndefined();
    else expect(bodyOf(call)).toEqual(request.body);
  });

  it('generation bodies by sub-mode', () => {
    const base = { patientId: 'P1', findings: 'F' };
    expect(toGenerateReportWire({ ...base, subMode: 'checkup' })).toEqual({ patient_id: 'P1', mode: 'create', findings_text: 'F', criteria_source_id: null });
    expect(toGenerateReportWire({ ...base, subMode: 'normal', criteriaSourceId: 'k1', pastReportSummary: '' })).toEqual({ patient_id: 'P1', mode: 'create', findings_text: 'F' });
    expect(
      toGenerateReportWire({ ...base, subMode: 'emergency', structuredFindings: { 出血: 'あり', 偏位: '未選択' }, freeText: ' 追記 ', templateId: 't1', pastReportSummary: '前回' }),
    ).toEqual({ patient_id: 'P1', mode: 'create', findings_text: 'F', past_report_summary: '前回', structured_findings: { 出血: 'あり' }, free_text: '追記', template_id: 't1' });
    // Structured findings outside the emergency sub-mode are not sent.
    expect(toGenerateReportWire({ ...base, subMode: 'normal', structuredFindings: { 出血: 'あり' } })).not.toHaveProperty('structured_findings');
    expect(toGenerateReportWire({ ...base, subMode: 'emergency', structuredFindings: {}, templateId: '' })).toEqual({
      patient_id: 'P1',
      mode: 'create',
      findings_text: 'F',
      structured_findings: {},
      free_text: '',
    });
  });

  it('lesions: change in whole percent (halves upward) and the verdict in words', () => {
    const wire = toGenerateReportWire({
      ...{ patientId: 'P1', findings: 'F' },
      lesions: [
        { lesionId: 'L1', organ: '肺', location: 'S1', description: '結節', sizePrevMm: 10, sizeCurrMm: 12.5, verdict: 'increased' },
        { lesionId: 'L2', sizePrevMm: 0, sizeCurrMm: 5, verdict: 'new' },
        { lesionId: 'L3', sizeCurrMm: 5, verdict: 'gone' },
      ],
    });
    expect(wire.lesions).toEqual([
      { lesion_id: 'L1', organ: '肺', location: 'S1', description: '結節', size_prev_mm: 10, size_curr_mm: 12.5, change_pct: 25, verdict: '増大' },
      { lesion_id: 'L2', organ: '', location: '', description: '', size_prev_mm: 0, size_curr_mm: 5, change_pct: null, verdict: '新出現' },
      { lesion_id: 'L3', organ: '', location: '', description: '', size_prev_mm: null, size_curr_mm: 5, change_pct: null, verdict: '未入力' },
    ]);
    expect(toGenerateReportWire({ patientId: 'P1', findings: 'F', lesions: [] })).not.toHaveProperty('lesions');
  });

  it.each([
    [10, 12.5, 25],
    [8, 9, 13], // 12.5
    [8, 7, -12], // -12.5: halves go upward
    [10, 10, 0],
    [3, 3.015, 1], // 0.5 in decimal, just under in binary
    [20, 18.9, -5], // -5.5 goes up to -5
    [10, 0, null],
    [0, 10, null],
    [Number.NaN, 10, null],
  ])('change_pct %f → %f is %s', (prev, curr, pct) => {
    expect(lesionChangePct(prev, curr)).toBe(pct);
  });

  it('parseDocument posts the file and the split flag as a form, with the long time-out', async () => {
    const f = fakeFetch(json(200, { text: '本文', page_count: 2, reports: [{ date: '2024/01/05', modality: 'CT', text: 'A' }] }));
    const file = new File(['本文'], 'a.txt', { type: 'text/plain' });
    await expect(parseDocument(file)).resolves.toEqual({ text: '本文', page_count: 2, reports: [{ date: '2024/01/05', modality: 'CT', text: 'A' }] });
    await parseDocument(file, false);
    const [first, second] = f.calls.map((c) => c.body as FormData);
    expect(f.calls[0]!.url).toBe(`${API}/api/parse-document`);
    expect(first!.get('split_reports')).toBe('true');
    expect((first!.get('file') as File).name).toBe('a.txt');
    expect(second!.get('split_reports')).toBe('false');
  });
});

describe('proofreadReport', () => {
  const answer = {
    patient_context: { has_issues: false, corrections: [], summary: '問題なし' },
    // no "typo" key at all
    medical_term: {
      has_issues: true,
      corrections: [
        { original: '結接', corrected: '結節', explanation: '誤変換', correction_type: 'medical_term' },
        { original: 'ＣＴ', corrected: 'CT', explanation: '幅のみ', correction_type: 'medical_term' },
        { id: 'own', original: '右肺の結接', corrected: '右肺の結節', explanation: '語句', correction_type: 'medical_term' },
      ],
      summary: '用語',
    },
    inconsistency: {
      has_issues: true,
      corrections: [
        { original: '左肺', corrected: '右肺', explanation: '所見と結論が矛盾', correction_type: 'inconsistency' },
        { original: '結接', corrected: '結節', explanation: '重複', correction_type: 'inconsistency' },
      ],
      summary: '矛盾',
    },
  };

  it('sends the options with empty texts and null gender and age', async () => {
    const f = fakeFetch(json(200, {}));
    await proofreadReport('所見');
    await proofreadReport('所見', { conclusionText: '結論', examPurpose: '精査', patientGender: '女性', patientAge: 70 });
    expect(f.calls[0]!.url).toBe(`${API}/api/proofread/check-all`);
    expect(bodyOf(f.calls[0]!)).toEqual({ findings_text: '所見', conclusion_text: '', exam_purpose: '', patient_gender: null, patient_age: null });
    expect(bodyOf(f.calls[1]!)).toEqual({ findings_text: '所見', conclusion_text: '結論', exam_purpose: '精査', patient_gender: '女性', patient_age: 70 });
  });

  it('reads the four categories in order, filters, folds and numbers the issues', async () => {
    fakeFetch(json(200, answer));
    const result = await proofreadReport('x');
    expect(Object.keys(result.categoryChecks)).toEqual(['patient_context', 'typo', 'medical_term', 'inconsistency']);
    expect(result.categoryChecks.patient_context).toEqual({ status: 'pass', corrections: [], summary: '問題なし' });
    // Left out of the answer: not checked, never a pass.
    expect(result.categoryChecks.typo).toEqual({ status: 'error', corrections: [], summary: '' });
    // The short correction is folded into the longer one in the same category.
    expect(result.categoryChecks.medical_term.status).toBe('fail');
    expect(result.categoryChecks.medical_term.corrections).toEqual([
      { id: 'own', type: 'warning', original: '右肺の結接', suggestion: '右肺の結節', reason: '語句', applied: false },
    ]);
    expect(result.categoryChecks.inconsistency.corrections.map((c) => [c.id, c.type])).toEqual([
      ['issue_2', 'error'],
      ['issue_3', 'error'],
    ]);
    // Across categories: "結接→結節" of the inconsistency check lies within the longer one.
    expect(result.issues.map((c) => c.id)).toEqual(['own', 'issue_2']);
    expect(result.overallStatus).toBe('issues_found');
  });

  it('starts the numbering afresh for every check; nothing surviving the filter is a pass', async () => {
    fakeFetch(json(200, { typo: { has_issues: true, corrections: [{ original: ' 肺 ', corrected: '肺' }] }, inconsistency: answer.inconsistency }));
    await proofreadReport('x');
    const second = await proofreadReport('x');
    expect(second.categoryChecks.typo.status).toBe('pass');
    expect(second.issues.map((c) => c.id)).toEqual(['issue_1', 'issue_2']);
  });

  it.each([
    ['an empty answer', null, ['error', 'error', 'error', 'error']],
    ['an answer without one category', { patient_context: {}, typo: {}, medical_term: {} }, ['pass', 'pass', 'pass', 'error']],
    [
      'a category the service could not check',
      { patient_context: {}, typo: { status: 'error', has_issues: true, corrections: [{ original: '肺', corrected: '肝' }] }, medical_term: {}, inconsistency: {} },
      ['pass', 'error', 'pass', 'pass'],
    ],
    ['every category answered', { patient_context: {}, typo: {}, medical_term: {}, inconsistency: { status: 'pass' } }, ['pass', 'pass', 'pass', 'pass']],
  ])('%s: each unchecked category is "error", and the check is complete only when none is', async (_name, body, statuses) => {
    fakeFetch(json(200, body));
    const result = await proofreadReport('x');
    expect(Object.values(result.categoryChecks).map((c) => c.status)).toEqual(statuses);
    // An unchecked category brings no issue to apply.
    expect(result.issues).toEqual([]);
    expect(checkComplete(result)).toBe(!statuses.includes('error'));
  });
});

describe('encoded ids', () => {
  it.each([
    ['a typed patient id is one path segment', () => fetchPatient('A/B ?#1'), '/api/patient/A%2FB%20%3F%231'],
    ['its reports too', () => fetchPatientReports('山田/1'), `/api/patient/${encodeURIComponent('山田')}%2F1/reports`],
    ['a template id', () => fetchDoctorTemplateSchema('t/../x'), '/api/doctor/templates/t%2F..%2Fx/schema'],
    ['a report id', () => fetchReportById('r?x=1'), '/api/reports/r%3Fx%3D1'],
    ['an updated template', () => updateDoctorTemplate('t#1', { name: 'N', body: { template_name: 'N', sections: [] }, owner_level: 3 }), '/api/doctor/templates/t%231'],
  ])('%s', async (_name, run, path) => {
    const f = fakeFetch(json(200, {}));
    await run();
    expect(f.calls[0]!.url).toBe(API + path);
  });

  it.each(['', '.', '..'])('refuses the id %j, which no path segment can carry', async (id) => {
    const f = fakeFetch(json(200, {}));
    await expect(fetchPatient(id)).rejects.toThrow('IDが正しくありません');
    await expect(fetchReportById(id)).resolves.toBeNull();
    expect(f.calls).toHaveLength(0);
  });
});

describe('no second attempt for calls that create or record', () => {
  it.each<[string, () => Promise<unknown>]>([
    ['finalizeReport', () => finalizeReport({ reportText: 'T', patient: null })],
    ['saveReportDraft', () => saveReportDraft({ patientId: 'P', patientName: 'N', findingsText: 'F', conclusionText: 'C' })],
    ['createDoctorTemplate', () => createDoctorTemplate({ name: 'N', body: { template_name: 'N', sections: [] }, owner_level: 3 })],
    ['updateDoctorTemplate', () => updateDoctorTemplate('t1', { name: 'N', body: { template_name: 'N', sections: [] }, owner_level: 3 })],
  ])('%s fails after one network failure', async (_name, run) => {
    vi.useFakeTimers();
    const f = fakeFetch(netError(), json(200, { report_id: 'late' }));
    const outcome = await settle(run());
    expect(outcome.ok).toBe(false);
    expect(f.calls).toHaveLength(1);
  });

  it('a reading call is still retried', async () => {
    vi.useFakeTimers();
    const f = fakeFetch(netError(), json(200, { content: '【所見】\nA' }));
    const outcome = await settle(generateReport({ patientId: '', findings: 'F' }));
    expect(outcome).toMatchObject({ ok: true, value: { draft: { findings: 'A' } } });
    expect(f.calls).toHaveLength(2);
  });
});

describe('calls that never fail tell a failure from an empty answer', () => {
  it.each([
    ['patient reports', () => fetchPatientReports('P1'), () => fetchPatientReportsResult('P1'), []],
    ['checkup criteria', () => fetchCheckupCriteria(), () => fetchCheckupCriteriaResult(), []],
    ['report queue', () => fetchReportQueue(), () => fetchReportQueueResult(), []],
    ['stored report', () => fetchReportById('r1'), () => fetchReportByIdResult('r1'), null],
    [
      'capabilities',
      () => fetchIntegrationCapabilities(),
      () => fetchIntegrationCapabilitiesResult(),
      { has_api: false, has_ocr: true, adapter_type: null, api_healthy: false },
    ],
  ])('%s', async (_name, plain, withFlag, fallback) => {
    fakeFetch(json(500, { detail: '内部エラー' }));
    await expect(plain()).resolves.toEqual(fallback);
    await expect(withFlag()).resolves.toEqual({ value: fallback, failed: true, error: '内部エラー' });
  });

  it('a successful empty answer is not a failure', async () => {
    fakeFetch(json(200, []));
    await expect(fetchPatientReportsResult('P1')).resolves.toEqual({ value: [], failed: false, error: null });
    await expect(fetchCheckupCriteriaResult()).resolves.toEqual({ value: [], failed: false, error: null });
  });

  it('calls that propagate pass the service detail on', async () => {
    fakeFetch(json(404, { detail: '患者が見つかりません' }));
    await expect(fetchPatient('P9')).rejects.toMatchObject({ message: '患者が見つかりません', status: 404 });
    await expect(fetchDoctorTemplates()).rejects.toMatchObject({ status: 404 });
  });
});

describe('records fit the app store and chat messages', () => {
  it('a generated draft, a check and an assessment go into the store as they are', async () => {
    fakeFetch(json(200, { content: '【所見】\nA' }));
    const { draft } = await generateReport({ patientId: '', findings: 'F' });
    const check = await proofreadReport('F');
    const assessment = await fetchClinicalAssessment({ reportDraft: 'A' });
    const store = useAppStore.getState();
    store.setDraft(draft);
    store.setProofreadResult(check);
    store.setAssessmentResult(assessment);
    expect(useAppStore.getState().draft).toEqual(draft);
  });
});
