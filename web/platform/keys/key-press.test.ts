import { describe, expect, it } from 'vitest';
import { takeKeyPress } from './key-press';

const down = (key: string, repeat = false) => new KeyboardEvent('keydown', { key, repeat });
const up = (key: string) => window.dispatchEvent(new KeyboardEvent('keyup', { key }));

describe('a key that acts once per press', () => {
  it.each([
    { name: 'repeats flagged as such', press: [down('Enter'), down('Enter', true), down('Enter', true)], acts: [true, false, false] },
    { name: 'repeats without a keyup between (X)', press: [down('Enter'), down('Enter'), down('Enter')], acts: [true, false, false] },
    { name: 'two keys held at once', press: [down('Enter'), down('a'), down('Enter')], acts: [true, true, false] },
  ])('$name: only the first keydown acts', ({ press, acts }) => {
    expect(press.map((e) => takeKeyPress(e))).toEqual(acts);
  });

  it('acts again once the key is released, in the page or while another window had the focus', () => {
    expect(takeKeyPress(down('Enter'))).toBe(true);
    up('Enter');
    expect(takeKeyPress(down('Enter'))).toBe(true);
    window.dispatchEvent(new Event('blur'));
    expect(takeKeyPress(down('Enter'))).toBe(true);
    expect(takeKeyPress(down('Enter'))).toBe(false);
  });
});
