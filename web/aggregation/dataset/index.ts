// The checkup export as members and visits, with the fixed tables and the view's queries.
export type * from './records';
export * from './tables';
export { cleanCheckupText, dateHeadParts, dateYear, normalizeCheckupDate, parseLabCell } from './text';
export { checkLabColumns, labMismatchWarning, parseCheckupHeaders } from './headers';
export {
  buildCheckupDataset,
  combineDrinking,
  createDatasetBuilder,
  finishDatasetAsync,
  isIntegerCode,
  orderMemberCodes,
  type DatasetBuilder,
} from './build';
export { filterByPeriod, memberSummaries, parseYearInput, selectMemberCodes, visitSpan } from './queries';
export { CHANGED_WHILE_READ, loadCheckupCsv } from './load';
