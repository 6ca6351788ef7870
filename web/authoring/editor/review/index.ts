// The editor's review step: the review pane, the style-manual bar and change list, the
// synchronisation with the review-panel window, and that window's root.
export { CheckBoxIcon, EditorReviewPane } from './EditorReviewPane';
export type { EditorReviewPaneProps, ReviewPaneLayout } from './EditorReviewPane';
export { InlineCharDiff } from './InlineCharDiff';
export { buildDraftHighlights, replaceFirst } from './highlights';
export type { HighlightKind, HighlightRun } from './highlights';
export { StyleManualBar } from './StyleManualBar';
export { StyleManualChangeList } from './StyleManualChangeList';
export {
  STYLE_MANUAL_DRAFT_EDITED,
  STYLE_MANUAL_FAILED,
  applyStyleManualByHand,
  useStyleManualApply,
} from './style-manual-apply';
export type { StyleManualApply } from './style-manual-apply';
export {
  REVIEW_SYNC_FROM_MAIN,
  REVIEW_SYNC_FROM_PANEL,
  REVIEW_SYNC_KEYS,
  REVIEW_SYNC_REQUEST_SNAPSHOT,
  mergeCrossedSnapshot,
  rebaseTextEdit,
  reviewSnapshotOf,
  sameReviewSnapshot,
} from './snapshot';
export type { ReviewSyncKey, ReviewSyncMessage, ReviewSyncSnapshot } from './snapshot';
export { startReviewSync, useReviewSnapshotRequest, useReviewSnapshotResponder, useReviewSync } from './review-sync';
export type { ReviewSyncSide, ReviewSyncTransport } from './review-sync';
export { ReviewPanel } from './ReviewPanel';
