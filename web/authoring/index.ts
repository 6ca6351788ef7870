// Report authoring: the main window's work screens and the review panel, and the report
// service they (and some panels) call.
export { EditorScreen, ReviewPanel } from './placeholders';
export { ChatScreen } from './chat/screen';
export * from './service';

// Chat input: the chat screen's text box, its phase profiles and the handle the screen uses.
export {
  CHAT_INPUT_PROFILES,
  ChatInput,
  profileFor as chatInputProfileFor,
} from './chat/input';
export type { ChatInputHandle, ChatInputProfile, ChatInputProps } from './chat/input';

// The chat work mode's workflow.
export * from './chat';

// The chat's message bubbles, report cards and intake cards.
export * from './chat/messages';
export * from './chat/cards';

// The report-history drawer and the chat's top strips.
export * from './chat/history';
export * from './chat/toolbar';

// The editor work mode's store.
export * from './editor/store';
