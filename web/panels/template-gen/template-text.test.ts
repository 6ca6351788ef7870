// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { assembleTemplateText, fieldCounts, segmentTemplateText, type TemplateSegment } from './template-text';

/** Fills the fields in order: a text selects that option (a number picks by position), for blanks the value. */
function fill(text: string, values: (string | number | null)[]): TemplateSegment[] {
  let n = 0;
  return segmentTemplateText(text).map((s) => {
    if (s.type === 'text') return s;
    const v = values[n++] ?? null;
    if (v === null) return s;
    if (s.type === 'select') return { ...s, selected: typeof v === 'number' ? s.options[v]! : v };
    return { ...s, value: String(v) };
  });
}

describe('segmentTemplateText', () => {
  it.each<[string, string, TemplateSegment[]]>([
    ['a label and a two-word group', '造影効果: （あり／なし）', [
      { type: 'text', content: '造影効果: ' },
      { type: 'select', id: 's0', options: ['あり', 'なし'], selected: null },
    ]],
    ['a middle option of a space only', '（軽度／　／高度）', [{ type: 'select', id: 's0', options: ['軽度', '高度'], selected: null }]],
    ['a group without a slash stays text', '（参考）所見', [{ type: 'text', content: '（参考）所見' }]],
    ['a group of spaces and slashes only stays text', 'A（ ／ ）B', [{ type: 'text', content: 'A（ ／ ）B' }]],
    ['three zeros: a blank and "〇"', '〇〇〇mm', [
      { type: 'input', id: 'i0', value: '' },
      { type: 'text', content: '〇mm' },
    ]],
    ['four zeros: two blanks', '〇〇〇〇', [
      { type: 'input', id: 'i0', value: '' },
      { type: 'input', id: 'i1', value: '' },
    ]],
    ['choices and blanks numbered apart, text with its line breaks', '〇〇\n（a／b）（c／d）\n〇〇', [
      { type: 'input', id: 'i0', value: '' },
      { type: 'text', content: '\n' },
      { type: 'select', id: 's0', options: ['a', 'b'], selected: null },
      { type: 'select', id: 's1', options: ['c', 'd'], selected: null },
      { type: 'text', content: '\n' },
      { type: 'input', id: 'i1', value: '' },
    ]],
    ['an opening parenthesis inside the run is part of an option', '（x（a／b）', [
      { type: 'select', id: 's0', options: ['x（a', 'b'], selected: null },
    ]],
    ['an empty text', '', []],
  ])('%s', (_name, text, segments) => {
    expect(segmentTemplateText(text)).toEqual(segments);
  });
});

describe('assembleTemplateText', () => {
  it.each<[string, string, (string | number | null)[], string]>([
    ['the second word directly after the label', '造影効果: （あり／なし）', [1], '造影効果: なし'],
    ['a line with an empty blank is dropped, lines without fields stay', '腫瘤: 〇〇mm\n腹水なし。', [null], '腹水なし。'],
    ['a filled blank keeps its value as typed', '腫瘤: 〇〇mm', [' 12'], '腫瘤:  12mm'],
    ['a blank of spaces only drops its line', '腫瘤: 〇〇mm\n腹水なし。', ['  '], '腹水なし。'],
    ['one unfilled field drops the whole line', '（a／b）と〇〇', ['a', null], ''],
    ['runs of empty lines become one, no white space at the ends', '\n\nA\n\n\n\n〇〇\n\n\nB\n  ', [null], 'A\n\nB'],
    ['several filled fields on one line', '〇〇に（a／b）\n（c／d）', ['肝', 0, 1], '肝にa\nd'],
  ])('%s', (_name, text, values, expected) => {
    expect(assembleTemplateText(fill(text, values))).toBe(expected);
  });
});

describe('fieldCounts', () => {
  it.each<[string, (string | number | null)[], { filled: number; unfilled: number }]>([
    ['nothing filled', [], { filled: 0, unfilled: 3 }],
    ['a blank of spaces only counts as unfilled', [0, '  ', 'x'], { filled: 2, unfilled: 1 }],
    ['all filled', [0, '5', 'x'], { filled: 3, unfilled: 0 }],
  ])('%s', (_name, values, counts) => {
    expect(fieldCounts(fill('（a／b）〇〇\n〇〇', values))).toEqual(counts);
  });
});
