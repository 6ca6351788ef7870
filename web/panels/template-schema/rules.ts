// The few rules the template editor enforces, the items it makes, and when a condition shows an
// item. Nothing else is checked locally: the service's review reports quality issues.
import { isChoiceType, isMultiselectType, isNumberType } from './item-types';
import { NOT_ENTERED, type DoctorTemplateItem, type DoctorTemplateSchema, type TemplateAnswers } from './records';

const hasName = (t: DoctorTemplateSchema): boolean => t.template_name !== '';
const hasSection = (t: DoctorTemplateSchema): boolean => t.sections.length > 0;

export const canSaveTemplate = (t: DoctorTemplateSchema): boolean => hasName(t) && hasSection(t);
export const canExportTemplate = (t: DoctorTemplateSchema): boolean => hasName(t);
export const canReviewTemplate = (t: DoctorTemplateSchema): boolean => hasSection(t);

/** A new item: answered "not entered", and a choice type offers that as its only option. */
export function createTemplateItem(label: string, type: string): DoctorTemplateItem {
  return {
    label,
    type,
    ...(isChoiceType(type) ? { options: [NOT_ENTERED] } : {}),
    default: isMultiselectType(type) ? [NOT_ENTERED] : NOT_ENTERED,
  };
}

/**
 * The item with another type. A choice type without options gets the not-entered option; options
 * stay on an item changed away from a choice type, and the default is never touched.
 */
export function withItemType(item: DoctorTemplateItem, type: string): DoctorTemplateItem {
  const needsOption = isChoiceType(type) && !(item.options && item.options.length > 0);
  return { ...item, type, ...(needsOption ? { options: [NOT_ENTERED] } : {}) };
}

/** The options with a new one appended, trimmed; unchanged when it is empty. Repeats are allowed. */
export function withOption(options: readonly string[] | undefined, text: string): string[] {
  const option = text.trim();
  return option ? [...(options ?? []), option] : [...(options ?? [])];
}

/** A `min` or `step` field's entry: a number, or none when the field is cleared or holds no number. */
export function boundFromField(text: string): number | undefined {
  if (text.trim() === '') return undefined;
  const value = Number(text);
  return Number.isFinite(value) ? value : undefined;
}

/** The item with `min` or `step` set from a field's entry, or removed when the field is cleared. */
export function withBound(item: DoctorTemplateItem, key: 'min' | 'step', text: string): DoctorTemplateItem {
  const value = boundFromField(text);
  const { [key]: _old, ...rest } = item;
  return value === undefined ? rest : { ...rest, [key]: value };
}

/** Each label's first item in template order: the item a condition naming that label reads. */
export function labelledItems(template: DoctorTemplateSchema): ReadonlyMap<string, DoctorTemplateItem> {
  const items = new Map<string, DoctorTemplateItem>();
  for (const section of template.sections) for (const item of section.items) if (!items.has(item.label)) items.set(item.label, item);
  return items;
}

/**
 * Whether a condition holds: the answer of the item labelled `field` is exactly the text
 * `equals`. No answer yet, no such item, no field chosen, and the answers of number and
 * multiselect items (a number, a list) never satisfy it. `labelled`: the template's labelled items,
 * when the caller has them already.
 */
export function conditionHolds(
  template: DoctorTemplateSchema,
  item: DoctorTemplateItem,
  answers: TemplateAnswers,
  labelled?: ReadonlyMap<string, DoctorTemplateItem>,
): boolean {
  const condition = item.visible_if;
  if (!condition) return true;
  if (condition.field === '') return false;
  const target = (labelled ?? labelledItems(template)).get(condition.field);
  if (!target || isNumberType(target.type) || isMultiselectType(target.type)) return false;
  const answer = Object.hasOwn(answers, condition.field) ? answers[condition.field] : undefined;
  return typeof answer === 'string' && answer === condition.equals;
}
