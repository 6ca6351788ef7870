// The editor work mode's state: one store per window, no persistence. The chat reads its
// `templateId` when it opens the candidate panel; the editor's panes fill in the rest.
import { defineStore } from '../../../platform';

export interface EditorFields {
  /** The doctor template chosen for the emergency sub-mode; the candidate panel's `examTemplateId`. */
  templateId: string | null;
}

export interface EditorState extends EditorFields {
  setTemplateId: (templateId: string | null) => void;
  /** Every field back to its initial value. */
  reset: () => void;
}

export const initialEditorFields = (): EditorFields => ({
  templateId: null,
});

export const useEditorStore = defineStore<EditorState>((set) => ({
  ...initialEditorFields(),
  // Every update replaces what it changes and notifies, even with an unchanged value.
  setTemplateId: (templateId) => set({ templateId }),
  reset: () => set(initialEditorFields()),
}));
