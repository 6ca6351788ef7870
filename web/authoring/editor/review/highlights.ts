// The marks under the review pane's draft editor: where the text holds an AI correction's
// suggestion or a style-manual replacement.
import type { Correction, StyleManualChange } from '../../service';

export type HighlightKind = 'ai' | 'manual';

export interface HighlightRun {
  text: string;
  /** null for plain text between the marks. */
  kind: HighlightKind | null;
}

interface Hit {
  start: number;
  end: number;
  kind: HighlightKind;
}

/**
 * The draft cut into plain and marked runs: the first occurrence of each unapplied correction's
 * suggestion, every occurrence of each change's replacement; a run that overlaps an earlier one
 * is left out.
 */
export function buildDraftHighlights(
  text: string,
  corrections: readonly Correction[],
  changes: readonly StyleManualChange[],
): HighlightRun[] {
  const hits: Hit[] = [];
  for (const c of corrections) {
    if (!c.suggestion) continue;
    const at = text.indexOf(c.suggestion);
    if (at >= 0) hits.push({ start: at, end: at + c.suggestion.length, kind: 'ai' });
  }
  for (const change of changes) {
    const r = change.replacement;
    if (!r) continue;
    for (let at = text.indexOf(r); at >= 0; at = text.indexOf(r, at + r.length)) {
      hits.push({ start: at, end: at + r.length, kind: 'manual' });
    }
  }
  // Array sort is stable: runs that start together keep the order found above.
  hits.sort((a, b) => a.start - b.start);
  const runs: HighlightRun[] = [];
  let cursor = 0;
  for (const hit of hits) {
    if (hit.start < cursor) continue;
    if (hit.start > cursor) runs.push({ text: text.slice(cursor, hit.start), kind: null });
    runs.push({ text: text.slice(hit.start, hit.end), kind: hit.kind });
    cursor = hit.end;
  }
  if (cursor < text.length) runs.push({ text: text.slice(cursor), kind: null });
  return runs;
}

/**
 * `text` with the first occurrence of `search` replaced; unchanged when it does not occur or
 * is empty (an empty text "occurs" at the start, which would put the replacement there).
 */
export function replaceFirst(text: string, search: string, replacement: string): string {
  if (!search) return text;
  const at = text.indexOf(search);
  // Spliced rather than String.replace, which would read "$&" and the like in the replacement.
  return at < 0 ? text : text.slice(0, at) + replacement + text.slice(at + search.length);
}
