// Generation and check of step 0, headless over the fake service and a hand-driven clock.
import { describe, expect, it, vi } from 'vitest';
import { deferred, settle } from '../../../test/chat-workflow';
import {
  ASSESSMENT,
  PATIENT,
  REPORT,
  categoryResult,
  correction,
  generated,
  setupRuns,
  silent,
  tokens,
  type RunsKit,
} from '../../../test/editor-runs-fake';
import { CHECK_CATEGORY_LABELS, draftConfirmable, type GenerateStreamEvent, type ProofreadStreamEvent } from '../../service';
import { editorDraftState } from '../store';
import { runEditorFinalization } from './finalization';
import { ApiError } from '../../../platform';
import { runEditorGeneration } from './generation';
import { startNewEditorCase } from './case-guard';
import { watchEditorCase } from './case-watch';
import { startReviewSync } from '../review/review-sync';

const HEADED = '【所見】\n右肺に結節を認める。\n\n【結論】\n肺結節。';

function withFindings(kit: RunsKit, findings = '右肺 結節', extra: Partial<ReturnType<RunsKit['state']>> = {}) {
  kit.store.setState({ findingsText: findings, patient: PATIENT, ...extra });
}

/** The page's next animation frame: streamed text is written once per frame. */
const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

/** Runs until the run has settled, moving the clock on as far as it waits. */
async function finish(kit: RunsKit, run: Promise<void>, ms = 10_000) {
  await settle();
  await kit.clock.advance(ms);
  await run;
}

describe('streamed generation', () => {
  it('saves the draft first, shows step 1 at once, then the headed draft, paced corrections, the manual and two assessments', async () => {
    const kit = setupRuns({ manualId: 'm1' });
    withFindings(kit, '  右肺 結節  ', { reportSubMode: 'checkup', criteriaId: 'c1', pastReportAnalysis: { summary: '前回要約', readingPoints: '', fullText: '', structuredData: null } });
    const gate = deferred<void>();
    const usage = { model: 'm', prompt_tokens: 1, completion_tokens: 2, total_tokens: 3, total_cost_usd: 0.01 };
    kit.generation.push(async function* () {
      yield* tokens('【所見】\n右肺');
      await gate.promise;
      yield { type: 'corrections', corrections: [correction('a', 'x', 'y')] };
      yield* tokens('に結節を認める。\n\n【結論】\n肺結節。');
      yield { type: 'corrections', corrections: [correction('c1', '結説', '結節'), correction('c2', '肺', '肺野'), correction('c3', '結説', '結節')] };
      yield { type: 'complete', content: REPORT, citations: [], tokenUsage: usage };
    } as () => AsyncGenerator<GenerateStreamEvent>);

    const run = runEditorGeneration(kit.store, kit.deps);
    await settle();
    await frame();
    expect(kit.calls.saveReportDraft).toHaveBeenCalledWith({
      reportId: null, patientId: 'P1', patientName: '山田 太郎', findingsText: '右肺 結節', conclusionText: '',
      examPurpose: '咳', reportType: 'checkup', reportMode: 'create', draftSource: 'desktop_editor', criteriaSourceId: 'c1',
    });
    expect(kit.calls.streamGenerateReport.mock.calls[0]![0]).toEqual({
      patientId: 'P1', subMode: 'checkup', findings: '右肺 結節', examPurpose: '咳', criteriaSourceId: 'c1', mode: 'create', pastReportSummary: '前回要約',
    });
    // Streaming: at step 1 with the tokens so far, no busy overlay.
    expect(kit.state()).toMatchObject({ currentStep: 1, draftReport: '【所見】\n右肺', isDraftStreaming: true, isGenerating: true, reportDraftId: 'd-1' });
    expect(kit.ui.setBusyMessage.mock.calls.map((c) => c[0])).toEqual(['草案を生成中...', '']);
    expect(kit.calls.fetchClinicalAssessment).toHaveBeenCalledWith({ reportDraft: '右肺 結節', findingsText: '右肺 結節' });

    gate.resolve();
    await settle();
    await settle();
    // The later corrections event replaced the first; the duplicate is shown once, 300 ms apart.
    expect(kit.state().corrections.map((c) => c.id)).toEqual(['c1']);
    await kit.clock.advance(299);
    expect(kit.state().corrections).toHaveLength(1);
    await kit.clock.advance(1);
    expect(kit.state().corrections.map((c) => c.id)).toEqual(['c1', 'c2']);
    expect(kit.calls.applyStyleManual).not.toHaveBeenCalled();
    await finish(kit, run);

    expect(kit.calls.applyStyleManual).toHaveBeenCalledWith({ reportText: HEADED, manualId: 'm1' });
    expect(kit.state()).toMatchObject({
      draftReport: HEADED.replace('認める', '認めます'),
      appliedManualTitle: '院内マニュアル',
      styleManualChanges: [{ original: '認める', replacement: '認めます', rule: '敬体' }],
      judgmentResult: ASSESSMENT,
      isGenerating: false,
      isDraftStreaming: false,
      generationError: null,
      currentStep: 1,
      startTime: 0,
    });
    expect(kit.state().sessionTokenUsage).toMatchObject({ totalTokens: 3, calls: [usage] });
    expect(kit.calls.fetchClinicalAssessment).toHaveBeenLastCalledWith({ reportDraft: HEADED.replace('認める', '認めます'), findingsText: '右肺 結節' });
    expect(kit.analyzePastReports).toHaveBeenCalledWith(kit.store);
  });

  // A body that closes early ends the reading without an error: only the completion makes a draft.
  it.each([
    ['one token, then the body ends', tokens('所')],
    ['tokens and corrections, then the body ends', [...tokens('所見: 右肺に結節'), { type: 'corrections', corrections: [correction('c1', '結節', '結節影')] }]],
    ['tokens, then done without complete', [...tokens('所見: 右肺に結節'), { type: 'done' }]],
  ] as [string, GenerateStreamEvent[]][])('%s: the draft is cut off, told so and cannot be finalised', async (_name, events) => {
    const kit = setupRuns({ manualId: 'm1' });
    withFindings(kit);
    kit.generation.push(events);
    await finish(kit, runEditorGeneration(kit.store, kit.deps));
    const arrived = events.flatMap((e) => (e.type === 'token' ? [e.text] : [])).join('');
    expect(kit.state()).toMatchObject({
      currentStep: 1,
      draftReport: arrived,
      draftCutOff: true,
      corrections: [],
      generationError: cutOff('サービスの応答が完了の前に途切れました。'),
      isGenerating: false,
    });
    // Nothing is made of a cut draft: no manual, no second assessment.
    expect(kit.calls.applyStyleManual).not.toHaveBeenCalled();
    expect(kit.calls.fetchClinicalAssessment).toHaveBeenCalledTimes(1);
  });

  it('takes the tokens when the completion came empty', async () => {
    const kit = setupRuns();
    withFindings(kit);
    kit.generation.push([...tokens('所見: 右肺に結節\n結論: 肺結節'), { type: 'complete', content: ' ', citations: [] }]);
    await finish(kit, runEditorGeneration(kit.store, kit.deps));
    expect(kit.state()).toMatchObject({ draftReport: '【所見】\n右肺に結節\n\n【結論】\n肺結節', draftCutOff: false, generationError: null });
  });

  it('clears the stale mark of the draft before: the new draft comes with its own assessment', async () => {
    const kit = setupRuns();
    withFindings(kit, '右肺 結節', { draftReport: '【所見】\n直した草案。', needsRecalculation: true, judgmentResult: ASSESSMENT });
    kit.generation.push(generated());
    await finish(kit, runEditorGeneration(kit.store, kit.deps));
    expect(kit.state()).toMatchObject({ draftReport: HEADED, judgmentResult: ASSESSMENT, needsRecalculation: false });
  });

  it('keeps the judgment basis of a checkup report', async () => {
    const kit = setupRuns();
    withFindings(kit, '右肺 結節', { reportSubMode: 'checkup', criteriaId: 'c1' });
    const checkup = `${REPORT}\n\n【判定根拠】\n判定基準: c1`;
    kit.generation.push(generated(checkup));
    await finish(kit, runEditorGeneration(kit.store, kit.deps));
    expect(kit.state().draftReport).toBe(checkup);
  });

  it('keeps the first start time through later runs and sends the structured input of the emergency sub-mode', async () => {
    const kit = setupRuns({ streaming: false });
    kit.store.setState({
      reportSubMode: 'emergency', templateId: 't1', structuredFindings: { 出血: 'あり', 部位: '', 石灰化: ['未選択'] },
      emergencyFreeText: '追記', startTime: 5,
    });
    await finish(kit, runEditorGeneration(kit.store, kit.deps));
    // A blank findings text is built from the structured input and stored.
    expect(kit.state()).toMatchObject({ findingsText: '出血: あり\n追記', startTime: 5, currentStep: 1 });
    // The service writes the structured items into the report itself: not sent as findings too.
    expect(kit.calls.generateReport).toHaveBeenCalledWith(
      expect.objectContaining({ findings: '', structuredFindings: { 出血: 'あり', 部位: '', 石灰化: ['未選択'] }, freeText: '追記', templateId: 't1', criteriaSourceId: null }),
    );
  });

  it.each([
    ['the form alone', '出血: あり\n部位: 右前頭葉\n追記', ''],
    ['a line typed beside the form', '出血: あり\n正中偏位なし\n部位: 右前頭葉\n追記', '正中偏位なし'],
    ['an item changed by hand', '出血: なし\n部位: 右前頭葉\n追記', '出血: なし'],
  ])('in the emergency sub-mode sends as findings only what the structured input does not: %s', async (_name, findings, sent) => {
    const kit = setupRuns({ streaming: false });
    withFindings(kit, findings, { reportSubMode: 'emergency', structuredFindings: { 出血: 'あり', 部位: '右前頭葉' }, emergencyFreeText: '追記' });
    await finish(kit, runEditorGeneration(kit.store, kit.deps));
    expect(kit.calls.generateReport).toHaveBeenCalledWith(expect.objectContaining({ findings: sent }));
    // The draft saved beforehand keeps the findings as the doctor sees them.
    expect(kit.calls.saveReportDraft).toHaveBeenCalledWith(expect.objectContaining({ findingsText: findings }));
  });

  it('does nothing without findings, and asks about undated past reports once in create mode only', async () => {
    const kit = setupRuns();
    await runEditorGeneration(kit.store, kit.deps);
    expect(kit.calls.saveReportDraft).not.toHaveBeenCalled();

    withFindings(kit, '所見', { pastReports: [{ reportDate: ' ', findings: 'a', impression: '', source: 'manual' }] });
    await runEditorGeneration(kit.store, kit.deps);
    expect(kit.ui.openDateWarning).toHaveBeenCalledTimes(1);
    expect(kit.calls.saveReportDraft).not.toHaveBeenCalled();

    kit.generation.push(generated());
    await finish(kit, runEditorGeneration(kit.store, kit.deps, { skipDateWarning: true }));
    expect(kit.state().draftReport).toBe(HEADED);

    const check = setupRuns({ streaming: false });
    check.store.setState({ editorMode: 'check', findingsText: '報告', pastReports: [{ reportDate: '', findings: 'a', impression: '', source: 'manual' }] });
    await finish(check, runEditorGeneration(check.store, check.deps));
    expect(check.ui.openDateWarning).not.toHaveBeenCalled();
    expect(check.analyzePastReports).not.toHaveBeenCalled();
  });
});

describe('streamed tokens in frames', () => {
  it('a frame’s tokens are one store write and one broadcast to the review panel; the last tokens land at the stream’s end without a frame', async () => {
    const queue: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => queue.push(cb));
    vi.stubGlobal('cancelAnimationFrame', () => {});
    const runFrame = () => queue.splice(0).forEach((cb) => cb(0));
    const kit = setupRuns();
    withFindings(kit);
    // The draft each broadcast gives the panel: a whole snapshot's, or the last one with its tail.
    const sent: Array<string | null> = [];
    const stopSync = startReviewSync(kit.store, 'main', {
      emit: async (_event, payload) => {
        const p = payload as { draftReport?: string | null; draftAppend?: { text: string } };
        sent.push(p.draftAppend ? `${sent.at(-1) ?? ''}${p.draftAppend.text}` : (p.draftReport ?? null));
      },
      listen: async () => () => {},
    });
    const drafts: Array<string | null> = [];
    const stopWatch = kit.store.subscribe((s, before) => {
      if (s.draftReport !== before.draftReport) drafts.push(s.draftReport);
    });
    const gate = deferred<void>();
    kit.generation.push(async function* () {
      yield* tokens('【所見】\n右肺に');
      await gate.promise;
      yield* tokens('結節を認める。\n\n【結論】\n肺');
      yield { type: 'corrections', corrections: [correction('c1', '結説', '結節')] };
      yield* tokens('結節。');
    } as () => AsyncGenerator<GenerateStreamEvent>);
    try {
      const run = runEditorGeneration(kit.store, kit.deps);
      await settle();
      // The run's start empties the draft; the tokens so far wait for the frame.
      expect(drafts).toEqual(['']);
      drafts.length = 0;
      const mark = sent.length;
      runFrame();
      expect(drafts).toEqual(['【所見】\n右肺に']);
      expect(sent.slice(mark)).toEqual(['【所見】\n右肺に']);

      // The rest comes with no frame in between: what waits is written before the corrections
      // are taken, and the last tokens before the stream's end is acted on.
      gate.resolve();
      await finish(kit, run);
      expect(drafts.slice(0, 3)).toEqual(['【所見】\n右肺に', '【所見】\n右肺に結節を認める。\n\n【結論】\n肺', HEADED]);
      expect(sent.slice(mark, mark + 3)).toEqual(drafts.slice(0, 3));
      expect(kit.state()).toMatchObject({ draftReport: HEADED, isDraftStreaming: false });
    } finally {
      stopWatch();
      stopSync();
      vi.unstubAllGlobals();
    }
  });
});

describe('streamed check', () => {
  it('lists the corrections 250 ms apart, each slip once, with the usage of each category', async () => {
    const kit = setupRuns();
    withFindings(kit, '右肺に結説あり', { editorMode: 'check' });
    const usage = { model: 'm', prompt_tokens: 1, completion_tokens: 1, total_tokens: 2, total_cost_usd: 0 };
    kit.proofreading.push([
      { type: 'category_start', category: 'typo' },
      categoryResult([correction('s1', '結説', '結節'), correction('s2', '右肺', '右肺野')], { tokenUsage: usage } as Partial<ProofreadStreamEvent>),
      categoryResult([correction('s3', '結説', '結節'), correction('s4', 'あり', 'を認める')]),
      { type: 'done' },
    ]);
    const run = runEditorGeneration(kit.store, kit.deps);
    await settle();
    expect(kit.calls.streamProofread.mock.calls[0]!.slice(0, 2)).toEqual(['右肺に結説あり', { examPurpose: '咳', patientGender: 'M', patientAge: 70 }]);
    expect(kit.state()).toMatchObject({ currentStep: 1, draftReport: '右肺に結説あり', isDraftStreaming: true });
    expect(kit.state().corrections.map((c) => c.id)).toEqual(['s1']);
    await kit.clock.advance(249);
    expect(kit.state().corrections).toHaveLength(1);
    await kit.clock.advance(1);
    expect(kit.state().corrections.map((c) => c.id)).toEqual(['s1', 's2']);
    await kit.clock.advance(250);
    // s3 repeats s1: skipped without a pause.
    expect(kit.state().corrections.map((c) => c.id)).toEqual(['s1', 's2', 's4']);
    await finish(kit, run);
    expect(kit.state()).toMatchObject({ isDraftStreaming: false, isGenerating: false });
    expect(kit.state().sessionTokenUsage.totalTokens).toBe(2);
    expect(kit.calls.saveReportDraft).not.toHaveBeenCalled();
  });
});

describe('a check is complete only when every category answered, streamed or plain', () => {
  const all = ['patient_context', 'typo', 'medical_term', 'inconsistency'] as const;
  type Status = 'pass' | 'fail' | 'error' | undefined;
  const fix = (c: string) => correction(`${c}-1`, '右肺', '右肺野');
  /** The check's answer on both roads: the stream's results in order (then done), and the plain answer. */
  const roads = (statuses: Status[], done = true) => ({
    stream: [
      ...statuses.flatMap((status, i) =>
        status === undefined ? [] : [categoryResult(status === 'fail' ? [fix(all[i]!)] : [], { category: all[i], status } as Partial<ProofreadStreamEvent>)],
      ),
      ...(done ? [{ type: 'done' } as ProofreadStreamEvent] : []),
    ],
    plain: {
      issues: statuses.flatMap((status, i) => (status === 'fail' ? [fix(all[i]!)] : [])),
      overallStatus: statuses.includes('fail') ? 'issues_found' : 'ok',
      categoryChecks: Object.fromEntries(
        all.map((c, i) => [c, { status: statuses[i] ?? 'error', corrections: statuses[i] === 'fail' ? [fix(c)] : [], summary: '' }]),
      ),
    },
  });
  const cases: [string, Status[], boolean, string | null][] = [
    ['all four answered', ['pass', 'pass', 'pass', 'pass'], true, null],
    ['all four answered, one with corrections', ['pass', 'fail', 'pass', 'pass'], true, null],
    ['one category could not check', ['pass', 'pass', 'error', 'pass'], true, '医学用語の妥当性'],
    ['two categories answered, then the end', ['pass', 'fail', undefined, undefined], false, '医学用語の妥当性、所見/結論の齟齬'],
    ['three categories answered, then done', ['pass', 'pass', undefined, 'pass'], true, '医学用語の妥当性'],
  ];
  it.each(cases.flatMap(([name, statuses, done, missing]) => [
    { name, road: 'streamed' as const, statuses, done, missing },
    { name, road: 'plain' as const, statuses, done, missing },
  ]))('$road: $name', async ({ road, statuses, done, missing }) => {
    const kit = setupRuns({ streaming: road === 'streamed' });
    withFindings(kit, '右肺に結節あり', { editorMode: 'check' });
    const answer = roads(statuses, done);
    kit.proofreading.push(answer.stream);
    kit.calls.proofreadReport.mockResolvedValueOnce(answer.plain as never);
    await finish(kit, runEditorGeneration(kit.store, kit.deps));
    const s = kit.state();
    expect(s).toMatchObject({
      currentStep: 1,
      generationError: missing === null ? null : `校正チェックを完了できませんでした（未完了: ${missing}）。これらの項目は確認されていません。`,
    });
    expect(s.uncheckedCategories.map((c) => CHECK_CATEGORY_LABELS[c]).join('、') || null).toBe(missing);
    expect(draftConfirmable(editorDraftState(s))).toBe(missing === null);
    // What did answer stays to be read.
    expect(s.corrections.length).toBe(statuses.includes('fail') ? 1 : 0);
    // The finalisation ("校正チェック完了") is not reached while a category is unchecked.
    await runEditorFinalization(kit.store, kit.deps);
    expect(kit.state().checkResultText !== null).toBe(missing === null);
  });
});

type FailureCase = {
  name: string;
  streaming: boolean;
  check?: boolean;
  manual?: boolean;
  arrange: (kit: RunsKit) => void;
  error: string | null;
  step: 0 | 1;
  draft: string | null;
  styleError?: string;
  /** The draft is what a broken stream left of it. */
  cutOff?: boolean;
};

const cutOff = (reason: string) =>
  `草案の生成が途中で止まりました: ${reason} 草案は途中までのため、このままでは確定できません。再生成するか、草案を確認して直してください。`;

const boom = vi.fn(async () => {
  throw new Error('boom');
});

describe('failures of a generation run', () => {
  const cases: FailureCase[] = [
    {
      name: 'plain generation fails', streaming: false,
      arrange: (kit) => kit.calls.generateReport.mockImplementation(boom),
      error: 'レポート生成に失敗しました', step: 0, draft: null,
    },
    {
      name: 'the draft post fails', streaming: true,
      arrange: (kit) => kit.calls.saveReportDraft.mockImplementation(boom),
      error: 'エラーが発生しました', step: 0, draft: null,
    },
    {
      name: 'the stream sends an error event in Japanese after some tokens', streaming: true,
      arrange: (kit) => kit.generation.push([...tokens('【所見】\n右'), { type: 'error', error: '生成が混み合っています。' }]),
      error: cutOff('生成が混み合っています。'), step: 1, draft: '【所見】\n右', cutOff: true,
    },
    {
      name: 'the stream sends an error event in English', streaming: true,
      arrange: (kit) => kit.generation.push([...tokens('【所見】\n右'), { type: 'error', error: 'overload' }]),
      error: cutOff('サービスが生成を中止しました。'), step: 1, draft: '【所見】\n右', cutOff: true,
    },
    {
      name: 'the stream sends an error event before any token', streaming: true,
      arrange: (kit) => kit.generation.push([{ type: 'error', error: '生成が混み合っています。' }]),
      error: '生成が混み合っています。', step: 0, draft: null,
    },
    {
      name: 'the stream breaks', streaming: true,
      arrange: (kit) =>
        kit.generation.push(async function* () {
          yield* tokens('途中');
          throw new TypeError('Load failed: connection reset');
        } as () => AsyncGenerator<GenerateStreamEvent>),
      error: cutOff('通信が途切れました。'), step: 1, draft: '途中', cutOff: true,
    },
    {
      name: 'the stream is refused with an English text', streaming: true,
      arrange: (kit) =>
        kit.generation.push(async function* () {
          yield* [];
          throw new ApiError('generate_report/stream error: 503 Service Unavailable', 503, '');
        } as () => AsyncGenerator<GenerateStreamEvent>),
      error: 'サービスがエラーを返しました（503）。', step: 0, draft: null,
    },
    {
      name: "the stream is refused with the service's Japanese detail", streaming: true,
      arrange: (kit) =>
        kit.generation.push(async function* () {
          yield* [];
          throw new ApiError('generate_report/stream error: 503 {"detail":"只今メンテナンス中です"}', 503, '只今メンテナンス中です');
        } as () => AsyncGenerator<GenerateStreamEvent>),
      error: '只今メンテナンス中です', step: 0, draft: null,
    },
    {
      name: 'the connection is reset before the first token', streaming: true,
      arrange: (kit) =>
        kit.generation.push(async function* () {
          yield* [];
          throw new TypeError('Load failed: connection reset');
        } as () => AsyncGenerator<GenerateStreamEvent>),
      error: '通信が途切れました。', step: 0, draft: null,
    },
    {
      name: 'the stream is refused with a detail mixing English and Japanese', streaming: true,
      arrange: (kit) =>
        kit.generation.push(async function* () {
          yield* [];
          throw new ApiError('エラー (500)', 500, '内部エラー: NullPointerException at ReportService');
        } as () => AsyncGenerator<GenerateStreamEvent>),
      error: 'サービスがエラーを返しました（500）。', step: 0, draft: null,
    },
    {
      name: 'the stream sends an error event mixing English and Japanese after some tokens', streaming: true,
      arrange: (kit) => kit.generation.push([...tokens('【所見】\n右'), { type: 'error', error: '生成に失敗: upstream timeout' }]),
      error: cutOff('サービスが生成を中止しました。'), step: 1, draft: '【所見】\n右', cutOff: true,
    },
    {
      name: 'proofreading is refused with an English reason', streaming: false, check: true,
      arrange: (kit) => kit.calls.proofreadReport.mockRejectedValue(new ApiError('エラー (422)', 422, 'Field "report_text" is required')),
      error: 'サービスがエラーを返しました（422）。', step: 0, draft: '所見あり',
    },
    {
      name: 'the stream ends without any text', streaming: true,
      arrange: (kit) => kit.generation.push([{ type: 'done' }]),
      error: 'エラーが発生しました', step: 0, draft: null,
    },
    {
      name: 'plain proofreading fails', streaming: false, check: true,
      arrange: (kit) => kit.calls.proofreadReport.mockImplementation(boom),
      error: 'エラーが発生しました', step: 0, draft: '所見あり',
    },
    {
      name: 'streamed proofreading fails', streaming: true, check: true,
      arrange: (kit) =>
        kit.proofreading.push(async function* () {
          yield categoryResult([correction('s1', '所見', '所見は')]);
          throw new Error('reset');
        } as () => AsyncGenerator<ProofreadStreamEvent>),
      error: 'エラーが発生しました。 校正チェックを完了できませんでした（未完了: 患者整合性、医学用語の妥当性、所見/結論の齟齬）。これらの項目は確認されていません。',
      step: 1, draft: '所見あり',
    },
    {
      name: 'streamed proofreading fails before any category', streaming: true, check: true,
      arrange: (kit) =>
        kit.proofreading.push(async function* () {
          yield* [];
          throw new TypeError('Load failed');
        } as () => AsyncGenerator<ProofreadStreamEvent>),
      error: '通信が途切れました。', step: 0, draft: '所見あり',
    },
    {
      name: 'the style manual fails after a plain generation', streaming: false, manual: true,
      arrange: (kit) => kit.calls.applyStyleManual.mockImplementation(boom),
      error: 'スタイルマニュアルの適用に失敗しました。草案は「② レビュー」で確認できます', step: 0, draft: HEADED, styleError: 'スタイルマニュアルの適用に失敗しました',
    },
    {
      name: 'the style manual fails after a streamed generation', streaming: true, manual: true,
      arrange: (kit) => {
        kit.generation.push(generated());
        kit.calls.applyStyleManual.mockImplementation(boom);
      },
      error: null, step: 1, draft: HEADED, styleError: 'スタイルマニュアルの適用に失敗しました',
    },
  ];

  it.each(cases)('$name', async ({ streaming, check, manual, arrange, error, step, draft, styleError, cutOff = false }) => {
    const kit = setupRuns({ streaming, manualId: manual ? 'm1' : null });
    withFindings(kit, '所見あり', check ? { editorMode: 'check' } : {});
    arrange(kit);
    await finish(kit, runEditorGeneration(kit.store, kit.deps));
    expect(kit.state()).toMatchObject({ generationError: error, currentStep: step, draftReport: draft, isGenerating: false, isDraftStreaming: false, draftCutOff: cutOff });
    if (styleError) {
      expect(kit.state()).toMatchObject({ styleManualError: styleError, styleManualApplying: false });
      // The second assessment, on the styled draft, is not asked for.
      expect(kit.calls.fetchClinicalAssessment).toHaveBeenCalledTimes(1);
    }
    expect(kit.ui.setBusyMessage).toHaveBeenLastCalledWith('');
  });

  it('gives up a stream that stays silent for a minute, with a text the doctor sees', async () => {
    const kit = setupRuns();
    withFindings(kit);
    kit.generation.push(async function* (signal?: AbortSignal) {
      yield* tokens('【所見】');
      yield* silent<GenerateStreamEvent>(signal);
    });
    const run = runEditorGeneration(kit.store, kit.deps);
    await settle();
    await kit.clock.advance(59_999);
    expect(kit.state()).toMatchObject({ isDraftStreaming: true, generationError: null });
    await kit.clock.advance(1);
    await run;
    expect(kit.signals[0]!.aborted).toBe(true);
    expect(kit.state()).toMatchObject({
      isDraftStreaming: false,
      isGenerating: false,
      currentStep: 1,
      draftReport: '【所見】',
      draftCutOff: true,
      generationError: cutOff('応答が途絶えました。'),
    });
  });
});

describe('runs of an earlier case', () => {
  it('write nothing into the new case, and their stream is aborted', async () => {
    const kit = setupRuns();
    withFindings(kit);
    const gate = deferred<void>();
    kit.generation.push(async function* () {
      yield* tokens('前の患者');
      await gate.promise;
      yield* generated('【所見】\n前の患者の所見');
    } as () => AsyncGenerator<GenerateStreamEvent>);
    const run = runEditorGeneration(kit.store, kit.deps);
    await settle();
    await frame();
    expect(kit.state().draftReport).toBe('前の患者');

    startNewEditorCase(kit.store);
    kit.store.setState({ findingsText: '次の患者' });
    expect(kit.signals[0]!.aborted).toBe(true);
    gate.resolve();
    await finish(kit, run);
    expect(kit.state()).toMatchObject({
      findingsText: '次の患者', draftReport: null, currentStep: 0, isGenerating: false, corrections: [], judgmentResult: null, reportDraftId: null,
    });
  });

  it('keep out of the other mode: a check switched to report creation mid-stream drops its corrections and stops', async () => {
    const kit = setupRuns();
    const stop = watchEditorCase(kit.store);
    withFindings(kit, '報告', { editorMode: 'check' });
    kit.proofreading.push(async function* (signal?: AbortSignal) {
      yield categoryResult([correction('s1', '報', '報告')]);
      yield* silent<ProofreadStreamEvent>(signal);
      yield categoryResult([correction('s2', '告', '告知')]);
    });
    const run = runEditorGeneration(kit.store, kit.deps);
    await settle();
    await kit.clock.advance(250);
    expect(kit.state().corrections).toHaveLength(1);
    kit.state().setEditorMode('report');
    expect(kit.state().corrections).toEqual([]);
    // The stream is given up at once, not at its next event.
    await run;
    expect(kit.signals[0]!.aborted).toBe(true);
    expect(kit.state()).toMatchObject({ corrections: [], isGenerating: false, isDraftStreaming: false, generationError: null });
    stop();
  });

  it('keep only the newer of the two assessments of one generation', async () => {
    const first = deferred<typeof ASSESSMENT>();
    const second = { ...ASSESSMENT, disclaimer: 'second' };
    const kit = setupRuns({ manualId: 'm1' });
    kit.calls.fetchClinicalAssessment.mockImplementationOnce(() => first.promise).mockImplementationOnce(async () => second);
    withFindings(kit);
    kit.generation.push(generated());
    await finish(kit, runEditorGeneration(kit.store, kit.deps));
    await settle();
    expect(kit.state().judgmentResult).toBe(second);
    first.resolve({ ...ASSESSMENT, disclaimer: 'first' });
    await settle();
    expect(kit.state().judgmentResult).toBe(second);
  });

  it('a second press while one runs does nothing', async () => {
    const kit = setupRuns({ streaming: false });
    withFindings(kit);
    const answer = deferred<never>();
    kit.calls.generateReport.mockImplementation(() => answer.promise);
    const run = runEditorGeneration(kit.store, kit.deps);
    await settle();
    await runEditorGeneration(kit.store, kit.deps);
    expect(kit.calls.saveReportDraft).toHaveBeenCalledTimes(1);
    answer.reject(new Error('x'));
    await finish(kit, run);
  });
});
