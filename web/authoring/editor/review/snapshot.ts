// The nine editor-store fields that the main window and the review-panel window keep in step,
// and how a snapshot of them is told apart, read off the wire and merged.
import type { Correction } from '../../service';
import type { EditorFields } from '../store';
import { isRecord } from '../../../platform';

export const REVIEW_SYNC_FROM_MAIN = 'review-sync-from-main';
export const REVIEW_SYNC_FROM_PANEL = 'review-sync-from-panel';
export const REVIEW_SYNC_REQUEST_SNAPSHOT = 'review-sync-request-snapshot';

export const REVIEW_SYNC_KEYS = [
  'findingsText',
  'draftReport',
  'corrections',
  'judgmentResult',
  'needsRecalculation',
  'styleManualChanges',
  'appliedManualTitle',
  'styleManualApplying',
  'styleManualError',
] as const satisfies readonly (keyof EditorFields)[];

export type ReviewSyncKey = (typeof REVIEW_SYNC_KEYS)[number];
export type ReviewSyncSnapshot = Pick<EditorFields, ReviewSyncKey>;

/**
 * What travels on the wire: the nine fields plus keys that a peer without them ignores.
 * `reviewSyncSeq` numbers the sender's snapshots, `reviewSyncSeen` is the last number of the
 * peer's that the sender had taken in when it sent; the main window adds its check-mode flag.
 */
export type ReviewSyncMessage = ReviewSyncSnapshot & {
  reviewSyncSeq?: number;
  reviewSyncSeen?: number;
  isCheckMode?: boolean;
};

export function reviewSnapshotOf(state: EditorFields): ReviewSyncSnapshot {
  return {
    findingsText: state.findingsText,
    draftReport: state.draftReport,
    corrections: state.corrections,
    judgmentResult: state.judgmentResult,
    needsRecalculation: state.needsRecalculation,
    styleManualChanges: state.styleManualChanges,
    appliedManualTitle: state.appliedManualTitle,
    styleManualApplying: state.styleManualApplying,
    styleManualError: state.styleManualError,
  };
}

/** Field by field identity: the store never changes a list or record in place. */
export function sameReviewSnapshot(a: ReviewSyncSnapshot, b: ReviewSyncSnapshot): boolean {
  return REVIEW_SYNC_KEYS.every((key) => Object.is(a[key], b[key]));
}
const textOrNull = (v: unknown) => v === null || typeof v === 'string';

const isCorrection = (c: unknown) =>
  isRecord(c) &&
  typeof c.id === 'string' &&
  typeof c.original === 'string' &&
  typeof c.suggestion === 'string' &&
  typeof c.applied === 'boolean';
const isChange = (c: unknown) => isRecord(c) && typeof c.original === 'string' && typeof c.replacement === 'string';
const isAssessment = (v: unknown) =>
  isRecord(v) && Array.isArray(v.results) && v.results.every((r) => isRecord(r) && Array.isArray(r.evidence));

// What the panes read of each field must be there: a list entry without its texts would break
// the window that draws it.
const VALID: Record<ReviewSyncKey, (v: unknown) => boolean> = {
  findingsText: (v) => typeof v === 'string',
  draftReport: textOrNull,
  corrections: (v) => Array.isArray(v) && v.every(isCorrection),
  judgmentResult: (v) => v === null || isAssessment(v),
  needsRecalculation: (v) => typeof v === 'boolean',
  styleManualChanges: (v) => Array.isArray(v) && v.every(isChange),
  appliedManualTitle: textOrNull,
  styleManualApplying: (v) => typeof v === 'boolean',
  styleManualError: textOrNull,
};

/**
 * The message as sent by the other window, or null when it is not a whole snapshot: a record
 * that misses a field or carries one of the wrong kind is dropped rather than half applied.
 */
export function readReviewSyncMessage(payload: unknown): ReviewSyncMessage | null {
  if (!isRecord(payload)) return null;
  if (!REVIEW_SYNC_KEYS.every((key) => VALID[key](payload[key]))) return null;
  const message = { ...reviewSnapshotOf(payload as unknown as EditorFields) } as ReviewSyncMessage;
  if (Number.isInteger(payload.reviewSyncSeq)) message.reviewSyncSeq = payload.reviewSyncSeq as number;
  if (Number.isInteger(payload.reviewSyncSeen)) message.reviewSyncSeen = payload.reviewSyncSeen as number;
  if (typeof payload.isCheckMode === 'boolean') message.isCheckMode = payload.isCheckMode;
  return message;
}

// ---------------------------------------------------------------------------------------------
// The draft grown at its end (main window to panel)

/**
 * The main window's update when its draft has only grown at the end since its last message (a
 * streamed draft, a keystroke at the end): the new text after the first `from` characters, in
 * place of the whole snapshot. Numbered like snapshots; the panel takes it only right after the
 * message it extends, else it asks for the whole snapshot.
 */
export interface ReviewSyncAppend {
  draftAppend: { from: number; text: string };
  reviewSyncSeq: number;
  reviewSyncSeen: number;
}

/** The text `next` adds at the end of `prev`'s draft when that is all that changed, else null. */
export function appendedDraftTail(prev: ReviewSyncSnapshot, next: ReviewSyncSnapshot): string | null {
  const before = prev.draftReport;
  const after = next.draftReport;
  if (before === null || after === null || after.length <= before.length || !after.startsWith(before)) return null;
  for (const key of REVIEW_SYNC_KEYS) if (key !== 'draftReport' && !Object.is(prev[key], next[key])) return null;
  return after.slice(before.length);
}

/** The message as an append, or null when it is none (or not a well-formed one). */
export function readReviewSyncAppend(payload: unknown): ReviewSyncAppend | null {
  if (!isRecord(payload) || !isRecord(payload.draftAppend)) return null;
  const { from, text } = payload.draftAppend;
  const { reviewSyncSeq: seq, reviewSyncSeen: seen } = payload;
  if (!Number.isInteger(from) || (from as number) < 0 || typeof text !== 'string') return null;
  if (!Number.isInteger(seq) || !Number.isInteger(seen)) return null;
  return { draftAppend: { from: from as number, text }, reviewSyncSeq: seq as number, reviewSyncSeen: seen as number };
}

// ---------------------------------------------------------------------------------------------
// Settling crossed snapshots (main window side)

// Values from the other window are copies, so a merge compares by content.
const sameValue = (a: unknown, b: unknown) => Object.is(a, b) || JSON.stringify(a) === JSON.stringify(b);

interface SpanEdit {
  start: number;
  end: number;
  insert: string;
}

/** The one span of `base` that `next` replaces (common start and end kept), or null when equal. */
function spanEdit(base: string, next: string): SpanEdit | null {
  if (base === next) return null;
  const shorter = Math.min(base.length, next.length);
  let start = 0;
  while (start < shorter && base[start] === next[start]) start++;
  let tail = 0;
  while (tail < shorter - start && base[base.length - 1 - tail] === next[next.length - 1 - tail]) tail++;
  return { start, end: base.length - tail, insert: next.slice(start, next.length - tail) };
}

/**
 * Both texts edited from `base`: `theirs`' edit carried onto `mine` when the two lie apart in
 * the text; null when they overlap or meet (two edits at one place have no right order).
 */
export function rebaseTextEdit(base: string, mine: string, theirs: string): string | null {
  const m = spanEdit(base, mine);
  const t = spanEdit(base, theirs);
  if (!t) return mine;
  if (!m) return theirs;
  if (t.end < m.start) {
    return mine.slice(0, t.start) + t.insert + mine.slice(t.end);
  }
  if (m.end < t.start) {
    const shift = m.insert.length - (m.end - m.start);
    return mine.slice(0, t.start + shift) + t.insert + mine.slice(t.end + shift);
  }
  return null;
}

/** Mine, less the corrections they removed from `base`, with the entries they changed. */
function mergeCorrections(base: Correction[], mine: Correction[], theirs: Correction[]): Correction[] {
  const baseById = new Map(base.map((c) => [c.id, c]));
  const theirsById = new Map(theirs.map((c) => [c.id, c]));
  const merged: Correction[] = [];
  for (const c of mine) {
    const their = theirsById.get(c.id);
    const was = baseById.get(c.id);
    if (!their) {
      if (!was) merged.push(c); // added here since
      continue; // removed there
    }
    merged.push(was && !sameValue(their, was) ? their : c);
  }
  const mineIds = new Set(mine.map((c) => c.id));
  for (const c of theirs) if (!baseById.has(c.id) && !mineIds.has(c.id)) merged.push(c);
  return merged;
}

/**
 * A snapshot from the other window that was made before it had taken in this window's latest
 * changes, merged with this window's fields. `base` is this window's snapshot that the other
 * window had last taken in. A field only one side changed takes that side's value; where both
 * changed it, this window's value stands, except that the other's text edit is carried onto
 * this window's draft when the two edits do not overlap, and corrections merge by id.
 */
export function mergeCrossedSnapshot(
  base: ReviewSyncSnapshot,
  mine: ReviewSyncSnapshot,
  theirs: ReviewSyncSnapshot,
): ReviewSyncSnapshot {
  const merged = { ...mine } as Record<ReviewSyncKey, unknown>;
  for (const key of REVIEW_SYNC_KEYS) {
    if (sameValue(theirs[key], base[key])) continue;
    if (sameValue(mine[key], base[key])) {
      merged[key] = theirs[key];
      continue;
    }
    if (key === 'draftReport' && base.draftReport !== null && mine.draftReport !== null && theirs.draftReport !== null) {
      merged.draftReport = rebaseTextEdit(base.draftReport, mine.draftReport, theirs.draftReport) ?? mine.draftReport;
    } else if (key === 'corrections') {
      merged.corrections = mergeCorrections(base.corrections, mine.corrections, theirs.corrections);
    }
  }
  return merged as unknown as ReviewSyncSnapshot;
}
