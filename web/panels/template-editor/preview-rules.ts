// How the preview's fields store their answers.
import type { TemplateAnswer, TemplateAnswers } from '../template-schema';

/**
 * A multiselect answer after a tick or an untick. Ticking clears the "not entered" kind of
 * values (any text holding 未選択) before adding the option; unticking removes only that option.
 */
export function toggleMultiselect(current: TemplateAnswer | undefined, option: string, checked: boolean): string[] {
  const list = Array.isArray(current) ? current : [];
  if (!checked) return list.filter((v) => v !== option);
  return [...list.filter((v) => !v.includes('未選択')), option];
}

/** A number field's text as an answer: nothing when it is emptied or holds no number. */
export function numberAnswer(text: string): number | null {
  if (text.trim() === '') return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

export const withAnswer = (answers: TemplateAnswers, label: string, answer: TemplateAnswer): TemplateAnswers => ({
  ...answers,
  [label]: answer,
});
