// Report authoring: the main window's work screens and the review panel, and the report
// service they (and some panels) call.
export { EditorScreen } from './editor/screen';
export * from './service';

// The chat work mode: its workflow, input, messages, cards and toolbar; its screen as the main
// window shows it (given the editor's template choice).
export * from './chat';
export { ChatScreen } from './work-screens';

// The editor work mode's store, its runs, and the review-panel window's root.
export * from './editor/store';
export * from './editor/runs';
export { ReviewPanel } from './editor/review';
