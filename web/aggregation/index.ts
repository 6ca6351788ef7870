// Checkup aggregation: the aggregation window's root, the export's dataset and the member
// analysis, and the service's aggregation calls.
export { AggregationView } from './view/AggregationView';
export * from './dataset';
export {
  DRAFT_TIMEOUT_MS,
  STAGE_TIMEOUT_MS,
  SUMMARY_TIMEOUT_MS,
  fetchCommentStage,
  reportDraftBody,
  requestReportDraft,
  summarizeCheckup,
} from './ai-calls';
export type { DraftAnswer, DraftWarning, ExportPolicy, StageAnswer, StageRequest, SummaryAnswer } from './ai-calls';
export * from './member';
export * from './local-texts';
