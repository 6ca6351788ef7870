// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { commonSubsequence, correctionDiff, type DiffRun } from './correction-diff';

const show = (runs: DiffRun[]) => runs.map((r) => (r.changed ? `[${r.text}]` : r.text)).join('');

describe('correctionDiff', () => {
  it.each([
    ['same text', '肝臓に腫瘤', '肝臓に腫瘤', '肝臓に腫瘤', '肝臓に腫瘤'],
    ['empty original', '', '結節影', '', '[結節影]'],
    ['empty suggestion', '結節影', '', '[結節影]', ''],
    ['one character replaced', '結接を認める', '結節を認める', '結[接]を認める', '結[節]を認める'],
    ['insertion', '腫大なし', '明らかな腫大なし', '腫大なし', '[明らかな]腫大なし'],
    ['deletion at the end', '所見なし。。', '所見なし。', '所見なし。[。]', '所見なし。'],
    ['nothing in common', 'abc', 'xyz', '[abc]', '[xyz]'],
    ['changes on both sides of a common run', 'AxB', 'CxD', '[A]x[B]', '[C]x[D]'],
  ])('%s', (_name, original, suggestion, left, right) => {
    const runs = correctionDiff(original, suggestion);
    expect(show(runs.original)).toBe(left);
    expect(show(runs.suggestion)).toBe(right);
    // Nothing is lost or invented on either side.
    expect(runs.original.map((r) => r.text).join('')).toBe(original);
    expect(runs.suggestion.map((r) => r.text).join('')).toBe(suggestion);
  });

  it('steps back in the suggestion on a tie', () => {
    // "ab" against "ba": "a" and "b" are both longest; stepping back in the suggestion finds "b".
    expect(commonSubsequence([...'ab'], [...'ba'])).toEqual(['b']);
    expect(show(correctionDiff('ab', 'ba').original)).toBe('[a]b');
    expect(show(correctionDiff('ab', 'ba').suggestion)).toBe('b[a]');
  });

  it('never splits a character outside the basic plane', () => {
    const runs = correctionDiff('𠮷野', '吉野');
    expect(show(runs.original)).toBe('[𠮷]野');
    expect(show(runs.suggestion)).toBe('[吉]野');
  });
});
