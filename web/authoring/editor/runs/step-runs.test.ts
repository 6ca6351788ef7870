// Revision, finalisation, draft load and the boilerplate folders, headless.
import { describe, expect, it, vi } from 'vitest';
import { deferred, settle } from '../../../test/chat-workflow';
import { ASSESSMENT, PATIENT, REPORT, correction, generated, setupRuns, silent, tokens, type RunsKit } from '../../../test/editor-runs-fake';
import { LATE_FINALIZED, parseReportSections, type BoilerplateFolder, type GenerateStreamEvent } from '../../service';
import { useAppStore, useAuthStore } from '../../../platform';
import { runEditorRevision } from './revision';
import { runEditorFinalization } from './finalization';
import { loadEditorDraft } from './draft-load';
import { prepareBoilerplateSave } from './boilerplate';
import { watchEditorCase } from './case-watch';
import { folderPaths } from './report-text';

const OLD = '【所見】\n旧い草案。';
const HEADED = '【所見】\n右肺に結節を認める。\n\n【結論】\n肺結節。';

function atReview(kit: RunsKit, extra: Partial<ReturnType<RunsKit['state']>> = {}) {
  kit.store.setState({
    findingsText: '右肺 結節', patient: PATIENT, draftReport: OLD, currentStep: 1, judgmentResult: ASSESSMENT,
    corrections: [correction('c1', '旧い', '古い')], styleManualChanges: [{ original: 'a', replacement: 'b', rule: '' }],
    appliedManualTitle: '院内マニュアル', pastReports: [{ reportDate: '2024-01-01', findings: 'x', impression: '', source: 'manual' }],
    reportDraftId: 'd-1', ...extra,
  });
}

const boom = async () => {
  throw new Error('boom');
};

describe('revision', () => {
  it('streams the new draft after the instruction, keeps corrections and assessment, and restyles it', async () => {
    const kit = setupRuns({ manualId: 'm1' });
    atReview(kit);
    kit.generation.push(generated(REPORT, [{ type: 'corrections', corrections: [correction('x', 'a', 'b')] }]));
    await runEditorRevision(kit.store, kit.deps, '結論を簡潔に');
    expect(kit.calls.streamGenerateReport.mock.calls[0]![0]).toEqual({
      patientId: 'P1', subMode: 'normal', findings: '右肺 結節', examPurpose: '咳', criteriaSourceId: null, mode: 'revise', instruction: '結論を簡潔に',
    });
    expect(kit.state()).toMatchObject({
      draftReport: HEADED.replace('認める', '認めます'), corrections: [correction('c1', '旧い', '古い')], judgmentResult: ASSESSMENT,
      appliedManualTitle: '院内マニュアル', isDraftStreaming: false,
    });
    expect(kit.ui.clearInstruction).toHaveBeenCalled();
    expect(kit.ui.setRevising.mock.calls).toEqual([[true], [false]]);
  });

  it('that succeeds after a failed one clears its failure text and a cut-off mark', async () => {
    const kit = setupRuns();
    atReview(kit, { generationError: '再生成に失敗しました', draftCutOff: true });
    kit.generation.push(generated(REPORT));
    await runEditorRevision(kit.store, kit.deps, '続きを書いて');
    expect(kit.state()).toMatchObject({ draftReport: HEADED, generationError: null, draftCutOff: false });
  });

  it.each([
    {
      name: 'a broken stream',
      streaming: true,
      arrange: (kit: RunsKit) =>
        kit.generation.push(async function* () {
          yield* tokens('途中まで');
          throw new Error('reset');
        } as () => AsyncGenerator<GenerateStreamEvent>),
      error: '再生成に失敗しました',
    },
    { name: 'an empty stream', streaming: true, arrange: (kit: RunsKit) => kit.generation.push([{ type: 'done' }]), error: '再生成に失敗しました' },
    {
      name: 'a silent stream',
      streaming: true,
      arrange: (kit: RunsKit) => kit.generation.push(async function* (signal?: AbortSignal) {
        yield* silent<GenerateStreamEvent>(signal);
      }),
      error: '応答が途絶えたため中断しました。もう一度お試しください',
    },
    { name: 'a failed plain call', streaming: false, arrange: (kit: RunsKit) => kit.calls.generateReport.mockImplementation(boom), error: '再生成に失敗しました' },
  ])('after $name leaves the previous draft and its manual changes', async ({ streaming, arrange, error }) => {
    const kit = setupRuns({ streaming });
    atReview(kit);
    arrange(kit);
    const run = runEditorRevision(kit.store, kit.deps, '簡潔に');
    await settle();
    await kit.clock.advance(60_000);
    await run;
    expect(kit.state()).toMatchObject({
      draftReport: OLD, appliedManualTitle: '院内マニュアル', styleManualChanges: [{ original: 'a', replacement: 'b', rule: '' }],
      generationError: error, isDraftStreaming: false,
    });
    expect(kit.ui.clearInstruction).not.toHaveBeenCalled();
  });

  it('needs an instruction, a draft and create mode, and runs once at a time', async () => {
    const kit = setupRuns({ streaming: false });
    atReview(kit);
    await runEditorRevision(kit.store, kit.deps, '  ');
    kit.store.setState({ editorMode: 'check' });
    await runEditorRevision(kit.store, kit.deps, '簡潔に');
    expect(kit.calls.generateReport).not.toHaveBeenCalled();
    kit.store.setState({ editorMode: 'report' });
    const answer = deferred<never>();
    kit.calls.generateReport.mockImplementation(() => answer.promise);
    const run = runEditorRevision(kit.store, kit.deps, '簡潔に');
    await runEditorRevision(kit.store, kit.deps, '簡潔に');
    expect(kit.calls.generateReport).toHaveBeenCalledTimes(1);
    // Nor beside it a finalisation, whose text the revision would replace.
    kit.store.setState({ isGenerating: false });
    await runEditorFinalization(kit.store, kit.deps);
    expect(kit.calls.finalizeReport).not.toHaveBeenCalled();
    answer.reject(new Error('x'));
    await run;
  });
});

describe('revision: a correction reverted while it runs', () => {
  const BEFORE = '【所見】\n右肺に結節を認める。胸水なし。\n\n【結論】\n肺結節。';
  const REVISED = '【所見】\n右肺に結節を認める。胸水なし。\n\n【結論】\n右肺結節。';
  // The doctor's clicks as the review pane makes them.
  const revert = (kit: RunsKit, id: string) => {
    const s = kit.state();
    const c = s.corrections.find((x) => x.id === id)!;
    const at = (s.draftReport ?? '').indexOf(c.suggestion);
    const draft = at < 0 ? s.draftReport : s.draftReport!.slice(0, at) + c.original + s.draftReport!.slice(at + c.suggestion.length);
    kit.store.setState({ draftReport: draft, corrections: s.corrections.filter((x) => x.id !== id) });
  };
  const approve = (kit: RunsKit, id: string) => kit.store.setState({ corrections: kit.state().corrections.filter((x) => x.id !== id) });

  it.each([
    { name: 'a streamed revision, once its words have arrived', streaming: true, ends: 'complete', wanted: REVISED.replace('結節を', '結接を') },
    { name: 'a streamed revision that then breaks off', streaming: true, ends: 'break', wanted: BEFORE.replace('結節を', '結接を') },
    { name: 'a plain revision, on the draft shown meanwhile', streaming: false, ends: 'complete', wanted: REVISED.replace('結節を', '結接を') },
  ] as const)('$name: the revert stands in the draft that stays; an approval changes nothing', async ({ streaming, ends, wanted }) => {
    const kit = setupRuns({ streaming });
    atReview(kit, { draftReport: BEFORE, corrections: [correction('c1', '結接', '結節'), correction('c2', '胸水なし', '胸水なし。')] });
    const gate = deferred<void>();
    const half = REVISED.indexOf('胸水');
    kit.generation.push(async function* () {
      yield* tokens(REVISED.slice(0, half));
      await gate.promise;
      if (ends === 'break') throw new Error('reset');
      yield* tokens(REVISED.slice(half));
      yield { type: 'complete', content: REVISED, citations: [] } as GenerateStreamEvent;
    });
    const answer = deferred<{ reportId: string; draft: ReturnType<typeof parseReportSections>; corrections: [] }>();
    kit.calls.generateReport.mockImplementation(() => answer.promise);
    const run = runEditorRevision(kit.store, kit.deps, '結論を簡潔に');
    await vi.waitFor(() => expect(kit.state().draftReport).toContain('結節'));
    revert(kit, 'c1');
    approve(kit, 'c2');
    gate.resolve();
    answer.resolve({ reportId: '', draft: parseReportSections(REVISED), corrections: [] });
    await run;
    expect(kit.state().draftReport).toBe(wanted);
    expect(kit.state().corrections).toEqual([]);
  });
});

describe('finalisation', () => {
  it('posts the report, then empties the corrections, writes the session, goes to step 2 and closes the panels', async () => {
    const kit = setupRuns();
    atReview(kit, { reportSubMode: 'checkup', criteriaId: 'c1' });
    await runEditorFinalization(kit.store, kit.deps);
    expect(kit.calls.finalizeReport).toHaveBeenCalledWith({
      reportText: OLD, patient: PATIENT, criteriaSourceId: 'c1', draftReportId: 'd-1', reportSubMode: 'checkup',
      assessmentResults: ASSESSMENT.results, assessmentRagUsed: true,
    });
    expect(kit.state()).toMatchObject({ finalizedReportId: 'r-1', finalizedAt: 0, currentStep: 2, corrections: [], draftReport: OLD });
    expect(kit.calls.writeLastSession).toHaveBeenCalledWith(PATIENT, kit.state().pastReports);
    expect(kit.closeSidePanels).toHaveBeenCalled();
    expect(kit.ui.setBusyMessage.mock.calls).toEqual([['レポートを確定中...'], ['']]);
  });

  it('that fails keeps the corrections and the step, and writes no session', async () => {
    const kit = setupRuns();
    atReview(kit);
    kit.calls.finalizeReport.mockImplementation(boom);
    await runEditorFinalization(kit.store, kit.deps);
    expect(kit.alert).toHaveBeenCalledWith('確定処理に失敗しました');
    expect(kit.state()).toMatchObject({ currentStep: 1, corrections: [correction('c1', '旧い', '古い')], finalizedReportId: null, finalizedAt: null });
    expect(kit.calls.writeLastSession).not.toHaveBeenCalled();
    expect(kit.ui.setFinalizing.mock.calls).toEqual([[true], [false]]);
  });

  it('refuses a draft that a broken stream cut off', async () => {
    const kit = setupRuns();
    atReview(kit, { draftCutOff: true });
    await runEditorFinalization(kit.store, kit.deps);
    expect(kit.calls.finalizeReport).not.toHaveBeenCalled();
    expect(kit.state().currentStep).toBe(1);
  });

  it('runs once: a second confirm while it runs, or while the draft streams, does nothing', async () => {
    const kit = setupRuns();
    atReview(kit);
    const answer = deferred<string>();
    kit.calls.finalizeReport.mockImplementation(() => answer.promise);
    const run = runEditorFinalization(kit.store, kit.deps);
    await runEditorFinalization(kit.store, kit.deps);
    answer.resolve('r-9');
    await run;
    expect(kit.calls.finalizeReport).toHaveBeenCalledTimes(1);
    expect(kit.state().finalizedReportId).toBe('r-9');

    const streaming = setupRuns();
    atReview(streaming, { isDraftStreaming: true, isGenerating: true });
    await runEditorFinalization(streaming.store, streaming.deps);
    atReview(streaming, { draftReport: '' });
    await runEditorFinalization(streaming.store, streaming.deps);
    expect(streaming.calls.finalizeReport).not.toHaveBeenCalled();
    expect(streaming.state().currentStep).toBe(1);
  });

  it('of a check writes each unapplied correction once, in list order, and sends nothing', async () => {
    const kit = setupRuns();
    atReview(kit, {
      editorMode: 'check',
      draftReport: '結説あり。結説なし。右肺',
      corrections: [
        correction('a', '結説', '結節'),
        correction('b', '結説', '結節'),
        correction('c', '右肺', '左肺', true),
        correction('d', '右肺', '左肺'),
        correction('e', 'ない文', '文'),
        correction('f', 'なし', '無し'),
      ],
    });
    await runEditorFinalization(kit.store, kit.deps);
    expect(kit.calls.finalizeReport).not.toHaveBeenCalled();
    expect(kit.state()).toMatchObject({
      checkResultText: '結節あり。結説無し。右肺', draftReport: '結節あり。結説無し。右肺', corrections: [], currentStep: 2, finalizedAt: 0,
    });
  });

  it.each([
    ['the doctor who sent it', 'doc-1', true],
    ['another doctor signed in meanwhile', 'doc-2', false],
    ['nobody signed in now', null, false],
  ] as const)('answered after its case was left, is told in the case open now and counted, to %s', async (_name, now, told) => {
    const signIn = (id: string | null) =>
      id === null ? useAuthStore.getState().clearAuth() : useAuthStore.getState().setAuth('tok', { id, name: '医師' } as never);
    signIn('doc-1');
    const kit = setupRuns();
    atReview(kit);
    const answer = deferred<string>();
    kit.calls.finalizeReport.mockImplementation(() => answer.promise);
    const before = useAppStore.getState().sessionReports.length;
    const run = runEditorFinalization(kit.store, kit.deps);
    await settle();
    const { startNewEditorCase } = await import('./case-guard');
    startNewEditorCase(kit.store);
    signIn(now);
    answer.resolve('r-1');
    await run;
    // Nothing of the old case lands in the new one.
    expect(kit.state()).toMatchObject({ finalizedReportId: null, currentStep: 0, draftReport: null });
    expect(kit.alert.mock.calls).toEqual(told ? [[LATE_FINALIZED]] : []);
    expect(useAppStore.getState().sessionReports.length - before).toBe(told ? 1 : 0);
  });

  it('finished in its case is counted among the day\'s reports', async () => {
    const kit = setupRuns();
    atReview(kit);
    const before = useAppStore.getState().sessionReports.length;
    await runEditorFinalization(kit.store, kit.deps);
    expect(kit.state().currentStep).toBe(2);
    expect(useAppStore.getState().sessionReports.slice(before)).toEqual([
      expect.objectContaining({ patientName: PATIENT.name, patientId: PATIENT.id, subMode: 'normal' }),
    ]);
    expect(kit.alert).not.toHaveBeenCalled();
  });

  it('finished for a case that was left lands nowhere', async () => {
    const kit = setupRuns();
    atReview(kit);
    const answer = deferred<string>();
    kit.calls.finalizeReport.mockImplementation(() => answer.promise);
    const run = runEditorFinalization(kit.store, kit.deps);
    kit.store.setState({ draftReport: null });
    const { startNewEditorCase } = await import('./case-guard');
    startNewEditorCase(kit.store);
    answer.resolve('r-1');
    await run;
    expect(kit.state()).toMatchObject({ finalizedReportId: null, currentStep: 0 });
    expect(kit.calls.writeLastSession).not.toHaveBeenCalled();
    // The new case may be finalised at once.
    atReview(kit);
    await runEditorFinalization(kit.store, kit.deps);
    expect(kit.calls.finalizeReport).toHaveBeenCalledTimes(2);
  });

  it('must be repeated once the draft is edited afterwards', async () => {
    const kit = setupRuns();
    atReview(kit, { editorMode: 'check', corrections: [correction('a', '旧い', '古い')] });
    const stop = watchEditorCase(kit.store);
    await runEditorFinalization(kit.store, kit.deps);
    expect(kit.state()).toMatchObject({ checkResultText: '【所見】\n古い草案。', draftReport: '【所見】\n古い草案。' });
    kit.state().setStep(1);
    expect(kit.state().checkResultText).toBe('【所見】\n古い草案。');
    kit.state().setDraftReport('【所見】\n書き直し。');
    expect(kit.state()).toMatchObject({ checkResultText: null, finalizedReportId: null, finalizedAt: null });
    stop();
  });

  it('of a report changed after finalising finalises a new draft of the changed text; an unchanged one is not sent again', async () => {
    const kit = setupRuns();
    atReview(kit, { corrections: [] });
    const stop = watchEditorCase(kit.store);
    await runEditorFinalization(kit.store, kit.deps);
    expect(kit.state()).toMatchObject({ finalizedReportId: 'r-1', reportDraftId: null, currentStep: 2 });

    // Back at step 1 without a change: final already, nothing sent.
    kit.state().setStep(1);
    await runEditorFinalization(kit.store, kit.deps);
    expect(kit.state().currentStep).toBe(2);
    expect(kit.calls.finalizeReport).toHaveBeenCalledTimes(1);

    // Edited: the spent draft cannot be finalised again (the service answers 409), so a new one is.
    kit.state().setStep(1);
    kit.state().setDraftReport('前回と比較。\n【所見】\n書き直した所見。');
    kit.calls.saveReportDraft.mockImplementation(async () => ({ reportId: 'd-2', updatedAt: '' }));
    kit.calls.finalizeReport.mockImplementation(async () => 'r-2');
    await runEditorFinalization(kit.store, kit.deps);
    // The line above the findings stays straight above them, as typed.
    const final = '前回と比較。\n【所見】\n書き直した所見。';
    expect(kit.calls.saveReportDraft).toHaveBeenCalledWith(expect.objectContaining({ reportId: null, aiDraft: final, status: 'draft', draftSource: 'desktop_editor' }));
    expect(kit.calls.finalizeReport).toHaveBeenLastCalledWith(expect.objectContaining({ reportText: final, draftReportId: 'd-2' }));
    expect(kit.state()).toMatchObject({ finalizedReportId: 'r-2', draftReport: final, currentStep: 2 });
    expect(kit.alert).not.toHaveBeenCalled();
    stop();
  });
});

describe('draft load', () => {
  it('replaces the case with the stored report', async () => {
    const kit = setupRuns();
    atReview(kit, { sessionTokenUsage: { totalTokens: 5, totalCostUsd: 0, calls: [] }, generationError: 'x' });
    kit.calls.fetchReportById.mockImplementation((async () => ({
      id: 'd-7', report_type: 'checkup', criteria_source_id: 'c2', report_mode: 'check', patient_id: 'P9', patient_name: '佐藤',
      exam_purpose: '腹痛', findings_text: '肝嚢胞', ai_draft: '【所見】\n肝嚢胞。',
    })) as never);
    await loadEditorDraft(kit.store, kit.deps, { id: 'd-7' });
    expect(kit.calls.fetchReportById).toHaveBeenCalledWith('d-7');
    expect(kit.state()).toMatchObject({
      reportDraftId: 'd-7', findingsText: '肝嚢胞', reportSubMode: 'checkup', criteriaId: 'c2', editorMode: 'check',
      patient: { id: 'P9', name: '佐藤', clinicalInfo: '腹痛' }, draftReport: '【所見】\n肝嚢胞。', currentStep: 1,
      corrections: [], judgmentResult: null, generationError: null, appliedManualTitle: null,
      sessionTokenUsage: { totalTokens: 0, totalCostUsd: 0, calls: [] },
    });
    expect(kit.ui.caseStarted).toHaveBeenCalled();
    expect(kit.closeSidePanels).toHaveBeenCalled();
  });

  it('without an AI draft opens at step 0; an unknown type is the normal sub-mode', async () => {
    const kit = setupRuns();
    kit.calls.fetchReportById.mockImplementation((async () => ({ id: 'd-8', report_type: 'standard', criteria_source_id: 'c2', ai_draft: '' })) as never);
    await loadEditorDraft(kit.store, kit.deps, { id: 'd-8' });
    expect(kit.state()).toMatchObject({ currentStep: 0, draftReport: null, reportSubMode: 'normal', criteriaId: null, editorMode: 'report', findingsText: '', patient: { id: '', name: '' } });
  });

  it('that fails leaves the case; of two loads the later one wins', async () => {
    const kit = setupRuns();
    atReview(kit);
    await loadEditorDraft(kit.store, kit.deps, { id: 'gone' });
    expect(kit.state()).toMatchObject({ generationError: '下書きの取得に失敗しました', draftReport: OLD, currentStep: 1 });

    const first = deferred<unknown>();
    kit.calls.fetchReportById
      .mockImplementationOnce((() => first.promise) as never)
      .mockImplementationOnce((async () => ({ id: 'second', findings_text: '二つ目' })) as never);
    const a = loadEditorDraft(kit.store, kit.deps, { id: 'first' });
    await loadEditorDraft(kit.store, kit.deps, { id: 'second' });
    first.resolve({ id: 'first', findings_text: '一つ目' });
    await a;
    expect(kit.state()).toMatchObject({ reportDraftId: 'second', findingsText: '二つ目' });
  });
});

describe('boilerplate save', () => {
  const folder = (id: string, name: string, parent_id: string | null): BoilerplateFolder => ({ id, name, parent_id, sort_order: 0 });

  it('names folders by their path, stops at a missing parent and at a cycle', () => {
    expect(
      folderPaths([folder('b', 'B', 'a'), folder('a', 'A', null), folder('o', 'Orphan', 'gone'), folder('x', 'X', 'y'), folder('y', 'Y', 'x')]),
    ).toEqual([
      { id: 'a', name: 'A' },
      { id: 'b', name: 'A / B' },
      { id: 'o', name: 'Orphan' },
      { id: 'y', name: 'X / Y' },
      { id: 'x', name: 'Y / X' },
    ]);
  });

  it('asks once more 500 ms after an empty list, and shows the form in every case', async () => {
    const kit = setupRuns();
    kit.calls.fetchFolders
      .mockImplementationOnce(async () => ({ value: [], failed: false, error: null }))
      .mockImplementationOnce(async () => ({ value: [folder('f', '胸部', null)], failed: false, error: null }) as never);
    const run = prepareBoilerplateSave(kit.store, kit.deps);
    await settle();
    await kit.clock.advance(499);
    expect(kit.calls.fetchFolders).toHaveBeenCalledTimes(1);
    await kit.clock.advance(1);
    await run;
    expect(kit.state()).toMatchObject({ boilerplateFolders: [{ id: 'f', name: '胸部' }], boilerplateSavePhase: 'form' });
    expect(kit.ui.setFolderLoadError.mock.calls).toEqual([[false]]);

    const failing = setupRuns();
    failing.calls.fetchFolders.mockImplementation(async () => ({ value: [], failed: true, error: 'x' }));
    const again = prepareBoilerplateSave(failing.store, failing.deps);
    await settle();
    await failing.clock.advance(500);
    await again;
    expect(failing.state().boilerplateSavePhase).toBe('form');
    expect(failing.ui.setFolderLoadError).toHaveBeenLastCalledWith(true);
  });
});

describe('plain generation draft', () => {
  it('is the headed text of the answer, the checkup basis included, with its corrections', async () => {
    const kit = setupRuns({ streaming: false });
    kit.store.setState({ findingsText: '所見', patient: PATIENT });
    kit.calls.generateReport.mockImplementation(async () => ({
      reportId: '', draft: parseReportSections(`${REPORT}\n\n【判定根拠】\n基準`), corrections: [correction('g', 'a', 'b'), correction('h', 'a', 'b')],
    }));
    const { runEditorGeneration } = await import('./generation');
    await runEditorGeneration(kit.store, kit.deps);
    expect(kit.state()).toMatchObject({ draftReport: `${HEADED}\n\n【判定根拠】\n基準`, currentStep: 1, judgmentResult: ASSESSMENT });
    expect(kit.state().corrections.map((c) => c.id)).toEqual(['g']);
    vi.restoreAllMocks();
  });
});
