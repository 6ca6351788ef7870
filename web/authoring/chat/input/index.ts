// The chat input: the text box of the chat screen and the handle the screen drives it with.
export { ChatInput } from './ChatInput';
export type { ChatInputHandle, ChatInputProps } from './ChatInput';
export { CHAT_INPUT_PROFILES, COMPACT_MAX_HEIGHT, EXPANDED_MAX_HEIGHT, profileFor } from './profiles';
export type { ChatInputProfile } from './profiles';
export { MAX_SUGGESTIONS, TRIGGER_PATTERN, TYPEAHEAD_DELAY_MS, takeSuggestion, triggerKeyword } from './typeahead';
