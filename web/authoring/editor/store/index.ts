// The editor work mode's store, the hooks that find it, and its steps.
export { createEditorStore, initialEditorFields, useEditorStore } from './editor-store';
export type {
  BoilerplateSavePhase,
  EditorFields,
  EditorMode,
  EditorState,
  EditorStep,
  EditorStore,
  ReportSubMode,
  SessionTokenUsage,
  StructuredFindingValue,
} from './editor-store';
export { EditorStoreProvider, useEditor, useEditorStoreApi } from './context';
export { canEnterStep, editorDraftState, editorSteps } from './steps';
export type { EditorStepInfo } from './steps';
