// The editor screen's wiring over the fake desktop, with the panes of the other folders replaced
// by small doubles and the runs on a fake service: the main button, Shift+Enter, the device's
// actions, the text of side panels, the review window and the new-report rules.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { API, fakeFetch, json, setupDesktop } from '../../../test/helpers';
import { testUser } from '../../../test/users';
import { deferred, manualClock } from '../../../test/chat-workflow';
import { PATIENT, REPORT, correction, fakeEditorApi, generated } from '../../../test/editor-runs-fake';
import { defaultSettings, useAppStore, useAuthStore, useSettingsStore } from '../../../platform';
import { settle, type FakeDesktop } from '../../../platform/testing';
import type { DoctorTemplateSchema, ProofreadCategory } from '../../service';
import { EditorStoreProvider, createEditorStore, type EditorFields, type EditorStore } from '../store';
import { EditorScreen } from './EditorScreen';

const doubles = vi.hoisted(() => ({
  startScreenshot: (() => {}) as () => void,
  stepRenders: 0,
  schemaLoaded: null as null | (() => void),
}));

vi.mock('../header', async () => {
  const { createElement: h } = await import('react');
  return {
    EditorSubModeBar: (p: { onHistory: () => void; onNewReport: () => void }) =>
      h('div', null, h('button', { onClick: p.onHistory }, '履歴'), h('button', { onClick: p.onNewReport }, '新規')),
    EditorSecondBar: () => h('div', { 'data-testid': 'second-bar' }),
    EditorStepIndicator: (p: { currentStep: number; canEnter: (s: 0 | 1 | 2) => boolean; onStepClick: (s: 0 | 1 | 2) => void; trailing: unknown }) =>
      (doubles.stepRenders++, h)(
        'nav',
        { 'data-testid': 'steps', 'data-step': String(p.currentStep) },
        ([0, 1, 2] as const).map((s) => h('button', { key: s, 'data-enter': String(p.canEnter(s)), onClick: () => p.onStepClick(s) }, `step ${s}`)),
        p.trailing as never,
      ),
    TokenUsageBadge: () => null,
    useEmergencyTemplateSchema: (cb: () => void) => {
      doubles.schemaLoaded = cb;
    },
  };
});
vi.mock('../patient', async () => ({
  EditorPatientPane: () => null,
  useEditorScreenshotIntake: () => ({ startEditorScreenshot: () => doubles.startScreenshot(), screenshotBusy: false, chooser: null }),
  loadPreviousPatient: async () => {},
  analyzePastReportsQuietly: async () => {},
}));
vi.mock('../findings', async () => {
  const { createElement: h } = await import('react');
  const { useEditor } = await import('../store');
  const { openFindingsPanel } = await vi.importActual<typeof import('../findings')>('../findings');
  return {
    SPEECHMIKE_VOICE_STOP_EVENT: 'speechmike-voice-stop',
    openFindingsPanel,
    EditorFindingsPane: (p: { compact: boolean; showScreenshot: boolean }) => {
      const text = useEditor((s) => s.findingsText);
      const set = useEditor((s) => s.setFindingsText);
      return h('textarea', {
        'aria-label': '所見',
        'data-compact': String(p.compact),
        'data-screenshot': String(p.showScreenshot),
        value: text,
        onChange: (e: { target: { value: string } }) => set(e.target.value),
      });
    },
    appendReportCapture: async () => {},
  };
});
vi.mock('../finalized', async () => {
  const { createElement: h } = await import('react');
  return { EditorFinalizedPane: (p: { checkResultText: string | null }) => h('div', { 'data-testid': 'finalized' }, p.checkResultText) };
});
vi.mock('../review', async () => {
  const { createElement: h } = await import('react');
  return {
    EditorReviewPane: (p: { layout: string }) => h('div', { 'data-testid': 'review-pane', 'data-layout': p.layout }),
    useReviewSync: () => {},
    useReviewSnapshotResponder: () => {},
  };
});

let desktop: FakeDesktop;
let store: EditorStore;
let service: ReturnType<typeof fakeEditorApi>;
let clock: ReturnType<typeof manualClock>;

const ACTIONS = ['next_step', 'prev_step', 'report_confirm', 'copy_report', 'screenshot', 'candidate_panel', 'voice_stop', 'mini_float_toggle'];

beforeEach(() => {
  desktop = setupDesktop(['main', 'candidate-panel']);
  useSettingsStore.setState({
    settings: {
      ...defaultSettings(),
      apiBaseUrl: API,
      speechMikeAutoConnect: false,
      // Each action on a button of its own name, so a test presses the action it means.
      speechMikeButtonMap: Object.fromEntries(ACTIONS.map((a) => [a, a])),
      streamingGeneration: true,
    },
    loaded: true,
  });
  useAuthStore.setState({ token: 'tok-1', user: testUser() });
  fakeFetch(() => json(200, []));
  store = createEditorStore();
  service = fakeEditorApi();
  clock = manualClock();
  doubles.startScreenshot = vi.fn();
});

async function mount(state: Partial<EditorFields> = {}) {
  store.setState(state);
  const view = render(
    <EditorStoreProvider value={store}>
      <EditorScreen runDeps={{ api: service.api, clock }} />
    </EditorStoreProvider>,
  );
  for (let i = 0; i < 4; i++) await act(settle);
  return view;
}

const mainButton = () => screen.getByTitle('Shift+Enter でも実行') as HTMLButtonElement;
const findings = () => screen.getByLabelText('所見') as HTMLTextAreaElement;
const state = () => store.getState();
/** A broadcast from another window, as a side panel or the shell sends it. */
const fromPanel = (event: string, payload?: unknown) =>
  act(async () => {
    await desktop.window('candidate-panel').shell.emit(event, payload);
    await settle();
  });
const pressDevice = (action: string) => fromPanel('speechmike-button', { button: action, pressed: true });
const shiftEnter = (target: Element = document.body) =>
  act(async () => {
    fireEvent.keyDown(target, { key: 'Enter', shiftKey: true });
    await settle();
  });

const SCHEMA: DoctorTemplateSchema = {
  template_name: '頭部CT', version: 'v1.0', meta: {},
  sections: [{ title: '実質', items: [{ label: '出血', type: 'select', options: ['なし', 'あり'] }, { label: '部位', type: 'text' }] }],
};

describe('main button', () => {
  const c = (id: string, applied = false) => correction(id, 'a', 'b', applied);
  it.each([
    { step: 0, mode: 'report', corrections: [], label: '▶ 草案生成 ✧' },
    { step: 0, mode: 'check', corrections: [], label: '▶ 校正チェック ✧' },
    { step: 1, mode: 'report', corrections: [c('1', true)], label: '✓ 確定 ✧' },
    { step: 1, mode: 'report', corrections: [c('1', true), c('2')], label: '✓ 校正承認＋確定 ✧' },
    { step: 1, mode: 'check', corrections: [], label: '✓ 確定 ✧' },
    { step: 1, mode: 'check', corrections: [c('1')], label: '✓ 校正適用＋確定 ✧' },
    // A check that left a category unchecked cannot be applied: the button says why.
    { step: 1, mode: 'check', corrections: [c('1')], unchecked: ['typo'], label: '⚠ チェック未完了（再チェックしてください）' },
    { step: 1, mode: 'report', corrections: [c('1')], unchecked: ['typo'], label: '✓ 校正承認＋確定 ✧' },
    { step: 2, mode: 'report', corrections: [], label: '+ 新規 ✧' },
    { step: 2, mode: 'check', corrections: [], label: '+ 新規 ✧' },
  ] as const)('at step $step in $mode mode with $corrections.length correction(s) reads "$label"', async ({ step, mode, corrections, label, ...rest }) => {
    const unchecked: readonly ProofreadCategory[] = ('unchecked' in rest ? rest.unchecked : undefined) ?? [];
    await mount({ currentStep: step, editorMode: mode, corrections: [...corrections], uncheckedCategories: unchecked, draftReport: REPORT, findingsText: 'x', checkResultText: 'y' });
    expect(mainButton()).toHaveTextContent(label);
    expect(mainButton().disabled).toBe(unchecked.length > 0 && mode === 'check');
  });

  it.each([
    { name: 'blank findings at step 0', state: { findingsText: '  ' }, disabled: true },
    { name: 'typed findings at step 0', state: { findingsText: '所見' }, disabled: false },
    {
      name: 'blank findings with one structured item filled (emergency, schema loaded)',
      state: { reportSubMode: 'emergency', templateSchema: SCHEMA, structuredFindings: { 出血: 'あり' } },
      disabled: false,
    },
    { name: 'only unfilled structured items', state: { reportSubMode: 'emergency', templateSchema: SCHEMA, structuredFindings: { 出血: '未選択' } }, disabled: true },
    { name: 'step 1 without a draft', state: { currentStep: 1, findingsText: 'x' }, disabled: true },
    { name: 'step 1 while the draft streams', state: { currentStep: 1, draftReport: '途中', isDraftStreaming: true }, disabled: true },
    { name: 'step 1 with a draft a broken stream cut off', state: { currentStep: 1, draftReport: '途中', draftCutOff: true }, disabled: true },
    { name: 'a generation running', state: { findingsText: 'x', isGenerating: true }, disabled: true },
  ] as { name: string; state: Partial<EditorFields>; disabled: boolean }[])('is disabled=$disabled with $name', async ({ state: s, disabled }) => {
    await mount(s);
    expect(mainButton().disabled).toBe(disabled);
    if (s.isGenerating) expect(mainButton()).toHaveTextContent('処理中...');
    await shiftEnter();
    expect(service.calls.saveReportDraft).toHaveBeenCalledTimes(!disabled && (s.currentStep ?? 0) === 0 ? 1 : 0);
  });

  it('Shift+Enter in the findings runs the generation without typing a line break', async () => {
    service.generation.push(generated());
    await mount({ findingsText: '右肺 結節', patient: PATIENT });
    const box = findings();
    box.focus();
    const down = fireEvent.keyDown(box, { key: 'Enter', shiftKey: true });
    expect(down).toBe(false);
    await act(settle);
    expect(box.value).toBe('右肺 結節');
    expect(service.calls.streamGenerateReport).toHaveBeenCalledTimes(1);
    expect(state().currentStep).toBe(1);
  });

  it('in the emergency sub-mode writes the structured items into the findings and sends them once', async () => {
    service.generation.push(generated());
    await mount({ reportSubMode: 'emergency', templateSchema: SCHEMA, structuredFindings: { 出血: 'あり' } });
    expect(findings().dataset.compact).toBe('true');
    await act(async () => {
      mainButton().click();
      await settle();
    });
    expect(state().findingsText).toBe('出血: あり');
    // As structured findings only: the service writes them into the report itself.
    expect(service.calls.streamGenerateReport.mock.calls[0]![0]).toMatchObject({ findings: '', structuredFindings: { 出血: 'あり' } });
  });

  it('finalises once however often it is confirmed (button, Shift+Enter, report_confirm)', async () => {
    const answer = deferred<string>();
    service.calls.finalizeReport.mockImplementation(() => answer.promise);
    await mount({ currentStep: 1, draftReport: REPORT, findingsText: 'x' });
    await act(async () => {
      mainButton().click();
      await settle();
    });
    expect(mainButton()).toHaveTextContent('処理中...');
    expect(screen.getByRole('status')).toHaveTextContent('レポートを確定中...');
    await shiftEnter();
    await pressDevice('report_confirm');
    await pressDevice('next_step');
    answer.resolve('r-1');
    await act(settle);
    expect(service.calls.finalizeReport).toHaveBeenCalledTimes(1);
    expect(state()).toMatchObject({ currentStep: 2, finalizedReportId: 'r-1' });
    expect(mainButton()).toHaveTextContent('+ 新規 ✧');
  });

  it('report_confirm during a streaming draft does nothing', async () => {
    await mount({ currentStep: 1, draftReport: '途中', isDraftStreaming: true, isGenerating: true });
    await pressDevice('report_confirm');
    expect(service.calls.finalizeReport).not.toHaveBeenCalled();
    // No overlay while tokens arrive: the doctor watches the draft grow.
    expect(screen.queryByRole('status')).toBeNull();
  });
});

describe('undated past reports', () => {
  it('are asked about before a generation: "戻って編集" opens the patient form, "続行" generates', async () => {
    service.generation.push(generated());
    await mount({ findingsText: '所見', pastReports: [{ reportDate: '', findings: 'a', impression: '', source: 'manual' }] });
    const warning = () => screen.queryByRole('dialog', { name: '日付未入力の過去レポートがあります' });
    await act(async () => {
      mainButton().click();
      await settle();
    });
    expect(warning()).toHaveTextContent('日付なしのまま続行しますか？');
    fireEvent.click(screen.getByText('戻って編集'));
    expect(warning()).toBeNull();
    expect(state().patientEditOpen).toBe(true);
    expect(service.calls.saveReportDraft).not.toHaveBeenCalled();

    await act(async () => {
      mainButton().click();
      await settle();
    });
    await act(async () => {
      fireEvent.click(screen.getByText('続行'));
      await settle();
    });
    expect(warning()).toBeNull();
    expect(service.calls.saveReportDraft).toHaveBeenCalledTimes(1);
    expect(state().currentStep).toBe(1);
  });
});

describe('steps', () => {
  it('move by the indicator and prev_step only to steps that may be entered', async () => {
    await mount({ currentStep: 1, draftReport: REPORT });
    fireEvent.click(screen.getByText('step 2'));
    expect(state().currentStep).toBe(1);
    await pressDevice('prev_step');
    expect(state().currentStep).toBe(0);
    await pressDevice('prev_step');
    expect(state().currentStep).toBe(0);
    fireEvent.click(screen.getByText('step 1'));
    expect(state().currentStep).toBe(1);
  });

  it('going back and editing a finalised report requires finalising again', async () => {
    await mount({ currentStep: 2, draftReport: REPORT, finalizedReportId: 'r-1', finalizedAt: 5 });
    fireEvent.click(screen.getByText('step 1'));
    act(() => state().setDraftReport(`${REPORT}追記`));
    expect(state()).toMatchObject({ finalizedReportId: null, finalizedAt: null });
    expect(screen.getByText('step 2').dataset.enter).toBe('false');
  });

  it('a draft streaming in renders no more of the screen than its pane; the save card still reads the draft', async () => {
    await mount({ currentStep: 1, draftReport: '', isDraftStreaming: true });
    // The first token makes the review step enterable.
    act(() => state().appendDraftToken('【所見】'));
    const before = doubles.stepRenders;
    for (const token of ['\n右肺に', '結節', 'を認める。']) act(() => state().appendDraftToken(token));
    expect(doubles.stepRenders).toBe(before);
    act(() => state().setIsDraftStreaming(false));
    expect(doubles.stepRenders).toBe(before + 1);

    act(() => store.setState({ currentStep: 2, boilerplateSavePhase: 'form' }));
    fireEvent.click(screen.getByText('レポート内容プレビュー'));
    expect(screen.getByText(/右肺に結節を認める。/)).toBeInTheDocument();
  });

  it('shows the review pane by the review mode, and the revision bar in create mode only', async () => {
    await mount({ currentStep: 1, draftReport: REPORT });
    expect(screen.getByTestId('review-pane').dataset.layout).toBe('full');
    expect(screen.getByPlaceholderText('修正指示を入力（例: 結論を簡潔にして）')).toBeInTheDocument();
    act(() => state().setEditorMode('check'));
    expect(screen.queryByPlaceholderText('修正指示を入力（例: 結論を簡潔にして）')).toBeNull();
  });

  it('revises on Enter with an instruction and shows the failure in the strip', async () => {
    service.calls.generateReport.mockImplementation(async () => {
      throw new Error('x');
    });
    useSettingsStore.setState((s) => ({ settings: { ...s.settings, streamingGeneration: false } }));
    await mount({ currentStep: 1, draftReport: REPORT, findingsText: 'x' });
    const input = screen.getByLabelText('修正指示');
    expect(screen.getByText('再生成')).toBeDisabled();
    fireEvent.change(input, { target: { value: '簡潔に' } });
    await act(async () => {
      fireEvent.keyDown(input, { key: 'Enter' });
      await settle();
    });
    expect(service.calls.generateReport).toHaveBeenCalledWith(expect.objectContaining({ instruction: '簡潔に', mode: 'revise' }));
    expect(screen.getByRole('alert')).toHaveTextContent('再生成に失敗しました');
    expect(state().draftReport).toBe(REPORT);
  });
});

describe('text from side panels', () => {
  it.each([
    ['panel-insert-text', '', 'B', 'B'],
    ['panel-insert-text', '  ', 'B', '  B'],
    ['panel-insert-text', 'A', 'B', 'A\nB'],
    ['panel-replace-text', 'A', 'B', 'B'],
    ['panel-remove-text', 'A\nB\nC', 'B', 'A\nC'],
    ['panel-remove-text', 'B\nC', 'B', 'C'],
    ['panel-remove-text', 'A\nB', 'B', 'A'],
    ['panel-remove-text', 'A\nC', 'B', 'A\nC'],
  ])('%s on %j with %j gives %j', async (event, current, text, expected) => {
    await mount({ findingsText: current, currentStep: 1, draftReport: REPORT });
    await fromPanel(event, { text });
    expect(state().findingsText).toBe(expected);
  });

  it('ignores a payload without a text', async () => {
    await mount({ findingsText: 'A' });
    await fromPanel('panel-insert-text', { body: 'B' });
    expect(state().findingsText).toBe('A');
  });
});

describe('review window', () => {
  const opens = () => desktop.callsTo('open_review_panel');
  const closes = () => desktop.callsTo('close_side_panel').filter((c) => (c.args as { label?: string }).label === 'review-panel');

  beforeEach(() => {
    useSettingsStore.setState((s) => ({ settings: { ...s.settings, reviewPanelMode: 'window' } }));
  });

  it('opens once at step 1 and closes when the step is left', async () => {
    await mount({ draftReport: REPORT, findingsText: 'x' });
    expect(opens()).toHaveLength(0);
    act(() => state().setStep(1));
    await act(settle);
    expect(opens()).toHaveLength(1);
    const initData = JSON.parse(decodeURIComponent((opens()[0]!.args as { initData: string }).initData));
    expect(initData).toMatchObject({ token: 'tok-1', isCheckMode: false, user: { id: 'u1' } });
    expect(screen.getByTestId('review-pane').dataset.layout).toBe('top');
    act(() => state().setDraftReport(`${REPORT}!`));
    await act(settle);
    expect(opens()).toHaveLength(1);

    act(() => state().setStep(0));
    await act(settle);
    expect(closes()).toHaveLength(1);
    act(() => state().setStep(1));
    await act(settle);
    expect(opens()).toHaveLength(2);

    fireEvent.click(screen.getByText('再表示'));
    await act(settle);
    expect(opens()).toHaveLength(3);

    fireEvent.click(screen.getByText('インライン'));
    await act(settle);
    expect(useSettingsStore.getState().settings.reviewPanelMode).toBe('inline');
    expect(closes()).toHaveLength(2);
  });

  it('closes at step 2 and is not opened without a session', async () => {
    await mount({ currentStep: 1, draftReport: REPORT });
    expect(opens()).toHaveLength(1);
    act(() => state().setStep(2));
    await act(settle);
    expect(closes()).toHaveLength(1);

    useAuthStore.setState({ token: null });
    act(() => state().setStep(1));
    await act(settle);
    expect(opens()).toHaveLength(1);
  });
});

describe('device actions', () => {
  const clipboard = () => {
    const writeText = vi.fn(async () => {});
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    return writeText;
  };

  it.each([
    { name: 'the draft', state: { draftReport: REPORT, findingsText: 'F' }, copied: REPORT },
    { name: 'the findings when there is no draft', state: { draftReport: null, findingsText: 'F' }, copied: 'F' },
    { name: 'nothing for an empty draft', state: { draftReport: '', findingsText: 'F' }, copied: null },
    { name: 'nothing when both are empty', state: { draftReport: null, findingsText: '' }, copied: null },
  ] as { name: string; state: Partial<EditorFields>; copied: string | null }[])('copy_report copies $name', async ({ state: s, copied }) => {
    const writeText = clipboard();
    await mount(s);
    await pressDevice('copy_report');
    if (copied === null) expect(writeText).not.toHaveBeenCalled();
    else expect(writeText).toHaveBeenCalledWith(copied);
  });

  it('a refused clipboard is ignored', async () => {
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText: vi.fn(async () => Promise.reject(new Error('denied'))) } });
    await mount({ findingsText: 'F' });
    await pressDevice('copy_report');
    expect(screen.getByTitle('Shift+Enter でも実行')).toBeInTheDocument();
  });

  it('maps the screenshot, candidate panel, voice stop and mini float', async () => {
    await mount({ patient: PATIENT, templateId: 't1' });
    const stops: unknown[] = [];
    const elsewhere: unknown[] = [];
    await desktop.window('main').shell.listen('speechmike-voice-stop', (p) => void stops.push(p));
    await desktop.window('candidate-panel').shell.listen('speechmike-voice-stop', (p) => void elsewhere.push(p));
    await pressDevice('screenshot');
    expect(doubles.startScreenshot).toHaveBeenCalledTimes(1);
    await pressDevice('candidate_panel');
    const data = JSON.parse(decodeURIComponent((desktop.callsTo('open_candidate_panel')[0]!.args as { initData: string }).initData));
    expect(data).toMatchObject({ token: 'tok-1', patient: PATIENT, examPurpose: '咳', examTemplateId: 't1' });
    await pressDevice('voice_stop');
    expect(stops).toHaveLength(1);
    expect(elsewhere).toHaveLength(0);
    await pressDevice('mini_float_toggle');
    expect(desktop.callsTo('open_mini_float')).toHaveLength(1);

    useAuthStore.setState({ token: null });
    await pressDevice('candidate_panel');
    expect(desktop.callsTo('open_candidate_panel')).toHaveLength(1);
  });
});

describe('new report', () => {
  const dialog = () => screen.queryByRole('dialog', { name: '作業中の内容があります' });

  it.each([
    { name: '"+ 新規 ✧" at step 2', state: { currentStep: 2, draftReport: REPORT, finalizedReportId: 'r', findingsText: 'x' }, via: 'main' },
    { name: 'the header at step 0 with only white space', state: { findingsText: ' \n ' }, via: 'header' },
  ] as { name: string; state: Partial<EditorFields>; via: string }[])('$name resets at once', async ({ state: s, via }) => {
    await mount({ ...s, sessionTokenUsage: { totalTokens: 9, totalCostUsd: 1, calls: [] } });
    fireEvent.click(via === 'main' ? mainButton() : screen.getByText('新規'));
    await act(settle);
    expect(dialog()).toBeNull();
    expect(state()).toMatchObject({ currentStep: 0, draftReport: null, findingsText: '', sessionTokenUsage: { totalTokens: 0 } });
  });

  it('over unsaved work asks first; cancel and a backdrop click keep the case, discarding resets', async () => {
    await mount({ currentStep: 1, draftReport: REPORT, findingsText: 'x' });
    fireEvent.click(screen.getByText('新規'));
    expect(dialog()).toHaveTextContent('どうしますか？');
    fireEvent.click(screen.getByText('↩️ キャンセル'));
    expect(dialog()).toBeNull();
    fireEvent.click(screen.getByText('新規'));
    // The open question is not answered by Shift+Enter pressing the main button behind it.
    await shiftEnter();
    expect(service.calls.finalizeReport).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTestId('editor-modal-backdrop'));
    expect(dialog()).toBeNull();
    expect(state().draftReport).toBe(REPORT);
    fireEvent.click(screen.getByText('新規'));
    fireEvent.click(screen.getByText('🗑️ 保存せずに新規作成'));
    await act(settle);
    expect(state()).toMatchObject({ draftReport: null, currentStep: 0 });
    expect(service.calls.saveReportDraft).not.toHaveBeenCalled();
  });

  it('"下書き保存して新規作成" saves the draft and then resets', async () => {
    await mount({
      currentStep: 1, draftReport: REPORT, findingsText: '所見', patient: PATIENT, reportDraftId: 'd-3',
      editorMode: 'check', reportSubMode: 'checkup', criteriaId: 'c1',
    });
    fireEvent.click(screen.getByText('新規'));
    await act(async () => {
      fireEvent.click(screen.getByText('💾 下書き保存して新規作成'));
      await settle();
    });
    expect(service.calls.saveReportDraft).toHaveBeenCalledWith({
      reportId: 'd-3', patientId: 'P1', patientName: '山田 太郎', findingsText: '所見', conclusionText: '', examPurpose: '咳',
      aiDraft: REPORT, status: 'draft', reportType: 'checkup', reportMode: 'check', draftSource: 'desktop_editor', criteriaSourceId: 'c1',
    });
    expect(state()).toMatchObject({ draftReport: null, editorMode: 'report', reportDraftId: null });
  });

  it.each(['answered', 'refused'] as const)('a save %s after the case was discarded meanwhile leaves the next case alone', async (outcome) => {
    const late = deferred<{ reportId: string; updatedAt: string }>();
    service.calls.saveReportDraft.mockImplementation(() => late.promise);
    await mount({ currentStep: 1, draftReport: REPORT, findingsText: '所見', patient: PATIENT });
    fireEvent.click(screen.getByText('新規'));
    await act(async () => {
      fireEvent.click(screen.getByText('💾 下書き保存して新規作成'));
      await settle();
    });
    // "新規" again while the save is held, and this time the work is discarded.
    fireEvent.click(screen.getByText('新規'));
    fireEvent.click(screen.getByText('🗑️ 保存せずに新規作成'));
    await act(settle);
    act(() => store.getState().setFindingsText('次の患者の所見'));
    await act(async () => {
      if (outcome === 'answered') late.resolve({ reportId: 'd-1', updatedAt: '' });
      else late.reject(new Error('offline'));
      await settle();
    });
    expect(state()).toMatchObject({ findingsText: '次の患者の所見', generationError: null });
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a failed save keeps the case and says so', async () => {
    service.calls.saveReportDraft.mockImplementation(async () => {
      throw new Error('offline');
    });
    await mount({ currentStep: 1, draftReport: REPORT, findingsText: '所見' });
    fireEvent.click(screen.getByText('新規'));
    await act(async () => {
      fireEvent.click(screen.getByText('💾 下書き保存して新規作成'));
      await settle();
    });
    expect(state()).toMatchObject({ draftReport: REPORT, findingsText: '所見', currentStep: 1 });
    expect(screen.getByRole('alert')).toHaveTextContent('下書きの保存に失敗しました');
  });

  it('loading a draft over unsaved work asks first', async () => {
    service.calls.fetchReportById.mockImplementation((async () => ({ id: 'd-9', findings_text: '読み込み', ai_draft: '' })) as never);
    fakeFetch(() => json(200, { items: [{ id: 'd-9', patient_name: '佐藤', status: 'draft' }] }));
    await mount({ findingsText: '入力中' });
    fireEvent.click(screen.getByText('履歴'));
    for (let i = 0; i < 4; i++) await act(settle);
    expect(await screen.findByText('佐藤')).toBeInTheDocument();
    fireEvent.click(screen.getByText('→ 読み込む'));
    for (let i = 0; i < 4; i++) await act(settle);
    expect(screen.getByRole('dialog', { name: '作業中の内容があります' })).toBeInTheDocument();
    expect(service.calls.fetchReportById).not.toHaveBeenCalled();
    await act(async () => {
      fireEvent.click(screen.getByText('🗑️ 保存せずに読み込む'));
      await settle();
    });
    expect(service.calls.fetchReportById).toHaveBeenCalledWith('d-9');
    expect(state()).toMatchObject({ findingsText: '読み込み', reportDraftId: 'd-9' });
  });
});

describe('structured input', () => {
  it('asks before its findings replace typed ones, and stores them when confirmed', async () => {
    await mount({ reportSubMode: 'emergency', templateSchema: SCHEMA, findingsText: '手入力の所見' });
    fireEvent.change(screen.getByLabelText('部位'), { target: { value: '右前頭葉' } });
    expect(state().structuredFindings).toEqual({ 部位: '右前頭葉' });
    desktop.answerDialogs(false);
    await act(async () => {
      fireEvent.click(screen.getByText('🚀 レポートを生成'));
      await settle();
    });
    expect(state().findingsText).toBe('手入力の所見');
    desktop.answerDialogs(true);
    await act(async () => {
      fireEvent.click(screen.getByText('🚀 レポートを生成'));
      await settle();
    });
    expect(state().findingsText).toBe('部位: 右前頭葉');
  });

  it('drags its height between the bounds, and drops it when the schema loads anew', async () => {
    await mount({ reportSubMode: 'emergency', templateSchema: SCHEMA });
    const region = screen.getByTestId('structured-region');
    vi.spyOn(region, 'getBoundingClientRect').mockReturnValue({ height: 200 } as DOMRect);
    vi.spyOn(screen.getByTestId('editor-content'), 'getBoundingClientRect').mockReturnValue({ height: 500 } as DOMRect);
    fireEvent.pointerDown(screen.getByTestId('structured-drag'), { clientY: 100 });
    fireEvent.pointerMove(window, { clientY: 400 });
    expect(region.style.height).toBe('380px');
    fireEvent.pointerMove(window, { clientY: -500 });
    expect(region.style.height).toBe('80px');
    fireEvent.pointerUp(window);
    fireEvent.pointerMove(window, { clientY: 150 });
    expect(region.style.height).toBe('80px');
    act(() => doubles.schemaLoaded?.());
    expect(region.style.height).toBe('');
  });
});

describe('consult mode', () => {
  it('hands over to the chat', async () => {
    await mount({ editorMode: 'consult' });
    expect(screen.queryByTitle('Shift+Enter でも実行')).toBeNull();
    expect(screen.queryByTestId('second-bar')).toBeNull();
    expect(screen.getByText('診断相談は対話モードで行います')).toBeInTheDocument();
    fireEvent.click(screen.getByText('対話モードに切り替え'));
    await act(settle);
    expect(useAppStore.getState().mode).toBe('consult');
    expect(useSettingsStore.getState().settings.workMode).toBe('chat');
  });
});
