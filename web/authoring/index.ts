// Report authoring: the main window's work screens and the review panel, and the report
// service they (and some panels) call.
export { EditorScreen } from './editor/screen';
export * from './service';

// The chat work mode: its screen, workflow, input, messages, cards, history and toolbar.
export * from './chat';

// The editor work mode's store, its runs, and the review-panel window's root.
export * from './editor/store';
export * from './editor/runs';
export { ReviewPanel } from './editor/review';
