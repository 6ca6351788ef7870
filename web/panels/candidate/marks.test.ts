// @vitest-environment node
// Marks carried over when the sections are replaced after sentences were inserted.
import { describe, expect, it } from 'vitest';
import type { CandidateSection } from './candidates';
import { carryMarks, type InsertedMarks } from './marks';

const sections = (...lists: string[][]): CandidateSection[] => lists.map((sentences, i) => ({ id: `s${i}`, title: '', sentences }));
const mark = (sentence: string, editedSentence = sentence) => ({ sentence, editedSentence });

describe('carryMarks', () => {
  it.each<[string, InsertedMarks, CandidateSection[], InsertedMarks]>([
    ['a sentence still in place keeps its mark', { '0-1': mark('B') }, sections(['A', 'B']), { '0-1': mark('B') }],
    ['a sentence that moved takes its mark along', { '0-0': mark('A', 'A改') }, sections(['X', 'A']), { '0-1': mark('A', 'A改') }],
    ['into another section when that is where it now stands', { '0-0': mark('A') }, sections(['X'], ['A']), { '1-0': mark('A') }],
    ['a sentence that is gone loses its mark', { '0-0': mark('A') }, sections(['X', 'Y']), {}],
    ['two marks of one sentence take two places', { '0-0': mark('A'), '1-0': mark('A') }, sections(['A'], ['X'], ['A']), { '0-0': mark('A'), '2-0': mark('A') }],
    ['a mark never lands on a place already marked', { '0-0': mark('A'), '0-1': mark('A') }, sections(['A']), { '0-0': mark('A') }],
    ['no sections at all', { '0-0': mark('A') }, [], {}],
  ])('%s', (_name, marks, list, expected) => {
    expect(carryMarks(marks, list)).toEqual(expected);
  });
});
