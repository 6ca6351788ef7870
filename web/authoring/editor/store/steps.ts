// The editor's three steps and when each may be entered.
import type { DraftState } from '../../service';
import type { EditorFields, EditorStep } from './editor-store';

export interface EditorStepInfo {
  id: EditorStep;
  number: string;
  label: string;
}

export const editorSteps: readonly EditorStepInfo[] = [
  { id: 0, number: '①', label: '所見入力' },
  { id: 1, number: '②', label: 'レビュー' },
  { id: 2, number: '③', label: '確定' },
];

/** Step 1 needs a draft; step 2 a finalised report or a confirmed check. */
export function canEnterStep(
  state: Pick<EditorFields, 'draftReport' | 'finalizedReportId' | 'checkResultText'>,
  step: EditorStep,
): boolean {
  if (step === 0) return true;
  if (step === 1) return !!state.draftReport;
  return !!state.finalizedReportId || !!state.checkResultText;
}

/**
 * The draft as the confirm rule (`draftConfirmable`) reads it: in check mode a check must have
 * answered every category.
 */
export const editorDraftState = (
  s: Pick<EditorFields, 'draftReport' | 'isDraftStreaming' | 'draftCutOff' | 'editorMode' | 'uncheckedCategories'>,
): DraftState => ({
  text: s.draftReport,
  streaming: s.isDraftStreaming,
  cutOff: s.draftCutOff,
  unchecked: s.editorMode === 'check' ? s.uncheckedCategories : [],
});
