// Where a dictated sentence goes: at the text area's selection, on a line of its own.

export interface Insertion {
  text: string;
  /** The caret right after the inserted text. */
  caret: number;
}

/**
 * `result` in place of the selection `start`..`end` of `text`, after a line break unless it
 * starts a line. Positions beyond the text (a text changed since the selection was read) are
 * taken as its end.
 */
export function insertDictation(text: string, start: number, end: number, result: string): Insertion {
  const from = Math.max(0, Math.min(start, text.length));
  const to = Math.max(from, Math.min(end, text.length));
  const inserted = from > 0 && text[from - 1] !== '\n' ? `\n${result}` : result;
  return { text: text.slice(0, from) + inserted + text.slice(to), caret: from + inserted.length };
}
