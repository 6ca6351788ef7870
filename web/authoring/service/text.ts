// The report text format (three headed sections) and the text rules around it: reading and
// writing reports, the emergency sub-mode's structured input, template markers, and the
// clean-up of proofreading corrections.
import type { Correction, ReportDraft, StructuredFindings, StructuredValue, WireCorrection } from './records';

export const FINDINGS_HEADING = '【所見】';
export const IMPRESSION_HEADING = '【結論】';
export const JUDGMENT_HEADING = '【判定根拠】';

// Any horizontal white space (full-width blanks included) between line breaks.
const BLANK = '[^\\S\\r\\n]*';
const THREE_OR_MORE_BREAKS = new RegExp(`(?:\\r?\\n${BLANK}){2,}\\r?\\n`, 'g');
const TWO_OR_MORE_BREAKS = new RegExp(`(?:\\r?\\n${BLANK})+\\r?\\n`, 'g');

// A heading opens a section only at the start of a line (its indentation aside), whether a
// bracketed one or a bare word followed by a colon or white space: inside a sentence ("前回の【結論】
// と同様", "異常所見 なし") it is the doctor's text. Every reader of report text goes by this.
// The line break itself is matched, not looked behind at: the web view's regular expressions run
// a look-behind in their slow interpreter (8 ms to find a heading at the end of a 20,000-character
// draft). Where a heading begins is taken after the blanks, so the break changes nothing.
const LINE_START = '(?:^|\\n)[^\\S\\n]*';
const atLineStart = (alternatives: string) => new RegExp(`${LINE_START}(${alternatives})`, 'g');
const FINDINGS_OPENER = atLineStart('【所見】|■所見|▼所見|所見[:：\\s]');
const IMPRESSION_OPENER = atLineStart('【印象】|【結論】|【画像診断】|■印象|■結論|▼印象|(?:印象|結論|画像診断)[:：\\s]');
const FINDINGS_END = atLineStart('【結論】|【印象】|【画像診断】|【判定根拠】|■結論|■印象|▼結論|▼印象');
const JUDGMENT_OPENER = atLineStart(JUDGMENT_HEADING);

/** The first heading of `pattern` at a line's start that begins at `from` or later. */
function firstAtLineStart(text: string, pattern: RegExp, from = 0): { at: number; after: number } | null {
  for (const m of text.matchAll(pattern)) {
    const after = m.index + m[0].length;
    const at = after - m[1]!.length;
    if (at >= from) return { at, after };
  }
  return null;
}

/** At most one blank line anywhere, and none inside the judgment basis. */
export function normalizeReportText(value: string): string {
  if (!value) return value;
  const text = value.replace(THREE_OR_MORE_BREAKS, '\n\n');
  const judgment = firstAtLineStart(text, JUDGMENT_OPENER);
  if (!judgment) return text;
  const head = text.slice(0, judgment.after);
  return head + text.slice(head.length).replace(TWO_OR_MORE_BREAKS, '\n');
}

interface Opener {
  /** Where the heading begins. */
  at: number;
  /** Where its text begins (after the heading and the white space that follows it). */
  start: number;
}

function findOpener(text: string, pattern: RegExp): Opener | null {
  const m = firstAtLineStart(text, pattern);
  if (!m) return null;
  let start = m.after;
  while (start < text.length && /\s/.test(text[start]!)) start += 1;
  return { at: m.at, start };
}

/** From `opener` up to the first end marker or the next section's heading, trimmed. */
function sectionText(text: string, opener: Opener | null, others: Array<Opener | null>, end?: RegExp): string {
  if (!opener) return '';
  let stop = text.length;
  if (end) {
    const m = firstAtLineStart(text, end, opener.start);
    if (m) stop = m.at;
  }
  // A section also ends where another one begins, so the headings may come in any order.
  for (const other of others) {
    if (other && other.at >= opener.start && other.at < stop) stop = other.at;
  }
  return text.slice(opener.start, stop).trim();
}

/** A report text into its sections; a text without headings keeps everything in `raw`. */
export function parseReportSections(value: string): ReportDraft {
  const raw = normalizeReportText(value ?? '');
  const findings = findOpener(raw, FINDINGS_OPENER);
  const impression = findOpener(raw, IMPRESSION_OPENER);
  const judgment = findOpener(raw, JUDGMENT_OPENER);
  return {
    raw,
    findings: sectionText(raw, findings, [impression, judgment], FINDINGS_END),
    impression: sectionText(raw, impression, [findings, judgment]),
    judgmentBasis: sectionText(raw, judgment, [findings, impression]),
  };
}

const present = (s: string | undefined): s is string => typeof s === 'string' && s.trim() !== '';

/** The headed report; the raw text when the draft has no section at all. */
export function composeReportText(draft: Pick<ReportDraft, 'findings' | 'impression' | 'raw'> & { judgmentBasis?: string }): string {
  const parts: string[] = [];
  if (present(draft.findings)) parts.push(`${FINDINGS_HEADING}\n${draft.findings}`);
  if (present(draft.impression)) parts.push(`${IMPRESSION_HEADING}\n${draft.impression}`);
  if (present(draft.judgmentBasis)) parts.push(`${JUDGMENT_HEADING}\n${draft.judgmentBasis}`);
  return parts.length > 0 ? parts.join('\n\n') : (draft.raw ?? '');
}

// ---------------------------------------------------------------------------------------------
// The finalised report's blocks. Nothing the doctor wrote is left out: a line above the first
// heading, or under a heading written a second time, is a block of its own, in the order the
// doctor wrote it.

export interface ReportBlock {
  /** The heading the block stands under; null for the text above the first heading. */
  heading: string | null;
  /** What step ③ labels the block with. */
  label: string;
  text: string;
  /** A lead the doctor wrote straight above the first heading, with no blank line between. */
  tight?: true;
}

const SECTION_LABELS: Record<string, string> = {
  [FINDINGS_HEADING]: '所見',
  [IMPRESSION_HEADING]: '結論',
  [JUDGMENT_HEADING]: '判定根拠',
};
const SECTION_HEADINGS = Object.keys(SECTION_LABELS);
export const LEAD_LABEL = '見出しなし';

// A heading opens a section only at the start of a line (its indentation aside): "前回の【結論】と
// 同様" inside a sentence is the doctor's text.
const HEADING_AT_LINE_START = new RegExp(`${LINE_START}(${SECTION_HEADINGS.join('|')})`, 'g');

/** Every heading at a line's start, in order, with where it begins. */
function headingsIn(text: string): { heading: string; at: number }[] {
  return [...text.matchAll(HEADING_AT_LINE_START)].map((m) => ({ heading: m[1]!, at: m.index + m[0].length - m[1]!.length }));
}

/**
 * A block's text as the doctor wrote it, with the blank lines around it and the trailing white
 * space trimmed. A text that starts on a line of its own keeps its first line's indent, full-width
 * or half-width, as every other line does; the white space between a heading and a text on the
 * heading's line is not part of the text.
 */
function blockText(body: string, afterHeading: boolean): string {
  const blankLines = /^\s*\n/.exec(body);
  if (afterHeading && !blankLines) return body.trim();
  return body.slice(blankLines?.[0].length ?? 0).trimEnd();
}

const sectionBlock = (heading: string, text: string): ReportBlock => ({ heading, label: SECTION_LABELS[heading]!, text });

/**
 * The report's blocks, each trimmed, empty ones left out: the text above the first heading,
 * then each heading with the text up to the next heading. A report with neither findings nor
 * an impression is findings as a whole (its judgment basis, when it has one, stays a block of
 * its own rather than appearing twice).
 */
export function splitHeadedReport(text: string): ReportBlock[] {
  const found = headingsIn(text);
  const above = text.slice(0, found[0]?.at ?? text.length);
  const lead = blockText(above, false);
  const blocks: ReportBlock[] = [];
  found.forEach(({ heading, at }, i) => {
    const body = blockText(text.slice(at + heading.length, found[i + 1]?.at ?? text.length), true);
    if (body !== '') blocks.push(sectionBlock(heading, body));
  });
  if (lead === '') return blocks;
  const sectioned = blocks.some((b) => b.heading === FINDINGS_HEADING || b.heading === IMPRESSION_HEADING);
  if (!sectioned) return [sectionBlock(FINDINGS_HEADING, lead), ...blocks];
  // One line break, not a blank line, between the lead and the heading below it stays so.
  const tight = !/\n[^\S\n]*\n/.test(above.slice(above.trimEnd().length));
  return [{ heading: null, label: LEAD_LABEL, text: lead, ...(tight ? { tight: true as const } : {}) }, ...blocks];
}

/**
 * The text that is finalised and pasted: each block under its heading (on a line of its own),
 * the sections separated by a blank line, the lead as the doctor set it above them.
 */
export const headedReportText = (blocks: readonly ReportBlock[]): string =>
  blocks
    .map((b, i) => {
      const text = b.heading === null ? b.text : `${b.heading}\n${b.text}`;
      return i < blocks.length - 1 ? text + (b.tight ? '\n' : '\n\n') : text;
    })
    .join('');

/** A draft in the form it is finalised, shown and transferred in (the same text each time). */
export const finalReportText = (draft: string): string => headedReportText(splitHeadedReport(draft));

// ---------------------------------------------------------------------------------------------
// Structured findings (emergency sub-mode)

const UNFILLED = new Set(['未選択', '未記入', '未選択・未記入']);

/** Blank, or one of the form's "not entered" markers. */
export function isUnfilled(value: string): boolean {
  const t = value.trim();
  return t === '' || UNFILLED.has(t) || (value.includes('未選択') && value.includes('未記入'));
}

/** The entries the doctor filled in, in the map's order. */
export function cleanStructuredFindings(map: StructuredFindings | null | undefined): Record<string, StructuredValue> {
  const out: Record<string, StructuredValue> = {};
  for (const [key, value] of Object.entries(map ?? {})) {
    if (typeof value === 'number') out[key] = value;
    else if (typeof value === 'string') {
      if (!isUnfilled(value)) out[key] = value;
    } else if (Array.isArray(value)) {
      const kept = value.filter((v) => !(typeof v === 'string' && isUnfilled(v)));
      if (kept.length > 0) out[key] = kept;
    }
  }
  return out;
}

export function structuredFindingsToText(map: StructuredFindings | null | undefined, freeText?: string | null): string {
  const lines = Object.entries(cleanStructuredFindings(map)).map(
    ([key, value]) => `${key}: ${Array.isArray(value) ? value.join(', ') : String(value)}`,
  );
  const free = (freeText ?? '').trim();
  const structured = lines.join('\n');
  if (structured && free) return `${structured}\n${free}`;
  return structured || free;
}

export function hasStructuredInput(map: StructuredFindings | null | undefined, freeText?: string | null): boolean {
  return Object.keys(cleanStructuredFindings(map)).length > 0 || (freeText ?? '').trim() !== '';
}

// ---------------------------------------------------------------------------------------------
// Input templates

export const TEMPLATE_MARKER = '??';

/** Places still to fill: "??" counted left to right without overlap ("???" is one). */
export function countTemplateMarkers(value: string | null | undefined): number {
  return value ? value.split(TEMPLATE_MARKER).length - 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Corrections

/**
 * Drops corrections that change nothing: a blank or missing text on either side, or the two
 * texts equal once trimmed, also after NFKC (full-width against half-width alone is no issue).
 * The streamed proofreading passes `ignoreWidth: false`: there a width-only change stays.
 */
export function filterCorrections<T extends WireCorrection>(
  corrections: readonly T[],
  { ignoreWidth = true }: { ignoreWidth?: boolean } = {},
): T[] {
  return corrections.filter((c) => {
    if (typeof c.original !== 'string' || typeof c.corrected !== 'string') return false;
    const o = c.original.trim();
    const s = c.corrected.trim();
    if (o === '' || s === '' || o === s) return false;
    return !ignoreWidth || o.normalize('NFKC') !== s.normalize('NFKC');
  });
}

const squeeze = (s: string) => s.replace(/\s/g, '');
const overlaps = (a: string, b: string) => a.includes(b) || b.includes(a);

/**
 * Folds corrections of the same place, in arrival order: a correction whose original and
 * suggestion equal (white space aside) or contain or lie within a kept one's takes that
 * one's place when its original is longer, and is dropped otherwise.
 */
export function dedupeCorrections<T extends Pick<Correction, 'original' | 'suggestion'>>(corrections: readonly T[]): T[] {
  const kept: T[] = [];
  const keys: Array<{ o: string; s: string }> = [];
  for (const c of corrections) {
    const o = squeeze(c.original);
    const s = squeeze(c.suggestion);
    const at = keys.findIndex((k) => (k.o === o && k.s === s) || (overlaps(o, k.o) && overlaps(s, k.s)));
    if (at < 0) {
      kept.push(c);
      keys.push({ o, s });
    } else if (c.original.length > kept[at]!.original.length) {
      kept[at] = c;
      keys[at] = { o, s };
    }
  }
  return kept;
}
