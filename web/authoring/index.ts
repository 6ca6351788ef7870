// Report authoring: the main window's work screens and the review panel.
export { ChatScreen, EditorScreen, ReviewPanel } from './placeholders';
