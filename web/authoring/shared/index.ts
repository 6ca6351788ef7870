// What the chat and the editor both use: the top bars' buttons, mode menu and style-manual
// picker, the report-history drawer, the cards both show, the correction diff and the
// select-all row, copying and transferring a report, dictation's hold-to-talk and recording
// strip, the SpeechMike's actions, the side windows a case closes, and times as shown.
export { ToolbarButton } from './toolbar/ToolbarButton';
export { ModeMenu, SUB_MODE_ENTRIES, WorkModeMenu, offeredModeEntries } from './toolbar/ModeMenu';
export type { ModeChange } from './toolbar/ModeMenu';
export { StyleManualPicker } from './toolbar/StyleManualPicker';

export { ReportHistoryDrawer } from './history/ReportHistoryDrawer';

export { StructuredFindingsForm } from './cards/StructuredFindingsForm';
export type { StructuredValues } from './cards/StructuredFindingsForm';
export { BoilerplateSaveCard } from './cards/BoilerplateSaveCard';
export type { BoilerplateFolderOption } from './cards/BoilerplateSaveCard';
export { normalizeReportDate } from './cards/report-date';
export type { OcrCategory } from './cards/ocr-category';
export { openKnowledgePage } from './knowledge';

export { correctionDiff } from './report/correction-diff';
export { SelectAllBar } from './report/SelectAllBar';
export { copyText, draftCopyText, transferFailureText, transferReport, transferText } from './report/copy-text';
export type { CopyableSectionData } from './report/copy-text';
export { useOneTransfer } from './report/use-one-transfer';

export { useHoldToTalk } from './voice/hold-to-talk';
export { RecordingStrip } from './voice/RecordingStrip';
export { useScreenDeviceActions } from './voice/device-actions';

export { SESSION_WINDOW_LABELS, closeAllSidePanels, closeWindows } from './windows';
export { formatDuration, formatMonthDayTime } from './time';
