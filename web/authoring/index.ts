// Report authoring: the main window's work screens and the review panel, and the report
// service they (and some panels) call.
export { ReviewPanel } from './placeholders';
export { EditorScreen } from './editor/screen';
export * from './service';

// The chat work mode: its screen, workflow, input, messages, cards, history and toolbar.
export * from './chat';

// The editor work mode's store.
export * from './editor/store';

// The editor work mode's runs over its store.
export * from './editor/runs';
