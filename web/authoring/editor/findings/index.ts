// The editor's findings input at step 0 and the check's screenshot hand-over.
export {
  EditorFindingsPane,
  NEGATIVE_FINDINGS_TOOLTIP,
  PTT_TOOLTIP,
  SPEECHMIKE_VOICE_STOP_EVENT,
} from './EditorFindingsPane';
export type { EditorFindingsPaneProps } from './EditorFindingsPane';
export { appendReportCapture } from './report-capture';
export { STRIP_HEIGHT, caretScrollTop, keepCaretVisible } from './caret-visibility';
export type { CaretMetrics } from './caret-visibility';
export { insertDictation } from './dictation-insert';
export type { Insertion } from './dictation-insert';
export { openFindingsPanel, panelFields } from './panel-openers';
export type { FindingsPanel } from './panel-openers';
export { templateSegments } from './template-marks';
export type { TemplateSegment } from './template-marks';
