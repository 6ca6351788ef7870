// The chat's intake cards and the boilerplate-save card; the editor uses the structured form and
// the save card too.

export { OcrCategorySelect, OCR_CATEGORIES } from './OcrCategorySelect';
export type { OcrCategorySelectProps } from './OcrCategorySelect';
export { PatientCard } from './PatientCard';
export type { PatientCardProps } from './PatientCard';
export {
  ALLOWED_MOVES,
  CATEGORY_LABELS,
  movePatientToPurpose,
  movePurposeToPatient,
  movePurposeToReport,
  moveReportToPurpose,
} from './patient-moves';
export type { BlockCategory, OcrCategory, PatientWork } from './patient-moves';
export { normalizeReportDate } from './report-date';
export { CriteriaSelectCard, TemplateSelectCard, openKnowledgePage } from './SelectCards';
export type { CriteriaItem, CriteriaSelectCardProps, TemplateSelectCardProps } from './SelectCards';
export { StructuredField, StructuredFindingsForm, toggleOption } from './StructuredFindingsForm';
export type { StructuredFieldProps, StructuredFindingsFormProps, StructuredValues } from './StructuredFindingsForm';
export { BoilerplateSaveCard } from './BoilerplateSaveCard';
export type { BoilerplateFolderOption, BoilerplateSaveCardProps } from './BoilerplateSaveCard';
