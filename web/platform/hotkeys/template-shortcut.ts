// The text form of a boilerplate template's global shortcut ("Ctrl+Alt+K"), shared by the
// boilerplate panel, which records and registers shortcuts, and the chat screen, which registers
// every stored one when it is shown. Both must refuse the same keys.
import type { HotkeySetting } from '../settings/settings-store';
import { HOTKEY_LABELS } from './registration-failures';

export const SHORTCUT_MODIFIERS = ['Ctrl', 'Alt', 'Shift'] as const;
export type ShortcutModifier = (typeof SHORTCUT_MODIFIERS)[number];

/** The keys a shortcut may end in: "A" to "Z", then "0" to "9". */
export const SHORTCUT_KEYS: readonly string[] = [
  ...Array.from({ length: 26 }, (_, i) => String.fromCharCode(65 + i)),
  ...Array.from({ length: 10 }, (_, i) => String(i)),
];

export interface ShortcutSelection {
  modifiers: ReadonlySet<ShortcutModifier>;
  /** null while no key is chosen. */
  key: string | null;
}

const isModifier = (part: string): part is ShortcutModifier => (SHORTCUT_MODIFIERS as readonly string[]).includes(part);

/** Split at "+", parts trimmed: modifier names are modifiers, the first other part is the key. */
export function parseTemplateShortcut(text: string | null | undefined): ShortcutSelection {
  const modifiers = new Set<ShortcutModifier>();
  let key: string | null = null;
  for (const raw of (text ?? '').split('+')) {
    const part = raw.trim();
    if (part === '') continue;
    if (isModifier(part)) modifiers.add(part);
    else if (key === null) key = part;
  }
  return { modifiers, key };
}

/** The chosen modifiers in their fixed order and the key, or "" unless both are there. */
export function formatTemplateShortcut({ modifiers, key }: ShortcutSelection): string {
  if (!key) return '';
  const chosen = SHORTCUT_MODIFIERS.filter((m) => modifiers.has(m));
  return chosen.length === 0 ? '' : [...chosen, key].join('+');
}

// The report transfer pastes with a synthetic Ctrl+V: a global grab of that key would swallow
// it and the transfer would paste nothing while it reports success. Copy, cut, select-all and
// undo are what every text field needs.
const EDITING_KEYS = new Set(['V', 'C', 'X', 'A', 'Z']);

export const EDITING_KEY_REFUSAL = 'は貼り付け・コピー・切り取り・全選択・元に戻すに使うキーのため、ショートカットにできません';
export const SHIFT_ONLY_REFUSAL = 'Shift だけの組み合わせは文字の入力と重なるため使えません。Ctrl か Alt を加えてください';

/** The keys the program's own three functions hold now (the settings' values). */
export type ProgramHotkeys = Partial<Readonly<Record<HotkeySetting, string>>>;

interface LooseShortcut {
  modifiers: Set<string>;
  keys: string[];
}

/** Read loosely (any letter case, "Control"), since stored texts need not come from the recorder. */
function readLoosely(text: string | null | undefined): LooseShortcut {
  const modifiers = new Set<string>();
  const keys: string[] = [];
  for (const part of (text ?? '').split('+').map((p) => p.trim()).filter(Boolean)) {
    const lower = part.toLowerCase();
    if (lower === 'ctrl' || lower === 'control' || lower === 'commandorcontrol' || lower === 'cmdorctrl') modifiers.add('Ctrl');
    else if (lower === 'alt') modifiers.add('Alt');
    else if (lower === 'shift') modifiers.add('Shift');
    else keys.push(part.toUpperCase());
  }
  return { modifiers, keys };
}

const sameKey = (a: LooseShortcut, b: LooseShortcut) =>
  a.keys.length > 0 &&
  a.keys.join('+') === b.keys.join('+') &&
  a.modifiers.size === b.modifiers.size &&
  [...a.modifiers].every((m) => b.modifiers.has(m));

/** Whether two stored shortcut texts name the same keys (texts need not come from the recorder). */
export const sameTemplateShortcut = (a: string | null | undefined, b: string | null | undefined): boolean =>
  sameKey(readLoosely(a), readLoosely(b));

/**
 * Why a shortcut may not be registered, or null when it may: the transfer's and editing keys,
 * Shift alone, and any key one of the program's own functions holds (`program`), which a template
 * would otherwise take from it.
 */
export function templateShortcutRefusal(text: string | null | undefined, program: ProgramHotkeys = {}): string | null {
  const shortcut = readLoosely(text);
  const { modifiers, keys } = shortcut;
  if (modifiers.size === 0 && keys.length === 0) return null;
  const only = (m: string) => modifiers.size === 1 && modifiers.has(m);
  if (only('Ctrl') && keys.length === 1 && EDITING_KEYS.has(keys[0]!)) return `Ctrl+${keys[0]!}${EDITING_KEY_REFUSAL}`;
  if (only('Shift')) return SHIFT_ONLY_REFUSAL;
  for (const setting of Object.keys(HOTKEY_LABELS) as HotkeySetting[]) {
    if (program[setting] && sameKey(shortcut, readLoosely(program[setting]))) {
      return `${(text ?? '').trim()}は${HOTKEY_LABELS[setting]}に使われているため、ショートカットにできません`;
    }
  }
  return null;
}
