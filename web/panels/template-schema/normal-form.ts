// Loading a template from a parsed file or a service answer, and the normal form in which a
// template is saved, exported and sent for review.
import { DEFAULT_ITEM_TYPE, isNumberType } from './item-types';
import {
  DEFAULT_TEMPLATE_VERSION,
  META_FIELDS,
  type DoctorTemplateBody,
  type DoctorTemplateItem,
  type DoctorTemplateMeta,
  type DoctorTemplateSaveRequest,
  type DoctorTemplateSchema,
  type DoctorTemplateSection,
  type OwnerLevel,
  type TemplateValue,
  type VisibilityCondition,
} from './records';

/** The editor's starting template: no name, "v1.0", the five meta fields empty, no sections. */
export function emptyDoctorTemplate(): DoctorTemplateSchema {
  const meta: DoctorTemplateMeta = {};
  for (const { key } of META_FIELDS) meta[key] = '';
  return { template_name: '', version: DEFAULT_TEMPLATE_VERSION, meta, sections: [] };
}

type Fields = Record<string, unknown>;

const isFields = (value: unknown): value is Fields =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** A mapping's fields; anything else counts as a mapping without keys. */
const fieldsOf = (value: unknown): Fields => (isFields(value) ? value : {});

/**
 * The text of a scalar: numbers and booleans read as their text, so a name or label of 2024 or a
 * choice of "true" is kept. Nothing for null, absence and collections.
 */
function textOf(value: unknown): string | undefined {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean' || typeof value === 'bigint') return String(value);
  return undefined;
}

const nonEmptyText = (value: unknown): string | undefined => {
  const text = textOf(value);
  return text ? text : undefined;
};

// A NUL ends a text in the service's store and in a native file name: it is never part of a name.
const nameOf = (value: unknown): string | undefined => nonEmptyText(textOf(value)?.split('\u0000').join(''));

/** A bound of a number item; a numeric text (a quoted "0") counts as its number, anything else as none. */
function boundOf(value: unknown): number | undefined {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '' && Number.isFinite(Number(value))) return Number(value);
  return undefined;
}

/** The answer text of a default; number items keep numbers, every other type takes texts. */
function defaultOf(value: unknown, type: string): TemplateValue | undefined {
  if (value === undefined) return undefined;
  if (isNumberType(type)) return value as TemplateValue;
  if (Array.isArray(value)) return value.map((v) => textOf(v) ?? (v as TemplateValue));
  return textOf(value) ?? (value as TemplateValue);
}

function conditionOf(value: unknown): VisibilityCondition | undefined {
  if (value === undefined || value === null) return undefined;
  const fields = fieldsOf(value);
  return { field: textOf(fields.field) ?? '', equals: textOf(fields.equals) ?? '' };
}

function itemOf(value: unknown): DoctorTemplateItem {
  const fields = fieldsOf(value);
  const type = nonEmptyText(fields.type) ?? DEFAULT_ITEM_TYPE;
  const item: DoctorTemplateItem = { label: textOf(fields.label) ?? '', type };
  if (Array.isArray(fields.options)) item.options = fields.options.map((o) => textOf(o) ?? '');
  const defaultValue = defaultOf(fields.default, type);
  if (defaultValue !== undefined) item.default = defaultValue;
  const condition = conditionOf(fields.visible_if);
  if (condition) item.visible_if = condition;
  const min = boundOf(fields.min);
  if (min !== undefined) item.min = min;
  const step = boundOf(fields.step);
  if (step !== undefined) item.step = step;
  return item;
}

function sectionOf(value: unknown): DoctorTemplateSection {
  const fields = fieldsOf(value);
  return {
    title: textOf(fields.title) ?? '',
    items: Array.isArray(fields.items) ? fields.items.map(itemOf) : [],
  };
}

function metaOf(value: unknown): DoctorTemplateMeta {
  const meta: DoctorTemplateMeta = {};
  for (const [key, v] of Object.entries(fieldsOf(value))) {
    if (v === undefined) continue;
    // The five named fields are texts; further keys stay as they came.
    meta[key] = META_FIELDS.some((f) => f.key === key) ? (textOf(v) ?? '') : (v as TemplateValue);
  }
  return meta;
}

/**
 * A template from a parsed file or the service's schema answer. The fallback name (the answer's
 * `display_name`) stands in for a missing `template_name`. Keys outside the schema are dropped,
 * except within `meta`.
 */
export function normaliseDoctorTemplate(source: unknown, fallbackName?: string): DoctorTemplateSchema {
  const fields = fieldsOf(source);
  return {
    template_name: nameOf(fields.template_name) ?? nameOf(fallbackName) ?? '',
    version: nonEmptyText(fields.version) ?? DEFAULT_TEMPLATE_VERSION,
    meta: metaOf(fields.meta),
    sections: Array.isArray(fields.sections) ? fields.sections.map(sectionOf) : [],
  };
}

export type TemplateBodyVariant = 'save' | 'export';

const isEmptyValue = (value: unknown): boolean =>
  value === undefined ||
  value === null ||
  value === '' ||
  (Array.isArray(value) && value.length === 0) ||
  (isFields(value) && Object.keys(value).length === 0);

function itemBody(item: DoctorTemplateItem): DoctorTemplateItem {
  const body: DoctorTemplateItem = { label: item.label, type: item.type };
  if (Array.isArray(item.options) && item.options.length > 0) body.options = [...item.options];
  // An empty text, 0 and false are answers too; only absence and null are left out.
  if (item.default !== undefined && item.default !== null) body.default = item.default;
  if (item.visible_if !== undefined) body.visible_if = { field: item.visible_if.field, equals: item.visible_if.equals };
  if (item.min !== undefined) body.min = item.min;
  if (item.step !== undefined) body.step = item.step;
  return body;
}

/**
 * The normal form, keys in this order: name, version, meta (its non-empty entries, only when there
 * is one), sections. The save variant leaves an empty version out; the export variant writes
 * "v1.0" for it.
 */
export function buildTemplateBody(template: DoctorTemplateSchema, variant: TemplateBodyVariant): DoctorTemplateBody {
  const version = template.version || (variant === 'export' ? DEFAULT_TEMPLATE_VERSION : undefined);
  const meta = Object.entries(template.meta ?? {}).filter(([, v]) => !isEmptyValue(v));
  return {
    template_name: template.template_name,
    ...(version ? { version } : {}),
    ...(meta.length > 0 ? { meta: Object.fromEntries(meta) as DoctorTemplateMeta } : {}),
    sections: template.sections.map((s) => ({ title: s.title, items: s.items.map(itemBody) })),
  };
}

/** The create and update calls' body: the modality goes along only when the meta has one. */
export function buildTemplateSaveRequest(template: DoctorTemplateSchema, ownerLevel: OwnerLevel): DoctorTemplateSaveRequest {
  const modality = template.meta?.modality;
  return {
    name: template.template_name,
    ...(modality ? { modality } : {}),
    body: buildTemplateBody(template, 'save'),
    owner_level: ownerLevel,
  };
}
