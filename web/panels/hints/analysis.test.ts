// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { dateLine, normaliseAnalysis, regionColour, resolveAnalysis, simpleTextBlocks } from './analysis';

const points = { readingPoints: [{ regionLabel: '肺', priority: 'warn', points: [] }] };

describe('resolveAnalysis', () => {
  it.each<[string, Record<string, unknown> | null, string, string, boolean]>([
    ['the record with a card', points, '', '', true],
    ['an empty record, then the full text', { summaryTimelines: [] }, JSON.stringify(points), '', true],
    ['the summary when the full text is empty', null, '', '```json ' + JSON.stringify(points) + ' ```', true],
    ['fence with spaces and CRLF', null, '```json  \r\n' + JSON.stringify(points) + '\r\n```', '', true],
    ['text before the object', null, '分析: ' + JSON.stringify(points), '', false],
    ['an array', null, '[1, 2]', '', false],
    ['an object with empty lists', null, '{"summaryTimelines": [], "readingPoints": []}', '', false],
    ['a list that is no list', null, '{"readingPoints": "要注意"}', '', false],
    ['broken JSON', null, '{"readingPoints": [', '', false],
    ['nothing', null, '', '', false],
  ])('%s', (_name, structured, fullText, summary, found) => {
    expect(resolveAnalysis(structured, fullText, summary) !== null).toBe(found);
  });

  it('fills in missing lists and texts', () => {
    expect(normaliseAnalysis({ summaryTimelines: [{ items: [{ chips: [null, { label: 'a' }] }] }], readingPoints: 'x' })).toEqual({
      summaryTimelines: [
        { regionLabel: '', dotColor: '', items: [{ date: '', modality: '', finding: '', isCurrent: false, chips: [{ label: 'a', trend: '' }] }] },
      ],
      readingPoints: [],
    });
  });
});

describe('regionColour', () => {
  it.each([
    ['右乳房', '#C44A48'],
    ['胸部リンパ節', '#185FA5'],
    ['縦隔', '#3B6D11'],
    ['腎臓', '#854F0B'],
    ['頸部', '#534AB7'],
    ['骨盤', '#5F5E5A'],
    ['頭部', '#5F5E5A'],
    ['', '#5F5E5A'],
  ])('%s → %s', (label, colour) => expect(regionColour(label)).toBe(colour));
});

it.each([
  [{ date: '', modality: 'CT' }, '日付不明-CT'],
  [{ date: '2024-03-01', modality: '' }, '2024-03-01'],
])('date line %#', (item, line) => expect(dateLine({ finding: '', isCurrent: false, chips: [], ...item })).toBe(line));

describe('simpleTextBlocks', () => {
  it.each([
    ['headings of one to four marks', '# a\n#### b\n##### c\n#d', [
      { kind: 'heading', text: 'a' }, { kind: 'heading', text: 'b' }, { kind: 'paragraph', text: '##### c' }, { kind: 'paragraph', text: '#d' },
    ]],
    ['consecutive items form one list; a blank line ends it', '  - a \n* b\n\n- c', [
      { kind: 'list', items: ['a', 'b'] }, { kind: 'list', items: ['c'] },
    ]],
    ['a dash without white space is a paragraph', '-5mm\n- x', [{ kind: 'paragraph', text: '-5mm' }, { kind: 'list', items: ['x'] }]],
    ['a paragraph between items splits the list', '- a\n本文\n- b', [
      { kind: 'list', items: ['a'] }, { kind: 'paragraph', text: '本文' }, { kind: 'list', items: ['b'] },
    ]],
  ])('%s', (_name, text, blocks) => expect(simpleTextBlocks(text)).toEqual(blocks));
});
