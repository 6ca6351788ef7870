// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { json, setupDesktop } from '../../../test/helpers';
import { deferred, serve, report } from '../../../test/editor-patient-service';
import { createEditorStore } from '../store';
import { useAuthStore } from '../../../platform';
import { analyzePastReportsQuietly, loadPreviousPatient, mergeScreenshotReading } from './intake';


const HINTS = 'POST /api/patient/past-report-hints';
const hints = { summary: '要約', reading_points: '注目', analysis: '全文' };

describe('screenshot reading merged into the case', () => {
  it('same patient: keeps what is typed, fills the empty fields, appends only new reports', () => {
    const store = createEditorStore();
    store.getState().setPatient({ id: 'P1', name: '山田太郎', modality: '' });
    store.getState().setPastReports([report('2024/01/05', '肝嚢胞')]);
    mergeScreenshotReading(store, {
      patient: { id: 'P1', name: 'ヤマダ', modality: 'CT', gender: '男性' },
      reports: [report('2024/1/5', '肝嚢胞', { source: 'ocr' }), report('2023/06/01', '胆石', { source: 'ocr' })],
    });
    const s = store.getState();
    expect(s.patient).toEqual({ id: 'P1', name: '山田太郎', modality: 'CT', gender: '男性' });
    expect(s.pastReports.map((r) => [r.reportDate, r.findings, r.dateSource])).toEqual([
      ['2024/01/05', '肝嚢胞', undefined],
      ['2023/06/01', '胆石', 'ocr'],
    ]);
  });

  it('someone else: their details over the empty patient, their reports instead, the old analysis gone', () => {
    const store = createEditorStore();
    store.getState().setPatient({ id: 'P1', name: '山田', clinicalInfo: '咳' });
    store.getState().setPastReports([report('2024/01/05', '山田の所見')]);
    store.getState().setPastReportAnalysis({ summary: '山田', readingPoints: '', fullText: '', structuredData: null });
    mergeScreenshotReading(store, { patient: { id: 'P2', name: '佐藤' }, reports: [report('2022/02/02', '佐藤の所見')] });
    const s = store.getState();
    expect(s.patient).toMatchObject({ id: 'P2', name: '佐藤', clinicalInfo: '' });
    expect(s.pastReports.map((r) => r.findings)).toEqual(['佐藤の所見']);
    expect(s.pastReportAnalysis).toBeNull();
  });

  it('reports without a patient join the list; no patient yet takes the read one', () => {
    const store = createEditorStore();
    mergeScreenshotReading(store, { reports: [report('2024/01/05', 'a')] });
    expect(store.getState().patient).toBeNull();
    mergeScreenshotReading(store, { patient: { name: '佐藤' }, reports: [report('2024/02/05', 'b')] });
    expect(store.getState().patient).toMatchObject({ id: '', name: '佐藤' });
    expect(store.getState().pastReports.map((r) => r.findings)).toEqual(['a', 'b']);
  });
});

describe('quiet past-report analysis', () => {
  it('asks with every report and the patient, once, and keeps the answer', async () => {
    setupDesktop();
    const answer = deferred<Response>();
    const service = serve({ [HINTS]: () => answer.promise });
    const store = createEditorStore();
    store.getState().setPatient({ id: 'P1', name: '山田', age: 70, gender: '男性' });
    store.getState().setPastReports([report('2024/01/05', '所見A', { impression: '印象A' }), report('', '所見B')]);
    const first = analyzePastReportsQuietly(store);
    const second = analyzePastReportsQuietly(store);
    answer.resolve(json(200, hints));
    await Promise.all([first, second]);
    await analyzePastReportsQuietly(store);
    expect(service.to('POST', '/api/patient/past-report-hints').map((c) => c.body)).toEqual([
      { past_reports_text: '所見A\n印象A\n---\n所見B', name: '山田', age: 70, gender: '男性' },
    ]);
    expect(store.getState().pastReportAnalysis).toMatchObject({ summary: '要約', fullText: '全文' });
    expect(store.getState().aiGeneratingMessage).toBeNull();
  });

  it.each([
    ['an analysis is held (the failure record too)', { pastReportAnalysis: { summary: '', readingPoints: '', fullText: '分析に失敗しました', structuredData: null } }],
    ['the emergency sub-mode', { reportSubMode: 'emergency' as const }],
    ['no past reports', { pastReports: [] }],
    ['reports without text', { pastReports: [report('2024/01/05', '  ')] }],
  ])('does not run with %s', async (_case, fields) => {
    setupDesktop();
    const service = serve({ [HINTS]: json(200, hints) });
    const store = createEditorStore();
    store.setState({ pastReports: [report('2024/01/05', '所見')], ...fields });
    await analyzePastReportsQuietly(store);
    expect(service.calls).toEqual([]);
  });

  it('a failure leaves the analysis unset and does not throw; an answer about replaced reports is dropped', async () => {
    setupDesktop();
    const store = createEditorStore();
    store.getState().setPastReports([report('2024/01/05', '所見')]);
    serve({ [HINTS]: json(500, { detail: 'down' }) });
    await expect(analyzePastReportsQuietly(store)).resolves.toBeUndefined();
    expect(store.getState().pastReportAnalysis).toBeNull();

    const answer = deferred<Response>();
    serve({ [HINTS]: () => answer.promise });
    const run = analyzePastReportsQuietly(store);
    store.getState().setPastReports([report('2022/01/01', '別の患者')]);
    answer.resolve(json(200, hints));
    await run;
    expect(store.getState().pastReportAnalysis).toBeNull();
  });
});

describe('previous patient', () => {
  it('takes the stored patient and reports, closes the form and runs the quiet analysis', async () => {
    useAuthStore.setState({ token: 't', user: { id: 'u1' } as never });
    setupDesktop(['main'], {
      'session.json': { lastUserId: 'u1', lastPatient: { id: 'P9', name: '前回' }, lastPastReports: [report('2024/01/05', '前回所見')] },
    });
    const service = serve({ [HINTS]: json(200, hints) });
    const store = createEditorStore();
    store.getState().setPatientEditOpen(true);
    await loadPreviousPatient(store);
    const s = store.getState();
    expect(s).toMatchObject({ patient: { id: 'P9', name: '前回' }, patientEditOpen: false, pastReportAnalysis: { summary: '要約' } });
    expect(s.pastReports.map((r) => r.findings)).toEqual(['前回所見']);
    expect(service.to('POST', '/api/patient/past-report-hints')).toHaveLength(1);
  });

  it.each([
    ['no stored patient', { 'session.json': { lastPastReports: [report('2024/01/05', 'x')] } }],
    ['no file at all', {}],
  ])('changes nothing with %s', async (_case, files) => {
    setupDesktop(['main'], files);
    const service = serve({});
    const store = createEditorStore();
    store.getState().setFindingsText('所見');
    const before = store.getState();
    await loadPreviousPatient(store);
    expect(store.getState()).toBe(before);
    expect(service.calls).toEqual([]);
  });
});
