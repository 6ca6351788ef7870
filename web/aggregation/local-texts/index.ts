// The local summary and report draft, for when the service cannot write them.
export {
  LOCAL_DRAFT_PROFILE,
  LOCAL_SUMMARY_PROFILE,
  judgmentGuidance,
  renderLocalReportDraft,
  renderLocalSummary,
} from './local-texts';
