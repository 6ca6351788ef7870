// The chat's message bubbles and report cards and the typing indicator.
export { MessageBubble, isWideMessage } from './MessageBubble';
export type { MessageBubbleHandlers, MessageBubbleProps } from './MessageBubble';
export { ChoiceList, SKIP_PATIENT_CHOICE, SubModeCards } from './ChoiceList';
export type { ChoiceListProps, SubModeCardsProps } from './ChoiceList';
export { AgentAvatar, TypingIndicator } from './TypingIndicator';
export { ReportDraftCard, editedDraft } from './ReportDraftCard';
export type { ReportDraftCardProps } from './ReportDraftCard';
export { DraftManualChanges } from './DraftManualChanges';
export { AssessmentCard, AssessmentLoading, assessmentShown } from './AssessmentCard';
export { ProofreadCard, answeredFine } from './ProofreadCard';
export { listedIssues, tickedIds, withTicks } from './ticks';
export type { ProofreadCardProps } from './ProofreadCard';
export { CorrectionDiff } from './CorrectionDiff';
export { COPIED_MS, CopyableSection, FinalReport, ReportDisclaimer, TransferDone } from './FinalReport';
export type { FinalReportProps } from './FinalReport';
export { sanitizeAgentMarkup } from './sanitize';
export { TYPEWRITER_CHARS_PER_FRAME, useTypewriter } from './use-typewriter';
