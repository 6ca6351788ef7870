// Report authoring: the main window's work screens and the review panel, and the report
// service they (and some panels) call.
export { ChatScreen, EditorScreen, ReviewPanel } from './placeholders';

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
} from './service/boilerplate';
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
} from './service/boilerplate';
export type { ListResult } from './service/list-result';
export {
  APPLY_TIMEOUT_MS,
  DETECTED_RULE,
  applyStyleManual,
  appliedChanges,
  fetchStyleManuals,
  isHospitalManual,
  lineDiffChanges,
} from './service/style-manuals';
export type { StyleManualApplication, StyleManualChange, StyleManualSummary } from './service/style-manuals';
export { StyleManualPicker } from './service/StyleManualPicker';
export * from './service';

// The chat work mode's workflow.
export * from './chat';
