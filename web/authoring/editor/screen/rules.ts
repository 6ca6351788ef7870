// The editor screen's rules that need no rendering: the main button's label and when it is
// disabled, the unsaved work a new report asks about, the text side panels insert, and the
// findings the structured input gives.
import { draftConfirmable, hasStructuredInput, type DoctorTemplateSchema } from '../../service';
import { editorDraftState, type EditorFields, type StructuredFindingValue } from '../store';

/** The screen's own runs, beside the store's `isGenerating`. */
export interface ScreenRuns {
  finalizing: boolean;
  revising: boolean;
}

type ButtonFields = Pick<
  EditorFields,
  | 'currentStep'
  | 'editorMode'
  | 'corrections'
  | 'isGenerating'
  | 'isDraftStreaming'
  | 'findingsText'
  | 'reportSubMode'
  | 'templateSchema'
  | 'structuredFindings'
  | 'emergencyFreeText'
  | 'draftReport'
  | 'draftCutOff'
  | 'uncheckedCategories'
>;

export const BUSY_LABEL = '処理中...';
/** The disabled button of a check that left categories unchecked: it cannot be applied as it is. */
export const CHECK_INCOMPLETE_LABEL = '⚠ チェック未完了（再チェックしてください）';

export function mainButtonLabel(s: ButtonFields, runs: ScreenRuns): string {
  if (s.isGenerating || runs.finalizing) return BUSY_LABEL;
  const check = s.editorMode === 'check';
  if (s.currentStep === 0) return check ? '▶ 校正チェック ✧' : '▶ 草案生成 ✧';
  if (s.currentStep === 2) return '+ 新規 ✧';
  if (check && s.draftReport && !s.isDraftStreaming && s.uncheckedCategories.length > 0) return CHECK_INCOMPLETE_LABEL;
  if (!s.corrections.some((c) => !c.applied)) return '✓ 確定 ✧';
  return check ? '✓ 校正適用＋確定 ✧' : '✓ 校正承認＋確定 ✧';
}

/** Findings to send: typed, or the structured input of the emergency sub-mode's loaded template. */
export function hasEditorInput(s: ButtonFields): boolean {
  if (s.findingsText.trim() !== '') return true;
  return s.reportSubMode === 'emergency' && s.templateSchema !== null && hasStructuredInput(s.structuredFindings, s.emergencyFreeText);
}

export function mainButtonDisabled(s: ButtonFields, runs: ScreenRuns): boolean {
  if (s.isGenerating || runs.finalizing || runs.revising) return true;
  if (s.currentStep === 0) return !hasEditorInput(s);
  // Nothing to confirm before the draft has finished arriving, nor a check that did not.
  if (s.currentStep === 1) return !draftConfirmable(editorDraftState(s));
  return false;
}

/** A new report (or a loaded draft) over this would lose work: ask first. */
export const hasUnsavedWork = (s: Pick<EditorFields, 'draftReport' | 'findingsText' | 'currentStep'>): boolean =>
  (!!s.draftReport || s.findingsText.trim() !== '') && s.currentStep < 2;

/** `panel-insert-text`: the text after the findings, on a line of its own unless they are blank. */
export const insertedText = (current: string, text: string): string => `${current}${current.trim() !== '' ? '\n' : ''}${text}`;

const valueText = (value: StructuredFindingValue | undefined): string | null => {
  if (value === undefined || value === '') return null;
  if (Array.isArray(value)) return value.length === 0 ? null : value.join(', ');
  return String(value);
};

/**
 * The findings of the structured input: "label: value" per filled item in the form's order
 * (lists joined by ", "), then the free text; trimmed.
 */
export function structuredInputText(
  schema: DoctorTemplateSchema,
  values: Readonly<Record<string, StructuredFindingValue>>,
  freeText: string,
): string {
  const lines: string[] = [];
  const seen = new Set<string>();
  for (const section of Array.isArray(schema.sections) ? schema.sections : []) {
    for (const item of Array.isArray(section.items) ? section.items : []) {
      if (seen.has(item.label)) continue;
      seen.add(item.label);
      const text = valueText(values[item.label]);
      if (text !== null) lines.push(`${item.label}: ${text}`);
    }
  }
  let out = lines.join('\n');
  if (freeText !== '') out += `\n${freeText}`;
  return out.trim();
}
