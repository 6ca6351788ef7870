// The report check's result as it grows, one category at a time, and the corrected text.
import {
  CHECK_CATEGORY_LABELS,
  PROOFREAD_CATEGORIES,
  uncheckedOf,
  type CategoryCheck,
  type Correction,
  type ProofreadCategory,
  type ProofreadResult,
} from '../../../service';

export const CATEGORY_LABELS = CHECK_CATEGORY_LABELS;

/** Every category still waiting for its result. */
export function checkingResult(): ProofreadResult {
  const categoryChecks = {} as Record<ProofreadCategory, CategoryCheck>;
  for (const c of PROOFREAD_CATEGORIES) categoryChecks[c] = { status: 'checking', corrections: [], summary: '' };
  return { issues: [], overallStatus: 'ok', categoryChecks };
}

/**
 * The result with one category's answer recorded. A category the service could not check
 * contributes no issues. Issues are not folded across categories: two categories that flag
 * the same words both show them.
 */
export function withCategory(
  result: ProofreadResult,
  category: ProofreadCategory,
  status: string,
  corrections: Correction[],
  summary: string,
): ProofreadResult {
  const failed = status === 'error';
  const check: CategoryCheck = failed
    ? { status: 'error', corrections: [], summary }
    : { status: corrections.length > 0 ? 'fail' : 'pass', corrections, summary };
  const issues = failed ? result.issues : [...result.issues, ...corrections];
  return {
    issues,
    overallStatus: issues.length > 0 ? 'issues_found' : 'ok',
    categoryChecks: { ...result.categoryChecks, [category]: check },
  };
}

/** The categories that gave no usable answer: none came, or the service could not check. */
export const uncheckedCategories = (result: ProofreadResult): ProofreadCategory[] =>
  uncheckedOf(Object.fromEntries(PROOFREAD_CATEGORIES.map((c) => [c, result.categoryChecks[c].status])));

/**
 * A category whose result never came is shown as not checked rather than as still running:
 * the stream has ended, so nothing more will arrive for it.
 */
export function closeUnanswered(result: ProofreadResult): ProofreadResult {
  const categoryChecks = { ...result.categoryChecks };
  for (const c of PROOFREAD_CATEGORIES) {
    if (categoryChecks[c].status === 'checking') categoryChecks[c] = { ...categoryChecks[c], status: 'error' };
  }
  return { ...result, categoryChecks };
}

/**
 * The text with the ticked corrections applied in the result's order, each replacing the first
 * occurrence of its original in the text as changed so far; an original that no longer occurs
 * changes nothing. The same change flagged by two categories (same original, same suggestion)
 * is one change: applying it twice would alter a second place the doctor never saw flagged.
 */
export function applyTickedCorrections(text: string, issues: readonly Correction[], ticked: ReadonlySet<string>): string {
  let out = text;
  const done = new Set<string>();
  for (const issue of issues) {
    if (!ticked.has(issue.id) || issue.original === '') continue;
    const key = `${issue.original}\u0000${issue.suggestion}`;
    if (done.has(key)) continue;
    done.add(key);
    const at = out.indexOf(issue.original);
    if (at < 0) continue;
    out = out.slice(0, at) + issue.suggestion + out.slice(at + issue.original.length);
  }
  return out;
}
