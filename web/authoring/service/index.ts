// The report service: records, text rules, calls, the last-session file and the stores.
export * from './records';
export * from './text';
export * from './calls';
export * from './doctor-templates';
export * from './session';
export * from './stores';
export { copyText } from './clipboard';
// The template records the calls carry, from the shared template part.
export type { DoctorTemplateItem, DoctorTemplateSaveRequest, DoctorTemplateSchema } from '../../panels/template-schema';
export { chatMessagesFromWire as fromStoredChatMessages, chatMessagesToWire as toStoredChatMessages } from '../../platform';

// Boilerplate library and style manuals: service calls, records and the manual picker.
export {
  createFolder,
  createTemplate,
  deleteFolder,
  deleteTemplate,
  fetchFolderDeleteImpact,
  fetchFolders,
  fetchTemplates,
  fetchTemplatesWithShortcuts,
  generateBatch,
  generateSuggestions,
  generateTemplate,
  reorderFolders,
  reorderTemplates,
  reviseTemplate,
  updateFolder,
  updateTemplate,
} from './boilerplate';
export type {
  BatchResult,
  BoilerplateFolder,
  BoilerplateMessage,
  BoilerplateTemplate,
  FolderChanges,
  FolderDeleteImpact,
  GeneratedTemplate,
  TemplateChanges,
  TemplateSuggestion,
} from './boilerplate';
export type { Loaded } from './loaded';
export {
  APPLY_TIMEOUT_MS,
  DETECTED_RULE,
  applyStyleManual,
  appliedChanges,
  fetchStyleManuals,
  isHospitalManual,
  lineDiffChanges,
} from './style-manuals';
export type { StyleManualApplication, StyleManualChange, StyleManualSummary } from './style-manuals';
// Server-sent events (shared with the panels that stream their own answers) and the two streams.
export * from './sse';
export * from './streams';
export * from './stream-end';
export { STREAM_STALLED, STREAM_STALL_MS, StreamStalledError, watchStream } from './stream-watch';
export type { StreamWatchClock } from './stream-watch';
// What the doctor is told when work fails.
export { ServiceFailure, canRetry, doctorFailure, failureSentence, showableDetail } from './failure-text';
export * from './done';
