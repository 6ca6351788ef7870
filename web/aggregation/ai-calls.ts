// The service's three aggregation calls: the summary comment, the comment stage and the report
// draft. Answers are read field by field; an answer without its text is a failure, so the view
// falls back to its local text instead of showing an empty one as the service's.
import { apiPost, isRecord, str } from '../platform';
import type { CheckupFacts, ReportDraftInput } from './member';

export const SUMMARY_TIMEOUT_MS = 60_000;
export const STAGE_TIMEOUT_MS = 15_000;
export const DRAFT_TIMEOUT_MS = 60_000;

export const MALFORMED_ANSWER = 'サーバーの応答を読み取れませんでした';

export interface SummaryAnswer {
  comment: string;
  profileApplied?: string;
}

export interface StageAnswer {
  /** "interim", "unknown", or anything else (which holds nothing back). */
  stage?: string;
}

export interface DraftWarning {
  code: string;
  message: string;
  exam: string;
}

export type ExportPolicy = 'block' | 'warn';

export interface DraftAnswer {
  draft: string;
  profileApplied?: string;
  warnings: DraftWarning[];
  stage?: string;
  exportPolicy: ExportPolicy;
}

export interface StageRequest {
  day2: string;
  course: string;
}

type Wire = Record<string, unknown>;

function record(answer: unknown): Wire {
  if (typeof answer !== 'object' || answer === null || Array.isArray(answer)) throw new Error(MALFORMED_ANSWER);
  return answer as Wire;
}

const optionalText = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);

function requiredText(a: Wire, name: string): string {
  const v = a[name];
  if (typeof v !== 'string') throw new Error(MALFORMED_ANSWER);
  return v;
}

export async function summarizeCheckup({ facts, day2, course }: { facts: CheckupFacts } & Partial<StageRequest>): Promise<SummaryAnswer> {
  const a = record(
    await apiPost('/api/aggregation/summarize', { facts, day2: day2 ?? '', course: course ?? '' }, { timeoutMs: SUMMARY_TIMEOUT_MS }),
  );
  return { comment: requiredText(a, 'comment'), profileApplied: optionalText(a.profileApplied) };
}

export async function fetchCommentStage({ day2, course }: Partial<StageRequest>): Promise<StageAnswer> {
  const a = record(
    await apiPost('/api/aggregation/comment-stage', { day2: day2 ?? '', course: course ?? '' }, { timeoutMs: STAGE_TIMEOUT_MS }),
  );
  return { stage: optionalText(a.stage) };
}

/** The request body: the items without their section and severity, which stay on the client. */
export function reportDraftBody(input: ReportDraftInput, { day2, course }: Partial<StageRequest> = {}) {
  return {
    items: input.items.map((item) => ({
      label: item.label,
      judgment: item.judgment,
      material: item.material,
      dnote: item.dnote,
      prevMaterial: item.prevMaterial ?? null,
    })),
    latestDate: input.latestDate,
    monshin: input.monshin ?? null,
    labs: input.labs ?? [],
    day2: day2 ?? '',
    course: course ?? '',
  };
}

export async function requestReportDraft(input: ReportDraftInput, stage: Partial<StageRequest> = {}): Promise<DraftAnswer> {
  const a = record(await apiPost('/api/aggregation/report-draft', reportDraftBody(input, stage), { timeoutMs: DRAFT_TIMEOUT_MS }));
  const warnings = Array.isArray(a.warnings)
    ? a.warnings
        .filter(isRecord)
        .map((w) => ({ code: str(w.code), message: str(w.message), exam: str(w.exam) }))
    : [];
  return {
    draft: requiredText(a, 'draft'),
    profileApplied: optionalText(a.profileApplied),
    warnings,
    stage: optionalText(a.stage),
    // Anything but an explicit "warn" blocks: an unknown policy must not open copying.
    exportPolicy: a.exportPolicy === 'warn' ? 'warn' : 'block',
  };
}
