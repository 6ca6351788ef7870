// Report authoring: the main window's work screens and the review panel, and the report
// service they (and some panels) call.
export { ChatScreen, EditorScreen, ReviewPanel } from './placeholders';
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
