// The editor's edits of a template: each returns a new template (or section, or item) and leaves
// its input as it was, so React sees every change and the preview follows at once.
import {
  NOT_ENTERED,
  createTemplateItem,
  isMultiselectType,
  withItemType,
  type DoctorTemplateItem,
  type DoctorTemplateMeta,
  type DoctorTemplateSchema,
  type DoctorTemplateSection,
  type TemplateValue,
} from '../template-schema';

/** The list with the entry at `from` taken out and inserted at `to`; out-of-range moves change nothing. */
export function moveEntry<T>(list: readonly T[], from: number, to: number): T[] {
  const inRange = (i: number) => Number.isInteger(i) && i >= 0 && i < list.length;
  if (!inRange(from) || !inRange(to) || from === to) return [...list];
  const out = [...list];
  const [moved] = out.splice(from, 1);
  out.splice(to, 0, moved!);
  return out;
}

const replaceAt = <T>(list: readonly T[], index: number, value: T): T[] =>
  list.map((entry, i) => (i === index ? value : entry));

const removeAt = <T>(list: readonly T[], index: number): T[] => list.filter((_, i) => i !== index);

export const setTemplateName = (t: DoctorTemplateSchema, name: string): DoctorTemplateSchema => ({ ...t, template_name: name });
export const setTemplateVersion = (t: DoctorTemplateSchema, version: string): DoctorTemplateSchema => ({ ...t, version });

/** One meta key set to the typed text; the other keys, the editor's and any others, stay. */
export const setMetaField = (t: DoctorTemplateSchema, key: string, value: string): DoctorTemplateSchema => ({
  ...t,
  meta: { ...t.meta, [key]: value } as DoctorTemplateMeta,
});

export const addSection = (t: DoctorTemplateSchema): DoctorTemplateSchema => ({
  ...t,
  sections: [...t.sections, { title: `【セクション${t.sections.length + 1}】`, items: [] }],
});

export const updateSection = (t: DoctorTemplateSchema, index: number, section: DoctorTemplateSection): DoctorTemplateSchema => ({
  ...t,
  sections: replaceAt(t.sections, index, section),
});

export const removeSection = (t: DoctorTemplateSchema, index: number): DoctorTemplateSchema => ({
  ...t,
  sections: removeAt(t.sections, index),
});

export const moveSection = (t: DoctorTemplateSchema, from: number, to: number): DoctorTemplateSchema => ({
  ...t,
  sections: moveEntry(t.sections, from, to),
});

/** Appends "質問" + (count + 1) of the chosen type, answered "not entered". */
export const addItem = (s: DoctorTemplateSection, type: string): DoctorTemplateSection => ({
  ...s,
  items: [...s.items, createTemplateItem(`質問${s.items.length + 1}`, type)],
});

export const updateItem = (s: DoctorTemplateSection, index: number, item: DoctorTemplateItem): DoctorTemplateSection => ({
  ...s,
  items: replaceAt(s.items, index, item),
});

export const removeItem = (s: DoctorTemplateSection, index: number): DoctorTemplateSection => ({
  ...s,
  items: removeAt(s.items, index),
});

export const moveItem = (s: DoctorTemplateSection, from: number, to: number): DoctorTemplateSection => ({
  ...s,
  items: moveEntry(s.items, from, to),
});

/**
 * A default that fits the item's new kind of answer. A list default on an item that now takes
 * one value would be stored as a list under a text question (and the reverse), which the forms
 * then read as no answer or break on; so the value is carried over: a list gives its first text
 * (the marker when it has none), a text becomes a one-element list. Other values pass through.
 */
function convertDefault(value: TemplateValue | undefined, toMultiselect: boolean): TemplateValue | undefined {
  if (value === undefined || value === null) return value;
  if (toMultiselect) return typeof value === 'string' ? [value] : value;
  if (!Array.isArray(value)) return value;
  const first = value.find((v): v is string => typeof v === 'string');
  return first ?? NOT_ENTERED;
}

/** The item with another type; between multiselect and one-value types its default is converted. */
export function changeItemType(item: DoctorTemplateItem, type: string): DoctorTemplateItem {
  const next = withItemType(item, type);
  const wasMulti = isMultiselectType(item.type);
  const isMulti = isMultiselectType(type);
  if (wasMulti === isMulti || !('default' in item)) return next;
  return { ...next, default: convertDefault(item.default, isMulti) };
}

export const setOptionAt = (options: readonly string[], index: number, value: string): string[] =>
  replaceAt(options, index, value);
export const removeOptionAt = (options: readonly string[], index: number): string[] => removeAt(options, index);

/** The item with its condition switched on (empty field and value) or removed. */
export function withCondition(item: DoctorTemplateItem, on: boolean): DoctorTemplateItem {
  if (on) return { ...item, visible_if: { field: '', equals: '' } };
  const { visible_if: _removed, ...rest } = item;
  return rest;
}

/** The labels a condition may name: every item's, in template order, except the item's own label. */
export function conditionFieldChoices(t: DoctorTemplateSchema, ownLabel: string): string[] {
  return t.sections.flatMap((s) => s.items.map((i) => i.label)).filter((label) => label !== ownLabel);
}
