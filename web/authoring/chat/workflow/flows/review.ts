// Draft review and finalisation: the draft's choices, revision, edits in the card, the
// finalised report's choices and the boilerplate save.
import type { ReportDraft } from '../../../../platform';
import type { FlowContext } from '../context';

/** confirm_draft, regenerate_draft, apply_manual in draft_review. */
export async function handleDraftChoice(_ctx: FlowContext, _messageId: string, _action: string): Promise<void> {}

/** Typed text in draft_review: a revision instruction. */
export async function reviseDraft(_ctx: FlowContext, _instruction: string): Promise<void> {}

export async function saveDraftEdit(_ctx: FlowContext, _draft: ReportDraft): Promise<void> {}

/** The finished report's choices (report_confirmed, and check_result but check_another). */
export async function handleFinishedChoice(_ctx: FlowContext, _messageId: string, _action: string): Promise<void> {}

export async function handleBoilerplateSaved(_ctx: FlowContext, _messageId: string): Promise<void> {}
