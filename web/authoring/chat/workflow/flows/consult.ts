// Consultation and day end: the question-and-answer chat under its quota and 30-minute limit,
// the day summary and the sign-out.
import { ApiError, tellTokenLeftBehind, useAppStore, useAuthStore, type SessionReportEntry } from '../../../../platform';
import { useConsultStore } from '../../../service';
import type { FlowContext } from '../context';
import { doctorFailure } from '../../../service';
import { keepForRetry } from '../retry';
import { closeWindows, formatDuration } from '../../../shared';
import { BR, disclaimerBox, escapeHtml, modeTag, summaryTable, textWithBreaks } from '../messages';
import { STEPS } from '../steps';
import { OFF_TOPIC_ANSWER, isOffTopicConsultMessage } from './off-topic';
import { readScreenshotText } from './screenshot-text';
import { choice } from './choices';

export { isOffTopicConsultMessage } from './off-topic';

/** The farewell stays readable this long before the sign-in screen replaces it. */
export const SIGN_OUT_DELAY_MS = 1_500;

const BACK = () => choice('consult_back', 'モード選択に戻る', '🏠');
const HOME = () => choice('consult_home', 'モード選択に戻る', '🏠');
const NEW_SESSION = () => choice('consult_new_session', '新しいセッションを開始', '🔄');
const SUMMARY_HOME = () => choice('home_from_summary', 'モード選択に戻る', '🏠');
const END_SESSION = () => choice('end_session', '業務終了', '🚪');

const GREETING_OPEN = '画像所見の解釈、鑑別診断、追加検査の推奨などについてご質問ください。';
const GREETING_NEW = '新しいセッションを開始しました。ご質問ください。';

const opening = (greeting: string): string =>
  `${disclaimerBox('本機能は診断支援を目的とした参考情報を提供します。最終的な診断は担当医の判断に基づきます。')}${modeTag('consult')}${BR}${greeting}`;

/** The 30-minute limit of a session; the message goes only into the case that started it. */
function startSessionTimer(ctx: FlowContext): void {
  useConsultStore.getState().startSessionTimer(() => {
    if (!ctx.live()) return;
    ctx.agent('診断相談セッションが30分を超えました。新しいセッションを開始するか、モード選択に戻ってください。', {
      choices: [NEW_SESSION(), HOME()],
    });
    ctx.setPhase('consult_ended');
  });
}

/** selectMode with "consult" (the mode is already set). */
export async function openConsultation(ctx: FlowContext): Promise<void> {
  ctx.app.setMode('consult');
  ctx.doctor('💬 診断相談');
  ctx.loading(true);
  const config = await ctx.api.fetchConsultConfig();
  ctx.loading(false);
  if (!ctx.live()) return;
  if (!config.enabled) {
    ctx.agent('診断相談機能は現在ご利用いただけません。利用を開始するには、管理者にお問い合わせください。', {
      choices: [BACK()],
    });
    ctx.setPhase('idle');
    return;
  }
  useConsultStore.getState().updateQuota({ limit: config.monthlyQuota, remaining: config.remainingQuota });
  ctx.app.setConsultMode(true);
  ctx.step(STEPS.consultOpen);
  ctx.agent(opening(GREETING_OPEN));
  ctx.setPhase('consult_chat');
  startSessionTimer(ctx);
}

const isRateLimited = (e: unknown, message: string): boolean =>
  (e instanceof ApiError && (e.status === 429 || e.detail.includes('rate_limit'))) ||
  message.includes('429') ||
  message.includes('rate_limit');

/** Typed text in consult_chat. */
export async function sendQuestion(ctx: FlowContext, text: string): Promise<void> {
  const consult = useConsultStore.getState();
  if (consult.remaining <= 0) {
    ctx.doctor(text);
    ctx.agent('今月の診断相談の利用回数上限に達しました。来月にリセットされます。', { choices: [HOME()] });
    ctx.setPhase('consult_ended');
    // The consultation is over; its 30-minute notice would only arrive after the fact.
    consult.clearSession();
    return;
  }
  if (isOffTopicConsultMessage(text)) {
    ctx.doctor(text);
    ctx.agent(escapeHtml(OFF_TOPIC_ANSWER));
    return;
  }
  ctx.doctor(text);
  ctx.loading(true);
  try {
    const reply = await ctx.api.sendConsultMessage({ message: text, sessionId: consult.sessionId });
    // An answer for a session that has ended (start over, new session, sign-out) is dropped,
    // with its session id and quota: they belong to that session.
    if (!ctx.live()) return;
    const store = useConsultStore.getState();
    if (reply.sessionId && !store.sessionId) store.setSession(reply.sessionId);
    if (reply.quota) store.updateQuota({ limit: reply.quota.limit, remaining: reply.quota.remaining });
    ctx.agent(textWithBreaks(reply.response));
  } catch (e) {
    const message = e instanceof Error && e.message ? e.message : '';
    ctx.agent(
      isRateLimited(e, message)
        ? '質問の送信間隔が短すぎます。少し時間を置いてから再度お試しください。'
        : `エラーが発生しました: ${escapeHtml(doctorFailure('consultation', e))}${keepForRetry(ctx, text, '質問')}`,
    );
  } finally {
    ctx.loading(false);
  }
}

/** A screenshot in consult_chat, read as the text of a question. */
export const readQuestionScreenshot = (ctx: FlowContext, image: string): Promise<void> =>
  readScreenshotText(
    ctx,
    image,
    (text) => {
      // The input as it is once the reading is back: the doctor may have typed meanwhile.
      const typed = ctx.options.onGetInput().trim();
      ctx.options.onReplaceInput(typed ? `${typed}\n\n【画像から読み取った内容】\n${text}` : text);
      ctx.agent('📷 スクリーンショットの内容を入力欄に反映しました。質問を追加して送信してください。');
    },
    '画像の読み取りに失敗しました。手動で入力してください。',
  );

/** Any action beginning with "consult_", in any phase. */
export async function handleConsultChoice(ctx: FlowContext, _messageId: string, action: string): Promise<void> {
  if (action === 'consult_back' || action === 'consult_home') {
    useConsultStore.getState().clearSession();
    ctx.app.setConsultMode(false);
    ctx.doctor('🏠 モード選択に戻る');
    await ctx.ops.startChat();
    return;
  }
  if (action === 'consult_new_session') {
    useConsultStore.getState().clearSession();
    ctx.doctor('🔄 新しいセッションを開始');
    // A new session is a new case: an answer still awaited from the old one is dropped.
    const next = ctx.renew();
    next.app.clearChat();
    next.agent(opening(GREETING_NEW));
    next.setPhase('consult_chat');
    startSessionTimer(next);
  }
}

const SUBMODE_SHORT: Record<string, string> = { normal: 'ノーマル', checkup: '健診', emergency: '夜間救急' };

const clock = (ms: number): string => {
  const d = new Date(ms);
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
};

/** "—" is what a finalised report without a patient records as its name. */
const reportName = (r: SessionReportEntry): string =>
  (r.patientName && r.patientName !== '—' ? r.patientName : '') || r.patientId || '—';

/** The daily_summary choice of a finished report. */
export async function showDaySummary(ctx: FlowContext): Promise<void> {
  ctx.step(STEPS.daySummary);
  const reports = ctx.state().sessionReports;
  if (reports.length === 0) {
    ctx.agent('本日のセッションではまだレポートが確定されていません。', { choices: [SUMMARY_HOME()] });
    ctx.setPhase('daily_summary');
    return;
  }
  const total = reports.reduce((sum, r) => sum + (r.endTime - r.startTime), 0);
  const average = Math.round(total / reports.length);
  const content = summaryTable({
    title: '📊 本日の業務サマリー',
    rows: [
      ['レポート作成数', `${reports.length}件`],
      ['合計所要時間', formatDuration(total)],
      ['平均所要時間', formatDuration(average)],
    ],
    listTitle: 'レポート一覧：',
    list: reports.map((r, i) => ({
      lead: `${i + 1}. ${reportName(r)}`,
      tag: SUBMODE_SHORT[r.subMode] ?? SUBMODE_SHORT.normal!,
      trail: `${clock(r.endTime)} ${formatDuration(r.endTime - r.startTime)}`,
    })),
  });
  ctx.agent(content, { choices: [SUMMARY_HOME(), END_SESSION()] });
  ctx.setPhase('daily_summary');
}

/** "先生" after the doctor's name, unless the name already ends with it. */
export function formOfAddress(name: string | null | undefined): string {
  const n = (name ?? '').trim();
  if (!n) return '先生';
  return n.endsWith('先生') ? n : `${n}先生`;
}

/**
 * The day end's sign-out: the case and everything of the doctor's in this window go (the
 * chat, report data, the day's reports, the manual, the consultation, the side panels and tool
 * windows), then the sign-in screen and the session.
 */
async function signOut(ctx: FlowContext): Promise<void> {
  const closing = ctx.frame.endDoctorSession();
  useAppStore.getState().goTo('login');
  if (!(await useAuthStore.getState().clearAuth())) await tellTokenLeftBehind();
  await closing;
  // A sign-out from the settings window closes that window itself; at the day end it may be
  // open with the doctor's session, so it goes too.
  await closeWindows(['settings']);
}

/** end_session and home_from_summary in daily_summary. */
export async function handleSummaryChoice(ctx: FlowContext, _messageId: string, action: string): Promise<void> {
  if (action === 'end_session') {
    ctx.doctor('🚪 業務終了');
    ctx.agent(`${escapeHtml(formOfAddress(useAuthStore.getState().user?.name))}、お疲れ様でした。ログアウトします。`);
    // A start over within the pause means the doctor stayed: the sign-out is dropped with the
    // rest of the old case.
    ctx.later(SIGN_OUT_DELAY_MS, () => void signOut(ctx));
    return;
  }
  ctx.doctor('🏠 新規作成');
  await ctx.ops.startChat();
}
