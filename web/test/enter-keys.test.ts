// @vitest-environment node
// Every Enter handler asks the platform's `isRealEnter` / `isImeKey` whether the key is the
// doctor's: a hand-written `isComposing` check misses WebKit's Enter that confirms a Japanese
// conversion after compositionend (keyCode 229), and the template editor, the boilerplate panel
// and the editor acted on it.
import { describe, expect, it } from 'vitest';

const sources = import.meta.glob<string>(
  ['../**/*.{ts,tsx}', '!../**/*.test.{ts,tsx}', '!../test/**', '!../node_modules/**', '!../dist/**'],
  { query: '?raw', import: 'default', eager: true },
);
const HELPER = '../platform/keys/ime.ts';

const ENTER = /\bkey\s*[!=]==?\s*'Enter'|case 'Enter'/;
const OWN_GUARD = /\bisComposing\b|\bkeyCode\b|\b229\b/;
const HELPER_CALL = /\b(isRealEnter|isImeKey)\(/;

/** "file:line" for each composition check written by hand, and each Enter handler without the helper. */
function unguarded(files: Record<string, string>): string[] {
  const found: string[] = [];
  for (const [file, text] of Object.entries(files)) {
    if (file === HELPER) continue;
    const lines = text.split('\n');
    lines.forEach((line, i) => {
      if (OWN_GUARD.test(line.replace(/\/\/.*$/, ''))) found.push(`${file}:${i + 1}: composition checked by hand`);
    });
    const enter = lines.findIndex((l) => ENTER.test(l));
    if (enter >= 0 && !HELPER_CALL.test(text)) found.push(`${file}:${enter + 1}: Enter without isRealEnter / isImeKey`);
  }
  return found;
}

describe('Enter handlers', () => {
  it('are all read', () => {
    expect(Object.keys(sources)).toEqual(expect.arrayContaining([HELPER, '../panels/template-editor/ItemEditor.tsx']));
  });

  it('ask the platform whether an Enter is the input method\'s', () => {
    expect(unguarded(sources)).toEqual([]);
  });

  it.each([
    ['a check of isComposing alone', "if (e.key !== 'Enter' || e.nativeEvent.isComposing) return;", 2],
    ['a keyCode check', "if (e.keyCode === 229) return;", 1],
    ['an Enter handler without the helper', "if (e.key === 'Enter') send();", 1],
    ['the helper', "if (!isRealEnter(e)) return;", 0],
  ])('the check finds %s', (_name, line, faults) => {
    expect(unguarded({ 'x.tsx': line })).toHaveLength(faults);
  });
});
