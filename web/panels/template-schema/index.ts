// The structured report template: its records, normal form, YAML file and editor rules. A shared
// part: the report calls, the chat's structured form and the template editor all use it, so it
// imports no other feature folder (checked by the lint).
export * from './records';
export * from './item-types';
export {
  buildTemplateBody,
  buildTemplateSaveRequest,
  emptyDoctorTemplate,
  normaliseDoctorTemplate,
  type TemplateBodyVariant,
} from './normal-form';
export {
  TEMPLATE_FILE_ACCEPT,
  TEMPLATE_FILE_MAX_BYTES,
  TEMPLATE_MAX_DEPTH,
  TEMPLATE_MAX_ITEMS,
  TEMPLATE_MAX_NODES,
  TEMPLATE_MAX_OPTIONS,
  TEMPLATE_MAX_SECTIONS,
  TEMPLATE_MAX_TEXT_CHARS,
  isTemplateFileName,
  readTemplateYaml,
  templateFileName,
  writeTemplateYaml,
  type TemplateReadFailure,
  type TemplateReadResult,
} from './yaml-file';
export { readTemplateFile } from './template-file';
export {
  boundFromField,
  canExportTemplate,
  canReviewTemplate,
  canSaveTemplate,
  conditionHolds,
  labelledItems,
  createTemplateItem,
  withBound,
  withItemType,
  withOption,
} from './rules';
