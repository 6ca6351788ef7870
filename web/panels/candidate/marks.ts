// The inserted marks of the current generation, keyed "<section index>-<sentence index>".
import type { CandidateSection } from './candidates';

export interface InsertedMark {
  /** The candidate as the service gave it. */
  sentence: string;
  /** The text that went into the main window (the edited one when it was edited). */
  editedSentence: string;
}

export type InsertedMarks = Record<string, InsertedMark>;

export const markKey = (section: number, sentence: number) => `${section}-${sentence}`;

/**
 * The marks carried over to a new list of sections (the plain call's answer or the stream's final
 * data replacing what the stream had shown). A mark stays where the same sentence still stands;
 * otherwise it moves to the first unmarked place of that sentence; without one it is dropped.
 * Keeping marks by position alone would mark sentences that were never inserted and block them.
 */
export function carryMarks(marks: InsertedMarks, sections: readonly CandidateSection[]): InsertedMarks {
  const at = (key: string) => {
    const [s, i] = key.split('-').map(Number);
    return sections[s!]?.sentences[i!];
  };
  const next: InsertedMarks = {};
  const moving: InsertedMark[] = [];
  for (const [key, mark] of Object.entries(marks)) {
    if (at(key) === mark.sentence) next[key] = mark;
    else moving.push(mark);
  }
  for (const mark of moving) {
    search: for (let s = 0; s < sections.length; s++) {
      const sentences = sections[s]!.sentences;
      for (let i = 0; i < sentences.length; i++) {
        const key = markKey(s, i);
        if (sentences[i] === mark.sentence && !next[key]) {
          next[key] = mark;
          break search;
        }
      }
    }
  }
  return next;
}
