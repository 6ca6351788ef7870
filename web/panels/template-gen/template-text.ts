// A generated findings template as fields the doctor fills, and the text made from them.

export type TemplateSegment =
  | { type: 'text'; content: string }
  | { type: 'select'; id: string; options: string[]; selected: string | null }
  | { type: 'input'; id: string; value: string };

// A full-width group with at least one full-width slash inside, or a blank of two ideographic zeros.
const FIELD = /（([^）]*／[^）]*)）|〇〇/g;

/** The segments of a template text: fixed text, choices and blanks, in the order met. */
export function segmentTemplateText(text: string): TemplateSegment[] {
  const segments: TemplateSegment[] = [];
  let choices = 0;
  let blanks = 0;
  let pending = '';
  let last = 0;
  for (const match of text.matchAll(FIELD)) {
    pending += text.slice(last, match.index);
    last = match.index + match[0].length;
    if (match[1] === undefined) {
      if (pending) segments.push({ type: 'text', content: pending });
      pending = '';
      segments.push({ type: 'input', id: `i${blanks++}`, value: '' });
      continue;
    }
    const options = match[1].split('／').map((o) => o.trim()).filter((o) => o !== '');
    // A group of slashes and spaces only offers nothing to choose; as a choice its line could
    // never be inserted, so it stays text.
    if (options.length === 0) {
      pending += match[0];
      continue;
    }
    if (pending) segments.push({ type: 'text', content: pending });
    pending = '';
    segments.push({ type: 'select', id: `s${choices++}`, options, selected: null });
  }
  pending += text.slice(last);
  if (pending) segments.push({ type: 'text', content: pending });
  return segments;
}

/** Filled: a choice with a selection, a blank whose value is more than white space. */
export const isFilled = (s: TemplateSegment): boolean =>
  s.type === 'select' ? s.selected !== null : s.type === 'input' ? s.value.trim() !== '' : false;

/**
 * How many fields are filled and how many are not. A blank of only spaces counts as unfilled:
 * its line is dropped on insertion, so the bar must not call the template complete.
 */
export function fieldCounts(segments: readonly TemplateSegment[]): { filled: number; unfilled: number } {
  let filled = 0;
  let unfilled = 0;
  for (const s of segments) {
    if (s.type === 'text') continue;
    if (isFilled(s)) filled += 1;
    else unfilled += 1;
  }
  return { filled, unfilled };
}

/** The text to insert: the lines without fields and the lines whose fields are all filled. */
export function assembleTemplateText(segments: readonly TemplateSegment[]): string {
  const lines: TemplateSegment[][] = [[]];
  for (const s of segments) {
    if (s.type !== 'text') {
      lines[lines.length - 1]!.push(s);
      continue;
    }
    s.content.split('\n').forEach((piece, i) => {
      if (i > 0) lines.push([]);
      if (piece) lines[lines.length - 1]!.push({ type: 'text', content: piece });
    });
  }
  const kept: string[] = [];
  for (const line of lines) {
    if (!line.every((s) => s.type === 'text' || isFilled(s))) continue;
    kept.push(line.map((s) => (s.type === 'text' ? s.content : s.type === 'select' ? s.selected! : s.value)).join(''));
  }
  return kept.join('\n').replace(/\n{3,}/g, '\n\n').trim();
}
