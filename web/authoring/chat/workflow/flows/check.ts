// Report check: the report under check (typed or read from a screenshot), the streamed
// proofreading and the approval of corrections.
import type { ChatChoice } from '../../../../platform';
import type { Correction, ProofreadResult } from '../../../service';
import type { FlowContext } from '../context';
import { categoryNames, checkComplete, doctorFailure } from '../../../service';
import { keepForRetry } from '../retry';
import { BR, escapeHtml, note } from '../messages';
import { STEPS } from '../steps';
import {
  applyTickedCorrections,
  checkingResult,
  closeUnanswered,
  uncheckedCategories,
  withCategory,
} from './check-result';
import { CHECK_SOURCE_CHOICES } from './choices';
import { handleFinishedChoice } from './review';
import { readScreenshotText } from './screenshot-text';

/** Results that arrive sooner are held back, so the doctor can follow them one by one. */
export const RESULT_SPACING_MS = 400;

const CHECK_ANOTHER: ChatChoice = { id: 'check_another', action: 'check_another', label: '別のレポートをチェック', icon: '🔄' };
// Offered when not every category answered: the same text is checked again without being
// pasted again.
const RETRY_CHECK: ChatChoice = { id: 'retry_check', action: 'retry_check', label: 'もう一度チェック', icon: '🔁' };

/** Typed text in check_input: the whole report to check. */
export async function runCheck(ctx: FlowContext, text: string): Promise<void> {
  ctx.doctor(text);
  ctx.app.setCheckInputText(text);
  await proofread(ctx, text);
}

async function proofread(ctx: FlowContext, text: string): Promise<void> {
  ctx.loading(true);
  let result = checkingResult();
  const id = ctx.agent('校正チェックを実行しています…', { proofread: result, streaming: true });
  const patient = ctx.state().patient;
  let lastShown: number | null = null;
  try {
    const events = ctx.stream((signal) =>
      ctx.api.streamProofread(text, { patientGender: patient?.gender, patientAge: patient?.age, examPurpose: patient?.clinicalInfo }, { signal }),
    );
    // Leaving the loop once a start over has happened ends the stream and releases its body,
    // instead of reading on for a message that is gone.
    for await (const event of events) {
      if (!ctx.live()) break;
      if (event.type !== 'category_result') continue;
      if (lastShown !== null) {
        const wait = lastShown + RESULT_SPACING_MS - ctx.rt.clock.now();
        if (wait > 0) await ctx.sleep(wait);
        if (!ctx.live()) break;
      }
      result = withCategory(result, event.category, event.status, event.corrections, event.summary);
      ctx.update(id, { proofread: result });
      lastShown = ctx.rt.clock.now();
    }
  } catch (e) {
    const reason = escapeHtml(doctorFailure('report check', e));
    ctx.update(id, { content: `チェックに失敗しました: ${reason}${keepForRetry(ctx, text, 'レポート')}`, proofread: undefined, streaming: false });
    ctx.setPhase('check_input');
    ctx.loading(false);
    return;
  }
  if (!ctx.live()) return;

  const unchecked = uncheckedCategories(result);
  result = closeUnanswered(result);
  ctx.app.setCheckResult(result);
  ctx.step(STEPS.checkResult);
  const missing = categoryNames(unchecked);

  if (result.issues.length > 0) {
    const incomplete = unchecked.length > 0 ? `${BR}${note(`※チェックを完了できなかった項目: ${missing}`)}` : '';
    ctx.update(id, {
      content: `校正チェック結果（${result.issues.length}件検出）。修正を確認して承認してください：${incomplete}`,
      proofread: result,
      proofreadEditable: true,
      streaming: false,
    });
    ctx.setPhase('check_approval');
  } else if (unchecked.length > 0) {
    // Categories that never answered were not checked: no problems found is not the same as
    // no problems, so the doctor is told which ones are missing.
    ctx.update(id, {
      content: `校正チェックを完了できませんでした（未完了: ${missing}）。${BR}これらの項目は確認されていません。`,
      proofread: result,
      streaming: false,
      choices: [{ ...RETRY_CHECK }, { ...CHECK_ANOTHER }],
    });
    ctx.setPhase('check_result');
  } else {
    ctx.update(id, {
      content: '校正チェック：問題は見つかりませんでした。',
      proofread: result,
      streaming: false,
      choices: [{ ...CHECK_ANOTHER }],
    });
    ctx.setPhase('check_result');
  }
  ctx.loading(false);
}

/** A screenshot in check_input, read as report text and added to the input. */
export const readReportScreenshot = (ctx: FlowContext, image: string): Promise<void> =>
  readScreenshotText(
    ctx,
    image,
    (text) => {
      ctx.options.onAppendToInput(text);
      ctx.agent('📷 スクリーンショットからレポートを読み取りました。入力欄に反映しています。');
    },
    'OCR解析に失敗しました。手動で入力してください。',
  );

const markApplied = (list: readonly Correction[], ticked: ReadonlySet<string>): Correction[] =>
  list.map((c) => ({ ...c, applied: ticked.has(c.id) }));

/** The card's approve button: the ticked corrections applied to the report under check. */
export async function handleCheckApproval(ctx: FlowContext, messageId: string, approvedIds: string[]): Promise<void> {
  const s = ctx.state();
  const checkResult = s.checkResult as ProofreadResult | null;
  if (!checkResult) return;
  const message = s.messages.find((m) => m.id === messageId);
  // A second press on a card whose ticks are already final changes nothing.
  if (message?.proofreadApplied) return;
  const ticked = new Set(approvedIds);

  const shown = message?.proofread as ProofreadResult | undefined;
  if (shown?.issues) {
    const categoryChecks = Object.fromEntries(
      Object.entries(shown.categoryChecks ?? {}).map(([k, v]) => [k, { ...v, corrections: markApplied(v.corrections, ticked) }]),
    ) as ProofreadResult['categoryChecks'];
    ctx.update(messageId, { proofread: { ...shown, issues: markApplied(shown.issues, ticked), categoryChecks }, proofreadApplied: true });
  } else {
    ctx.update(messageId, { proofreadApplied: true });
  }

  const approved = checkResult.issues.filter((c) => ticked.has(c.id)).length;
  const corrected = applyTickedCorrections(s.checkInputText, checkResult.issues, ticked);
  // What was not checked stays said on the result the check ends on, as on the approval step.
  const unchecked = checkComplete(checkResult) ? [] : uncheckedCategories(checkResult);
  const incomplete = unchecked.length > 0 ? `${BR}${note(`※チェックを完了できなかった項目: ${categoryNames(unchecked)}`)}` : '';
  ctx.doctor(`✅ ${approved}/${checkResult.issues.length}件の修正を承認`);
  ctx.step(STEPS.checkConfirmed);
  if (approved > 0) {
    ctx.agent(`${approved}件の修正を適用しました。${incomplete}`, {
      copyableSections: [{ label: '修正済みテキスト', text: corrected }],
      ...(unchecked.length > 0 ? { uncheckedCategories: unchecked } : {}),
      choices: [{ ...CHECK_ANOTHER }],
    });
  } else {
    ctx.agent(`修正なしで確定しました。${incomplete}`, { choices: [{ ...CHECK_ANOTHER }] });
  }
  ctx.setPhase('check_result');
}

/** check_another and retry_check in check_result; every other action is a finished-report choice. */
export async function handleCheckResultChoice(ctx: FlowContext, messageId: string, action: string): Promise<void> {
  if (action === 'check_another') {
    ctx.doctor('🔄 別のレポートをチェック');
    ctx.app.resetCheckData();
    ctx.step(STEPS.checkPatient);
    ctx.agent('患者情報を取得します。校正チェックの患者整合性に使用します。', {
      choices: CHECK_SOURCE_CHOICES.map((c) => ({ ...c })),
    });
    ctx.setPhase('patient_method');
    return;
  }
  if (action === 'retry_check') {
    const text = ctx.state().checkInputText;
    if (!text) return;
    ctx.doctor('🔁 もう一度チェック');
    ctx.app.setCheckResult(null);
    await proofread(ctx, text);
    return;
  }
  await handleFinishedChoice(ctx, messageId, action);
}
