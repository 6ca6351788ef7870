import { registerReset } from '../stores/define-store';

// A key held down repeats its keydown (the system's key repeat), and under X often without a
// keyup between the repeats. A key that sends work (Shift+Enter, Enter) acts once per press: a
// failed request that puts its text back in the box must not be sent again by every repeat of
// the key still held.
const held = new Set<string>();
let watching = false;

function watch(): void {
  if (watching) return;
  watching = true;
  window.addEventListener('keyup', (e) => held.delete(e.key), true);
  // A key released while another window had the focus sends its keyup there.
  window.addEventListener('blur', () => held.clear());
}
registerReset(() => held.clear());

/**
 * Whether this keydown is a press of its own, to act on; false for the key's repeats while it
 * is held since the keydown that acted. Call it where the key is about to act.
 */
export function takeKeyPress(e: Pick<KeyboardEvent, 'key' | 'repeat'>): boolean {
  watch();
  if (e.repeat || held.has(e.key)) return false;
  held.add(e.key);
  return true;
}
