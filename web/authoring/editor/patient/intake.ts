// The patient's way into the editor store outside the pane's form: a screenshot read by the
// service, the previous patient from session.json, and the quiet past-report analysis.
import { fillEmptyFields, type OcrResult, type PastReport, type Patient } from '../../../platform';
import { fetchPastReportHints, readLastSession, type PastReportHints } from '../../service';
import type { EditorStore } from '../store';
import { appendNewReports, emptyPatient, isDifferentPatient, reportLines } from './patient-rules';

/**
 * A screenshot's reading merged into the store. For the same patient (or a reading that names
 * none) the patient keeps what it has and only its empty fields take the read values, and the
 * read reports are appended unless the list holds them already. A reading of someone else starts
 * that patient afresh: their details over the empty patient, their reports in place of the old
 * ones, and the old patient's analysis dropped, since it speaks of other reports.
 */
export function mergeScreenshotReading(store: EditorStore, result: OcrResult): void {
  const s = store.getState();
  const read: PastReport[] = (result.reports ?? []).map((r) => ({ ...r, dateSource: 'ocr' }));
  if (result.patient && isDifferentPatient(s.patient, result.patient)) {
    s.setPatient(fillEmptyFields(emptyPatient(), result.patient));
    s.setPastReports(read);
    s.setPastReportAnalysis(null);
    return;
  }
  if (result.patient) s.setPatient(fillEmptyFields(s.patient ?? emptyPatient(), result.patient));
  if (read.length > 0) s.setPastReports(appendNewReports(store.getState().pastReports, read));
}

/** The analysis text: every report's findings and impression, reports apart by a rule line. */
export const analysisTextOf = (reports: readonly PastReport[], extra: readonly string[] = []): string =>
  [...reports.map(reportLines), ...extra].join('\n---\n');

export const hintsRequestFor = (text: string, p: Patient | null) => ({
  pastReportsText: text,
  name: p?.name,
  age: p?.age,
  gender: p?.gender,
});

// One quiet analysis per store at a time: the screen's generation and the previous patient's
// load may both ask for it before the first answer is in.
const running = new WeakMap<EditorStore, Promise<void>>();

/**
 * The past-report analysis without a busy message or a panel, when none is held yet. Never in
 * the emergency sub-mode. Never throws; a failure leaves the analysis unset.
 */
export function analyzePastReportsQuietly(store: EditorStore): Promise<void> {
  const pending = running.get(store);
  if (pending) return pending;
  const { pastReports, patient, pastReportAnalysis, reportSubMode } = store.getState();
  if (pastReportAnalysis !== null || pastReports.length === 0 || reportSubMode === 'emergency') return Promise.resolve();
  const text = analysisTextOf(pastReports);
  if (text.trim() === '') return Promise.resolve();
  const run = (async () => {
    try {
      const hints: PastReportHints = await fetchPastReportHints(hintsRequestFor(text, patient));
      const now = store.getState();
      // An answer about reports that have since been replaced, or after another analysis came
      // in, would put stale hints in its place.
      if (now.pastReports === pastReports && now.pastReportAnalysis === null) now.setPastReportAnalysis(hints);
    } catch {
      // Quiet by design: the generation goes on without hints.
    } finally {
      running.delete(store);
    }
  })();
  running.set(store, run);
  return run;
}

/**
 * The previous patient from session.json, with their past reports, the form closed; then the
 * quiet analysis. Nothing happens when no patient was stored; never throws.
 */
export async function loadPreviousPatient(store: EditorStore): Promise<void> {
  try {
    const { lastPatient, lastPastReports } = await readLastSession();
    if (!lastPatient) return;
    const s = store.getState();
    s.setPatient(lastPatient);
    s.setPastReports(lastPastReports);
    s.setPatientEditOpen(false);
  } catch {
    return;
  }
  await analyzePastReportsQuietly(store);
}
