// The frame the flows share: starting over, opening a flow, going home with unsaved work,
// loading a stored draft, and the end of a doctor's session.
import {
  str,
  ApiError,
  endCase,
  endsSession,
  onCaseEnd,
  registerReset,
  shell,
  useAppStore,
  useAuthStore,
  type ChatChoice,
  type SubMode,
} from '../../../platform';
import { parseReportSections, patientOfReport, useConsultStore, useTemplateFillStore, type ReportQueueItem, type StoredReport } from '../../service';
import { createFlowContext, setPhaseGate, type ChatMode, type FlowContext, type WorkflowRuntime } from './context';
import { BR, escapeHtml, modeTag, note } from './messages';
import { doctorFailure } from '../../service';
import { CHECK_SOURCE_CHOICES } from './flows/choices';
import { markPatientConfirmed } from './flows/intake';
import { openConsultation } from './flows/consult';
import type { Phase } from './phases';
import { STEPS } from './steps';
import { beginDraftSave, finalisationRunning } from './in-flight';
import { SESSION_WINDOW_LABELS, closeAllSidePanels, closeWindows } from '../../shared';

// Module state of the window: the start lock, and what the go-home question interrupted.
let startRunning = false;
let goHome: {
  interrupted: string;
  savedMessages: ReturnType<FlowContext['state']>['messages'] | null;
  /** Where the start over goes once the question is answered: the work-mode menu's pick. */
  target: StartTarget | null;
} | null = null;
// A line the next case opens with (what the last one ended with).
let noticeForNextCase: string | null = null;
registerReset(() => {
  startRunning = false;
  goHome = null;
  noticeForNextCase = null;
});
setPhaseGate((phase) => {
  if (!goHome || phase === 'go_home_confirm') return false;
  goHome.interrupted = phase;
  return true;
});

/** Whether the go-home question stands (its answers are taken whatever a late flow did meanwhile). */
export const goHomeStands = (): boolean => goHome !== null;

/** A finalised report is done, not work in hand. */
const finalised = (phase: string) => phase === 'report_confirmed' || (phase === 'go_home_confirm' && goHome?.interrupted === 'report_confirmed');

/**
 * The consultation, the chat and the report data back to a fresh start's. The template mode and
 * the side panels belong to the window's case: only a start that ends it (`endsCase`) drops them,
 * not the chat's first start over an editor case that the title bar's switch keeps.
 */
function resetCase(ctx: FlowContext, { endsCase = true }: { endsCase?: boolean } = {}): void {
  useConsultStore.getState().clearSession();
  if (endsCase) useTemplateFillStore.getState().reset();
  ctx.app.setConsultMode(false);
  ctx.app.clearChat();
  ctx.app.resetReportData();
  ctx.app.resetCheckData();
  goHome = null;
  if (endsCase) void closeAllSidePanels();
}

export async function startChat(rt: WorkflowRuntime, mode?: ChatMode, subMode?: SubMode): Promise<void> {
  if (startRunning) return;
  startRunning = true;
  try {
    const s = useAppStore.getState();
    const takenMode: ChatMode = mode ?? s.mode ?? 'create';
    const takenSubMode: SubMode = subMode ?? s.subMode ?? 'normal';
    // The chat's first start (nothing of a chat case yet) leaves the window's case alone: it may
    // be the editor's, which the title bar's switch keeps.
    const first = s.messages.length === 0 && !goHome;
    const ctx = createFlowContext(rt).renew(first ? null : mode !== undefined && mode !== s.mode ? 'mode-change' : 'start-over');
    resetCase(ctx, { endsCase: !first });
    // Unsent text belongs to the case it was typed in, never to the next patient's boxes.
    if (!first) ctx.options.onReplaceInput('');
    if (noticeForNextCase !== null) ctx.agent(noticeForNextCase);
    noticeForNextCase = null;
    ctx.app.setMode(takenMode);
    if (takenMode === 'create') await rt.ops.selectSubMode(takenSubMode);
    else await rt.ops.selectMode(takenMode);
  } finally {
    startRunning = false;
  }
}

export const SUBMODE_CARDS = [
  { id: 'normal', tag: 'normal', icon: '🏥', title: 'ノーマル', desc: ['自由入力', 'RAG参照', '臨床判定'].join('\n'), color: 'blue' },
  { id: 'checkup', tag: 'checkup', icon: '📋', title: '健診', desc: ['判定基準埋込', '校正→生成'].join('\n'), color: 'green' },
  { id: 'emergency', tag: 'emergency', icon: '🚨', title: '夜間救急', desc: ['構造化入力', '直接生成'].join('\n'), color: 'amber' },
] as const;

export async function selectMode(ctx: FlowContext, mode: ChatMode): Promise<void> {
  if (mode === 'create') {
    ctx.app.setMode('create');
    ctx.doctor('📝 レポート作成');
    ctx.step(STEPS.createSubMode);
    const user = useAuthStore.getState().user;
    const cards = SUBMODE_CARDS.filter(
      (c) =>
        c.id === 'normal' ||
        (c.id === 'checkup' && user?.checkupModeEnabled === true) ||
        (c.id === 'emergency' && user?.emergencyModeEnabled === true),
    ).map((c) => ({ ...c }));
    ctx.agent('レポート作成モードを選んでください：', { submodeCards: cards });
    ctx.setPhase('submode_select');
    return;
  }
  if (mode === 'consult') {
    await openConsultation(ctx);
    return;
  }
  ctx.doctor('🔍 レポートチェック');
  ctx.app.setMode('check');
  ctx.step(STEPS.checkPatient);
  ctx.agent(`${modeTag('check')}${BR}まず、患者情報を取得します。校正チェックの患者整合性に使用します。`, {
    choices: CHECK_SOURCE_CHOICES.map((c) => ({ ...c })),
  });
  ctx.setPhase('patient_method');
}

const GO_HOME_CHOICES: ChatChoice[] = [
  { id: 'save_and_home', action: 'save_and_home', label: '下書き保存して新規作成', icon: '💾' },
  { id: 'discard_and_home', action: 'discard_and_home', label: '保存せずに新規作成', icon: '🗑️' },
  { id: 'cancel_go_home', action: 'cancel_go_home', label: 'キャンセル', icon: '↩️' },
];

/** Why the go-home question offers no save while a finalisation runs. */
export const FINALISING_NOTE = 'レポートの確定を送信中のため、下書きとしては保存できません（確定は新規作成後も続きます）。';

const SAVE_RETRY_CHOICES: ChatChoice[] = [
  { id: 'save_and_home', action: 'save_and_home', label: 'もう一度保存する', icon: '🔄' },
  { id: 'discard_and_home', action: 'discard_and_home', label: '保存せずに新規作成', icon: '🗑️' },
  { id: 'cancel_go_home', action: 'cancel_go_home', label: 'キャンセル', icon: '↩️' },
];

/** A mode (and for "create" a sub-mode) to start in; without one a start over keeps the store's. */
export interface StartTarget {
  mode: ChatMode;
  subMode?: SubMode;
}

const startOver = (ctx: FlowContext, target: StartTarget | null | undefined) =>
  target ? ctx.ops.startChat(target.mode, target.subMode) : ctx.ops.startChat();

/**
 * The toolbar's new report, and the work-mode menu's pick (with its `target`): work in hand is
 * not dropped without the doctor's answer, whichever of the two started the new report.
 */
export async function goHomeFromToolbar(ctx: FlowContext, target?: StartTarget): Promise<void> {
  const s = ctx.state();
  if (s.isConsultMode || s.mode === 'consult') {
    useConsultStore.getState().clearSession();
    ctx.app.setConsultMode(false);
    await startOver(ctx, target);
    return;
  }
  const unsent = ctx.options.onGetInput().trim() !== '';
  if (unsent || (!finalised(s.chatPhase) && (s.draft || s.findingsInput !== ''))) {
    // Asked again while the question stands: the phase it first interrupted is kept.
    if (s.chatPhase !== 'go_home_confirm' || !goHome) goHome = { interrupted: s.chatPhase, savedMessages: null, target: null };
    goHome.target = target ?? null;
    // A finalisation on its way records the report: a draft saved beside it would be the same
    // report twice, the draft finalisable again as a new one.
    const finalising = finalisationRunning();
    const choices = GO_HOME_CHOICES.filter((c) => !finalising || c.action !== 'save_and_home').map((c) => ({ ...c }));
    ctx.agent(`作業中の内容があります。どうしますか？${finalising ? `${BR}${note(FINALISING_NOTE)}` : ''}`, { choices });
    ctx.setPhase('go_home_confirm');
    return;
  }
  await startOver(ctx, target);
}

export async function handleGoHomeChoice(ctx: FlowContext, _messageId: string, action: string): Promise<void> {
  if (action === 'save_and_home') {
    // Not offered while a finalisation runs; a press of an older question's button changes nothing.
    if (finalisationRunning()) return;
    const saved = beginDraftSave(ctx);
    try {
      await saveAndGoHome(ctx);
    } finally {
      saved();
    }
    return;
  }
  if (action === 'discard_and_home') {
    ctx.doctor('🗑️ 保存せずに新規作成');
    await startOver(ctx, goHome?.target);
    return;
  }
  ctx.doctor('↩️ キャンセル');
  // Back to what the question interrupted, so typed text and choices work there again.
  const interrupted = goHome?.interrupted;
  goHome = null;
  if (interrupted && interrupted !== 'go_home_confirm') ctx.setPhase(interrupted as Phase);
}

async function saveAndGoHome(ctx: FlowContext): Promise<void> {
  // A retry sends the conversation as it stood at the first attempt, not the failure notes.
  const messages = goHome?.savedMessages ?? ctx.state().messages;
  if (goHome) goHome.savedMessages = messages;
  ctx.doctor('💾 下書き保存して新規作成');
  const s = ctx.state();
  // The question this save answers: "キャンセル" to the question asked again meanwhile
  // withdraws it, and the case goes on.
  const question = goHome;
  const withdrawn = () => question !== null && goHome !== question;
  ctx.loading(true);
  let saved: { reportId: string };
  try {
    saved = await ctx.api.saveReportDraft({
      reportId: s.reportId,
      patientId: s.patient?.id ?? '',
      patientName: s.patient?.name ?? '',
      findingsText: s.draft?.findings || s.findingsInput || ctx.options.onGetInput().trim(),
      conclusionText: s.draft?.impression ?? '',
      examPurpose: s.patient?.clinicalInfo ?? '',
      aiDraft: s.draft?.raw ?? '',
      status: 'draft',
      reportType: s.subMode,
      draftSource: 'desktop_chat',
      chatMessages: ctx.api.toStoredChatMessages(messages),
      criteriaSourceId: s.criteriaSourceId,
    });
  } catch (e) {
    // The save's result belongs to its own case: one that ended meanwhile (a discard after a
    // second "新規", a sign-out, a 401) hears nothing of it.
    if (!ctx.live()) return;
    ctx.loading(false);
    // The report is finalised at the service: saving it again as a draft can never succeed.
    const finalised = e instanceof ApiError && e.status === 409;
    const told = finalised
      ? 'このレポートは確定済みのため、下書きとして保存できません。'
      : `下書きの保存に失敗しました: ${escapeHtml(doctorFailure('draft save', e))}${BR}作業内容はそのまま残っています。`;
    if (withdrawn()) {
      ctx.agent(told);
      return;
    }
    // The work is not thrown away on a failed save: the doctor retries or discards it.
    ctx.agent(told, {
      choices: SAVE_RETRY_CHOICES.filter((c) => !finalised || c.action !== 'save_and_home').map((c) => ({ ...c })),
    });
    ctx.setPhase('go_home_confirm');
    return;
  }
  if (!ctx.live()) return;
  ctx.loading(false);
  if (withdrawn()) {
    // The case goes on under its saved draft's id, so a later save or finalise updates it.
    ctx.app.setReportId(saved.reportId);
    ctx.agent('下書きを保存しました。');
    return;
  }
  // Told in the new case: the start over clears this conversation at once.
  noticeForNextCase = '下書きを保存しました。';
  await startOver(ctx, goHome?.target);
}

const subModeOfReportType = (type: string | undefined): SubMode =>
  type === 'checkup' || type === 'emergency' ? type : 'normal';

export async function loadFromHistory(first: FlowContext, item: ReportQueueItem): Promise<void> {
  const stored: StoredReport | null = await first.api.fetchReportById(item.id);
  if (!first.live()) return;
  if (!stored) {
    first.agent('下書きの取得に失敗しました。');
    return;
  }
  // The loaded draft is a new case: whatever the previous one still had running goes stale,
  // and none of its data (patient, summary, assessment, template, consultation) is carried over.
  const ctx = first.renew();
  resetCase(ctx);
  ctx.step(STEPS.draftLoading);

  const subMode = subModeOfReportType(str(stored.report_type) || 'standard');
  ctx.app.setMode('create');
  ctx.app.setSubMode(subMode);
  ctx.app.setCriteriaSourceId(subMode === 'checkup' && stored.criteria_source_id ? String(stored.criteria_source_id) : null);
  ctx.app.setReportStartTime(Date.now());

  const patient = patientOfReport(stored);
  ctx.app.setPatient(patient);
  markPatientConfirmed(ctx, patient);
  ctx.app.setReportId(stored.id);
  const findings = str(stored.findings_text);
  const conclusion = str(stored.conclusion_text);
  const aiDraft = str(stored.ai_draft);
  ctx.app.setFindingsInput(findings);

  let draft: ReturnType<typeof parseReportSections> | null = null;
  if (findings || conclusion || aiDraft) {
    // The stored fields hold no judgment basis: a checkup report's is in its AI draft only.
    const judgmentBasis = aiDraft ? parseReportSections(aiDraft).judgmentBasis : '';
    draft = { findings, impression: conclusion, raw: aiDraft || `【所見】\n${findings}\n\n【結論】\n${conclusion}`, ...(judgmentBasis ? { judgmentBasis } : {}) };
    ctx.app.setDraft(draft);
  }

  const source = str(stored.draft_source);
  if (Array.isArray(stored.chat_messages) && stored.chat_messages.length > 0 && (source === 'desktop_chat' || source === 'web')) {
    ctx.app.setMessages(ctx.api.fromStoredChatMessages(stored.chat_messages));
  }

  const name = str(stored.patient_name) || str(stored.patient_id) || '—';
  ctx.agent(`下書きを読み込みました（${escapeHtml(name)}）。`);

  if (draft) {
    ctx.step(STEPS.createDraft);
    // Restored messages carry no cards or choices, so the draft card is always posted: it is
    // what the doctor confirms or revises.
    ctx.agent('保存済みの草案：', {
      reportDraft: draft,
      draftEditable: true,
      choices: [
        { id: 'confirm_draft', action: 'confirm_draft', label: 'この内容で確定する', icon: '✅' },
        { id: 'regenerate_draft', action: 'regenerate_draft', label: '修正指示を入力して再生成', icon: '🔄' },
      ],
    });
    ctx.setPhase('draft_review');
  } else {
    ctx.step(STEPS.createFindings);
    ctx.agent(`所見を入力してください（キーワードでもOK）。${BR}${note('※音声入力の誤りは自動で補正されます。')}`);
    ctx.setPhase('findings_input');
  }
}

// The closing of the session's windows after the last session end, for whoever awaits it.
let sessionClosing: Promise<void> = Promise.resolve();

/** Nothing of the doctor's session stays in this window: the chat, its data and its windows go. */
function clearDoctorSession(): void {
  startRunning = false;
  goHome = null;
  noticeForNextCase = null;
  useConsultStore.getState().clearSession();
  useTemplateFillStore.getState().reset();
  useAppStore.getState().resetAll();
  // The main window closes the others; a tool window whose session was refused clears only itself.
  sessionClosing = isMainWindow() ? closeWindows(SESSION_WINDOW_LABELS, { signOut: true }) : Promise.resolve();
}

function isMainWindow(): boolean {
  try {
    return shell.currentLabel() === 'main';
  } catch {
    return false;
  }
}

// A sign-out or a refused session (401) from anywhere ends the case and clears the session; a
// case ended by the editor takes the chat's case data with it, so the chat starts afresh.
onCaseEnd((reason, _ended, origin) => {
  if (endsSession(reason)) clearDoctorSession();
  else if (origin !== 'chat') {
    goHome = null;
    useConsultStore.getState().clearSession();
    const app = useAppStore.getState();
    app.setConsultMode(false);
    app.clearChat();
    app.resetReportData();
    app.resetCheckData();
    app.setIsLoading(false);
  }
});

/**
 * The end of a doctor's session in this window (sign-out from any window, the day end): the
 * chat, the report and check data, the day's reports and the chosen manual are cleared, work
 * still running goes stale, and every window that holds the doctor's session or data closes.
 */
export async function endDoctorSession(): Promise<void> {
  endCase('sign-out');
  await sessionClosing;
}
