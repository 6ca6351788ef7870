// The rules of the table of "done": each decides on what the answers brought, whatever road
// they came by (the roads themselves are tested where each mode reads its answers).
import { describe, expect, it } from 'vitest';
import { checkComplete, draftConfirmable, type DraftState } from './done';

describe('checkComplete', () => {
  it.each([
    ['all four answered', { patient_context: 'pass', typo: 'fail', medical_term: 'pass', inconsistency: 'pass' }, true],
    ['one "error"', { patient_context: 'pass', typo: 'error', medical_term: 'pass', inconsistency: 'pass' }, false],
    ['one still "checking"', { patient_context: 'pass', typo: 'checking', medical_term: 'pass', inconsistency: 'pass' }, false],
    ['one missing', { patient_context: 'pass', typo: 'pass', medical_term: 'pass' }, false],
    ['none', {}, false],
  ])('%s: %s', (_name, answered, complete) => {
    expect(checkComplete(answered)).toBe(complete);
    // The same as a result's category checks.
    const categoryChecks = Object.fromEntries(Object.entries(answered).map(([c, status]) => [c, { status, corrections: [], summary: '' }]));
    expect(checkComplete({ issues: [], overallStatus: 'ok', categoryChecks } as never)).toBe(complete);
  });
});

describe('draftConfirmable', () => {
  const whole: DraftState = { text: '【所見】\n結節', streaming: false, cutOff: false, unchecked: [] };
  it.each([
    ['a whole draft', {}, true],
    ['no draft', { text: null }, false],
    ['a blank draft', { text: '  \n' }, false],
    ['still streaming', { streaming: true }, false],
    ['cut off', { cutOff: true }, false],
    ['a check with a category unchecked', { unchecked: ['typo'] as const }, false],
  ] as [string, Partial<DraftState>, boolean][])('%s', (_name, change, confirmable) => {
    expect(draftConfirmable({ ...whole, ...change })).toBe(confirmable);
  });
});
