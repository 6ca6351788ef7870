// One member's checkup history worked out for the view and the service calls.
export type * from './records';
export { buildAlerts, buildChangeDiff, buildJudgmentMatrix, countObservations, findingsLines, TOTAL_SECTION } from './judgments';
export { buildLabHighlights, buildLabTimeline, relativeChange, trendDirection } from './labs';
export {
  answerTrend,
  buildQuestionnaireSummary,
  buildQuestionnaireTimeline,
  drinkingWarns,
  newSymptoms,
  smokingWarns,
} from './questionnaire';
export { buildFacts, buildMemberAggregate, buildReportDraftInput, reportSeverity, type FactsParts } from './aggregate';
