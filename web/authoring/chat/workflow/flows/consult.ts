// Consultation and day end: the question-and-answer chat under its quota and 30-minute limit,
// the day summary and the sign-out.
import type { FlowContext } from '../context';

/** selectMode with "consult" (the mode is already set). */
export async function openConsultation(_ctx: FlowContext): Promise<void> {}

/** Typed text in consult_chat. */
export async function sendQuestion(_ctx: FlowContext, _text: string): Promise<void> {}

/** A screenshot in consult_chat, read as the text of a question. */
export async function readQuestionScreenshot(_ctx: FlowContext, _image: string): Promise<void> {}

/** Any action beginning with "consult_", in any phase. */
export async function handleConsultChoice(_ctx: FlowContext, _messageId: string, _action: string): Promise<void> {}

/** The daily_summary choice of a finished report. */
export async function showDaySummary(_ctx: FlowContext): Promise<void> {}

/** end_session and home_from_summary in daily_summary. */
export async function handleSummaryChoice(_ctx: FlowContext, _messageId: string, _action: string): Promise<void> {}
