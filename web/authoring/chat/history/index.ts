// The report-history drawer; the editor work mode opens it too.
export { ReportHistoryDrawer, ReportStatusTag, draftSourceLabel } from './ReportHistoryDrawer';
export type { ReportHistoryDrawerProps } from './ReportHistoryDrawer';
