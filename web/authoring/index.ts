// Report authoring: the main window's work screens and the review panel, and the report
// service they (and some panels) call.
export { ChatScreen, EditorScreen, ReviewPanel } from './placeholders';
export * from './service';
