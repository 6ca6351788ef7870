// A proofreading card's ticks, kept on its message in the store (the card holds none): the
// screen writes them, the draft's confirmation reads them.
import type { Correction, ProofreadResult } from '../../service';

export const listedIssues = (result: ProofreadResult): Correction[] =>
  (Array.isArray(result.issues) ? result.issues : []).filter((i) => (i.type as string) !== 'ok');

/**
 * The ticked issues: every listed one the doctor did not untick, so issues that arrive later
 * (a check's categories) come ticked. Once the ticks are final the `applied` flags tell.
 */
export function tickedIds(issues: readonly Correction[], unticked: readonly string[] = [], ticksFinal = false): Set<string> {
  if (ticksFinal) return new Set(issues.filter((i) => i.applied === true).map((i) => i.id));
  const off = new Set(unticked);
  return new Set(issues.filter((i) => !off.has(i.id)).map((i) => i.id));
}

/** The result with each listed issue's `applied` flag set exactly when it is ticked. */
export function withTicks(result: ProofreadResult, unticked: readonly string[] = []): ProofreadResult {
  const issues = Array.isArray(result.issues) ? result.issues : [];
  const ticked = tickedIds(listedIssues(result), unticked);
  return { ...result, issues: issues.map((i) => ({ ...i, applied: ticked.has(i.id) })) };
}
