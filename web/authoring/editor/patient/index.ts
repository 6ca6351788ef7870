// The editor's patient pane, its screenshot intake, the previous patient and the quiet analysis.
export { EditorPatientPane } from './EditorPatientPane';
export type { EditorPatientPaneProps } from './EditorPatientPane';
export { EDITOR_CAPTURE_CATEGORIES, useEditorScreenshotIntake } from './use-screenshot-intake';
export type { EditorScreenshotIntake, EditorScreenshotIntakeOptions } from './use-screenshot-intake';
export { analyzePastReportsQuietly, loadPreviousPatient, mergeScreenshotReading } from './intake';
export type { DocumentBundle } from './generation';
