// The chat's intake cards (the structured form and the boilerplate-save card, which the editor
// shows too, are in authoring/shared).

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
export { CriteriaSelectCard, TemplateSelectCard } from './SelectCards';
export type { CriteriaItem, CriteriaSelectCardProps, TemplateSelectCardProps } from './SelectCards';
