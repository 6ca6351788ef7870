// Draft review and finalisation: the draft's choices, revision, edits in the card, the
// finalised report's choices and the boilerplate save.
import { type ChatChoice, type ReportDraft } from '../../../../platform';
import { composeReportText, draftConfirmable, parseReportSections, type ClinicalAssessment, type ProofreadResult } from '../../../service';
import { withTicks } from '../../messages/ticks';
import { createFlowContext, type FlowContext } from '../context';
import { closeAllSidePanels, formatDuration } from '../../../shared';
import { BR, escapeHtml } from '../messages';
import { beginFinalisation, draftSaveOf, endFinalisation } from '../in-flight';
import { STEPS } from '../steps';
import { choice, draftChoices } from './choices';
import { applyStyleManualTo, readGeneration, showCutDraft } from './create';
import { LATE_FINALIZED, StreamCutOff, canRetry, doctorFailure, lateAnswerIsFor, signedInDoctor } from '../../../service';
import { keepForRetry } from '../retry';
import { showDaySummary } from './consult';
import { applyCorrections, copyableSections, emptyDraft, toDraft } from './draft-text';

/** The newest card with a draft the doctor can still confirm: the draft a confirm takes. */
const currentDraftCard = (ctx: FlowContext) => ctx.latest((m) => m.draftEditable === true && m.reportDraft !== undefined);

/** The draft card a choice acts for: its own message's, or the current one for a later message. */
function draftCardFor(ctx: FlowContext, messageId: string) {
  const message = ctx.state().messages.find((m) => m.id === messageId);
  return message?.draftEditable === true && message.reportDraft !== undefined ? message : currentDraftCard(ctx);
}

/**
 * The current draft's own choices, offered again on a later message: once one of the card's
 * choices was taken the card's are decided, and without these nothing would confirm the draft
 * (after a style manual, a revision asked for, or one that failed or was cut off).
 */
function draftChoicesAgain(ctx: FlowContext, { leave = [], confirmLabel }: { leave?: string[]; confirmLabel?: string } = {}): ChatChoice[] | undefined {
  const card = currentDraftCard(ctx);
  const draft = ctx.state().draft;
  if (!card || !draft) return undefined;
  if (!draftConfirmable({ text: composeReportText(toDraft(draft)), streaming: card.streaming === true, cutOff: false, unchecked: [] })) return undefined;
  const own = card.choices?.length ? card.choices : draftChoices();
  return own
    .filter((c) => !leave.includes(c.action))
    .map((c) => (c.action === 'confirm_draft' && confirmLabel ? { ...c, label: confirmLabel } : { ...c }));
}

/** The confirm of a draft that a later, unfinished one did not replace. */
const EARLIER_DRAFT_CONFIRM = '前の草案で確定する';
const EARLIER_DRAFT_NOTE = '前の草案はそのまま確定できます。';

/** confirm_draft, regenerate_draft, apply_manual in draft_review. */
export async function handleDraftChoice(ctx: FlowContext, messageId: string, action: string): Promise<void> {
  if (action === 'confirm_draft') {
    const card = draftCardFor(ctx, messageId);
    const draft = ctx.state().draft;
    if (card?.proofread && card.proofreadApplied !== true) {
      // The card promises that the ticked suggestions go into the draft on confirmation. The
      // ticks are the card's: every listed issue but those the doctor unticked.
      const proofread = withTicks(card.proofread as unknown as ProofreadResult, card.proofreadUnticked);
      ctx.update(card.id, { proofread: proofread as unknown as Record<string, unknown>, proofreadApplied: true });
      if (draft) ctx.app.setDraft(applyCorrections(toDraft(draft), proofread.issues));
    }
    await finalize(ctx);
    return;
  }
  if (action === 'regenerate_draft') {
    // Typed text is now the instruction; the draft can still be taken as it is.
    ctx.agent('修正指示を入力してください。', { choices: draftChoicesAgain(ctx, { leave: ['regenerate_draft'] }) });
    ctx.setPhase('draft_review');
    return;
  }
  if (action === 'apply_manual') {
    const s = ctx.state();
    const card = draftCardFor(ctx, messageId);
    if (!s.selectedManualId || !s.draft || !card) return;
    ctx.loading(true);
    const outcome = await applyStyleManualTo(ctx, card.id, toDraft(s.draft));
    // The styled draft (or, after a failure, the draft as it was) is confirmed, revised or styled
    // again from here.
    ctx.agent(outcome === 'failed' ? 'マニュアルの適用に失敗しました。' : 'スタイルマニュアルを適用しました。', { choices: draftChoicesAgain(ctx) });
    ctx.loading(false);
  }
}

/** Typed text in draft_review: a revision instruction. */
export async function reviseDraft(ctx: FlowContext, instruction: string): Promise<void> {
  ctx.doctor(instruction);
  ctx.loading(true);
  const id = ctx.agent('修正草案を生成しています…', { reportDraft: emptyDraft(), streaming: true });
  const s = ctx.state();
  try {
    const outcome = await readGeneration(
      ctx,
      {
        patientId: s.patient?.id ?? '',
        subMode: s.subMode,
        findings: s.findingsInput,
        instruction,
        mode: 'revise',
        criteriaSourceId: s.criteriaSourceId,
        pastReportSummary: s.pastReportSummary,
      },
      id,
      { takeCorrections: false },
    );
    if (!outcome) return;
    const draft = toDraft(parseReportSections(outcome.content));
    // The report id stays: a revision of a stored draft is still that draft, and finalising it
    // must take it off the queue.
    ctx.app.setDraft(draft);
    ctx.update(id, { content: '修正後の草案：', reportDraft: draft, draftEditable: true, streaming: false, choices: draftChoices() });
  } catch (e) {
    if (!ctx.live()) return;
    // The earlier draft stays the one a confirm takes, and is offered again here; a cut one is
    // only shown.
    const earlier = draftChoicesAgain(ctx, { confirmLabel: EARLIER_DRAFT_CONFIRM });
    const offer = earlier ? `${BR}${EARLIER_DRAFT_NOTE}` : '';
    if (e instanceof StreamCutOff) {
      showCutDraft(ctx, id, e, '修正草案の生成が途中で止まりました: ', offer + keepForRetry(ctx, instruction, '修正指示'));
    } else {
      const reason = escapeHtml(doctorFailure('revision', e));
      ctx.update(id, { content: `再生成に失敗しました: ${reason}${offer}${keepForRetry(ctx, instruction, '修正指示')}`, reportDraft: undefined, streaming: false });
    }
    if (earlier) ctx.update(id, { choices: earlier });
  } finally {
    ctx.loading(false);
  }
}

/**
 * An edit in a draft card: the card shows its own edited draft; only the current draft's card
 * (the newest) changes the draft that is confirmed. Without a card, the current one is meant.
 */
export async function saveDraftEdit(ctx: FlowContext, draft: ReportDraft, messageId?: string): Promise<void> {
  const current = ctx.latest((m) => m.draftEditable === true && m.reportDraft !== undefined);
  const card = messageId === undefined ? current : ctx.state().messages.find((m) => m.id === messageId);
  if (!card) return;
  ctx.update(card.id, { reportDraft: draft });
  if (card.id === current?.id) ctx.app.setDraft(draft);
}

const FINISHED_CHOICES = (): ChatChoice[] => [
  choice('next_report', '次のレポートを作成', '📋'),
  choice('save_boilerplate', '定型文として保存', '📖'),
  choice('daily_summary', '本日のサマリー', '📊'),
];

const RETRY_CHOICES = (): ChatChoice[] => [
  choice('confirm_draft', 'もう一度確定する', '🔄'),
  choice('regenerate_draft', '修正指示を入力して再生成', '🔄'),
];

// Told in the case after the one whose finalisation the service answered late (the editor's rule too).
export { LATE_FINALIZED };

/**
 * Records the store's draft as the finalised report. A failed recording is told as failed,
 * with a retry, and the report is neither counted among the day's reports nor shown as final.
 */
async function finalize(ctx: FlowContext): Promise<void> {
  if (!ctx.state().draft || !beginFinalisation(ctx)) return;
  try {
    ctx.doctor('✅ この内容で確定します');
    // A draft save of this case still running decides which report this is: finalised before
    // its answer, the report would be recorded anew beside the draft just saved.
    const saving = draftSaveOf(ctx);
    if (saving) {
      ctx.loading(true);
      await saving;
    }
    const s = ctx.state();
    if (!ctx.live() || !s.draft) return;
    const draft = toDraft(s.draft);
    const endTime = Date.now();
    const startTime = s.reportStartTime ?? endTime;
    const sender = signedInDoctor();
    const entry = { patientName: s.patient?.name || '—', patientId: s.patient?.id ?? '', subMode: s.subMode, startTime, endTime };
    ctx.loading(true);
    let reportId: string;
    try {
      reportId = await ctx.api.finalizeReport({
        reportText: composeReportText(draft),
        patient: s.patient,
        criteriaSourceId: s.criteriaSourceId,
        draftReportId: s.reportId,
        reportSubMode: s.subMode,
        assessmentResults: (s.assessmentResult as ClinicalAssessment | null)?.results ?? [],
        assessmentRagUsed: true,
      });
    } catch (e) {
      ctx.loading(false);
      // A report the service already holds as final is not recorded again by a retry.
      ctx.agent(`レポートの確定に失敗しました: ${escapeHtml(doctorFailure('finalisation', e))}`, canRetry(e) ? { choices: RETRY_CHOICES() } : {});
      return;
    }
    ctx.loading(false);
    if (!ctx.live()) {
      // The case was left while the service recorded it: the report is final all the same. The
      // doctor who sent it hears so in the case now open (nothing of the patient is shown there)
      // and finds it among the day's reports; another doctor hears nothing of it.
      if (!lateAnswerIsFor(sender)) return;
      const now = createFlowContext(ctx.rt);
      now.app.addSessionReport(entry);
      now.agent(LATE_FINALIZED);
      return;
    }
    if (reportId) ctx.app.setReportId(reportId);
    // The report is final: no draft card edits what it no longer follows.
    for (const m of ctx.state().messages) if (m.draftEditable) ctx.update(m.id, { draftEditable: false });
    ctx.app.addSessionReport(entry);
    ctx.step(STEPS.createFinalized);
    ctx.agent(`レポートを確定しました（所要時間: ${formatDuration(endTime - startTime)}）。各セクションからコピーしてください。`, {
      copyableSections: copyableSections(draft),
      choices: FINISHED_CHOICES(),
    });
    ctx.setPhase('report_confirmed');
    void closeAllSidePanels();
  } finally {
    endFinalisation(ctx);
  }
}

/** The finished report's choices (report_confirmed, and check_result but check_another). */
export async function handleFinishedChoice(ctx: FlowContext, _messageId: string, action: string): Promise<void> {
  if (action === 'save_boilerplate') {
    ctx.doctor('📖 定型文として保存');
    const draft = ctx.state().draft;
    const reportText = draft ? composeReportText(toDraft(draft)) : '';
    ctx.loading(true);
    const { value: folders } = await ctx.api.fetchFolders();
    ctx.loading(false);
    ctx.agent('レポートを定型文として保存できます。タイトルと保存先フォルダを選択してください。', {
      boilerplateSave: { reportText, folders: folders.map((f) => ({ id: f.id, name: f.name })), saved: false },
    });
    return;
  }
  if (action === 'next_report') {
    ctx.doctor('📋 次のレポートを作成');
    await ctx.ops.startChat();
    return;
  }
  if (action === 'daily_summary') {
    ctx.doctor('📊 本日のサマリー');
    await showDaySummary(ctx);
    return;
  }
  ctx.doctor('🏠 新規作成');
  await ctx.ops.startChat();
}

export async function handleBoilerplateSaved(ctx: FlowContext, messageId: string): Promise<void> {
  const message = ctx.state().messages.find((m) => m.id === messageId);
  if (message?.boilerplateSave) ctx.update(messageId, { boilerplateSave: { ...message.boilerplateSave, saved: true } });
  ctx.agent('定型文を保存しました。次の操作を選んでください。', {
    choices: [choice('next_report', '次のレポートを作成', '📋'), choice('home', 'モード選択に戻る', '🏠'), choice('daily_summary', '本日のサマリー', '📊')],
  });
  ctx.setPhase('report_confirmed');
}
