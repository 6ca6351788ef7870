// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { ApiError, resolveApiUrl, useAppStore, useAuthStore, type OcrResult, type PastReport, type Patient } from '../../../../platform';
import { useCapabilitiesStore } from '../../../service';
import { deferred, settle, setupWorkflow } from '../../../../test/chat-workflow';
import { fakeFetch, json } from '../../../../test/helpers';
import { modeTag } from '../messages';
import * as create from './create';
import { offerPatientSources } from './choices';

// The findings step is the creation flow's (tested there); here only that it follows.
vi.mock('./create', async (importOriginal) => {
  const real = await importOriginal<typeof import('./create')>();
  return { ...real, enterFindingsStep: vi.fn(async () => {}) };
});

const app = () => useAppStore.getState();
const ocrReport = (date: string, findings: string): PastReport => ({ reportDate: date, findings, impression: '', source: 'ocr' });

describe('the patient sources', () => {
  const linked = { has_api: true, has_ocr: true, adapter_type: 'x', api_healthy: true };
  it.each([
    ['none fetched, linked', linked, ['api_fetch', 'screenshot', 'id_search', 'continue']],
    ['link down', { ...linked, api_healthy: false }, ['screenshot', 'continue']],
    ['no link', { ...linked, has_api: false }, ['screenshot', 'continue']],
  ])('%s', async (_name, answer, actions) => {
    const k = setupWorkflow();
    useAppStore.setState({ mode: 'create' });
    fakeFetch(json(200, answer));
    await offerPatientSources(k.ctx(), 'checkup');
    expect(k.last().content).toBe(`${modeTag('checkup')}<br>患者情報を取得します：`);
    expect(k.last().choices?.map((c) => c.action)).toEqual(actions);
    expect(app().chatPhase).toBe('patient_method');
  });

  it('waits for the capabilities before offering; a failed call offers the screenshot and last session', async () => {
    const k = setupWorkflow();
    const answer = deferred<Response>();
    const { calls } = fakeFetch(() => answer.promise);
    const offering = offerPatientSources(k.ctx());
    await settle();
    expect(k.messages()).toEqual([]);
    expect(calls.map((c) => c.url)).toEqual([resolveApiUrl('/api/integration/capabilities')]);
    answer.resolve(json(500, {}));
    await offering;
    expect(k.last().choices?.map((c) => [c.label, c.icon])).toEqual([
      ['PACSからスクリーンショット貼付', '📷'],
      ['前回の続きから', '📋'],
    ]);
  });

  it('asks again at the next offer after a failed call, and shows the sources the answer gives', async () => {
    const k = setupWorkflow();
    const { calls } = fakeFetch(json(500, {}), json(200, { has_api: true, has_ocr: true, adapter_type: 'x', api_healthy: true }));
    await offerPatientSources(k.ctx());
    expect(k.last().choices).toHaveLength(2);
    await offerPatientSources(k.ctx());
    expect(calls).toHaveLength(2);
    expect(k.last().choices?.map((c) => c.action)).toEqual(['api_fetch', 'screenshot', 'id_search', 'continue']);
    await offerPatientSources(k.ctx());
    expect(calls).toHaveLength(2);
  });

  it('uses the capabilities already held without asking again', async () => {
    const k = setupWorkflow();
    useCapabilitiesStore.setState({ capabilities: { has_api: true, has_ocr: true, adapter_type: null, api_healthy: true } });
    const { calls } = fakeFetch(json(500, {}));
    await offerPatientSources(k.ctx());
    expect(calls).toHaveLength(0);
    expect(k.last().choices).toHaveLength(4);
  });
});

describe('looking the patient up', () => {
  const patient: Patient = { id: 'A/1', name: '山田' };
  const reports: PastReport[] = [{ reportDate: '2024-02-01', findings: 'f', impression: 'i', source: 'manual' }];

  it.each([
    ['api_fetch', '🔗 システム連携で取得', '患者IDを入力してください（システム連携APIで取得します）。'],
    ['id_search', '🔍 患者IDで検索', '患者IDを入力してください。'],
  ])('%s asks for the id', async (action, echo, prompt) => {
    const k = setupWorkflow();
    useAppStore.setState({ chatPhase: 'patient_method', messages: [{ id: 'src', role: 'agent', content: '', timestamp: 1, choices: [{ id: action, action, label: '' }] }] });
    await k.wf.handleChoice('src', action);
    expect(k.messages()[0]?.selectedChoice).toBe(action);
    expect(k.lines().slice(1)).toEqual([`doctor: ${echo}`, `agent: ${prompt}`]);
    expect(app().chatPhase).toBe('patient_id_input');
  });

  it('shows the patient and reports in an open card, through the service with the id encoded', async () => {
    const k = setupWorkflow();
    useAppStore.setState({ chatPhase: 'patient_id_input' });
    const { calls } = fakeFetch(json(200, { id: 'A/1', name: '山田' }), json(200, [{ report_date: '2024-02-01', findings: 'f', impression: 'i' }]));
    await k.wf.handleSend('A/1');
    expect(calls.map((c) => c.url)).toEqual([resolveApiUrl('/api/patient/A%2F1'), resolveApiUrl('/api/patient/A%2F1/reports')]);
    expect(k.lines()).toEqual(['doctor: A/1', 'agent: 患者情報を取得しました。']);
    expect(k.last().patientForm).toEqual({ patient, pastReports: reports, confirmed: false });
    expect([app().patient, app().pastReports, app().chatPhase, app().isLoading]).toEqual([patient, reports, 'patient_review', false]);
  });

  it.each([
    [new ApiError('<b>患者</b>が見つかりません', 404), '&lt;b&gt;患者&lt;/b&gt;が見つかりません'],
    [new ApiError('Patient not found', 404), 'サーバーが要求を受け付けませんでした。入力内容を確認して、もう一度お試しください。'],
    [new Error(''), '予期しない問題が発生しました。もう一度お試しください。'],
  ])('a failure says why and waits for another id (%#)', async (error, shown) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const k = setupWorkflow({ api: { fetchPatient: () => Promise.reject(error) } });
    useAppStore.setState({ chatPhase: 'patient_id_input' });
    await k.wf.handleSend('X');
    expect(k.last().content).toBe(`患者情報の取得に失敗しました: ${shown}<br><span class="vq-msg-note">※患者IDを入力欄に戻しました。そのまま送信して再試行できます。</span>`);
    expect(k.screen.onReplaceInput).toHaveBeenCalledWith('X');
    expect([app().chatPhase, app().isLoading, app().patient]).toEqual(['patient_id_input', false, null]);
  });
});

describe('the last session', () => {
  const choose = async (k: ReturnType<typeof setupWorkflow>) => {
    useAppStore.setState({ chatPhase: 'patient_method' });
    await k.wf.handleChoice('m', 'continue');
  };

  it('continues with the stored patient; no stored reports give none', async () => {
    useAuthStore.setState({ token: 't', user: { id: 'u1' } as never });
    const k = setupWorkflow({ files: { 'session.json': { lastUserId: 'u1', lastPatient: { id: 'P1', name: '山田' } } } });
    await choose(k);
    expect(k.lines()).toEqual(['doctor: 📋 前回の続きから', 'agent: 前回のセッション情報を読み込みました。']);
    expect(k.last().patientForm).toEqual({ patient: { id: 'P1', name: '山田' }, pastReports: [], confirmed: false });
    expect([app().patient, app().pastReports, app().chatPhase]).toEqual([{ id: 'P1', name: '山田' }, [], 'patient_review']);
  });

  it.each([
    ['nothing stored', undefined, '前回のセッション情報が見つかりません。患者情報を入力してください。'],
    ['unreadable', () => Promise.reject(new Error('io')), 'セッション情報の読み込みに失敗しました。患者情報を入力してください。'],
  ])('%s: an empty card', async (_name, read, text) => {
    const k = setupWorkflow({ api: read ? { readLastSession: read } : {} });
    await choose(k);
    expect(k.last().content).toBe(text);
    expect(k.last().patientForm).toEqual({ patient: { id: '', name: '' }, pastReports: [], confirmed: false });
    expect([app().chatPhase, app().isLoading, app().patient]).toEqual(['patient_review', false, null]);
  });
});

describe('the category question and the capture', () => {
  it('captures 100 ms after the answer and reads the image as the chosen category, then as "auto"', async () => {
    const runOcr = vi.fn(async (): Promise<OcrResult> => ({}));
    const k = setupWorkflow({ api: { runOcr } });
    useAppStore.setState({ chatPhase: 'patient_method' });
    await k.wf.handleChoice('m', 'screenshot');
    expect(k.lines()).toEqual(['doctor: 📷 スクリーンショットで取得', 'agent: 何をキャプチャしますか？']);
    expect(k.last().categorySelect).toEqual({});
    expect(app().chatPhase).toBe('patient_ocr');

    await k.wf.selectCategory(k.last().id, 'past_report');
    expect(k.messages()[1]?.categorySelect).toEqual({ selected: 'past_report' });
    expect(k.last().content).toBe('📄 過去レポート');
    await k.clock.advance(99);
    expect(k.screen.triggerScreenshot).not.toHaveBeenCalled();
    await k.clock.advance(1);
    expect(k.screen.triggerScreenshot).toHaveBeenCalledTimes(1);

    await k.wf.processScreenshot('IMG1');
    await k.wf.processScreenshot('IMG2');
    expect(runOcr.mock.calls).toEqual([
      ['IMG1', 'full', 'past_report'],
      ['IMG2', 'full', 'auto'],
    ]);
  });

  it('a cancelled question disarms the capture and goes back to the sources', async () => {
    const k = setupWorkflow();
    await k.wf.startScreenshotWithCategory();
    const question = k.last().id;
    await k.wf.cancelCategory(question);
    await k.wf.selectCategory(question, 'auto');
    await k.clock.advance(500);
    expect(k.screen.triggerScreenshot).not.toHaveBeenCalled();
    expect(k.messages()[0]?.categorySelect).toEqual({ selected: 'auto' });
  });

  it.each([
    ['create', ['screenshot', 'continue']],
    ['check', ['screenshot', 'id_search', 'skip_patient']],
  ] as const)('Esc at the question in %s offers the sources again, live', async (mode, actions) => {
    const k = setupWorkflow();
    fakeFetch(json(500, {}));
    useAppStore.setState({ mode, chatPhase: 'patient_method' });
    await k.wf.startScreenshotWithCategory();
    await k.wf.cancelCategory(k.last().id);
    expect(k.last().choices?.map((c) => c.action)).toEqual(actions);
    expect(k.last().selectedChoice).toBeUndefined();
    expect(app().chatPhase).toBe('patient_method');
    await k.wf.handleChoice(k.last().id, 'screenshot');
    expect(k.last().content).toBe('何をキャプチャしますか？');
  });

  it('Esc at the question asked from an open patient card goes back to the card', async () => {
    const k = setupWorkflow();
    useAppStore.setState({ chatPhase: 'patient_review' });
    k.ctx().agent('認識結果：', { patientForm: { patient: { id: 'P', name: '' }, pastReports: [], confirmed: false } });
    await k.wf.startScreenshotWithCategory();
    const count = k.messages().length;
    await k.wf.cancelCategory(k.last().id);
    expect(k.messages()).toHaveLength(count);
    expect(app().chatPhase).toBe('patient_review');
  });

  it('a cancelled overlay reopens the answered question and arms the capture again; outside patient_ocr nothing happens', async () => {
    const k = setupWorkflow();
    await k.wf.startScreenshotWithCategory();
    const question = k.last().id;
    await k.wf.selectCategory(question, 'patient_info');
    await k.clock.advance(100);
    await k.wf.onScreenshotOverlayCancelled();
    expect(k.messages()[0]?.categorySelect).toEqual({});
    expect(k.last().content).toBe('領域選択をキャンセルしました。カテゴリを選び直してください。');
    await k.wf.selectCategory(question, 'exam_purpose');
    await k.clock.advance(100);
    expect(k.screen.triggerScreenshot).toHaveBeenCalledTimes(2);

    useAppStore.setState({ chatPhase: 'findings_input' });
    const before = k.messages();
    await k.wf.onScreenshotOverlayCancelled();
    expect(k.messages()).toBe(before);
  });
});

describe('reading a screenshot', () => {
  it('a first screenshot shows a processing card at once, then the reading', async () => {
    const answer = deferred<OcrResult>();
    const k = setupWorkflow({ api: { runOcr: () => answer.promise } });
    useAppStore.setState({ chatPhase: 'findings_input' });
    const reading = k.wf.processScreenshot('IMG');
    expect(k.last().content).toBe('スクリーンショットを受け取りました。解析中...');
    expect(k.last().patientForm).toEqual({ patient: { id: '', name: '' }, pastReports: [], confirmed: false, processing: true, screenshots: ['IMG'] });
    expect(app().chatPhase).toBe('patient_review');
    answer.resolve({ patient: { name: '山田', gender: '男性' }, reports: [ocrReport('', 'old')] });
    await reading;
    const patient = { id: '', name: '山田', gender: '男性' };
    expect(k.last().content).toBe('認識結果：');
    expect(k.last().patientForm).toEqual({
      patient,
      pastReports: [{ ...ocrReport('', 'old'), dateSource: 'ocr' }],
      confirmed: false,
      processing: false,
      screenshots: ['IMG'],
      ocrCategory: 'auto',
    });
    expect(app().patient).toEqual(patient);
  });

  it('a failed first reading leaves an empty card to type into', async () => {
    const k = setupWorkflow({ api: { runOcr: () => Promise.reject(new Error('x')) } });
    await k.wf.processScreenshot('IMG');
    expect(k.last().content).toBe('OCR解析に失敗しました。手動で入力してください。');
    expect(k.last().patientForm).toMatchObject({ patient: { id: '', name: '' }, pastReports: [], processing: false });
  });

  it('further screenshots fill only empty fields, append their new reports and count the images', async () => {
    const runOcr = vi
      .fn<() => Promise<OcrResult>>()
      .mockResolvedValueOnce({ patient: { id: 'P1', name: '山田', studyDate: '' }, reports: [ocrReport('2024-01-01', 'a')] })
      .mockResolvedValueOnce({ patient: { name: '別人', modality: 'CT', studyDate: '2025-05-05', bodyPart: '  ' }, reports: [ocrReport('2023-01-01', 'b')] })
      // The same past report captured again is not added twice.
      .mockResolvedValueOnce({ patient: { clinicalInfo: '咳' }, reports: [ocrReport('2024-01-01', 'a')] });
    const k = setupWorkflow({ api: { runOcr } });
    await k.wf.processScreenshot('I1');
    const firstCard = k.last().id;
    useAppStore.getState().updateMessage(firstCard, { patientForm: { ...k.last().patientForm!, patient: { id: 'P1', name: '山田', bodyPart: ' ' } } });

    const second = deferred<void>();
    const reading = k.wf.processScreenshot('I2').then(() => second.resolve());
    expect(k.last().content).toBe('📷 追加スクショ（2枚目）を解析中...');
    expect(k.messages().find((m) => m.id === firstCard)?.patientForm?.confirmed).toBe(true);
    await reading;
    expect(k.last().content).toBe('📷 追加スクショ（2枚目）の認識結果：');
    expect(k.last().patientForm).toEqual({
      patient: { id: 'P1', name: '山田', bodyPart: ' ', modality: 'CT', studyDate: '2025-05-05' },
      pastReports: [
        { ...ocrReport('2024-01-01', 'a'), dateSource: 'ocr' },
        { ...ocrReport('2023-01-01', 'b'), dateSource: 'ocr' },
      ],
      confirmed: false,
      processing: false,
      screenshots: ['I1', 'I2'],
      ocrCategory: 'auto',
    });
    expect(app().pastReports).toHaveLength(2);

    await k.wf.processScreenshot('I3');
    expect(k.last().content).toBe('📷 追加スクショ（3枚目）の認識結果：');
    expect(k.last().patientForm?.patient).toMatchObject({ name: '山田', clinicalInfo: '咳' });
    expect(k.last().patientForm?.pastReports).toHaveLength(2);
    expect(k.messages().filter((m) => m.patientForm && !m.patientForm.confirmed)).toHaveLength(1);
  });

  it('a failed further reading reopens the earlier card as it was', async () => {
    const runOcr = vi.fn<() => Promise<OcrResult>>().mockResolvedValueOnce({ patient: { name: '山田' } }).mockRejectedValueOnce(new Error('x'));
    const k = setupWorkflow({ api: { runOcr } });
    await k.wf.processScreenshot('I1');
    const card = k.last();
    await k.wf.processScreenshot('I2');
    expect(k.messages().find((m) => m.id === card.id)).toEqual(card);
    expect(k.last().content).toBe('OCR解析に失敗しました。再度スクリーンショットを撮るか、手動で入力してください。');
    expect(k.last().patientForm).toBeUndefined();
  });

  it('a screenshot after the patient was confirmed opens a new card but keeps the confirmed patient until that card is confirmed', async () => {
    const runOcr = vi.fn(async (): Promise<OcrResult> => ({ patient: { id: 'P2', name: '別人' } }));
    const k = setupWorkflow({ api: { runOcr } });
    useAppStore.setState({ mode: 'create', chatPhase: 'patient_review' });
    const confirmed = { id: 'P1', name: '山田' };
    await k.wf.confirmPatient(confirmed, []);
    useAppStore.setState({ chatPhase: 'findings_input' });

    await k.wf.processScreenshot('IMG');
    expect(k.last().content).toContain('認識結果：');
    expect(k.last().content).toContain('確定済みの患者情報は、このカードを確定するまで変更されません。');
    expect(app().patient).toEqual(confirmed);
    expect(app().chatPhase).toBe('patient_review');

    await k.wf.confirmPatient({ id: 'P2', name: '別人' }, []);
    expect(app().patient).toEqual({ id: 'P2', name: '別人' });
  });
});

describe('confirming the patient', () => {
  const patient: Patient = { id: 'P1', name: '山田', clinicalInfo: '咳' };

  it('commits: the card closes with the values given, the store and session.json get them, the findings step follows', async () => {
    const k = setupWorkflow();
    useAuthStore.setState({ token: 't', user: { id: 'u1' } as never });
    useAppStore.setState({
      mode: 'create',
      chatPhase: 'patient_review',
      messages: [{ id: 'card', role: 'agent', content: '', timestamp: 1, patientForm: { patient: {}, pastReports: [], processing: false, screenshots: ['I'] } }],
    });
    const reports: PastReport[] = [{ reportDate: '', findings: 'typed', impression: '', source: 'manual' }];
    await k.wf.confirmPatient(patient, reports);
    expect(k.messages()[0]?.patientForm).toEqual({ patient, pastReports: reports, confirmed: true });
    expect(k.last()).toMatchObject({ role: 'doctor', content: '✅ 患者情報を確定しました' });
    expect([app().patient, app().pastReports]).toEqual([patient, reports]);
    expect(k.desktop.storeFile('session.json')).toEqual({ lastUserId: 'u1', lastPatient: patient, lastPastReports: reports });
    expect(create.enterFindingsStep).toHaveBeenCalledWith(expect.anything(), patient, reports);
  });

  it('in a check asks for the report; a session file that cannot be written is ignored', async () => {
    const k = setupWorkflow();
    k.desktop.handle('plugin:store|save', () => {
      throw 'disk full';
    });
    useAppStore.setState({ mode: 'check', chatPhase: 'patient_review' });
    await k.wf.confirmPatient(patient, []);
    expect(k.last().content).toBe('チェックしたいレポートを入力してください。<br><span class="vq-msg-note">※スクリーンショットからの入力も可能です。</span>');
    expect([app().chatPhase, app().currentStep, app().stepLabel]).toEqual(['check_input', 2, 'チェック ▸ ② レポート入力']);
  });

  it('skipping the patient in a check goes on with an empty one', async () => {
    const k = setupWorkflow();
    useAppStore.setState({ mode: 'check', chatPhase: 'patient_method' });
    await k.wf.handleChoice('m', 'skip_patient');
    expect(k.messages()[0]?.content).toBe('患者情報なしで続行');
    expect([app().patient, app().pastReports, app().chatPhase]).toEqual([{ id: '', name: '' }, [], 'check_input']);
  });

  it('an undated report read from a screenshot is asked about; back_to_edit keeps the card open, proceed commits', async () => {
    const k = setupWorkflow();
    useAppStore.setState({ mode: 'check', chatPhase: 'patient_review' });
    const reports = [ocrReport(' ', 'x')];
    await k.wf.confirmPatient(patient, reports);
    expect(k.last().content).toBe('検査日が未入力の過去レポートがあります。このまま進めますか？');
    expect(k.last().choices?.map((c) => [c.action, c.label, c.icon])).toEqual([
      ['proceed_empty_date', 'このまま進める（日付不明として処理）', '✅'],
      ['back_to_edit', '日付を入力する', '✏️'],
    ]);
    expect(app().patient).toBeNull();

    await k.wf.handleChoice(k.last().id, 'back_to_edit');
    expect(app().patient).toBeNull();
    expect(app().chatPhase).toBe('patient_review');
    await k.wf.handleChoice(k.messages()[0]!.id, 'proceed_empty_date');
    expect(app().patient).toBeNull();

    await k.wf.confirmPatient(patient, reports);
    await k.wf.handleChoice(k.last().id, 'proceed_empty_date');
    expect(k.lines().slice(-3, -1)).toEqual(['doctor: ✅ このまま進める', 'doctor: ✅ 患者情報を確定しました']);
    expect([app().patient, app().pastReports, app().chatPhase]).toEqual([patient, reports, 'check_input']);
  });
});
