// The structured-template editor window.
export { TemplateEditor, TemplateEditorWindow } from './TemplateEditor';
export { reviewTemplate, toReviewResult } from './review';
export type { TemplateReviewIssue, TemplateReviewResult } from './review';
