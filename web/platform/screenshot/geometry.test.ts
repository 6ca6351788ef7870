// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { captureRequest, isTooSmall, pixelRatio, selectionRect, sizeLabel } from './geometry';

describe('capture request', () => {
  const origin = { x: -1920, y: 40 };
  it.each([
    ['ratio 1.5, drag to the lower right', 1.5, { x: 100, y: 101 }, { x: 300, y: 201 }, { x: 150, y: 152, width: 300, height: 150 }],
    ['ratio 1.5, the same drag to the upper left', 1.5, { x: 300, y: 201 }, { x: 100, y: 101 }, { x: 150, y: 152, width: 300, height: 150 }],
    ['ratio 1.5, halves rounded up', 1.5, { x: 1, y: 3 }, { x: 12, y: 14 }, { x: 2, y: 5, width: 17, height: 17 }],
    ['ratio 1, unchanged', 1, { x: 900, y: 300 }, { x: 964, y: 348 }, { x: 900, y: 300, width: 64, height: 48 }],
    ['ratio 2', 2, { x: 10.25, y: 0 }, { x: 20.5, y: 10 }, { x: 21, y: 0, width: 21, height: 20 }],
  ])('%s', (_name, ratio, start, end, expected) => {
    expect(captureRequest(selectionRect(start, end), ratio, origin)).toEqual({
      ...expected,
      overlayOriginX: -1920,
      overlayOriginY: 40,
    });
  });

  it.each([
    [undefined, 1],
    [0, 1],
    [Number.NaN, 1],
    [1.25, 1.25],
  ])('a reported ratio of %s counts as %s', (reported, expected) => {
    expect(pixelRatio(reported)).toBe(expected);
  });
});

describe('selection limits', () => {
  it.each([
    [9, 50, true],
    [50, 9, true],
    [10, 10, false],
    [0, 0, true],
  ])('%s × %s CSS pixels is too small: %s', (width, height, expected) => {
    expect(isTooSmall({ left: 5, top: 5, width, height })).toBe(expected);
  });

  it.each([
    [41, 21, '41 × 21'],
    [40, 21, null],
    [41, 20, null],
    [200.4, 99.6, '200 × 100'],
  ])('a %s × %s rectangle is labelled %j', (width, height, expected) => {
    expect(sizeLabel({ left: 0, top: 0, width, height })).toBe(expected);
  });
});
