// The editor work mode's store.
export { initialEditorFields, useEditorStore } from './editor-store';
export type { EditorFields, EditorState } from './editor-store';
