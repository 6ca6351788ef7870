// The structured report template ("doctor template") as the service keeps it, the YAML file holds
// it and the forms fill it. Field names are the wire and file names, hence snake_case.

/** A value that passes through unchanged: what a JSON answer or a YAML file can hold. */
export type TemplateValue = string | number | boolean | null | TemplateValue[] | { [key: string]: TemplateValue };

/** Descriptive fields; the editor edits the five named ones, any further key is kept as it came. */
export interface DoctorTemplateMeta {
  modality?: string;
  body_region?: string;
  primary_purpose?: string;
  contrast_assumption?: string;
  note?: string;
  [key: string]: TemplateValue | undefined;
}

/** Shows an item only while the answer of the item labelled `field` is exactly `equals`. */
export interface VisibilityCondition {
  field: string;
  equals: string;
}

export interface DoctorTemplateItem {
  /** The question, and the key of its answer in a filled form. */
  label: string;
  /** One of the item types (item-types.ts) or any other name, which passes through. */
  type: string;
  options?: string[];
  /** A text, a list of texts for the multiselect types; other values pass through. */
  default?: TemplateValue;
  visible_if?: VisibilityCondition;
  min?: number;
  step?: number;
}

export interface DoctorTemplateSection {
  title: string;
  items: DoctorTemplateItem[];
}

export interface DoctorTemplateSchema {
  template_name: string;
  /** The template's own version label, free text ("v1.0"); not the service's revision number. */
  version: string;
  meta: DoctorTemplateMeta;
  sections: DoctorTemplateSection[];
}

/** The marker of "nothing chosen or written"; the report side treats such an answer as none. */
export const NOT_ENTERED = '未選択・未記入';

export const DEFAULT_TEMPLATE_VERSION = 'v1.0';

/** The five meta fields the editor shows, in its order, with their labels and placeholders. */
export const META_FIELDS = [
  { key: 'modality', label: 'モダリティ', placeholder: 'CT, MRI...' },
  { key: 'body_region', label: '部位', placeholder: '腹部-骨盤' },
  { key: 'primary_purpose', label: '主な目的', placeholder: '膀胱癌評価：局所進展・LN・遠隔転移' },
  { key: 'contrast_assumption', label: '造影前提', placeholder: '造影CT推奨（単純＋平衡相＋遅延相/尿路相）' },
  { key: 'note', label: '備考', placeholder: 'テンプレートの運用メモ' },
] as const;

/** A filled form: item label → answer (a number or nothing for number items, a list for multiselect). */
export type TemplateAnswer = string | number | null | string[];
export type TemplateAnswers = Record<string, TemplateAnswer>;

// Owner levels of a service template.
export const OWNER_LEVEL_FACILITY = 2;
export const OWNER_LEVEL_PERSONAL = 3;
export type OwnerLevel = typeof OWNER_LEVEL_FACILITY | typeof OWNER_LEVEL_PERSONAL;
/** A save goes to the personal level until the doctor chooses otherwise. */
export const DEFAULT_OWNER_LEVEL: OwnerLevel = OWNER_LEVEL_PERSONAL;

/** "施設共有" / "個人" in lists; the editor's save-target choice says "個人テンプレ". */
export function ownerLevelLabel(level: number, where: 'list' | 'save-target' = 'list'): string {
  if (level === OWNER_LEVEL_FACILITY) return '施設共有';
  return where === 'save-target' ? '個人テンプレ' : '個人';
}

/** The service's template identifier, as it gives it. */
export type DoctorTemplateId = string | number;

/** One entry of the service's template list. */
export interface DoctorTemplateSummary {
  id: DoctorTemplateId;
  display_name: string;
  modality?: string;
  /** The service's revision number; 1 when absent. */
  version?: number;
  owner_level: number;
}

/** "v" + the entry's revision number, 1 when the service gives none. */
export function summaryVersionLabel(summary: Pick<DoctorTemplateSummary, 'version'>): string {
  return `v${summary.version ?? 1}`;
}

/** The body of the create and update calls. */
export interface DoctorTemplateSaveRequest {
  name: string;
  modality?: string;
  body: DoctorTemplateBody;
  owner_level: OwnerLevel;
}

/** A template in normal form (normal-form.ts): the save variant may leave `version` and `meta` out. */
export interface DoctorTemplateBody {
  template_name: string;
  version?: string;
  meta?: DoctorTemplateMeta;
  sections: DoctorTemplateSection[];
}

