// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Correction } from './records';
import {
  cleanStructuredFindings,
  composeReportText,
  countTemplateMarkers,
  dedupeCorrections,
  filterCorrections,
  finalReportText,
  hasStructuredInput,
  normalizeReportText,
  parseReportSections,
  structuredFindingsToText,
} from './text';

describe('parseReportSections', () => {
  it.each([
    ['empty text', '', { raw: '', findings: '', impression: '', judgmentBasis: '' }],
    [
      'headed findings and conclusion, four breaks reduced to two',
      '【所見】\n右肺に結節。\n\n\n\n【結論】\n肺癌疑い。',
      { raw: '【所見】\n右肺に結節。\n\n【結論】\n肺癌疑い。', findings: '右肺に結節。', impression: '肺癌疑い。', judgmentBasis: '' },
    ],
    [
      'findings straight into the judgment basis',
      '【所見】所見A\n【判定根拠】根拠B',
      { findings: '所見A', impression: '', judgmentBasis: '根拠B' },
    ],
    ['a bare conclusion word at the start', '結論: 著変なし', { findings: '', impression: '著変なし' }],
    [
      'all three sections',
      '【所見】\nA\n\n【結論】\nB\n\n【判定根拠】\nC\nD',
      { findings: 'A', impression: 'B', judgmentBasis: 'C\nD' },
    ],
    [
      'headings in another order: each section ends at the next heading',
      '【結論】\n肺癌疑い。\n\n【判定根拠】\n基準2\n【所見】\n右肺に結節。',
      { findings: '右肺に結節。', impression: '肺癌疑い。', judgmentBasis: '基準2' },
    ],
    [
      'plain words at line starts (the screen-reading form)',
      '所見\n右肺上葉に結節。\n\n印象\n経過観察を推奨。',
      { findings: '右肺上葉に結節。', impression: '経過観察を推奨。' },
    ],
    [
      'indented plain words and full-width colons',
      '  所見：A\n  結論：B',
      { findings: 'A', impression: 'B' },
    ],
    [
      'a bare "所見 " inside a sentence is report text, not a heading',
      '胸部CT。異常所見 なし。',
      { raw: '胸部CT。異常所見 なし。', findings: '', impression: '', judgmentBasis: '' },
    ],
    [
      'a bare "結論 " inside a sentence is report text too',
      '【所見】\n以上の結論 から経過観察。',
      { findings: '以上の結論 から経過観察。', impression: '' },
    ],
    [
      'other heading marks: ■ and ▼, 【印象】, 【画像診断】',
      '■所見 A\n▼印象 B',
      { findings: 'A', impression: 'B' },
    ],
    ['【画像診断】 as the conclusion', '【所見】A\n【画像診断】B', { findings: 'A', impression: 'B' }],
    ['no heading at all keeps everything in raw', '右肺に結節あり。\n経過観察。', { raw: '右肺に結節あり。\n経過観察。', findings: '', impression: '' }],
    ['an empty section is empty', '【所見】\n\n【結論】\nB', { findings: '', impression: 'B' }],
    [
      'a bracketed heading inside the doctor\'s sentence is report text',
      '【所見】\n右肺上葉に10mm大の結節。前回の【結論】と同様、増大なし。\n\n【結論】\n著変なし。',
      { findings: '右肺上葉に10mm大の結節。前回の【結論】と同様、増大なし。', impression: '著変なし。', judgmentBasis: '' },
    ],
    [
      'every bracketed or marked heading counts only at a line\'s start',
      '【所見】\nA。前回の【印象】、■結論、▼印象、【判定根拠】を参照。\n【結論】\nB',
      { findings: 'A。前回の【印象】、■結論、▼印象、【判定根拠】を参照。', impression: 'B', judgmentBasis: '' },
    ],
    [
      'a text without headings that names one keeps everything in raw',
      '前回の【所見】と著変なし。',
      { raw: '前回の【所見】と著変なし。', findings: '', impression: '', judgmentBasis: '' },
    ],
  ])('%s', (_name, input, expected) => {
    expect(parseReportSections(input)).toMatchObject(expected);
  });
});

describe('finalReportText keeps the text as the doctor typed it', () => {
  // The typed text, and what is finalised and pasted: the same text unless a rule of the report
  // format changes it (a heading on a line of its own, a blank line between sections).
  const SAME = null;
  it.each([
    ['a heading word inside a sentence', '【所見】\n前回の【結論】と同様、右肺に結節。\n\n【結論】\n肺癌疑い。', SAME],
    ['a bracketed word in a sentence of a text without headings', '前回の【所見】と著変なし。', '【所見】\n前回の【所見】と著変なし。'],
    ['a full-width indent on each section\'s first line', '【所見】\n　右肺上葉に結節。\n　胸水なし。\n\n【結論】\n　肺癌疑い。', SAME],
    ['an indent in a text without headings', '　右肺上葉に結節。', '【所見】\n　右肺上葉に結節。'],
    ['a half-width indent on each section\'s first line', '【所見】\n  右肺上葉に結節。\n  胸水なし。\n\n【結論】\n  肺癌疑い。', SAME],
    ['a half-width indent under blank lines after the heading', '【所見】\n\n  右肺上葉に結節。', '【所見】\n  右肺上葉に結節。'],
    ['a lead line straight above the findings', '胸部CT 単純\n【所見】\n右肺に結節。\n\n【結論】\n肺癌疑い。', SAME],
    ['a lead line with a blank line under it', '胸部CT 単純\n\n【所見】\n右肺に結節。', SAME],
    ['an indented heading', '　【所見】\n右肺に結節。', '【所見】\n右肺に結節。'],
    ['a heading with its text on its line', '【所見】右肺に結節。\n【結論】 肺癌疑い。', '【所見】\n右肺に結節。\n\n【結論】\n肺癌疑い。'],
    ['one line break between sections', '【所見】\n右肺に結節。\n【結論】\n肺癌疑い。', '【所見】\n右肺に結節。\n\n【結論】\n肺癌疑い。'],
    ['blank lines and trailing blanks around a section', '【所見】\n\n右肺に結節。  \n\n\n【結論】\n肺癌疑い。\n', '【所見】\n右肺に結節。\n\n【結論】\n肺癌疑い。'],
  ])('%s', (_name, typed, expected) => {
    const final = finalReportText(typed);
    expect(final).toBe(expected ?? typed);
    expect(finalReportText(final)).toBe(final);
  });
});

describe('normalizeReportText', () => {
  it.each([
    ['empty', '', ''],
    ['two breaks stay', 'a\n\nb', 'a\n\nb'],
    ['runs of blank lines, white space and CRLF included, become one blank line', 'a\r\n \r\n\u3000\r\n\r\nb\n\n\nc', 'a\n\nb\n\nc'],
    ['the indentation after the run stays', 'a\n\n\n  b', 'a\n\n  b'],
    ['no blank line inside the judgment basis', '【所見】\nA\n\n【判定根拠】\n一\n\n二\n \n三', '【所見】\nA\n\n【判定根拠】\n一\n二\n三'],
    ['a judgment heading inside a sentence keeps the blank lines after it', 'A、【判定根拠】は下記。\n\nB', 'A、【判定根拠】は下記。\n\nB'],
  ])('%s', (_name, input, expected) => {
    expect(normalizeReportText(input)).toBe(expected);
  });
});

describe('composeReportText', () => {
  it.each([
    ['all sections', { raw: 'x', findings: 'A', impression: 'B', judgmentBasis: 'C' }, '【所見】\nA\n\n【結論】\nB\n\n【判定根拠】\nC'],
    ['only an impression', { raw: 'x', findings: '', impression: 'B' }, '【結論】\nB'],
    ['blank sections are left out', { raw: 'x', findings: ' \n', impression: 'B', judgmentBasis: '' }, '【結論】\nB'],
    ['no section gives the raw text', { raw: 'そのまま', findings: '', impression: '' }, 'そのまま'],
    ['nothing at all', { raw: '', findings: '', impression: '' }, ''],
  ])('%s', (_name, draft, expected) => {
    expect(composeReportText(draft)).toBe(expected);
  });

  it('reads back what it writes', () => {
    const draft = { raw: '', findings: '右肺に結節。\n胸水なし。', impression: '肺癌疑い。', judgmentBasis: '基準A\n基準B' };
    expect(parseReportSections(composeReportText(draft))).toMatchObject({
      findings: draft.findings,
      impression: draft.impression,
      judgmentBasis: draft.judgmentBasis,
    });
  });
});

describe('structured findings', () => {
  const map = { A: '未選択', B: ['未記入', '浮腫'], C: 3, D: '', E: null, F: { x: 1 }, G: '未選択・未記入', H: ' 未選択(未記入) ', I: ['  '], J: '右側' };

  it('keeps only what was filled in, in order', () => {
    const cleaned = cleanStructuredFindings(map);
    expect(cleaned).toEqual({ B: ['浮腫'], C: 3, J: '右側' });
    expect(Object.keys(cleaned)).toEqual(['B', 'C', 'J']);
  });

  it.each([
    ['lines and free text', map, '  追記あり \n', 'B: 浮腫\nC: 3\nJ: 右側\n追記あり'],
    ['a list joined with commas', { 部位: ['右', '左'] }, '', '部位: 右, 左'],
    ['only free text', { A: '未記入' }, ' 自由記載 ', '自由記載'],
    ['nothing', { A: '未記入' }, '  ', ''],
  ])('to text: %s', (_name, m, free, expected) => {
    expect(structuredFindingsToText(m, free)).toBe(expected);
  });

  it.each([
    [{ A: '未選択' }, '', false],
    [{ A: '未選択' }, ' x ', true],
    [{ A: 0 }, '', true],
    [{}, undefined, false],
  ])('hasStructuredInput %#', (m, free, expected) => {
    expect(hasStructuredInput(m, free)).toBe(expected);
  });
});

describe('countTemplateMarkers', () => {
  it.each([
    ['a ?? b ??? c', 2],
    ['????', 2],
    ['?????', 2],
    ['なし', 0],
    ['', 0],
    ['？？ full-width marks are no markers', 0],
  ])('%s → %i', (input, expected) => {
    expect(countTemplateMarkers(input)).toBe(expected);
  });
});

describe('filterCorrections', () => {
  it('drops corrections that change nothing', () => {
    const list = [
      { id: 'keep', original: '左肺', corrected: '右肺' },
      { id: 'blank-original', original: '  ', corrected: '右肺' },
      { id: 'no-corrected', original: '左肺' },
      { id: 'not-text', original: 3, corrected: '3mm' },
      { id: 'same-trimmed', original: ' 結節 ', corrected: '結節' },
      { id: 'width-only', original: 'ＣＴ　１０ｍｍ', corrected: 'CT 10mm' },
      { id: 'keep-2', original: '１０mm', corrected: '12mm' },
    ];
    expect(filterCorrections(list).map((c) => c.id)).toEqual(['keep', 'keep-2']);
  });
});

describe('dedupeCorrections', () => {
  const c = (id: string, original: string, suggestion: string): Correction => ({
    id,
    type: 'warning',
    original,
    suggestion,
    applied: false,
  });

  it.each([
    ['distinct ones stay in order', [c('1', '左肺', '右肺'), c('2', '結接', '結節')], ['1', '2']],
    ['the same pair again keeps the first', [c('1', '左肺', '右肺'), c('2', '左肺', '右肺')], ['1']],
    ['the same pair with more white space takes its place (longer original)', [c('1', '左肺', '右肺'), c('x', '結接', '結節'), c('2', '左 肺', '右\n肺')], ['2', 'x']],
    [
      'a longer phrase containing the word replaces the word, in its place',
      [c('1', '左肺', '右肺'), c('x', '結接', '結節'), c('2', '左肺上葉に結節', '右肺上葉に結節')],
      ['2', 'x'],
    ],
    ['a shorter one after a longer one is dropped', [c('1', '左肺上葉に結節', '右肺上葉に結節'), c('2', '左肺', '右肺')], ['1']],
    ['same original, unrelated suggestion stays', [c('1', '左肺', '右肺'), c('2', '左肺', '肺野')], ['1', '2']],
  ])('%s', (_name, list, ids) => {
    expect(dedupeCorrections(list).map((x) => x.id)).toEqual(ids);
  });
});
