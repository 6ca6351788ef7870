// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { ApiError, defaultSettings, useAppStore, useAuthStore, useSettingsStore, type User } from '../../../../platform';
import { STREAM_STALLED, STREAM_STALL_MS, streamProofread, type Correction, type ProofreadResult, type ProofreadStreamEvent } from '../../../service';
import { deferred, settle, setupWorkflow, type WorkflowKit } from '../../../../test/chat-workflow';
import { API, fakeFetch, json } from '../../../../test/helpers';
import { applyTickedCorrections } from './check-result';
import { handleFinishedChoice } from './review';

vi.mock('./review', async (importOriginal) => {
  const real = await importOriginal<typeof import('./review')>();
  return { ...real, handleFinishedChoice: vi.fn(real.handleFinishedChoice) };
});

const app = () => useAppStore.getState();

const fix = (id: string, original: string, suggestion: string): Correction => ({
  id,
  type: 'warning',
  original,
  suggestion,
  reason: '',
  applied: false,
});

type Category = 'patient_context' | 'typo' | 'medical_term' | 'inconsistency';
type CategoryResult = Extract<ProofreadStreamEvent, { type: 'category_result' }>;
const result = (category: Category, corrections: Correction[] = [], status?: string): CategoryResult => ({
  type: 'category_result',
  category,
  status: status ?? (corrections.length > 0 ? 'fail' : 'pass'),
  corrections,
  summary: `${category} summary`,
});

const ALL_PASS = [result('patient_context'), result('typo'), result('medical_term'), result('inconsistency')];

/** A stream fake that yields the events as fast as they are read. */
function streamOf(events: ProofreadStreamEvent[], failure?: Error) {
  return vi.fn(async function* () {
    for (const e of events) yield e;
    if (failure) throw failure;
  });
}

async function toCheckInput(k: WorkflowKit) {
  await k.wf.startChat('check');
  await k.wf.handleChoice(k.last().id, 'skip_patient');
  expect(app().chatPhase).toBe('check_input');
}

/** Lets every paced result of a running check come through. */
async function drain(k: WorkflowKit, running: Promise<void>) {
  let finished = false;
  void running.then(() => (finished = true));
  for (let i = 0; i < 20 && !finished; i++) {
    await settle();
    await k.clock.advance(400);
  }
  await running;
}

const send = (k: WorkflowKit, text: string) => drain(k, k.wf.handleSend(text));

const shown = (k: WorkflowKit) => k.last().proofread as ProofreadResult | undefined;
const statuses = (r: ProofreadResult | undefined) => r && Object.values(r.categoryChecks).map((c) => c.status);

describe('checking a report', () => {
  it('streams the four categories into one message and asks for approval of the issues found', async () => {
    const stream = streamOf([
      { type: 'category_start', category: 'patient_context' },
      result('patient_context'),
      result('typo', [fix('t1', '結説', '結節')]),
      result('medical_term', [fix('m1', 'スリガラス影', 'すりガラス影')]),
      { type: 'done' },
      result('inconsistency'),
    ]);
    const k = setupWorkflow({ api: { streamProofread: stream } });
    await toCheckInput(k);
    useAppStore.setState({ patient: { id: 'P1', name: '山田', gender: '男性', age: 61, clinicalInfo: '咳嗽' } });

    await send(k, '右肺に結説。スリガラス影あり。');

    expect(stream).toHaveBeenCalledWith('右肺に結説。スリガラス影あり。', { patientGender: '男性', patientAge: 61, examPurpose: '咳嗽' }, { signal: expect.any(AbortSignal) });
    const m = k.last();
    expect(k.messages().at(-2)).toMatchObject({ role: 'doctor', content: '右肺に結説。スリガラス影あり。' });
    expect(m.content).toBe('校正チェック結果（2件検出）。修正を確認して承認してください：');
    expect([m.proofreadEditable, m.streaming]).toEqual([true, false]);
    expect(statuses(shown(k))).toEqual(['pass', 'fail', 'fail', 'pass']);
    expect(shown(k)?.overallStatus).toBe('issues_found');
    expect(app().checkResult).toEqual(shown(k));
    expect(app().checkInputText).toBe('右肺に結説。スリガラス影あり。');
    expect([app().chatPhase, app().currentStep, app().stepLabel, app().isLoading]).toEqual(['check_approval', 3, 'チェック ▸ ③ 結果', false]);
  });

  it('tells a clean report with the choice of checking another', async () => {
    const k = setupWorkflow({ api: { streamProofread: streamOf(ALL_PASS) } });
    await toCheckInput(k);
    await send(k, '異常なし。');
    expect(k.last().content).toBe('校正チェック：問題は見つかりませんでした。');
    expect(k.last().choices?.map((c) => [c.action, c.label, c.icon])).toEqual([['check_another', '別のレポートをチェック', '🔄']]);
    expect(shown(k)?.overallStatus).toBe('ok');
    expect(app().chatPhase).toBe('check_result');
  });

  it('shows a failed check on its message and lets the report be sent again', async () => {
    const stream = vi
      .fn()
      .mockImplementationOnce(streamOf([result('patient_context')], new ApiError('proofread/check-all/stream error: 500 <busy>', 500)))
      .mockImplementation(streamOf(ALL_PASS));
    const k = setupWorkflow({ api: { streamProofread: stream } });
    await toCheckInput(k);
    await send(k, 'レポート');
    expect(k.last().content).toBe(
      'チェックに失敗しました: サーバーで問題が発生しました。しばらくしてから、もう一度お試しください。' +
        '<br><span class="vq-msg-note">※レポートを入力欄に戻しました。そのまま送信して再試行できます。</span>',
    );
    expect(k.screen.onReplaceInput).toHaveBeenCalledWith('レポート');
    expect([k.last().proofread, k.last().streaming]).toEqual([undefined, false]);
    expect([app().chatPhase, app().isLoading]).toEqual(['check_input', false]);

    await send(k, 'レポート');
    expect(k.last().content).toBe('校正チェック：問題は見つかりませんでした。');
  });

  it.each(['waiting for the next result', 'pacing the results shown'] as const)(
    '"新規" while the check is %s closes its stream at once, not at its next event',
    async (when) => {
      let signal: AbortSignal | undefined;
      const stream = vi.fn(async function* (_text: string, _options: unknown, options: { signal?: AbortSignal } = {}) {
        signal = options.signal;
        yield result('patient_context');
        if (when === 'pacing the results shown') yield result('typo');
        await new Promise((resolve) => signal?.addEventListener('abort', resolve));
      });
      const k = setupWorkflow({ api: { streamProofread: stream as never } });
      await toCheckInput(k);
      const running = k.wf.handleSend('右肺に結節。');
      await settle();
      expect(signal?.aborted).toBe(false);
      await k.wf.goHomeFromToolbar();
      expect(signal?.aborted).toBe(true);
      await k.clock.advance(1000);
      await running;
      expect(app().chatPhase).toBe('patient_method');
    },
  );

  it('gives up a check whose stream falls silent, keeping the report for another try', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    let aborted: AbortSignal | undefined;
    const stream = vi.fn(async function* (_text: string, _options: unknown, { signal }: { signal?: AbortSignal } = {}) {
      aborted = signal;
      yield result('patient_context');
      await new Promise((resolve) => signal?.addEventListener('abort', resolve));
    });
    const k = setupWorkflow({ api: { streamProofread: stream as never } });
    await toCheckInput(k);
    const running = k.wf.handleSend('右肺に結節。');
    await settle();
    await k.clock.advance(STREAM_STALL_MS - 1);
    expect(k.last().streaming).toBe(true);
    await k.clock.advance(1);
    await running;
    expect(aborted?.aborted).toBe(true);
    expect(k.last().content).toContain(`チェックに失敗しました: ${STREAM_STALLED}`);
    expect(k.screen.onReplaceInput).toHaveBeenCalledWith('右肺に結節。');
    expect([app().chatPhase, app().isLoading, app().checkInputText]).toEqual(['check_input', false, '右肺に結節。']);
  });

  it.each([
    ['two categories never answered', [result('patient_context'), result('typo')], '医学用語の妥当性、所見/結論の齟齬'],
    ['a category the service could not check', [result('patient_context'), result('typo', [], 'error'), result('medical_term'), result('inconsistency')], '誤字・脱字'],
    ['no category answered', [], '患者整合性、誤字・脱字、医学用語の妥当性、所見/結論の齟齬'],
  ])('an incomplete check (%s) is told as incomplete, naming what is missing', async (_name, events, missing) => {
    const stream = vi.fn().mockImplementationOnce(streamOf(events)).mockImplementation(streamOf(ALL_PASS));
    const k = setupWorkflow({ api: { streamProofread: stream } });
    await toCheckInput(k);
    await send(k, 'レポート');

    const m = k.last();
    expect(m.content).toContain(`未完了: ${missing}`);
    expect(m.content).not.toContain('問題は見つかりませんでした');
    // Nothing is left spinning once the stream has ended.
    expect(statuses(shown(k))).not.toContain('checking');
    expect(m.choices?.map((c) => c.action)).toEqual(['retry_check', 'check_another']);
    expect(app().chatPhase).toBe('check_result');

    // The same text is checked again without being sent again.
    await drain(k, k.wf.handleChoice(m.id, 'retry_check'));
    expect(stream).toHaveBeenCalledTimes(2);
    expect(stream.mock.calls[1]![0]).toBe('レポート');
    expect(k.last().content).toBe('校正チェック：問題は見つかりませんでした。');
  });

  it('asks for approval when issues came in but a category is missing, and says which', async () => {
    const k = setupWorkflow({ api: { streamProofread: streamOf([result('patient_context'), result('typo', [fix('t1', 'a', 'b')])]) } });
    await toCheckInput(k);
    await send(k, 'a');
    expect(k.last().content).toContain('校正チェック結果（1件検出）');
    expect(k.last().content).toContain('医学用語の妥当性、所見/結論の齟齬');
    expect(app().chatPhase).toBe('check_approval');
  });

  it('keeps issues of two categories for the same words, and an error category adds none', async () => {
    const k = setupWorkflow({
      api: {
        streamProofread: streamOf([
          result('patient_context'),
          result('typo', [fix('t1', '結説', '結節')]),
          result('medical_term', [fix('m1', '結説', '結節')]),
          { ...result('inconsistency', [fix('i1', 'x', 'y')]), status: 'error' },
        ]),
      },
    });
    await toCheckInput(k);
    await send(k, '結説');
    expect(shown(k)?.issues.map((c) => c.id)).toEqual(['t1', 'm1']);
    expect(shown(k)?.categoryChecks.inconsistency).toMatchObject({ status: 'error', corrections: [] });
  });
});

describe('pacing of the results', () => {
  /** When each category's result first appeared on the message, by the workflow's clock. */
  function watchShown(k: WorkflowKit) {
    const at: Record<string, number> = {};
    const stop = useAppStore.subscribe((s) => {
      const r = s.messages.at(-1)?.proofread as ProofreadResult | undefined;
      for (const [c, check] of Object.entries(r?.categoryChecks ?? {})) {
        if (check.status !== 'checking' && !(c in at)) at[c] = k.clock.now();
      }
    });
    return { at, stop };
  }

  it('shows four results that arrive together at 0, 400, 800 and 1,200 ms', async () => {
    const k = setupWorkflow({ api: { streamProofread: streamOf(ALL_PASS) } });
    await toCheckInput(k);
    const w = watchShown(k);
    const start = k.clock.now();
    const done = k.wf.handleSend('レポート');
    await settle();
    await k.clock.advance(399);
    expect(Object.keys(w.at)).toEqual(['patient_context']);
    for (let i = 0; i < 4; i++) await k.clock.advance(400);
    await done;
    w.stop();
    expect(Object.values(w.at).map((t) => t - start)).toEqual([0, 400, 800, 1200]);
  });

  it('shows a result that comes later than 400 ms after the previous one at once', async () => {
    const k = setupWorkflow();
    const gate = deferred<void>();
    k.rt.api.streamProofread = vi.fn(async function* () {
      yield result('patient_context');
      await gate.promise;
      yield result('typo');
      yield result('medical_term');
      yield result('inconsistency');
    });
    await toCheckInput(k);
    const w = watchShown(k);
    const done = k.wf.handleSend('レポート');
    await settle();
    await k.clock.advance(1000);
    gate.resolve();
    await settle();
    for (let i = 0; i < 3; i++) await k.clock.advance(400);
    await done;
    w.stop();
    expect(Object.values(w.at)).toEqual([0, 1000, 1400, 1800]);
  });

  it('paces the four results of a service without the streaming endpoint the same way, none left checking', async () => {
    useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: API }, loaded: true });
    useAuthStore.getState().setAuth('tok', { name: '山田' } as User);
    const category = (has_issues: boolean, corrections: unknown[] = []) => ({ has_issues, corrections, summary: 's' });
    fakeFetch(
      new Response('', { status: 404 }),
      json(200, {
        patient_context: category(false),
        typo: category(true, [{ original: '結説', corrected: '結節', explanation: '誤字', correction_type: 'typo' }]),
        medical_term: category(false),
        inconsistency: category(false),
      }),
    );
    const k = setupWorkflow({ api: { streamProofread } });
    await toCheckInput(k);
    const w = watchShown(k);
    const done = k.wf.handleSend('結説');
    for (let i = 0; i < 20 && Object.keys(w.at).length < 4; i++) {
      await settle();
      await k.clock.advance(100);
    }
    await done;
    w.stop();
    const times = Object.values(w.at);
    expect(times.slice(1).map((t, i) => t - times[i]!)).toEqual([400, 400, 400]);
    expect(statuses(shown(k))).toEqual(['pass', 'fail', 'pass', 'pass']);
    expect(shown(k)?.issues[0]).toMatchObject({ id: 'issue_1', original: '結説', suggestion: '結節' });
  });
});

describe('a check overtaken by a start over', () => {
  it('writes nothing into the new case', async () => {
    const k = setupWorkflow({ api: { streamProofread: streamOf(ALL_PASS) } });
    await toCheckInput(k);
    const done = k.wf.handleSend('レポート');
    await settle();
    await k.wf.startChat('check');
    const fresh = k.lines();
    for (let i = 0; i < 4; i++) await k.clock.advance(400);
    await done;
    expect(k.lines()).toEqual(fresh);
    expect([app().chatPhase, app().checkResult, app().checkInputText, app().isLoading]).toEqual(['patient_method', null, '', false]);
  });
});

describe('approval', () => {
  async function approvalCard(text: string, corrections: Correction[]) {
    const k = setupWorkflow({ api: { streamProofread: streamOf([result('patient_context'), result('typo', corrections), result('medical_term'), result('inconsistency')]) } });
    await toCheckInput(k);
    await send(k, text);
    expect(app().chatPhase).toBe('check_approval');
    return { k, card: k.last() };
  }

  it('applies the ticked corrections and offers the corrected text to copy', async () => {
    const { k, card } = await approvalCard('肺に結説。肝に結説。腎に嚢胞。', [
      fix('a', '結説', '結節'),
      fix('b', '結説', '小結節'),
      fix('c', '嚢胞', 'のう胞'),
    ]);
    await k.wf.handleCheckApproval(card.id, ['a', 'b']);

    const approved = k.messages().find((m) => m.id === card.id)!;
    expect(approved.proofreadApplied).toBe(true);
    expect((approved.proofread as ProofreadResult).issues.map((c) => c.applied)).toEqual([true, true, false]);
    expect(k.lines().slice(-2)).toEqual(['doctor: ✅ 2/3件の修正を承認', 'agent: 2件の修正を適用しました。']);
    // The first and the second occurrence, one correction each.
    expect(k.last().copyableSections).toEqual([{ label: '修正済みテキスト', text: '肺に結節。肝に小結節。腎に嚢胞。' }]);
    expect(k.last().choices?.map((c) => c.action)).toEqual(['check_another']);
    expect([app().chatPhase, app().currentStep, app().stepLabel]).toEqual(['check_result', 4, 'チェック ▸ ④ 確定']);
  });

  it('confirms without corrections when nothing is ticked', async () => {
    const { k, card } = await approvalCard('結説', [fix('a', '結説', '結節')]);
    await k.wf.handleCheckApproval(card.id, []);
    expect(k.lines().slice(-2)).toEqual(['doctor: ✅ 0/1件の修正を承認', 'agent: 修正なしで確定しました。']);
    expect(k.last().copyableSections).toBeUndefined();
    expect(app().chatPhase).toBe('check_result');
  });

  it.each([
    ['ticked corrections', ['t1'], '1件の修正を適用しました。', true],
    ['nothing ticked', [], '修正なしで確定しました。', false],
  ])('an incomplete check ends naming what was not checked (%s)', async (_name, ticked, told, card) => {
    const stream = streamOf([result('patient_context'), result('typo', [fix('t1', '結説', '結節')]), result('medical_term', [], 'error')]);
    const k = setupWorkflow({ api: { streamProofread: stream } });
    await toCheckInput(k);
    await send(k, '結説');
    await k.wf.handleCheckApproval(k.last().id, ticked);
    const end = k.last();
    expect(end.content).toBe(`${told}<br><span class="vq-msg-note">※チェックを完了できなかった項目: 医学用語の妥当性、所見/結論の齟齬</span>`);
    // The final card with its transfer button names them too.
    expect(end.uncheckedCategories).toEqual(card ? ['medical_term', 'inconsistency'] : undefined);
  });

  it.each([
    ['a category missing from the plain answer', {}],
    ['a category the plain answer could not check', { inconsistency: { status: 'error', has_issues: false, corrections: [], summary: '' } }],
  ])('without the streaming endpoint, %s: the final card names it', async (_name, last) => {
    useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: API }, loaded: true });
    useAuthStore.getState().setAuth('tok', { name: '山田' } as User);
    const category = (has_issues: boolean, corrections: unknown[] = []) => ({ has_issues, corrections, summary: 's' });
    fakeFetch(
      new Response('', { status: 404 }),
      json(200, {
        patient_context: category(false),
        typo: category(true, [{ original: '結説', corrected: '結節', explanation: '誤字', correction_type: 'typo' }]),
        medical_term: category(false),
        ...last,
      }),
    );
    const k = setupWorkflow({ api: { streamProofread } });
    await toCheckInput(k);
    await send(k, '結説');
    await k.wf.handleCheckApproval(k.last().id, ['issue_1']);
    expect(k.last()).toMatchObject({ copyableSections: [{ label: '修正済みテキスト', text: '結節' }], uncheckedCategories: ['inconsistency'] });
    expect(k.last().content).toContain('※チェックを完了できなかった項目: 所見/結論の齟齬');
  });

  it('does nothing without a check result, and nothing more on a second press', async () => {
    const { k, card } = await approvalCard('結説', [fix('a', '結説', '結節')]);
    await k.wf.handleCheckApproval(card.id, ['a']);
    const after = k.lines();
    await k.wf.handleCheckApproval(card.id, ['a']);
    expect(k.lines()).toEqual(after);

    useAppStore.setState({ checkResult: null });
    await k.wf.handleCheckApproval('other', ['a']);
    expect(k.lines()).toEqual(after);
  });

  it.each([
    ['an original that no longer occurs changes nothing', 'abc', [fix('1', 'abc', 'x'), fix('2', 'b', 'y')], 'x'],
    ['the same change flagged by two categories is made once', 'AとA', [fix('1', 'A', 'B'), fix('2', 'A', 'B')], 'BとA'],
    ['a correction whose suggestion holds its original is applied once', 'A', [fix('1', 'A', 'AA'), fix('2', 'A', 'AB')], 'ABA'],
  ])('%s', (_name, text, issues, expected) => {
    expect(applyTickedCorrections(text, issues, new Set(issues.map((c) => c.id)))).toBe(expected);
  });
});

describe('check input by screenshot', () => {
  it.each([
    ['a text is added to the input', async () => '【所見】\n結節', '📷 スクリーンショットからレポートを読み取りました。入力欄に反映しています。', 1],
    ['nothing read', async () => '', 'スクリーンショットからテキストを認識できませんでした。手動で入力してください。', 0],
    ['a failed reading', async () => Promise.reject(new Error('503')), 'OCR解析に失敗しました。手動で入力してください。', 0],
  ])('%s', async (_name, ocr, message, appended) => {
    const extractReportText = vi.fn(ocr);
    const k = setupWorkflow({ api: { extractReportText } });
    await toCheckInput(k);
    await k.wf.processScreenshot('iVBOR');
    expect(extractReportText).toHaveBeenCalledWith('iVBOR');
    expect(k.screen.onAppendToInput).toHaveBeenCalledTimes(appended);
    if (appended) expect(k.screen.onAppendToInput).toHaveBeenCalledWith('【所見】\n結節');
    expect(k.last().content).toBe(message);
    expect([app().chatPhase, app().isLoading]).toEqual(['check_input', false]);
  });
});

describe('check-result choices', () => {
  it('hands every choice but its own to the finished-report choices', async () => {
    const k = setupWorkflow({ api: { streamProofread: streamOf(ALL_PASS) } });
    await toCheckInput(k);
    await send(k, 'レポート');
    const id = k.last().id;
    await k.wf.handleChoice(id, 'daily_summary');
    expect(handleFinishedChoice).toHaveBeenCalledWith(expect.anything(), id, 'daily_summary');
  });
});

describe('check another', () => {
  it('clears the check and asks for the next patient', async () => {
    const k = setupWorkflow({ api: { streamProofread: streamOf(ALL_PASS) } });
    await toCheckInput(k);
    useAppStore.setState({ patient: { id: 'P1', name: '山田' } });
    await send(k, 'レポート');
    await k.wf.handleChoice(k.last().id, 'check_another');
    expect(k.lines().slice(-2)).toEqual(['doctor: 🔄 別のレポートをチェック', 'agent: 患者情報を取得します。校正チェックの患者整合性に使用します。']);
    expect(k.last().choices?.map((c) => c.action)).toEqual(['screenshot', 'id_search', 'skip_patient']);
    expect([app().checkInputText, app().checkResult, app().patient]).toEqual(['', null, null]);
    expect([app().chatPhase, app().currentStep, app().stepLabel]).toEqual(['patient_method', 1, 'チェック ▸ ① 患者情報']);
  });
});
