// Which editor store a component works on. A window page has one (`useEditorStore`); tests
// mount the main window's panes and the review panel side by side, each on its own store.
import { createContext, useContext } from 'react';
import { useEditorStore, type EditorState, type EditorStore } from './editor-store';

const EditorStoreContext = createContext<EditorStore>(useEditorStore);

export const EditorStoreProvider = EditorStoreContext.Provider;

/** The store itself, for event handlers and asynchronous steps (`getState()` at the moment). */
export function useEditorStoreApi(): EditorStore {
  return useContext(EditorStoreContext);
}

/** One value of the store, re-rendering when it changes. */
export function useEditor<T>(selector: (state: EditorState) => T): T {
  return useEditorStoreApi()(selector);
}
