// Text rules of the chat's report creation and review that need no store: the draft a style
// manual gives, the corrections the doctor ticked, the sections of a finalised report, and
// the texts sent along with a generation.
import type { PastReport, Patient } from '../../../../platform';
import {
  composeReportText,
  dedupeCorrections,
  parseReportSections,
  type Correction,
  type ReportDraft,
} from '../../../service';
import { str } from '../../../../platform';

/** The draft as the service's records hold it, whatever shape the store's copy has. */
export function toDraft(value: { raw?: unknown; findings?: unknown; impression?: unknown; judgmentBasis?: unknown } | null | undefined): ReportDraft {
  return {
    raw: str(value?.raw),
    findings: str(value?.findings),
    impression: str(value?.impression),
    judgmentBasis: str(value?.judgmentBasis),
  };
}

export const emptyDraft = (): ReportDraft => ({ raw: '', findings: '', impression: '', judgmentBasis: '' });

const hasSections = (d: ReportDraft) => [d.findings, d.impression, d.judgmentBasis].some((s) => (s ?? '').trim() !== '');

/**
 * The draft a style manual's answer gives. The manual is sent the headed report, so its answer
 * is read as one: the sections it holds are the new draft (the judgment basis stays when the
 * answer has none of its own). An answer without any heading is kept whole as the report (raw
 * only), so what the change list shows is what gets finalised.
 */
export function styledDraft(before: ReportDraft, styledText: string): ReportDraft {
  const parsed = toDraft(parseReportSections(styledText));
  if (!hasSections(parsed)) return { raw: parsed.raw, findings: '', impression: '', judgmentBasis: '' };
  return { ...parsed, judgmentBasis: parsed.judgmentBasis || (before.judgmentBasis ?? '') };
}

const SECTION_KEYS = ['findings', 'impression', 'judgmentBasis'] as const;

/**
 * The draft with the ticked corrections written in. Corrections of one place (the same slip
 * reported by two categories) are folded first, so each place changes once; each correction
 * replaces the first occurrence of its original, looked for section by section. A correction
 * whose original is not in the draft changes nothing.
 */
export function applyCorrections(draft: ReportDraft, corrections: readonly Correction[]): ReportDraft {
  const ticked = dedupeCorrections(corrections.filter((c) => c.applied && c.original !== ''));
  if (ticked.length === 0) return draft;
  const next = toDraft(draft);
  const sectioned = hasSections(next);
  for (const c of ticked) {
    if (!sectioned) {
      next.raw = replaceFirst(next.raw, c.original, c.suggestion);
      continue;
    }
    const key = SECTION_KEYS.find((k) => (next[k] ?? '').includes(c.original));
    if (key) next[key] = replaceFirst(next[key] ?? '', c.original, c.suggestion);
  }
  if (sectioned) next.raw = composeReportText(next);
  return next;
}

function replaceFirst(text: string, original: string, suggestion: string): string {
  const at = text.indexOf(original);
  return at < 0 ? text : text.slice(0, at) + suggestion + text.slice(at + original.length);
}

/** The finalised report's sections, or the whole raw text as one when there is none. */
export function copyableSections(draft: ReportDraft): { label: string; text: string }[] {
  const present = (s: string | undefined) => (s ?? '').trim() !== '';
  if (present(draft.findings) || present(draft.impression)) {
    const rows: [string, string | undefined][] = [
      ['所見', draft.findings],
      ['結論', draft.impression],
      ['判定根拠', draft.judgmentBasis],
    ];
    return rows.filter(([, text]) => present(text)).map(([label, text]) => ({ label, text: text ?? '' }));
  }
  return [{ label: 'レポート', text: draft.raw }];
}

/** One line per past report for the hints analysis. */
export function pastReportsHintText(reports: readonly PastReport[]): string {
  return reports
    .map((r) => {
      const parts: string[] = [];
      if (r.reportDate) parts.push(`[${r.reportDate}]`);
      if (r.modality) parts.push(`(${r.modality})`);
      if (r.findings) parts.push(`所見: ${r.findings}`);
      if (r.impression) parts.push(`印象: ${r.impression}`);
      return parts.join(' ');
    })
    .join('\n---\n');
}

/** The past reports' findings and impressions, for the input template. */
export function pastReportsTemplateText(reports: readonly PastReport[]): string {
  return reports
    .map((r) => [r.findings, r.impression].filter((s) => s && s.trim() !== '').join('\n'))
    .join('\n---\n');
}

/** The patient context of the input template: the age only as a number. */
export function templatePatientContext(patient: Patient | null): { age?: number; sex?: string; clinical_info?: string } {
  const context: { age?: number; sex?: string; clinical_info?: string } = {};
  const age = Number(patient?.age);
  if (patient?.age !== undefined && patient.age !== null && String(patient.age).trim() !== '' && Number.isFinite(age)) {
    context.age = age;
  }
  if (patient?.gender) context.sex = patient.gender;
  if (patient?.clinicalInfo) context.clinical_info = patient.clinicalInfo;
  return context;
}

/** Item label → default of every item that has one; a later item of the same label wins. */
export function schemaDefaults(schema: { sections: { items: { label: string; default?: unknown }[] }[] }): Record<string, string | number | string[]> {
  const out: Record<string, string | number | string[]> = {};
  for (const section of schema.sections) {
    for (const item of section.items) {
      const d = item.default;
      if (d === undefined || d === null) continue;
      if (Array.isArray(d)) out[item.label] = d.map((v) => String(v));
      else if (typeof d === 'number') out[item.label] = d;
      else if (typeof d === 'string' || typeof d === 'boolean') out[item.label] = String(d);
    }
  }
  return out;
}
