import { beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, settle, setupWorkflow } from '../../../../test/chat-workflow';
import { PATIENT, REPORT, atFindings, fakeService, generated, prepareCreation, setAutoApply, store, tokens } from '../../../../test/chat-service-fake';
import { ApiError, useAppStore } from '../../../../platform';
import { STREAM_STALLED, STREAM_STALL_MS, useTemplateFillStore, type GenerateStreamEvent } from '../../../service';

beforeEach(prepareCreation);

describe('streamed creation', () => {
  it('streams the draft with its corrections, styles the headed report and runs the assessment', async () => {
    const service = fakeService({
      triageClinicalAssessment: vi.fn(async () => ({ needed: true, assessments: ['lung-rads'], missing_data: [] })) as never,
      fetchClinicalAssessment: vi.fn(async () => ({
        needed: true,
        results: [{ type: 'Lung-RADS', classification: '3', evidence: [] }],
        missing_data: [],
        disclaimer: '参考',
      })) as never,
    });
    const kit = setupWorkflow({ api: service.api });
    useAppStore.setState({ selectedManualId: 'm1' });
    await atFindings(kit, 'normal');
    expect(store().chatPhase).toBe('findings_input');

    const gate = deferred<void>();
    service.scripts.push(async function* () {
      yield* tokens('【所見】\n右肺');
      yield { type: 'corrections', corrections: [{ id: 'x', type: 'warning', original: 'a', suggestion: 'b', applied: false }] };
      await gate.promise;
      yield* tokens('に結節を認める。\n\n【結論】\n肺結節。');
      yield { type: 'complete', content: REPORT, citations: [] };
      // Corrections after complete still count, and a second event replaces the first.
      yield { type: 'corrections', corrections: [{ id: 'gc-1', type: 'warning', original: '結説', suggestion: '結節', applied: false }] };
      yield { type: 'done' };
    });
    const run = kit.wf.handleSend('結説あり');
    await settle();
    // The streamed text reaches the store once per animation frame.
    await new Promise((resolve) => requestAnimationFrame(resolve));
    const streaming = kit.last();
    expect(streaming).toMatchObject({ content: 'レポート草案を生成しています…', streaming: true, reportDraft: { raw: '【所見】\n右肺' } });
    expect(store()).toMatchObject({ isLoading: true, stepLabel: '作成 ▸ ③ 草案生成' });
    gate.resolve();
    await run;
    await settle();

    expect(service.requests[0]).toEqual({
      patientId: 'P1',
      subMode: 'normal',
      findings: '結説あり',
      examPurpose: '咳<b>',
      criteriaSourceId: null,
      pastReportSummary: null,
    });
    const message = kit.messages().find((m) => m.id === streaming.id)!;
    expect(message.content).toBe('レポート草案を生成しました。校正チェックで指摘があります：');
    expect(message.streaming).toBe(false);
    expect(message.proofread).toEqual({ issues: [expect.objectContaining({ id: 'gc-1' })], overallStatus: 'issues_found' });
    expect(message.proofreadEditable).toBe(true);
    expect(message.choices?.map((c) => [c.action, c.label])).toEqual([
      ['confirm_draft', '校正を確認して確定する'],
      ['regenerate_draft', '修正指示を入力して再生成'],
    ]);
    // The manual saw the headed report, and its change is in the draft that is kept.
    expect(service.calls.applyStyleManual).toHaveBeenCalledWith({ reportText: REPORT, manualId: 'm1' });
    expect(store().draft).toMatchObject({ findings: '右肺に結節を認めます。', impression: '肺結節。' });
    expect(message.reportDraft).toEqual(store().draft);
    expect(message.styleManualChanges).toEqual([{ original: '認める', replacement: '認めます', rule: '敬体' }]);
    expect(message.clinicalAssessment).toMatchObject({ results: [{ type: 'Lung-RADS' }] });
    expect(message.clinicalAssessmentLoading).toBe(false);
    expect(service.calls.fetchClinicalAssessment).toHaveBeenCalledWith(
      expect.objectContaining({ skipTriage: true, triageAssessments: ['lung-rads'], reportDraft: '右肺に結節を認める。\n肺結節。' }),
    );
    expect(store()).toMatchObject({ chatPhase: 'draft_review', isLoading: false, reportId: null });
    expect(store().proofreadResult).toEqual(message.proofread);
  });

  it('offers the manual as a choice when it is not applied automatically, and applies it on request', async () => {
    setAutoApply(false);
    const service = fakeService();
    const kit = setupWorkflow({ api: service.api });
    useAppStore.setState({ selectedManualId: 'm1' });
    await atFindings(kit);
    service.scripts.push(generated());
    await kit.wf.handleSend('所見');
    const draftMessage = kit.last();
    expect(draftMessage.choices?.map((c) => c.action)).toEqual(['confirm_draft', 'regenerate_draft', 'apply_manual']);
    expect(service.calls.applyStyleManual).not.toHaveBeenCalled();

    await kit.wf.handleChoice(draftMessage.id, 'apply_manual');
    const applied = kit.last();
    expect(applied.content).toBe('スタイルマニュアルを適用しました。');
    expect(store().draft?.findings).toBe('右肺に結節を認めます。');
    // The styled draft is confirmed, revised or styled again from the message that tells it.
    expect(applied.choices?.map((c) => c.action)).toEqual(['confirm_draft', 'regenerate_draft', 'apply_manual']);

    service.calls.applyStyleManual!.mockRejectedValueOnce(new Error('down'));
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await kit.wf.handleChoice(applied.id, 'apply_manual');
    expect(kit.last().content).toBe('マニュアルの適用に失敗しました。');
    expect(kit.last().choices?.map((c) => c.action)).toEqual(['confirm_draft', 'regenerate_draft', 'apply_manual']);
    expect(kit.messages().find((m) => m.id === draftMessage.id)?.content).toBe('レポート草案を生成しました：');
    expect(store().isLoading).toBe(false);
  });

  it.each([
    ['a stream with no text fails', [{ type: 'done' }], 'エラーが発生しました: 生成結果が空でした。所見を確かめて、もう一度送信してください。'],
    ['an error event before any text fails with its text', [{ type: 'error', error: '混雑中' }], 'エラーが発生しました: 混雑中'],
  ] as [string, GenerateStreamEvent[], string][])('%s', async (_name, events, failure) => {
    const service = fakeService();
    const kit = setupWorkflow({ api: service.api });
    await atFindings(kit);
    service.scripts.push(events);
    await kit.wf.handleSend('所見');
    expect(kit.last()).toMatchObject({ streaming: false, reportDraft: undefined });
    expect(kit.last().content.startsWith(failure)).toBe(true);
    expect(store()).toMatchObject({ chatPhase: 'findings_input', draft: null, isLoading: false });
  });

  // A body that closes early ends the reading without an error: only the completion makes a
  // draft. What arrived is shown as cut, with nothing on it that confirms it.
  it.each([
    ['one token, then the body ends', [{ type: 'token', text: '【所見】\n右' }], '右', '草案の生成が途中で止まりました: サービスの応答が完了の前に途切れました。'],
    ['tokens, then done without complete', [...tokens('【所見】\n右肺上葉に10mm大の結節を認め'), { type: 'done' }], '右肺上葉に10mm大の結節を認め', '草案の生成が途中で止まりました: サービスの応答が完了の前に途切れました。'],
    ['tokens, then an error event', [...tokens('【所見】\n右肺'), { type: 'error', error: '混雑中' }], '右肺', '草案の生成が途中で止まりました: 混雑中'],
  ] as [string, GenerateStreamEvent[], string, string][])('%s: the draft is shown cut and cannot be confirmed', async (_name, events, findings, lead) => {
    const service = fakeService();
    const kit = setupWorkflow({ api: service.api });
    await atFindings(kit);
    service.scripts.push(events);
    await kit.wf.handleSend('所見');
    const card = kit.last();
    expect(card.content).toBe(`${lead}<br>草案は途中までのため、このままでは確定できません。<br><span class="vq-msg-note">※所見を入力欄に戻しました。そのまま送信して再試行できます。</span>`);
    expect(card).toMatchObject({ streaming: false, draftEditable: false, reportDraft: { findings } });
    expect(card.choices ?? []).toEqual([]);
    expect(kit.messages().some((m) => m.choices?.some((c) => c.action === 'confirm_draft'))).toBe(false);
    expect(store()).toMatchObject({ chatPhase: 'findings_input', draft: null, isLoading: false });
    expect(service.calls.applyStyleManual).not.toHaveBeenCalled();
    // The findings went back: one send generates again.
    service.scripts.push(generated());
    await kit.wf.handleSend('所見');
    expect(store().chatPhase).toBe('draft_review');
  });

  it('keeps a heading word inside the doctor\'s sentence in the findings of the draft', async () => {
    const findings = '右肺上葉に10mm大の結節。前回の【結論】と同様、増大なし。';
    const service = fakeService();
    const kit = setupWorkflow({ api: service.api });
    await atFindings(kit);
    service.scripts.push(generated(`【所見】\n${findings}\n\n【結論】\n著変なし。`));
    await kit.wf.handleSend(findings);
    expect(kit.last().reportDraft).toMatchObject({ findings, impression: '著変なし。' });
    expect(store().draft).toMatchObject({ findings, impression: '著変なし。' });
  });

  it('clears the previous assessment before a generation, and keeps none when triage says it is not needed', async () => {
    const service = fakeService();
    const kit = setupWorkflow({ api: service.api });
    await atFindings(kit);
    useAppStore.setState({ assessmentResult: { needed: true, results: [{ type: 'old' }] } });
    let seen: unknown = 'unset';
    service.scripts.push(async function* () {
      seen = store().assessmentResult;
      yield* generated();
    });
    await kit.wf.handleSend('所見');
    await settle();
    expect(seen).toBeNull();
    expect(store().assessmentResult).toEqual({ needed: false, results: [], missing_data: ['size'], disclaimer: '' });
    expect(kit.last().clinicalAssessment).toBeUndefined();
    expect(kit.last().clinicalAssessmentLoading).toBeUndefined();
  });

  it('falls back to the assessment without triage when triage fails', async () => {
    const result = { needed: true, results: [{ type: 'BI-RADS', classification: '2', evidence: [] }], missing_data: [], disclaimer: '' };
    const service = fakeService({
      triageClinicalAssessment: vi.fn(async () => Promise.reject(new Error('triage down'))) as never,
      fetchClinicalAssessment: vi.fn(async () => result) as never,
    });
    const kit = setupWorkflow({ api: service.api });
    await atFindings(kit);
    service.scripts.push(generated());
    await kit.wf.handleSend('所見');
    await settle();
    expect(service.calls.fetchClinicalAssessment).toHaveBeenCalledWith(expect.objectContaining({ skipTriage: false }));
    expect(kit.last()).toMatchObject({ clinicalAssessment: result, clinicalAssessmentLoading: false });
  });

  it('shows the past-report analysis and the exam purpose, escaped, above the findings prompt', async () => {
    const service = fakeService({
      fetchPastReportHints: vi.fn(async () => ({ summary: '要約', readingPoints: '', fullText: '前回<i>結節</i>\n増大', structuredData: null })) as never,
    });
    const kit = setupWorkflow({ api: service.api });
    await atFindings(kit, 'normal', [
      { reportDate: '2025-01-01', modality: 'CT', findings: '結節', impression: '経過観察', source: 'manual' },
    ] as never);
    expect(service.calls.fetchPastReportHints).toHaveBeenCalledWith({
      pastReportsText: '[2025-01-01] (CT) 所見: 結節 印象: 経過観察',
      name: '山田 太郎',
      gender: 'M',
    });
    const prompt = kit.last().content;
    expect(prompt).toContain('前回&lt;i&gt;結節&lt;/i&gt;<br>増大');
    expect(prompt).toContain('咳&lt;b&gt;');
    expect(prompt).toContain('所見を入力してください（キーワードでもOK）。');
    expect(store().pastReportSummary).toBe('要約');
  });
});

describe('sub-mode', () => {
  it('marks the cards with the choice, echoes it and starts the report clock', async () => {
    const kit = setupWorkflow({ api: fakeService().api });
    await kit.wf.selectMode('create');
    const cards = kit.last();
    vi.spyOn(Date, 'now').mockReturnValue(1_000);
    await kit.wf.selectSubMode('normal');
    expect(kit.messages().find((m) => m.id === cards.id)?.selectedSubmode).toBe('normal');
    expect(kit.lines()).toContain('doctor: ノーマルモード');
    expect(store()).toMatchObject({ subMode: 'normal', reportStartTime: 1_000, stepLabel: '作成 ▸ ① 患者情報', chatPhase: 'patient_method' });
  });
});

describe('checkup', () => {
  it('takes the chosen criteria into the generation', async () => {
    const service = fakeService();
    const kit = setupWorkflow({ api: service.api });
    await kit.wf.startChat('create', 'checkup');
    const card = kit.messages().find((m) => m.criteriaSelect)!;
    expect(card.criteriaSelect).toEqual({
      items: [
        { id: 'c1', title: '人間ドック学会', ownerLevel: '2' },
        { id: 'c2', title: '自院基準', ownerLevel: '3' },
      ],
      confirmed: false,
    });
    expect(store().chatPhase).toBe('criteria_select');
    await kit.wf.confirmCriteria('c2');
    expect(kit.messages().find((m) => m.id === card.id)?.criteriaSelect).toMatchObject({ selectedId: 'c2', confirmed: true });
    expect(kit.lines()).toContain('doctor: 判定基準：自院基準');
    expect(store()).toMatchObject({ chatPhase: 'patient_method', stepLabel: '作成 ▸ ② 患者情報', criteriaSourceId: 'c2' });
    await kit.wf.confirmPatient(PATIENT, []);
    service.scripts.push(generated());
    await kit.wf.handleSend('所見');
    expect(service.requests[0]).toMatchObject({ subMode: 'checkup', criteriaSourceId: 'c2' });
  });

  it('goes straight on to the patient sources when no criteria exist', async () => {
    const service = fakeService({ fetchCheckupCriteria: vi.fn(async () => []) as never });
    const kit = setupWorkflow({ api: service.api });
    await kit.wf.startChat('create', 'checkup');
    expect(store()).toMatchObject({ chatPhase: 'patient_method', criteriaSourceId: null, stepLabel: '作成 ▸ ② 患者情報' });
    expect(kit.last().content).toContain('患者情報を取得します：');
  });
});

describe('emergency', () => {
  it('fills the form from the schema defaults and generates from it without proofreading notes', async () => {
    const service = fakeService();
    const kit = setupWorkflow({ api: service.api });
    await atFindings(kit, 'emergency');
    expect(kit.lines()).toContain('doctor: テンプレート：頭部CT');
    expect(store()).toMatchObject({ chatPhase: 'structured_input', emergencyTemplateId: 't1', structuredFindings: { 出血: 'なし' } });
    const form = kit.last();
    expect(form.structuredForm).toMatchObject({ findings: { 出血: 'なし' }, freeText: '', confirmed: false });

    await kit.wf.submitStructuredFindings({ 出血: '未選択', 部位: '' }, '  ');
    expect(kit.last().content).toBe('有効な所見がありません。未選択・未記入だけでは送信できません。');
    expect(kit.messages().find((m) => m.id === form.id)?.structuredForm?.confirmed).toBe(false);

    service.scripts.push(generated(REPORT, [{ type: 'corrections', corrections: [{ id: 'x', type: 'warning', original: 'a', suggestion: 'b', applied: false }] }]));
    await kit.wf.submitStructuredFindings({ 出血: 'あり', 部位: '' }, '左被殻');
    expect(kit.messages().find((m) => m.id === form.id)?.structuredForm).toMatchObject({ confirmed: true, findings: { 出血: 'あり' } });
    expect(kit.lines()).toContain('doctor: 🚀 構造化入力を送信');
    expect(store().findingsInput).toBe('出血: あり\n左被殻');
    expect(service.requests[0]).toMatchObject({
      subMode: 'emergency',
      findings: '出血: あり\n左被殻',
      structuredFindings: { 出血: 'あり', 部位: '' },
      freeText: '左被殻',
      templateId: 't1',
    });
    const draft = kit.last();
    expect(draft.content).toBe('レポート草案を生成しました：');
    expect(draft.proofread).toBeUndefined();
    expect(draft.choices?.[0]?.label).toBe('この内容で確定する');
    expect(store().proofreadResult).toBeNull();
  });

  it('gives up a stream that falls silent, as the editor does, and puts the findings back for another try', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const service = fakeService();
    const kit = setupWorkflow({ api: service.api });
    await atFindings(kit);
    service.scripts.push(async function* (_request, signal) {
      yield* tokens('【所見】');
      await new Promise((resolve) => signal?.addEventListener('abort', resolve));
    });
    const sending = kit.wf.handleSend('右肺に結節');
    await settle();
    expect(kit.last().streaming).toBe(true);
    await kit.clock.advance(STREAM_STALL_MS - 1);
    expect(kit.last().streaming).toBe(true);
    await kit.clock.advance(1);
    await sending;
    expect(service.signals[0]?.aborted).toBe(true);
    // What had come stays, cut, with the reason.
    expect(kit.last()).toMatchObject({ streaming: false, draftEditable: false, reportDraft: { raw: '【所見】' } });
    expect(kit.last().content).toContain(`草案の生成が途中で止まりました: ${STREAM_STALLED}`);
    expect(kit.last().content).toContain('※所見を入力欄に戻しました。そのまま送信して再試行できます。');
    expect(kit.screen.onReplaceInput).toHaveBeenCalledWith('右肺に結節');
    expect(store()).toMatchObject({ chatPhase: 'findings_input', isLoading: false, findingsInput: '右肺に結節' });

    service.scripts.push(generated());
    await kit.wf.handleSend('右肺に結節');
    expect(store().chatPhase).toBe('draft_review');
  });

  it('tells a lost connection in Japanese, with the raw detail in the log only', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const service = fakeService();
    const kit = setupWorkflow({ api: service.api, input: '次の所見' });
    await atFindings(kit);
    service.scripts.push(async function* () {
      yield* tokens('【所見】');
      throw new TypeError("Load failed: Failed to connect to 127.0.0.1 port 9: Couldn't connect to server");
    });
    await kit.wf.handleSend('右肺に結節');
    expect(kit.last().content).toBe('草案の生成が途中で止まりました: サーバーとの接続が切れました。ネットワーク接続を確認して、もう一度お試しください。<br>草案は途中までのため、このままでは確定できません。');
    // Text the doctor typed meanwhile is not replaced.
    expect(kit.screen.onReplaceInput).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalledWith('[report generation] failed:', expect.stringContaining("Couldn't connect to server"));
    expect(JSON.stringify(warn.mock.calls)).not.toContain('右肺');
  });

  it('tells a failed generation and lets typed findings generate again', async () => {
    const service = fakeService();
    const kit = setupWorkflow({ api: service.api });
    await atFindings(kit, 'emergency');
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    service.scripts.push(async function* () {
      yield* [];
      throw new ApiError('generate_report/stream error: 500 Internal Server Error', 500);
    });
    await kit.wf.submitStructuredFindings({ 出血: 'あり' }, '');
    expect(kit.last().content).toMatch(/^草案生成に失敗しました: サーバーで問題が発生しました。しばらくしてから、もう一度お試しください。<br>/);
    expect(store().chatPhase).toBe('findings_input');
    service.scripts.push(generated());
    await kit.wf.handleSend('出血あり');
    expect(store().chatPhase).toBe('draft_review');
    expect(service.requests[1]).toMatchObject({ findings: '出血あり', templateId: 't1' });
  });

  it.each([
    ['the template list', { fetchDoctorTemplates: vi.fn(async () => Promise.reject(new Error('x'))) }, 'テンプレート一覧の取得に失敗しました。患者情報取得に進みます。', 'patient_method'],
    ['the schema', { fetchDoctorTemplateSchema: vi.fn(async () => Promise.reject(new Error('x'))) }, 'テンプレートスキーマの取得に失敗しました。', 'template_select'],
  ])('a failure of %s is told', async (_name, override, text, phase) => {
    const kit = setupWorkflow({ api: fakeService(override as never).api });
    await kit.wf.startChat('create', 'emergency');
    if (phase === 'template_select') await kit.wf.confirmTemplate('t1');
    expect(kit.lines()).toContain(`agent: ${text}`);
    expect(store()).toMatchObject({ chatPhase: phase, isLoading: false });
  });
});

describe('input template', () => {
  const past = [{ reportDate: '2025-01-01', modality: 'CT', findings: '結節 8mm', impression: '', source: 'manual' }];

  it('puts the template into an empty input and turns template mode on', async () => {
    const service = fakeService();
    const kit = setupWorkflow({ api: service.api });
    await atFindings(kit, 'normal', past as never);
    useAppStore.setState({ patient: { ...PATIENT, age: 61, modality: 'CT' } });
    await kit.wf.generateTemplate();
    expect(service.calls.generateInputTemplate).toHaveBeenCalledWith({
      pastReportText: '結節 8mm',
      pastReportDate: '2025-01-01',
      pastReportModality: 'CT',
      currentModality: 'CT',
      patientContext: { age: 61, sex: 'M', clinical_info: '咳<b>' },
    });
    expect(kit.screen.onReplaceInput).toHaveBeenCalledWith('右肺 ?? mm');
    expect(useTemplateFillStore.getState()).toMatchObject({ isTemplateMode: true, templateText: '右肺 ?? mm', holder: 'chat' });
    expect(kit.last().content).toContain('1件の入力箇所');
  });

  it.each([
    [false, undefined],
    [true, '右肺 ?? mm'],
  ])('asks before replacing typed findings (answer %s)', async (answer, replaced) => {
    const service = fakeService();
    const kit = setupWorkflow({ api: service.api, input: '自分で書いた所見' });
    await atFindings(kit, 'normal', past as never);
    kit.desktop.answerDialogs(answer);
    await kit.wf.generateTemplate();
    if (replaced) expect(kit.screen.onReplaceInput).toHaveBeenCalledWith(replaced);
    else {
      expect(kit.screen.onReplaceInput).not.toHaveBeenCalled();
      expect(useTemplateFillStore.getState().isTemplateMode).toBe(false);
    }
    expect(store().isLoading).toBe(false);
  });

  it('tells a failure', async () => {
    const service = fakeService({ generateInputTemplate: vi.fn(async () => Promise.reject(new Error('x'))) as never });
    const kit = setupWorkflow({ api: service.api });
    await atFindings(kit, 'normal', past as never);
    await kit.wf.generateTemplate();
    expect(kit.last().content).toBe('テンプレート生成に失敗しました。手動で所見を入力してください。');
  });
});

describe('epoch guard', () => {
  it('a generation that finishes after a start over changes nothing in the new case', async () => {
    const service = fakeService();
    const kit = setupWorkflow({ api: service.api });
    await atFindings(kit);
    const gate = deferred<void>();
    service.scripts.push(async function* () {
      yield* tokens('【所見】\n古い');
      await gate.promise;
      yield* generated('【所見】\n古い草案');
    });
    const late = kit.wf.handleSend('古い所見');
    await settle();
    await kit.wf.startChat('create', 'normal');
    const fresh = kit.lines();
    gate.resolve();
    await late;
    await settle();
    expect(kit.lines()).toEqual(fresh);
    expect(store()).toMatchObject({ draft: null, chatPhase: 'patient_method', isLoading: false, assessmentResult: null });
    expect(service.signals[0]?.aborted).toBe(true);
    expect(service.calls.applyStyleManual).not.toHaveBeenCalled();
    expect(service.calls.triageClinicalAssessment).not.toHaveBeenCalled();
  });

  it('an assessment that answers after a start over is dropped', async () => {
    const triage = deferred<{ needed: boolean; assessments: unknown[]; missing_data: unknown[] }>();
    const service = fakeService({ triageClinicalAssessment: vi.fn(() => triage.promise) as never });
    const kit = setupWorkflow({ api: service.api });
    await atFindings(kit);
    service.scripts.push(generated());
    await kit.wf.handleSend('所見');
    await kit.wf.startChat('create', 'normal');
    const fresh = kit.lines();
    triage.resolve({ needed: true, assessments: [], missing_data: [] });
    await settle();
    expect(service.calls.fetchClinicalAssessment).not.toHaveBeenCalled();
    expect(store().assessmentResult).toBeNull();
    expect(kit.lines()).toEqual(fresh);
  });
});
