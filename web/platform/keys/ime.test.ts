import { describe, expect, it } from 'vitest';
import { isImeKey, isRealEnter, type KeyLike } from './ime';

const native = (init: KeyboardEventInit & { keyCode?: number }): KeyboardEvent => {
  const e = new KeyboardEvent('keydown', init);
  if (init.keyCode !== undefined) Object.defineProperty(e, 'keyCode', { value: init.keyCode });
  return e;
};
// React's event: the key and keyCode of its own, `isComposing` only on the page's event beneath.
const react = (init: KeyboardEventInit & { keyCode?: number }): KeyLike => {
  const nativeEvent = native(init);
  return { key: nativeEvent.key, keyCode: nativeEvent.keyCode, nativeEvent };
};

type Init = KeyboardEventInit & { keyCode?: number };

describe('isRealEnter', () => {
  it.each<[string, Init, boolean]>([
    ['a plain Enter', { key: 'Enter', keyCode: 13 }, true],
    ['Shift+Enter', { key: 'Enter', keyCode: 13, shiftKey: true }, true],
    ['Enter while the input method composes', { key: 'Enter', isComposing: true, keyCode: 229 }, false],
    ['Enter with isComposing only', { key: 'Enter', isComposing: true }, false],
    // WebKit: the Enter that confirms the conversion, sent after compositionend.
    ['the confirming Enter after compositionend', { key: 'Enter', keyCode: 229 }, false],
    ['Shift+Enter that confirms a conversion', { key: 'Enter', keyCode: 229, shiftKey: true }, false],
    ['another key', { key: 'a', keyCode: 65 }, false],
    ['the input method\'s key that is not Enter', { key: 'Process', keyCode: 229 }, false],
  ])('%s', (_name, init, expected) => {
    expect(isRealEnter(react(init))).toBe(expected);
    expect(isRealEnter(native(init))).toBe(expected);
    expect(isImeKey(native(init))).toBe(init.keyCode === 229 || init.isComposing === true);
  });
});
