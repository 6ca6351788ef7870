// The editor's runs: generation and check, revision, finalisation, draft load, the boilerplate
// save's folders and the style manual, each over an editor store with its dependencies handed in.
export { runEditorGeneration, CHECK_PACE_MS, GENERATION_FAILED, GENERATION_PACE_MS, RUN_FAILED, STREAM_STALLED } from './generation';
export type { GenerationOptions } from './generation';
export { runEditorRevision, REVISION_FAILED } from './revision';
export { runEditorFinalization, FINALIZE_FAILED } from './finalization';
export { loadEditorDraft, DRAFT_LOAD_FAILED } from './draft-load';
export { prepareBoilerplateSave, FOLDER_RETRY_MS } from './boilerplate';
export { draftSaveFields, STYLE_MANUAL_FAILED } from './shared';
export { startNewEditorCase } from './case-guard';
export { DEFAULT_EDITOR_API, STREAM_STALL_MS, editorRunDeps, realEditorClock } from './deps';
export type { EditorClock, EditorRunApi, EditorRunDeps, EditorRunOverrides, EditorRunUi } from './deps';
export { applyPendingCorrections, folderPaths, headedText } from './report-text';
export { watchEditorCase } from './case-watch';
