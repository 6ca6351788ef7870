// The panel text exchange: a panel broadcasts text, the main window's findings input applies it;
// and a panel's own close.
import { useShellEvent } from '../shell/use-shell-event';
import { currentLabel, emit, invoke } from '../shell';

export const PANEL_INSERT_TEXT_EVENT = 'panel-insert-text';
export const PANEL_REPLACE_TEXT_EVENT = 'panel-replace-text';
export const PANEL_REMOVE_TEXT_EVENT = 'panel-remove-text';

export type PanelTextEvent =
  | typeof PANEL_INSERT_TEXT_EVENT
  | typeof PANEL_REPLACE_TEXT_EVENT
  | typeof PANEL_REMOVE_TEXT_EVENT;

export interface PanelTextPayload {
  text: string;
}

/** The windows that close themselves through `close_side_panel`. */
export type SidePanelLabel =
  | 'candidate-panel'
  | 'boilerplate-panel'
  | 'hints-panel'
  | 'key-image-panel'
  | 'template-gen-panel'
  | 'negative-findings-panel'
  | 'tnm-ref-panel'
  | 'search-qa-panel'
  | 'review-panel';

/** Broadcasts text to the main window; the sender neither waits for an answer nor hears of a failure. */
export async function emitPanelText(event: PanelTextEvent, text: string): Promise<void> {
  const payload: PanelTextPayload = { text };
  try {
    await emit(event, payload);
  } catch {
    // Best effort, as every broadcast of a panel.
  }
}

/** Closes this panel's window (or the one of `label`); a failure is ignored. */
export async function closePanelWindow(label: SidePanelLabel = currentLabel() as SidePanelLabel): Promise<void> {
  try {
    await invoke('close_side_panel', { label });
  } catch {
    // The window stays; nothing is shown for it.
  }
}

/** `text` after `current`: alone when `current` is blank, else after one line break. */
export const appendPanelText = (current: string, text: string): string =>
  current.trim() === '' ? text : `${current}\n${text}`;

/**
 * `current` without the first exact occurrence of `text` and one line break beside it (the one
 * before it when there is one, else the one after it); unchanged when `text` does not occur.
 */
export function removePanelText(current: string, text: string): string {
  const at = current.indexOf(text);
  if (at < 0) return current;
  let from = at;
  let to = at + text.length;
  if (from > 0 && current[from - 1] === '\n') from -= 1;
  else if (current[to] === '\n') to += 1;
  return current.slice(0, from) + current.slice(to);
}

export interface PanelTextHandlers {
  onInsert: (text: string) => void;
  onReplace: (text: string) => void;
  onRemove: (text: string) => void;
}

const textOf = (payload: unknown): string | null => {
  const text = (payload as Partial<PanelTextPayload> | null)?.text;
  return typeof text === 'string' ? text : null;
};

/**
 * The main window's side of the exchange, while mounted: each event with a text payload reaches
 * its handler, in the order of arrival; a payload without a text is dropped (it comes from
 * another window, unchecked).
 */
export function usePanelTextEvents(handlers: PanelTextHandlers): void {
  const route = (handler: (text: string) => void) => (payload: unknown) => {
    const text = textOf(payload);
    if (text !== null) handler(text);
  };
  useShellEvent(PANEL_INSERT_TEXT_EVENT, route(handlers.onInsert));
  useShellEvent(PANEL_REPLACE_TEXT_EVENT, route(handlers.onReplace));
  useShellEvent(PANEL_REMOVE_TEXT_EVENT, route(handlers.onRemove));
}
