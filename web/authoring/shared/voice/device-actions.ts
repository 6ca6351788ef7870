// The SpeechMike's button actions on a work screen: the field edits and the mini float act the
// same on both screens; each screen gives what the others mean to it.
import { applyFieldEditAction, shell, useSpeechMike, type SpeechMikeAction } from '../../../platform';

/** The actions a screen answers itself; an action it leaves out does nothing there. */
export type ScreenDeviceActions = Partial<Record<Exclude<SpeechMikeAction, 'none' | 'voice_toggle' | 'newline' | 'backspace' | 'mini_float_toggle'>, () => void>>;

/** Runs one action: the common ones here, the rest by the screen's table. */
export function runDeviceAction(action: string, screen: ScreenDeviceActions): void {
  switch (action) {
    case 'newline':
    case 'backspace':
      applyFieldEditAction(action);
      return;
    case 'mini_float_toggle':
      // No coordinates: the shell uses its default corner.
      void shell.invoke('open_mini_float', {}).catch(() => {});
      return;
  }
  if (Object.prototype.hasOwnProperty.call(screen, action)) screen[action as keyof ScreenDeviceActions]?.();
}

/** The device, connected on its own, with its actions going to the screen's table as it is now. */
export function useScreenDeviceActions(screen: ScreenDeviceActions): void {
  useSpeechMike({ autoConnect: true, onAction: (action) => runDeviceAction(action, screen) });
}
