// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { normalizeReportDate } from './report-date';
import { toggleOption } from './StructuredFindingsForm';

describe('normalizeReportDate', () => {
  it.each([
    ['2025-1-5', '2025/01/05'],
    ['2025/11/18', '2025/11/18'],
    ['20251118', '2025/11/18'],
    [' 2025/3/7 ', '2025/03/07'],
    ['2025/13/01', '2025/13/01'],
    ['2025/00/10', '2025/00/10'],
    ['2025/1/32', '2025/1/32'],
    ['2025/1-5', '2025/1-5'],
    ['令和7年', '令和7年'],
    ['', undefined],
    ['   ', undefined],
  ])('%j → %j', (input, expected) => {
    expect(normalizeReportDate(input)).toBe(expected);
  });
});

describe('check-box options', () => {
  const options = ['未記入', 'A', 'B'];
  it.each([
    ['adds an option', ['A'], 'B', true, ['A', 'B']],
    ['removes an option', ['A', 'B'], 'A', false, ['B']],
    ['another option unticks the "not entered" one', ['未記入'], 'A', true, ['A']],
    ['"not entered" leaves only itself', ['A', 'B'], '未記入', true, ['未記入']],
  ])('%s', (_name, current, option, checked, expected) => {
    expect(toggleOption(options, current, option, checked)).toEqual(expected);
  });
  it('options without such a first entry are independent', () => {
    expect(toggleOption(['X', 'Y'], ['X'], 'Y', true)).toEqual(['X', 'Y']);
  });
});
