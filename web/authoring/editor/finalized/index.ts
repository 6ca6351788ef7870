// The editor's step 2: the finalised report, its sections' copy buttons and the transfer.
export { AI_DISCLAIMER, EditorFinalizedPane } from './EditorFinalizedPane';
export type { EditorFinalizedPaneProps } from './EditorFinalizedPane';
export { COPIED_MARK_MS, ReportSectionBlock } from './ReportSectionBlock';
export type { ReportSectionBlockProps } from './ReportSectionBlock';
export { TransferButton } from './TransferButton';
export type { TransferButtonProps } from './TransferButton';
