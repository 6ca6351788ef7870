// The chat work mode's screen.
export { ChatScreen } from './ChatScreen';
export type { ChatScreenProps } from './ChatScreen';
export { SHORTCUT_TRIGGERED_EVENT } from './use-template-shortcuts';
