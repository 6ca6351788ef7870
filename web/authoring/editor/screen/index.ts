// The editor work mode's screen.
export { EditorScreen } from './EditorScreen';
export type { EditorScreenProps } from './EditorScreen';
