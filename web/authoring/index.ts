// Report authoring: the main window's work screens and the review panel.
export { ChatScreen, EditorScreen, ReviewPanel } from './placeholders';

// Server-sent events, shared with the panels that stream their own answers.
export { NO_STREAM_BODY_MESSAGE, parseSseBlock, readSseEvents } from './service/sse';
export type { ReadSseOptions, SseEvent } from './service/sse';
