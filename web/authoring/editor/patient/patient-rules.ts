// The rules the patient pane and its intake share: report content and text, dates, who a patient
// is, and how new past reports join a list that may already hold some of them.
import type { PastReport, Patient } from '../../../platform';
import { normalizeReportDate } from '../../shared';
import { str } from '../../../platform';

export const emptyPatient = (): Patient => ({
  id: '',
  name: '',
  birthDate: '',
  gender: '',
  modality: '',
  bodyPart: '',
  requestingDept: '',
  clinicalInfo: '',
});

export const emptyReport = (): PastReport => ({ reportDate: '', dateSource: 'manual', findings: '', impression: '', source: 'manual' });

export const hasContent = (r: PastReport): boolean => str(r.findings).trim() !== '' || str(r.impression).trim() !== '';

/** Findings and impression as the row's text area shows them: a blank line between the two. */
export function reportText(r: PastReport): string {
  return [str(r.findings).trimEnd(), str(r.impression).trimEnd()].filter((t) => t !== '').join('\n\n');
}

/** Findings and impression, the non-empty ones, one per line (what the analysis reads). */
export const reportLines = (r: PastReport): string => [str(r.findings), str(r.impression)].filter((t) => t !== '').join('\n');

/** Eight digits once every "/" and "-" is taken out. */
export const isWellFormedDate = (date: string): boolean => /^\d{8}$/.test(date.replace(/[/-]/g, ''));

/** The closed row's label: the first 40 characters of findings and impression. */
export function reportPreview(r: PastReport): string {
  const joined = [str(r.findings), str(r.impression)].filter((t) => t !== '').join(' / ');
  return joined.length > 40 ? `${joined.slice(0, 40)}...` : joined;
}

/**
 * A date as digits that sort by time ("20240105"), "" when it is no date. Raw texts would put
 * 2024/1/5 before 2023/12/31 ("1" < "2" in the sixth place).
 */
export function dateSortKey(date: string): string {
  const normal = normalizeReportDate(str(date));
  return normal !== undefined && /^\d{4}\/\d{2}\/\d{2}$/.test(normal) ? normal.replace(/\//g, '') : '';
}

/** Newest first; undated reports last; reports of the same day keep their order. */
export const newestFirst = (reports: readonly PastReport[]): PastReport[] =>
  [...reports].sort((a, b) => dateSortKey(b.reportDate).localeCompare(dateSortKey(a.reportDate)));

const compact = (v: unknown) => str(v).replace(/\s+/g, '');

/**
 * Whether `next` is plainly someone else than `current`: both have an id and the ids differ.
 * Names alone do not tell: a name read from a screenshot is often spelt or read otherwise, and
 * the typed name is then kept (the reading only fills empty fields).
 */
export function isDifferentPatient(current: Patient | null | undefined, next: Patient | null | undefined): boolean {
  if (!current || !next) return false;
  const [a, b] = [compact(current.id), compact(next.id)];
  return a !== '' && b !== '' && a !== b;
}

const reportKey = (r: PastReport) => `${dateSortKey(r.reportDate) || str(r.reportDate).trim()}\u0000${reportText(r).trim()}`;

/**
 * `current` followed by those of `incoming` that it does not hold yet (same date and same text);
 * reports without content are always added, since there is nothing to compare.
 */
export function appendNewReports(current: readonly PastReport[], incoming: readonly PastReport[]): PastReport[] {
  const seen = new Set(current.filter(hasContent).map(reportKey));
  const out = [...current];
  for (const r of incoming) {
    if (hasContent(r)) {
      const key = reportKey(r);
      if (seen.has(key)) continue;
      seen.add(key);
    }
    out.push(r);
  }
  return out;
}

/** The basic-information summary that stands for the folded grid. */
export function basicsSummary(p: Patient): string {
  const parts = [
    str(p.id) && `ID: ${p.id}`,
    str(p.name),
    typeof p.age === 'number' && Number.isFinite(p.age) ? `${p.age}歳` : '',
    str(p.gender),
    str(p.modality),
  ].filter((t) => t !== '');
  return parts.length > 0 ? parts.join(' / ') : '基本情報が未入力です（クリックで入力）';
}

/** A saved form is a patient only when it names one (an id or a name). */
export const namesPatient = (p: Patient): boolean => str(p.id).trim() !== '' || str(p.name).trim() !== '';
