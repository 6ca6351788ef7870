// Report check: the report under check (typed or read from a screenshot), the streamed
// proofreading and the approval of corrections.
import type { FlowContext } from '../context';

/** Typed text in check_input: the whole report to check. */
export async function runCheck(_ctx: FlowContext, _text: string): Promise<void> {}

/** A screenshot in check_input, read as report text. */
export async function readReportScreenshot(_ctx: FlowContext, _image: string): Promise<void> {}

export async function handleCheckApproval(_ctx: FlowContext, _messageId: string, _approvedIds: string[]): Promise<void> {}

/** check_another in check_result; every other action is a finished-report choice. */
export async function handleCheckResultChoice(_ctx: FlowContext, _messageId: string, _action: string): Promise<void> {}
