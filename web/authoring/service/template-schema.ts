// The structured template as this module carries it. The template editor owns the full record
// and its normalisation; this minimal form is to be replaced by that type when the two meet.
// The chat and the editor read only the sections' items, their labels and defaults.

export type DoctorTemplateItem = {
  label: string;
  default?: string | string[];
  [key: string]: unknown;
};

export type DoctorTemplateSchema = {
  sections?: Array<{ title?: string; items?: DoctorTemplateItem[]; [key: string]: unknown }>;
  [key: string]: unknown;
};

/** The body of a template save (create or update). */
export type DoctorTemplateSaveRequest = {
  name: string;
  modality?: string;
  body: DoctorTemplateSchema;
  /** 2 = shared in the facility, 3 = personal. */
  owner_level: number;
};
