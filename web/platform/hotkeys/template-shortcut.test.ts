// @vitest-environment node
// The template shortcut's text form and the keys it may not take.
import { describe, expect, it } from 'vitest';
import {
  SHIFT_ONLY_REFUSAL,
  SHORTCUT_KEYS,
  formatTemplateShortcut,
  parseTemplateShortcut,
  templateShortcutRefusal,
  type ShortcutModifier,
} from './template-shortcut';

const sel = (modifiers: ShortcutModifier[], key: string | null) => ({ modifiers: new Set(modifiers), key });

describe('template shortcut text', () => {
  it.each<[string, ShortcutModifier[], string | null]>([
    ['Ctrl+Alt+K', ['Ctrl', 'Alt'], 'K'],
    [' Shift + 7 ', ['Shift'], '7'],
    ['Alt+Ctrl+J+X', ['Alt', 'Ctrl'], 'J'],
    ['Ctrl+', ['Ctrl'], null],
    ['', [], null],
  ])('%j reads as modifiers %j and key %j', (text, modifiers, key) => {
    const parsed = parseTemplateShortcut(text);
    expect([...parsed.modifiers].sort()).toEqual([...modifiers].sort());
    expect(parsed.key).toBe(key);
  });

  it.each<[ShortcutModifier[], string | null, string]>([
    [['Alt', 'Ctrl'], 'K', 'Ctrl+Alt+K'],
    [['Shift', 'Alt', 'Ctrl'], '1', 'Ctrl+Alt+Shift+1'],
    [[], 'K', ''],
    [['Ctrl'], null, ''],
  ])('modifiers %j with key %j write %j', (modifiers, key, text) => {
    expect(formatTemplateShortcut(sel(modifiers, key))).toBe(text);
  });

  it('offers A to Z, then 0 to 9', () => {
    expect(SHORTCUT_KEYS).toHaveLength(36);
    expect([SHORTCUT_KEYS[0], SHORTCUT_KEYS[25], SHORTCUT_KEYS[26], SHORTCUT_KEYS[35]]).toEqual(['A', 'Z', '0', '9']);
  });
});

describe('templateShortcutRefusal', () => {
  it.each(['Ctrl+V', 'Ctrl+C', 'Ctrl+X', 'Ctrl+A', 'Ctrl+Z', 'ctrl+v', 'Control+V'])(
    '%s, a key the transfer or editing needs, is refused by name',
    (text) => {
      expect(templateShortcutRefusal(text)).toMatch(/^Ctrl\+[VCXAZ]は貼り付け/);
    },
  );

  it.each(['Shift+K', 'Shift+7'])('%s, with Shift as the only modifier, is refused', (text) => {
    expect(templateShortcutRefusal(text)).toBe(SHIFT_ONLY_REFUSAL);
  });

  it.each(['', 'Ctrl+Alt+V', 'Ctrl+Shift+V', 'Ctrl+K', 'Alt+V', 'Ctrl+Shift+1', 'Alt+Shift+K'])('%j may be used', (text) => {
    expect(templateShortcutRefusal(text)).toBeNull();
  });
});
