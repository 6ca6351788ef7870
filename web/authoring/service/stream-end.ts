// Whether a service stream finished: the one rule the chat and the editor both go by. A result
// is done only when the service said so: a generation on its completion event, a check once every
// category answered. A body that closes early (a dropped connection, half an event, `done` with
// no `complete`) ends the reading without an error, so the end alone proves nothing.
import { PROOFREAD_CATEGORIES, type ProofreadCategory } from './records';

/** Why a generation that ended without its completion event is not a report. */
export const STREAM_ENDED_EARLY = 'サービスの応答が完了の前に途切れました。';

/**
 * A generation that ended before the service said it was complete: its body closed early, or a
 * failure (`failure`) broke it off after some text had come. `partial` is that text: the start
 * of a report, to be read, never finalised as it is.
 */
export class StreamCutOff extends Error {
  readonly partial: string;
  readonly failure: unknown;
  constructor(partial: string, failure?: unknown) {
    super(STREAM_ENDED_EARLY);
    this.name = 'StreamCutOff';
    this.partial = partial;
    this.failure = failure;
  }
}

/** What a generation stream brought: the tokens' text, and the completion's when it came. */
export interface GenerationTally {
  tokens: string;
  /** The `complete` event's content; null while none came. */
  complete: string | null;
}

/**
 * The report text of a generation stream that has ended: the completion's content (the tokens'
 * when the completion came empty, so they are not wiped). Fails with `StreamCutOff` when no
 * completion came: what the tokens hold is then only the start of a report.
 */
export function completedGeneration(tally: GenerationTally): string {
  if (tally.complete === null) throw new StreamCutOff(tally.tokens);
  return tally.complete.trim() !== '' ? tally.complete : tally.tokens;
}

/**
 * A failure of a generation stream as the caller passes it on: a `StreamCutOff` with what had
 * arrived when some text had, else the failure itself.
 */
export function generationFailure(tally: GenerationTally, failure: unknown): unknown {
  if (failure instanceof StreamCutOff || tally.tokens.trim() === '') return failure;
  return new StreamCutOff(tally.tokens, failure);
}

/** The doctor's names of the check categories. */
export const CHECK_CATEGORY_LABELS: Record<ProofreadCategory, string> = {
  patient_context: '患者整合性',
  typo: '誤字・脱字',
  medical_term: '医学用語の妥当性',
  inconsistency: '所見/結論の齟齬',
};

/**
 * The categories that gave no usable answer, in the fixed order: no result came, or the
 * service said it could not check (`status` "error"). Empty only for a complete check.
 */
export function uncheckedOf(answered: Partial<Record<ProofreadCategory, string>>): ProofreadCategory[] {
  return PROOFREAD_CATEGORIES.filter((c) => answered[c] === undefined || answered[c] === 'error' || answered[c] === 'checking');
}

/** The categories named for the doctor: "誤字・脱字、医学用語の妥当性". */
export const categoryNames = (categories: readonly ProofreadCategory[]): string =>
  categories.map((c) => CHECK_CATEGORY_LABELS[c]).join('、');

/** What the doctor is told of a check that did not complete. */
export const checkIncompleteText = (categories: readonly ProofreadCategory[]): string =>
  `校正チェックを完了できませんでした（未完了: ${categoryNames(categories)}）。これらの項目は確認されていません。`;
