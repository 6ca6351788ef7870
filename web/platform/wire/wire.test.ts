// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { isRecord, str } from './wire';

describe('isRecord', () => {
  it.each([
    ['an object', { a: 1 }, true],
    ['an empty object', {}, true],
    ['an array', [], false],
    ['null', null, false],
    ['a text', 'x', false],
    ['a number', 0, false],
    ['undefined', undefined, false],
  ])('%s', (_name, value, expected) => {
    expect(isRecord(value)).toBe(expected);
  });
});

describe('str', () => {
  it.each([
    ['a text', 'abc', 'abc'],
    ['an empty text', '', ''],
    ['a number', 3, ''],
    ['null', null, ''],
    ['an object', { text: 'x' }, ''],
  ])('%s', (_name, value, expected) => {
    expect(str(value)).toBe(expected);
  });

  it('gives the fallback for what is no text, never for a text', () => {
    expect(str(undefined, '—')).toBe('—');
    expect(str('', '—')).toBe('');
  });
});
