import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { GrowingText, growBlocks } from './growing-text';

const line = (n: number, length = 120) => `${n}. ${'所見'.repeat(length / 2)}\n`;
const LONG = Array.from({ length: 40 }, (_, i) => line(i + 1)).join('');

describe('growBlocks', () => {
  it.each([
    ['short text, one tail', '右肺に結節。\n結論。', 1],
    ['long lines, cut at line breaks after 400 characters', LONG, 2],
    ['one long line without breaks stays the tail', '所'.repeat(2000), 1],
  ])('%s: the blocks and the tail make the text, each block ends with a line break', (_name, text, step) => {
    // Grown a few characters at a time, as a stream shows it, and cut at once: the same blocks.
    let grown = { blocks: [] as string[], settled: 0 };
    for (let i = 0; i <= text.length; i += step * 7) grown = growBlocks(grown, text.slice(0, i));
    grown = growBlocks(grown, text);
    const fresh = growBlocks({ blocks: [], settled: 0 }, text);
    expect(grown).toEqual(fresh);
    expect(fresh.blocks.join('') + text.slice(fresh.settled)).toBe(text);
    expect(fresh.blocks.every((b) => b.endsWith('\n') && b.length >= 400)).toBe(true);
  });

  it('keeps settled blocks as they were when the text grows, and cuts afresh a text that started again', () => {
    const first = growBlocks({ blocks: [], settled: 0 }, LONG.slice(0, 2000));
    const more = growBlocks(first, LONG);
    expect(more.blocks.slice(0, first.blocks.length)).toEqual(first.blocks);
    expect(growBlocks(more, LONG.slice(0, 2000 + 5))).toEqual(growBlocks({ blocks: [], settled: 0 }, LONG.slice(0, 2005)));
    expect(growBlocks(more, '別の下書き')).toEqual({ blocks: [], settled: 0 });
  });
});

describe('GrowingText', () => {
  it('shows the whole text, and leaves the DOM of settled blocks alone while the tail grows', () => {
    const { container, rerender } = render(<GrowingText className="t" text={LONG.slice(0, 1500)} after={<span data-caret />} />);
    const root = container.querySelector('.t')!;
    expect(root.textContent).toBe(LONG.slice(0, 1500));
    const settled = [...root.children].slice(0, -1);
    const texts = settled.map((el) => el.firstChild);
    expect(settled.length).toBeGreaterThan(0);
    rerender(<GrowingText className="t" text={LONG} after={<span data-caret />} />);
    expect(root.textContent).toBe(LONG);
    settled.forEach((el, i) => {
      expect(root.children[i]).toBe(el);
      expect(el.firstChild).toBe(texts[i]);
    });
    // The caret follows the last character.
    expect(root.lastElementChild!.lastElementChild!.hasAttribute('data-caret')).toBe(true);
  });
});
