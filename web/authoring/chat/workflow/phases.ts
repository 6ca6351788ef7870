// What the chat is doing, and where typed text, choice buttons and screenshots go in each phase.
import type { FlowContext } from './context';
import { goHomeStands, handleGoHomeChoice } from './frame';
import { answerDateQuestion, chooseSource, lookUpPatient, readPatientScreenshot } from './flows/intake';
import { generateFromFindings } from './flows/create';
import { handleDraftChoice, handleFinishedChoice, reviseDraft } from './flows/review';
import { handleCheckResultChoice, readReportScreenshot, runCheck } from './flows/check';
import { handleConsultChoice, handleSummaryChoice, readQuestionScreenshot, sendQuestion } from './flows/consult';

export const PHASES = [
  'mode_select',
  'submode_select',
  'criteria_select',
  'template_select',
  'patient_method',
  'patient_id_input',
  'patient_ocr',
  'patient_review',
  'structured_input',
  'findings_input',
  'draft_review',
  'report_confirmed',
  'check_input',
  'check_approval',
  'check_result',
  'consult_chat',
  'consult_ended',
  'daily_summary',
  'go_home_confirm',
  'idle',
] as const;

export type Phase = (typeof PHASES)[number];

export const isPhase = (value: string): value is Phase => (PHASES as readonly string[]).includes(value);

export type SendHandler = (ctx: FlowContext, text: string) => void | Promise<void>;
export type ChoiceHandler = (ctx: FlowContext, messageId: string, action: string) => void | Promise<void>;

/** Typed text by phase; in every other phase it is ignored. */
export const SEND_HANDLERS: Partial<Record<Phase, SendHandler>> = {
  consult_chat: sendQuestion,
  patient_id_input: lookUpPatient,
  findings_input: generateFromFindings,
  draft_review: reviseDraft,
  check_input: runCheck,
};

/** Choices by phase, after the consultation's own (any phase) and before the date answers. */
export const CHOICE_HANDLERS: Partial<Record<Phase, ChoiceHandler>> = {
  patient_method: chooseSource,
  draft_review: handleDraftChoice,
  report_confirmed: handleFinishedChoice,
  check_result: handleCheckResultChoice,
  daily_summary: handleSummaryChoice,
  go_home_confirm: handleGoHomeChoice,
};

export const CONSULT_ACTION_PREFIX = 'consult_';
export const DATE_ACTIONS: readonly string[] = ['proceed_empty_date', 'back_to_edit'];

export const GO_HOME_ACTIONS: readonly string[] = ['save_and_home', 'discard_and_home', 'cancel_go_home'];

/** The handler a choice goes to in `phase`, or null when the choice does nothing there. */
export function choiceHandlerFor(phase: string, action: string): ChoiceHandler | null {
  if (action.startsWith(CONSULT_ACTION_PREFIX)) return handleConsultChoice;
  // The doctor's answer to the go-home question wins over whatever ended meanwhile.
  if (GO_HOME_ACTIONS.includes(action)) return goHomeStands() ? handleGoHomeChoice : null;
  const byPhase = isPhase(phase) ? CHOICE_HANDLERS[phase] : undefined;
  if (byPhase) return byPhase;
  if (DATE_ACTIONS.includes(action)) return answerDateQuestion;
  return null;
}

export function sendHandlerFor(phase: string): SendHandler | null {
  return (isPhase(phase) ? SEND_HANDLERS[phase] : undefined) ?? null;
}

/** An image from the overlay: the report under check, a consultation question, or patient details. */
export async function processScreenshot(ctx: FlowContext, image: string): Promise<void> {
  const phase = ctx.phase();
  if (phase === 'check_input') return readReportScreenshot(ctx, image);
  if (phase === 'consult_chat') return readQuestionScreenshot(ctx, image);
  return readPatientScreenshot(ctx, image);
}
