// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { formatDuration, formatElapsed } from './time';

describe('times as shown', () => {
  it.each([
    [59_499, '59秒'],
    [59_500, '1分'],
    [125_000, '2分5秒'],
    [0, '0秒'],
    [3_600_000, '60分'],
  ])('formatDuration(%i) is %s', (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });

  it.each([
    [0, '0:00'],
    [65, '1:05'],
    [600, '10:00'],
  ])('formatElapsed(%i) is %s', (seconds, text) => {
    expect(formatElapsed(seconds)).toBe(text);
  });
});
