// Moving the blocks of an automatically categorised screenshot between the patient details,
// the examination purpose and the past reports.
import type { Patient, PastReport } from '../../../platform';
import type { OcrCategory } from '../../shared';

export type { OcrCategory };
export type BlockCategory = Exclude<OcrCategory, 'auto'>;

export const CATEGORY_LABELS: Record<BlockCategory, string> = {
  patient_info: '患者情報',
  exam_purpose: '検査目的',
  past_report: '過去レポート',
};

export const ALLOWED_MOVES = {
  patient: ['patient_info', 'exam_purpose'],
  purpose: ['exam_purpose', 'patient_info', 'past_report'],
  report: ['past_report', 'exam_purpose'],
} as const satisfies Record<string, readonly BlockCategory[]>;

export interface PatientWork {
  patient: Patient;
  pastReports: PastReport[];
}

const filled = (v: string | undefined): v is string => typeof v === 'string' && v !== '';

/** Adds a text to the examination purpose, after a line break when there is one already. */
function withPurpose(current: string | undefined, added: string): string {
  return filled(current) ? `${current}\n${added}` : added;
}

/**
 * The patient's name, id, birth date and gender read as the examination purpose. The text
 * already in the purpose is kept, the moved text follows it; nothing to move changes nothing.
 */
export function movePatientToPurpose(work: PatientWork): PatientWork {
  const p = work.patient;
  const moved = [p.name, p.id, p.birthDate, p.gender].filter(filled).join(' / ');
  if (moved === '') return work;
  return {
    ...work,
    patient: { ...p, name: '', id: '', birthDate: '', gender: '', clinicalInfo: withPurpose(p.clinicalInfo, moved) },
  };
}

/** The examination purpose as a past report without a date, for the doctor to date. */
export function movePurposeToReport(work: PatientWork): PatientWork {
  const text = work.patient.clinicalInfo;
  if (!filled(text)) return work;
  const report: PastReport = { reportDate: '', dateSource: 'manual', findings: text, impression: '', source: 'ocr' };
  return { patient: { ...work.patient, clinicalInfo: '' }, pastReports: [...work.pastReports, report] };
}

/**
 * The examination purpose as the patient's name. A name that is there already stays, and so
 * does the purpose then: it has nowhere to go and is not thrown away.
 */
export function movePurposeToPatient(work: PatientWork): PatientWork {
  const p = work.patient;
  if (!filled(p.clinicalInfo) || filled(p.name)) return work;
  return { ...work, patient: { ...p, name: p.clinicalInfo, clinicalInfo: '' } };
}

/** A past report's findings and impression appended to the examination purpose; the report goes. */
export function moveReportToPurpose(work: PatientWork, index: number): PatientWork {
  const report = work.pastReports[index];
  if (!report) return work;
  const text = [report.findings, report.impression].filter(filled).join('\n');
  const patient = text === '' ? work.patient : { ...work.patient, clinicalInfo: withPurpose(work.patient.clinicalInfo, text) };
  return { patient, pastReports: work.pastReports.filter((_, i) => i !== index) };
}
