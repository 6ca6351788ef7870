// Screen reading through the service: a screenshot goes to POST /api/ocr with an instruction,
// and whatever comes back (structured fields, or the model's text holding JSON) becomes the
// shared patient and past-report records.
import { apiPost } from '../api/rest';
import type { Patient, PastReport } from '../app-store/records';
import {
  EXAM_PURPOSE_PROMPT,
  FULL_PROMPT,
  PATIENT_PROMPT,
  REPORT_PROMPT,
  REPORT_TEXT_PROMPT,
} from './prompts';
import { isRecord } from '../wire/wire';

export type OcrMode = 'patient' | 'report' | 'full';

export interface OcrResult {
  patient?: Patient;
  reports?: PastReport[];
  raw?: string;
}

export const OCR_PATH = '/api/ocr';

const MODE_PROMPTS: Record<OcrMode, string> = {
  patient: PATIENT_PROMPT,
  report: REPORT_PROMPT,
  full: FULL_PROMPT,
};

/** The mode and prompt sent for a screenshot category, or for the caller's mode without one. */
export function ocrRequestFor(mode: OcrMode = 'patient', category?: string): { mode: OcrMode; prompt: string } {
  if (category === undefined) {
    const m: OcrMode = mode in MODE_PROMPTS ? mode : 'patient';
    return { mode: m, prompt: MODE_PROMPTS[m] };
  }
  switch (category) {
    case 'patient_info':
      return { mode: 'patient', prompt: PATIENT_PROMPT };
    case 'past_report':
      return { mode: 'report', prompt: REPORT_PROMPT };
    case 'exam_purpose':
      return { mode: 'full', prompt: EXAM_PURPOSE_PROMPT };
    default:
      return { mode: 'full', prompt: FULL_PROMPT };
  }
}

type Json = Record<string, unknown>;

// The model sometimes answers numbers (ids, dates as 20240105); they are read as text.
// Anything else that is not text (objects, lists, booleans) carries no value for a field.
function textOf(v: unknown): string | undefined {
  if (typeof v === 'string') return v;
  if (typeof v === 'number' && Number.isFinite(v)) return String(v);
  return undefined;
}

const present = (v: unknown): string | undefined => {
  const t = textOf(v);
  return t === undefined || t === '' ? undefined : t;
};

const PATIENT_KEYS: [keyof Patient, string][] = [
  ['id', 'patient_id'],
  ['name', 'name'],
  ['birthDate', 'birth_date'],
  ['gender', 'gender'],
  ['studyDate', 'study_date'],
  ['modality', 'modality'],
  ['bodyPart', 'body_part'],
  ['requestingDept', 'requesting_dept'],
  ['requestingDoctor', 'requesting_doctor'],
  ['clinicalInfo', 'clinical_info'],
];

/** snake_case patient fields to a `Patient`; empty, null or missing values stay absent. */
export function mapPatient(value: Json): Patient {
  const out: Record<string, string> = {};
  for (const [field, key] of PATIENT_KEYS) {
    const v = present(value[key]);
    if (v !== undefined) out[field] = v;
  }
  return out as Patient;
}

function mapReport(value: Json): PastReport {
  const report: PastReport = {
    reportDate: textOf(value.report_date) ?? '',
    findings: textOf(value.findings) ?? '',
    impression: textOf(value.impression) ?? '',
    source: 'ocr',
  };
  const author = present(value.author);
  const modality = present(value.modality);
  const bodyPart = present(value.body_part);
  if (author !== undefined) report.author = author;
  if (modality !== undefined) report.modality = modality;
  if (bodyPart !== undefined) report.bodyPart = bodyPart;
  return report;
}

// An element that is not an object is no report; skipping it keeps the rest.
const eachReport = (list: readonly unknown[]) => list.filter(isRecord).map(mapReport);

const appendLine = (kept: string, more: string) => (more === '' ? kept : kept === '' ? more : `${kept}\n${more}`);

/**
 * Reports to `PastReport`s, merged by date in first-appearance order: what one screen shows
 * under one date is one report, however many boxes the model split it into.
 */
export function mapReports(list: readonly unknown[]): PastReport[] {
  const reports = eachReport(list);
  if (reports.length <= 1) return reports;
  const byDate = new Map<string, PastReport>();
  for (const r of reports) {
    const kept = byDate.get(r.reportDate);
    if (!kept) {
      byDate.set(r.reportDate, { ...r });
      continue;
    }
    kept.findings = appendLine(kept.findings, r.findings);
    kept.impression = appendLine(kept.impression, r.impression);
  }
  return [...byDate.values()];
}

/** The JSON value in a model's text, a surrounding ```json fence removed; undefined when none. */
export function parseOcrText(text: string): unknown {
  const body = text
    .trim()
    .replace(/^```json\s*/i, '')
    .replace(/```\s*$/, '')
    .trim();
  try {
    return JSON.parse(body) as unknown;
  } catch {
    return undefined;
  }
}

// The answer's text: `text`, else `raw`.
function answerText(answer: Json): string | undefined {
  for (const key of ['text', 'raw']) {
    const t = textOf(answer[key]);
    if (t !== undefined && t !== '') return t;
  }
  return undefined;
}

/** The service's answer as an `OcrResult`; an answer of any shape gives a result. */
export function mapOcrAnswer(answer: unknown): OcrResult {
  const a = isRecord(answer) ? answer : {};
  const result: OcrResult = {};
  if (isRecord(a.patient) && Object.keys(a.patient).length > 0) result.patient = mapPatient(a.patient);
  if (Array.isArray(a.reports) && a.reports.length > 0) result.reports = mapReports(a.reports);

  const text = answerText(a);
  if (text === undefined || result.patient) return result;
  const parsed = parseOcrText(text);
  // Only an object holds fields; text that parses to a number, a list or null is plain text.
  if (isRecord(parsed)) {
    if (isRecord(parsed.patient)) result.patient = mapPatient(parsed.patient);
    else if (parsed.reports === undefined || parsed.reports === null) result.patient = mapPatient(parsed);
    if (Array.isArray(parsed.reports)) {
      // An empty list in the text says nothing was read there; it must not wipe out
      // reports the service returned as fields.
      if (parsed.reports.length > 0 || !result.reports) result.reports = mapReports(parsed.reports);
    }
  }
  result.raw = text;
  return result;
}

/**
 * Reads patient details, the exam purpose and past reports from a screenshot (Base64 PNG
 * without a data-URL prefix). The category, when given, decides mode and prompt.
 */
export async function runOcr(image: string, mode: OcrMode = 'patient', category?: string): Promise<OcrResult> {
  const request = ocrRequestFor(mode, category);
  const answer = await apiPost<unknown>(OCR_PATH, { image, ...request });
  return mapOcrAnswer(answer);
}

/** Past reports as plain text blocks: "所見" / "印象" sections, reports split by a rule. */
export function reportsAsText(reports: readonly PastReport[]): string {
  return reports
    .map((r) => {
      const parts: string[] = [];
      if (r.findings) parts.push(`所見\n${r.findings}`);
      if (r.impression) parts.push(`印象\n${r.impression}`);
      return parts.join('\n\n');
    })
    .join('\n\n---\n\n');
}

/** The report text shown in a screenshot, as plain text; empty when nothing was read. */
export async function extractReportText(image: string): Promise<string> {
  const answer = await apiPost<unknown>(OCR_PATH, { image, mode: 'report', prompt: REPORT_TEXT_PROMPT });
  const a = isRecord(answer) ? answer : {};
  const text = answerText(a)?.trim() ?? '';
  // A blank text with reports beside it still has the reports to offer.
  if (text !== '') return text;
  // Each report as the service listed it: this text is for reading, not for the intake.
  if (Array.isArray(a.reports) && a.reports.length > 0) return reportsAsText(eachReport(a.reports));
  return '';
}

const isEmptyValue = (v: unknown) => v === undefined || v === null || v === '' || v === 0 || v === false;

/**
 * A copy of `base` whose empty fields (empty text, null, absent, zero, false) take the
 * non-empty values of `extracted`; fields that already hold something are kept.
 */
export function fillEmptyFields<T extends object>(base: T, extracted: Partial<T>): T {
  const out = { ...base } as Record<string, unknown>;
  for (const [key, value] of Object.entries(extracted)) {
    if (!isEmptyValue(value) && isEmptyValue(out[key])) out[key] = value;
  }
  return out as T;
}
