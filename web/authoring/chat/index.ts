// The chat work mode.
export { ChatScreen } from './screen';
export * from './workflow';

// The message bubbles, report cards and intake cards.
export * from './messages';
export * from './cards';

// Chat input: the chat screen's text box, its phase profiles and the handle the screen uses.
export {
  CHAT_INPUT_PROFILES,
  ChatInput,
  formatElapsed,
  profileFor as chatInputProfileFor,
  useHoldToTalk,
} from './input';
export type { ChatInputHandle, ChatInputProfile, ChatInputProps } from './input';

// The report-history drawer and the chat's top strips.
export * from './history';
export * from './toolbar';
