// The service's quality review of a template, and how its result is shown.
import { isRecord, apiPost, errorText } from '../../platform';

export type ReviewSeverity = 'error' | 'warning' | 'info';

export interface TemplateReviewIssue {
  id: string;
  /** "error", "warning" or "info"; any other value is shown as info. */
  severity: string;
  category: string;
  message: string;
  section?: string;
  item?: string;
  suggestion?: string;
}

export interface TemplateReviewResult {
  overall_score: number;
  summary: string;
  issues: TemplateReviewIssue[];
}

export const REVIEW_PATH = '/api/templates/review';
const textOf = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');
const optionalText = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);

/** The answer as a result: a missing list counts as empty, unreadable entries are left out. */
export function toReviewResult(answer: unknown): TemplateReviewResult {
  const a = isRecord(answer) ? answer : {};
  const score = typeof a.overall_score === 'number' && Number.isFinite(a.overall_score) ? a.overall_score : 0;
  const issues = (Array.isArray(a.issues) ? a.issues : []).filter(isRecord).map((i, n): TemplateReviewIssue => {
    const issue: TemplateReviewIssue = {
      // Cards are keyed by id; a service that leaves it out still gets distinct keys.
      id: textOf(i.id) || `issue-${n}`,
      severity: textOf(i.severity),
      category: textOf(i.category),
      message: textOf(i.message),
    };
    const section = optionalText(i.section);
    const item = optionalText(i.item);
    const suggestion = optionalText(i.suggestion);
    if (section !== undefined) issue.section = section;
    if (item !== undefined) issue.item = item;
    if (suggestion !== undefined) issue.suggestion = suggestion;
    return issue;
  });
  return { overall_score: score, summary: textOf(a.summary), issues };
}

/** Never fails: a failed call gives score 0 and the failure in the summary. */
export async function reviewTemplate(yamlContent: string): Promise<TemplateReviewResult> {
  try {
    return toReviewResult(await apiPost(REVIEW_PATH, { yaml_content: yamlContent }));
  } catch (e) {
    return { overall_score: 0, summary: `レビュー失敗: ${errorText(e)}`, issues: [] };
  }
}

export const severityOf = (severity: string): ReviewSeverity =>
  severity === 'error' || severity === 'warning' ? severity : 'info';

export const SEVERITY_ICONS: Record<ReviewSeverity, string> = { error: '❌', warning: '⚠️', info: 'ℹ️' };

const CATEGORY_LABELS: Record<string, string> = {
  completeness: '網羅性',
  options: '選択肢',
  logic: '条件分岐',
  consistency: '整合性',
  redundancy: '重複',
  structure: '構造',
};

export const categoryLabel = (category: string): string =>
  Object.hasOwn(CATEGORY_LABELS, category) ? CATEGORY_LABELS[category]! : category;

export type Verdict = { text: string; tone: 'good' | 'fair' | 'poor' };

export function scoreVerdict(score: number): Verdict {
  if (score >= 80) return { text: '良好', tone: 'good' };
  if (score >= 60) return { text: '要改善', tone: 'fair' };
  return { text: '要大幅修正', tone: 'poor' };
}

export function severityCounts(issues: readonly TemplateReviewIssue[]): Record<ReviewSeverity, number> {
  const counts = { error: 0, warning: 0, info: 0 };
  for (const i of issues) counts[severityOf(i.severity)] += 1;
  return counts;
}
