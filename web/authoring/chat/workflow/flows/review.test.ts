import { beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, settle, setupWorkflow, type WorkflowKit } from '../../../../test/chat-workflow';
import { PATIENT, REPORT, atFindings, fakeService, generated, prepareCreation, setAutoApply, store, tokens } from '../../../../test/chat-service-fake';
import { FINALISING_NOTE } from '../frame';
import { liveChoicesMessage } from '../use-chat-workflow';
import { ApiError, endCase, useAppStore, useAuthStore, type User } from '../../../../platform';
import { LATE_FINALIZED } from './review';
import type { Correction } from '../../../service';

beforeEach(prepareCreation);

const correction = (id: string, original: string, suggestion: string): Correction => ({ id, type: 'warning', original, suggestion, applied: false });

/** A generated draft under review; returns its message. */
async function atDraft(kit: WorkflowKit, service: ReturnType<typeof fakeService>, events = generated()) {
  await atFindings(kit);
  service.scripts.push(events);
  await kit.wf.handleSend('右肺に結節');
  await settle();
  expect(store().chatPhase).toBe('draft_review');
  return kit.last();
}

/** What the chat screen does with the proofreading card's ticks: the unticked ids on the message. */
function untick(messageId: string, ids: string[]) {
  store().updateMessage(messageId, { proofreadUnticked: ids });
}

describe('finalisation', () => {
  it('records the report, counts it and shows it as sections with the next choices', async () => {
    const service = fakeService();
    const kit = setupWorkflow({ api: service.api, windows: ['hints-panel', 'negative-findings-panel'] });
    const draft = await atDraft(kit, service);
    useAppStore.setState({ assessmentResult: { needed: true, results: [{ type: 'A' }], missing_data: [], disclaimer: '' } });
    await kit.wf.handleChoice(draft.id, 'confirm_draft');
    await settle();

    expect(service.calls.finalizeReport).toHaveBeenCalledWith({
      reportText: REPORT,
      patient: PATIENT,
      criteriaSourceId: null,
      draftReportId: null,
      reportSubMode: 'normal',
      assessmentResults: [{ type: 'A' }],
      assessmentRagUsed: true,
    });
    expect(store().sessionReports).toEqual([
      expect.objectContaining({ patientName: '山田 太郎', patientId: 'P1', subMode: 'normal' }),
    ]);
    expect(kit.lines()).toContain('doctor: ✅ この内容で確定します');
    const done = kit.last();
    expect(done.content).toMatch(/^レポートを確定しました（所要時間: \d+秒）。各セクションからコピーしてください。$/);
    expect(done.copyableSections).toEqual([
      { label: '所見', text: '右肺に結節を認める。' },
      { label: '結論', text: '肺結節。' },
    ]);
    expect(done.choices?.map((c) => c.action)).toEqual(['next_report', 'save_boilerplate', 'daily_summary']);
    expect(store()).toMatchObject({ chatPhase: 'report_confirmed', reportId: 'r-100', stepLabel: '作成 ▸ ④ 確定', currentStep: 5 });
    const open = await kit.ctx().shell.getAllWindowLabels();
    expect(open).not.toContain('hints-panel');
    expect(open).toContain('negative-findings-panel');
  });

  it('tells a failed recording, does not count it, and records it on the retry', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const service = fakeService({ finalizeReport: vi.fn().mockRejectedValueOnce(new ApiError('report/finalize: 503', 503)).mockResolvedValue('r-7') as never });
    const kit = setupWorkflow({ api: service.api });
    const draft = await atDraft(kit, service);
    await kit.wf.handleChoice(draft.id, 'confirm_draft');
    const failure = kit.last();
    expect(failure.content).toBe('レポートの確定に失敗しました: サーバーで問題が発生しました。しばらくしてから、もう一度お試しください。');
    expect(failure.choices?.map((c) => c.action)).toEqual(['confirm_draft', 'regenerate_draft']);
    expect(store()).toMatchObject({ chatPhase: 'draft_review', sessionReports: [], isLoading: false });
    expect(kit.messages().some((m) => m.copyableSections)).toBe(false);

    await kit.wf.handleChoice(failure.id, 'confirm_draft');
    expect(service.calls.finalizeReport).toHaveBeenCalledTimes(2);
    expect(store()).toMatchObject({ chatPhase: 'report_confirmed', reportId: 'r-7' });
    expect(store().sessionReports).toHaveLength(1);
  });

  it('writes the ticked corrections into the report, a place found by two categories once', async () => {
    const service = fakeService({ applyStyleManual: vi.fn() as never });
    const kit = setupWorkflow({ api: service.api });
    const draft = await atDraft(
      kit,
      service,
      generated('【所見】\n結節影あり。結節影は不変。\n\n【結論】\n腫留。', [
        {
          type: 'corrections',
          corrections: [correction('a', '結節影', '結節影像'), correction('b', '結節影', '結節影像'), correction('c', '腫留', '腫瘤'), correction('d', '不変', '著変なし')],
        },
      ]),
    );
    untick(draft.id, ['d']);
    await kit.wf.handleChoice(draft.id, 'confirm_draft');
    expect(service.calls.finalizeReport).toHaveBeenCalledWith(
      expect.objectContaining({ reportText: '【所見】\n結節影像あり。結節影は不変。\n\n【結論】\n腫瘤。' }),
    );
    expect(kit.messages().find((m) => m.id === draft.id)?.proofreadApplied).toBe(true);
    expect(kit.last().copyableSections?.[1]).toEqual({ label: '結論', text: '腫瘤。' });
  });

  it('applies every correction the doctor left ticked, without the card ever reporting', async () => {
    const service = fakeService({ applyStyleManual: vi.fn() as never });
    const kit = setupWorkflow({ api: service.api });
    const draft = await atDraft(
      kit,
      service,
      generated('【所見】\n右肺に結接を認める。\n\n【結論】\n肺結接。', [
        { type: 'corrections', corrections: [correction('a', '結接を', '結節を'), correction('b', '肺結接', '肺結節')] },
      ]),
    );
    await kit.wf.handleChoice(draft.id, 'confirm_draft');
    expect(service.calls.finalizeReport).toHaveBeenCalledWith(
      expect.objectContaining({ reportText: '【所見】\n右肺に結節を認める。\n\n【結論】\n肺結節。' }),
    );
    const shown = kit.messages().find((m) => m.id === draft.id)!.proofread as { issues: Correction[] };
    expect(shown.issues.map((i) => i.applied)).toEqual([true, true]);
  });

  it('tells a report the service already holds as final in Japanese, without a retry', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const service = fakeService({ finalizeReport: vi.fn().mockRejectedValue(new ApiError('Report is already finalized', 409)) as never });
    const kit = setupWorkflow({ api: service.api });
    const draft = await atDraft(kit, service);
    await kit.wf.handleChoice(draft.id, 'confirm_draft');
    expect(kit.last().content).toBe('レポートの確定に失敗しました: このレポートはすでに確定されています。確定済みのレポートは履歴から確認できます。');
    expect(kit.last().choices).toBeUndefined();
  });

  it('ignores a second confirm while the first is being recorded', async () => {
    let release!: (id: string) => void;
    const service = fakeService({ finalizeReport: vi.fn(() => new Promise<string>((r) => (release = r))) as never });
    const kit = setupWorkflow({ api: service.api });
    const draft = await atDraft(kit, service);
    const first = kit.wf.handleChoice(draft.id, 'confirm_draft');
    await settle();
    await kit.wf.handleChoice(draft.id, 'confirm_draft');
    release('r-1');
    await first;
    expect(service.calls.finalizeReport).toHaveBeenCalledTimes(1);
    expect(store().sessionReports).toHaveLength(1);
  });

  describe('a finalisation the service answers after the case was left', () => {
    const doctor = (id: string) => ({ id, name: id, checkupModeEnabled: true, emergencyModeEnabled: true }) as unknown as User;
    it.each([
      ['discarded with 新規, the same doctor', () => undefined, true],
      ['the doctor signed out, another signed in', () => useAuthStore.getState().setAuth('tok-b', doctor('u-b')), false],
      ['the doctor signed out, nobody signed in', () => useAuthStore.setState({ token: null, user: null }), false],
    ])('%s', async (_name, then, told) => {
      useAuthStore.getState().setAuth('tok-a', doctor('u-a'));
      let release!: (id: string) => void;
      const service = fakeService({ finalizeReport: vi.fn(() => new Promise<string>((r) => (release = r))) as never });
      const kit = setupWorkflow({ api: service.api });
      const draft = await atDraft(kit, service);
      const confirming = kit.wf.handleChoice(draft.id, 'confirm_draft');
      await settle();
      if (told) {
        await kit.wf.goHomeFromToolbar();
        await kit.wf.handleChoice(kit.last().id, 'discard_and_home');
      } else {
        endCase('sign-out');
        then();
      }
      await settle();
      const before = kit.messages().length;
      release('rep-31');
      await confirming;
      await settle();
      if (told) {
        // Said in the case now open, without a word of the earlier patient, and counted.
        expect(kit.messages()).toHaveLength(before + 1);
        expect(kit.last().content).toBe(LATE_FINALIZED);
        expect(JSON.stringify(kit.messages())).not.toContain(PATIENT.name);
        expect(store().sessionReports).toEqual([expect.objectContaining({ patientId: PATIENT.id, patientName: PATIENT.name })]);
        expect(store().chatPhase).not.toBe('report_confirmed');
        expect(store().reportId).toBeNull();
      } else {
        expect(kit.messages()).toHaveLength(before);
        expect(store().sessionReports).toEqual([]);
      }
    });
  });

  it('shows a draft with only a judgment basis as one section and sends it headed', async () => {
    const service = fakeService();
    const kit = setupWorkflow({ api: service.api });
    const draft = await atDraft(kit, service);
    await kit.wf.saveDraftEdit({ raw: '【判定根拠】\n基準B', findings: '', impression: '', judgmentBasis: '基準B' });
    expect(kit.messages().find((m) => m.id === draft.id)?.reportDraft).toMatchObject({ judgmentBasis: '基準B' });
    await kit.wf.handleChoice(draft.id, 'confirm_draft');
    expect(service.calls.finalizeReport).toHaveBeenCalledWith(expect.objectContaining({ reportText: '【判定根拠】\n基準B' }));
    expect(kit.last().copyableSections).toEqual([{ label: 'レポート', text: '【判定根拠】\n基準B' }]);
  });
});

describe('revision', () => {
  it('regenerates with the instruction, keeps the stored report id and offers only confirm and revise', async () => {
    const service = fakeService();
    const kit = setupWorkflow({ api: service.api });
    useAppStore.setState({ selectedManualId: 'm1' });
    const draft = await atDraft(kit, service);
    useAppStore.setState({ reportId: 'stored-9' });
    service.calls.applyStyleManual!.mockClear();
    service.calls.triageClinicalAssessment!.mockClear();

    await kit.wf.handleChoice(draft.id, 'regenerate_draft');
    expect(kit.last().content).toBe('修正指示を入力してください。');
    service.scripts.push(generated('【所見】\n修正後。\n\n【結論】\nなし。'));
    await kit.wf.handleSend('簡潔に');
    await settle();

    expect(service.requests[1]).toEqual({
      patientId: 'P1',
      subMode: 'normal',
      findings: '右肺に結節',
      instruction: '簡潔に',
      mode: 'revise',
      criteriaSourceId: null,
      pastReportSummary: null,
    });
    const revised = kit.last();
    expect(revised).toMatchObject({ content: '修正後の草案：', draftEditable: true, streaming: false });
    expect(revised.choices?.map((c) => c.action)).toEqual(['confirm_draft', 'regenerate_draft']);
    expect(service.calls.applyStyleManual).not.toHaveBeenCalled();
    expect(service.calls.triageClinicalAssessment).not.toHaveBeenCalled();
    expect(store()).toMatchObject({ reportId: 'stored-9', chatPhase: 'draft_review', draft: { findings: '修正後。' } });

    await kit.wf.handleChoice(revised.id, 'confirm_draft');
    expect(service.calls.finalizeReport).toHaveBeenCalledWith(expect.objectContaining({ draftReportId: 'stored-9' }));
  });

  it('tells a failed revision and stays in the review', async () => {
    const service = fakeService();
    const kit = setupWorkflow({ api: service.api });
    await atDraft(kit, service);
    service.scripts.push([{ type: 'error', error: '上限' }]);
    await kit.wf.handleSend('短く');
    expect(kit.last()).toMatchObject({
      content: `再生成に失敗しました: 上限<br>前の草案はそのまま確定できます。<br><span class="vq-msg-note">※修正指示を入力欄に戻しました。そのまま送信して再試行できます。</span>`,
      reportDraft: undefined,
      streaming: false,
    });
    expect(kit.screen.onReplaceInput).toHaveBeenCalledWith('短く');
    expect(store()).toMatchObject({ chatPhase: 'draft_review', isLoading: false, draft: { impression: '肺結節。' } });
  });
});

describe('finished report', () => {
  async function finished() {
    const service = fakeService();
    const kit = setupWorkflow({ api: service.api });
    const draft = await atDraft(kit, service);
    await kit.wf.handleChoice(draft.id, 'confirm_draft');
    return { kit, service, done: kit.last() };
  }

  it('offers the report as a boilerplate and moves on once it is saved', async () => {
    const { kit, done } = await finished();
    await kit.wf.handleChoice(done.id, 'save_boilerplate');
    const card = kit.last();
    expect(card.boilerplateSave).toEqual({ reportText: REPORT, folders: [{ id: 'f1', name: '胸部' }], saved: false });
    expect(store().chatPhase).toBe('report_confirmed');
    await kit.wf.handleBoilerplateSaved(card.id);
    expect(kit.messages().find((m) => m.id === card.id)?.boilerplateSave?.saved).toBe(true);
    expect(kit.last().choices?.map((c) => c.action)).toEqual(['next_report', 'home', 'daily_summary']);
  });

  it('starts the next report in the same sub-mode and keeps the day count', async () => {
    const { kit, done } = await finished();
    await kit.wf.handleChoice(done.id, 'next_report');
    expect(store()).toMatchObject({ chatPhase: 'patient_method', draft: null, subMode: 'normal' });
    expect(store().sessionReports).toHaveLength(1);
  });

  it('an older draft message\'s confirm does nothing after finalisation: only the current step\'s choices act', async () => {
    const { kit, service } = await finished();
    const older = kit.messages().find((m) => m.choices?.some((c) => c.action === 'confirm_draft'))!;
    const before = kit.messages().length;
    await kit.wf.handleChoice(older.id, 'confirm_draft');
    expect(service.calls.finalizeReport).toHaveBeenCalledTimes(1);
    expect(store()).toMatchObject({ chatPhase: 'report_confirmed' });
    expect(store().draft).not.toBeNull();
    expect(kit.messages()).toHaveLength(before);
  });
});

describe('an older draft card after a revision', () => {
  const REVISED = '【所見】\n右肺に結節を認める。増大なし。\n\n【結論】\n肺結節。';

  it('edits only itself, and its confirm does nothing; the newest card confirms the newest draft', async () => {
    const service = fakeService();
    const kit = setupWorkflow({ api: service.api });
    const older = await atDraft(kit, service);
    service.scripts.push(generated(REVISED));
    await kit.wf.handleSend('増大なしを追記');
    await settle();
    const newest = kit.last();
    expect(newest.id).not.toBe(older.id);

    const edited = { raw: '【所見】\n古い版の編集\n\n【結論】\n肺結節。', findings: '古い版の編集', impression: '肺結節。' };
    await kit.wf.saveDraftEdit(edited, older.id);
    expect(store().messages.find((m) => m.id === older.id)?.reportDraft).toEqual(edited);
    expect(store().draft?.findings).toBe('右肺に結節を認める。増大なし。');
    expect(store().messages.find((m) => m.id === newest.id)?.reportDraft?.findings).toBe('右肺に結節を認める。増大なし。');

    await kit.wf.handleChoice(older.id, 'confirm_draft');
    expect(service.calls.finalizeReport).not.toHaveBeenCalled();
    await kit.wf.handleChoice(newest.id, 'confirm_draft');
    await settle();
    expect(service.calls.finalizeReport).toHaveBeenCalledWith(expect.objectContaining({ reportText: REVISED }));
  });
});

describe('no dead end in the review: the current draft can always be confirmed', () => {
  const CORRECTED = generated(REPORT, [{ type: 'corrections', corrections: [correction('k1', '結節', '小結節')] }]);

  /** The message whose choices act as the screen draws them (live, none taken yet), with its actions. */
  const offered = (kit: WorkflowKit) => {
    const m = kit.messages().find((x) => x.id === liveChoicesMessage(kit.messages()));
    if (!m || m.selectedChoice !== undefined) return null;
    return { id: m.id, actions: m.choices!.map((c) => c.action), confirm: m.choices!.find((c) => c.action === 'confirm_draft')?.label };
  };

  it.each([
    ['the manual applied', 'スタイルマニュアルを適用しました。', '【所見】\n右肺に小結節を認めます。\n\n【結論】\n肺結節。'],
    ['the manual failing', 'マニュアルの適用に失敗しました。', '【所見】\n右肺に小結節を認める。\n\n【結論】\n肺結節。'],
  ])('after %s: the draft is offered with its confirm, revise and style choices, ticks kept', async (_name, told, finalised) => {
    setAutoApply(false);
    const service = fakeService();
    if (told.includes('失敗')) service.calls.applyStyleManual!.mockRejectedValueOnce(new Error('down'));
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const kit = setupWorkflow({ api: service.api });
    useAppStore.setState({ selectedManualId: 'm1' });
    const card = await atDraft(kit, service, CORRECTED);
    await kit.wf.handleChoice(card.id, 'apply_manual');

    expect(kit.last().content).toBe(told);
    expect(offered(kit)).toEqual({ id: kit.last().id, actions: ['confirm_draft', 'regenerate_draft', 'apply_manual'], confirm: '校正を確認して確定する' });
    await kit.wf.handleChoice(kit.last().id, 'confirm_draft');
    // The card's ticked correction is written in, as a confirm on the card itself does.
    expect(service.calls.finalizeReport).toHaveBeenCalledWith(expect.objectContaining({ reportText: finalised }));
    expect(kit.messages().find((m) => m.id === card.id)?.proofreadApplied).toBe(true);
    expect(store().chatPhase).toBe('report_confirmed');
  });

  it('a revision asked for: the prompt still offers to confirm the draft as it is', async () => {
    const service = fakeService();
    const kit = setupWorkflow({ api: service.api });
    const card = await atDraft(kit, service);
    await kit.wf.handleChoice(card.id, 'regenerate_draft');
    expect(kit.last().content).toBe('修正指示を入力してください。');
    expect(offered(kit)).toEqual({ id: kit.last().id, actions: ['confirm_draft'], confirm: 'この内容で確定する' });
    await kit.wf.handleChoice(kit.last().id, 'confirm_draft');
    expect(service.calls.finalizeReport).toHaveBeenCalledWith(expect.objectContaining({ reportText: REPORT }));
  });

  it.each([
    ['failed', [{ type: 'error', error: '上限' }], '再生成に失敗しました: 上限'],
    ['cut off', tokens('【所見】\n途中'), '修正草案の生成が途中で止まりました: '],
    ['cut off after an error event', [...tokens('【所見】\n途中'), { type: 'error', error: '混雑中' }], '修正草案の生成が途中で止まりました: 混雑中'],
  ] as const)('a revision asked for and then %s: the earlier complete draft is offered again', async (_name, events, lead) => {
    const service = fakeService();
    const kit = setupWorkflow({ api: service.api });
    const card = await atDraft(kit, service);
    await kit.wf.handleChoice(card.id, 'regenerate_draft');
    service.scripts.push([...events]);
    await kit.wf.handleSend('短く');
    await settle();

    const failed = kit.last();
    expect(failed.content.startsWith(lead)).toBe(true);
    expect(failed.content).toContain('前の草案はそのまま確定できます。');
    expect(offered(kit)).toEqual({ id: failed.id, actions: ['confirm_draft', 'regenerate_draft'], confirm: '前の草案で確定する' });
    expect(store().chatPhase).toBe('draft_review');
    await kit.wf.handleChoice(failed.id, 'confirm_draft');
    expect(service.calls.finalizeReport).toHaveBeenCalledWith(expect.objectContaining({ reportText: REPORT }));
    expect(store().chatPhase).toBe('report_confirmed');
  });

  it('once finalised, no draft card keeps its edit link', async () => {
    const service = fakeService();
    const kit = setupWorkflow({ api: service.api });
    await atDraft(kit, service);
    service.scripts.push(generated('【所見】\n修正後。\n\n【結論】\nなし。'));
    await kit.wf.handleSend('簡潔に');
    await settle();
    expect(kit.messages().filter((m) => m.draftEditable).length).toBe(2);
    await kit.wf.handleChoice(kit.last().id, 'confirm_draft');
    expect(store().chatPhase).toBe('report_confirmed');
    expect(kit.messages().filter((m) => m.reportDraft && m.draftEditable)).toEqual([]);
    // An edit that still arrives changes neither a card nor the finalised draft.
    await kit.wf.saveDraftEdit({ raw: '【所見】\n別', findings: '別', impression: '' });
    expect(store().draft?.findings).toBe('修正後。');
  });
});

describe('a finalisation and a draft save never both record the report', () => {
  it('while a finalisation runs, the go-home question offers no save', async () => {
    const finalizing = deferred<string>();
    const saveReportDraft = vi.fn(async () => ({ reportId: 'r-draft', updatedAt: '' }));
    const service = fakeService({ finalizeReport: vi.fn(() => finalizing.promise) as never, saveReportDraft: saveReportDraft as never });
    const kit = setupWorkflow({ api: service.api });
    const card = await atDraft(kit, service);
    const confirm = kit.wf.handleChoice(card.id, 'confirm_draft');
    await settle();

    await kit.wf.goHomeFromToolbar();
    const question = kit.last();
    expect(question.content).toContain(FINALISING_NOTE);
    expect(question.choices?.map((c) => c.action)).toEqual(['discard_and_home', 'cancel_go_home']);
    // Pressed all the same (a button of an older question), it saves nothing.
    await kit.wf.handleChoice(question.id, 'save_and_home');
    expect(saveReportDraft).not.toHaveBeenCalled();

    await kit.wf.handleChoice(question.id, 'cancel_go_home');
    finalizing.resolve('r-final');
    await confirm;
    expect(store()).toMatchObject({ chatPhase: 'report_confirmed', reportId: 'r-final' });
    // With the report final, going home asks nothing.
    await kit.wf.goHomeFromToolbar();
    expect(store().chatPhase).not.toBe('go_home_confirm');
  });

  it('a confirm while a draft save runs waits for it and finalises the saved draft, not a new report', async () => {
    const saving = deferred<{ reportId: string; updatedAt: string }>();
    const saveReportDraft = vi.fn(() => saving.promise);
    const service = fakeService({ saveReportDraft: saveReportDraft as never });
    const kit = setupWorkflow({ api: service.api });
    const card = await atDraft(kit, service);
    await kit.wf.goHomeFromToolbar();
    const save = kit.wf.handleChoice(kit.last().id, 'save_and_home');
    await settle();
    // The question asked again and taken back: the case goes on while the save runs.
    await kit.wf.goHomeFromToolbar();
    await kit.wf.handleChoice(kit.last().id, 'cancel_go_home');
    const offer = [...kit.messages()].reverse().find((m) => m.choices?.some((c) => c.action === 'confirm_draft'))!;
    expect(offer.id).toBe(card.id);
    const confirm = kit.wf.handleChoice(card.id, 'confirm_draft');
    await settle();
    expect(service.calls.finalizeReport).not.toHaveBeenCalled();

    saving.resolve({ reportId: 'r-saved', updatedAt: '' });
    await save;
    await confirm;
    expect(service.calls.finalizeReport).toHaveBeenCalledTimes(1);
    expect(service.calls.finalizeReport).toHaveBeenCalledWith(expect.objectContaining({ draftReportId: 'r-saved' }));
    expect(store()).toMatchObject({ chatPhase: 'report_confirmed', reportId: 'r-100' });
  });
});
