// The chat work mode.
export { ChatScreen } from './screen';
export * from './workflow';

// The message bubbles, report cards and intake cards.
export * from './messages';
export * from './cards';

// Chat input: the chat screen's text box, its phase profiles and the handle the screen uses.
export { CHAT_INPUT_PROFILES, ChatInput, profileFor as chatInputProfileFor } from './input';
export type { ChatInputHandle, ChatInputProfile, ChatInputProps } from './input';

// The chat's top strips.
export * from './toolbar';
