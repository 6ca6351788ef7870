// The patient pane's work around its reducer, as plain functions over its store and the editor
// store: the look-up, the documents read in and split, the save into the editor, and the
// generation with its template question. One per mounted pane (`createPatientPane`), which keeps
// the question's pending answer (the state says only that it is open).
import { defineReducerStore, str, type PastReport, type Patient, type ReducerStore } from '../../../platform';
import { fetchPatient, fetchPatientReports, parseDocument, useCapabilitiesStore, type IntegrationCapabilities } from '../../service';
import type { EditorStore } from '../store';
import { openHintsFor, runPastReportGeneration } from './generation';
import { analysisTextOf } from './intake';
import {
  chosenReports,
  documentBundles,
  initialPaneState,
  patientPaneReducer,
  reportsOf,
  rowsWithContent,
  type Bundle,
  type PatientPaneAction,
  type PatientPaneState,
} from './pane-state';
import { emptyReport, isDifferentPatient, namesPatient } from './patient-rules';

export type PaneStore = ReducerStore<PatientPaneState, PatientPaneAction>;

export interface PatientPaneServices {
  fetchPatient: typeof fetchPatient;
  fetchPatientReports: typeof fetchPatientReports;
  parseDocument: typeof parseDocument;
  /** Asked again each time the pane is shown; a failure hides the look-up. */
  fetchCapabilities: () => Promise<unknown>;
  /** The look-up is offered (the capabilities as last answered). */
  lookupOffered: () => boolean;
  openHintsFor: typeof openHintsFor;
  runPastReportGeneration: typeof runPastReportGeneration;
}

/** The integration answered, has a patient API and calls it healthy. */
export const lookupOfferedBy = (s: { capabilities: IntegrationCapabilities | null; failed: boolean }): boolean =>
  !s.failed && s.capabilities?.has_api === true && s.capabilities.api_healthy === true;

export const patientPaneServices: PatientPaneServices = {
  fetchPatient,
  fetchPatientReports,
  parseDocument,
  fetchCapabilities: () => useCapabilitiesStore.getState().fetchCapabilities(),
  lookupOffered: () => lookupOfferedBy(useCapabilitiesStore.getState()),
  openHintsFor,
  runPastReportGeneration,
};

const isDocument = (f: File) => /\.(pdf|txt|docx)$/i.test(f.name) || f.type.startsWith('text/');

/** The bundle's name with a text file's ending: its contents are the text already read out. */
export const textFileName = (name: string) => (/\.[^./\\]+$/.test(name) ? name.replace(/\.[^./\\]+$/, '.txt') : `${name || 'document'}.txt`);


export type PatientPane = ReturnType<typeof createPatientPane>;

export function createPatientPane(editor: EditorStore, services: PatientPaneServices = patientPaneServices) {
  const { patient, pastReports } = editor.getState();
  const pane: PaneStore = defineReducerStore(patientPaneReducer, initialPaneState(patient, pastReports));
  const dispatch = (action: PatientPaneAction) => void pane.getState().dispatch(action);
  let pendingAnswer: ((replace: boolean) => void) | null = null;

  /** The template question; true replaces the typed findings. */
  const confirmReplace = () =>
    new Promise<boolean>((resolve) => {
      // A question asked again takes the place of the first, which keeps the findings.
      pendingAnswer?.(false);
      pendingAnswer = resolve;
      dispatch({ type: 'questionAsked' });
    });

  const answer = (replace: boolean) => {
    const resolve = pendingAnswer;
    if (!resolve) return;
    pendingAnswer = null;
    dispatch({ type: 'questionClosed' });
    resolve(replace);
  };

  /** The pane is shown: the capabilities are asked again. */
  const shown = () => void services.fetchCapabilities();

  /** The pane goes: a question left open keeps the findings. */
  const left = () => answer(false);

  const editorChanged = (patient: Patient | null, pastReports: readonly PastReport[]) => dispatch({ type: 'editorChanged', patient, pastReports });

  const openFromCard = () => {
    const s = editor.getState();
    dispatch({ type: 'formOpened', patient: s.patient, pastReports: s.pastReports });
    s.setPatientEditOpen(true);
  };

  const closeForm = () => editor.getState().setPatientEditOpen(false);

  const save = () => {
    const s = editor.getState();
    const { form } = pane.getState();
    const reports = reportsOf(pane.getState());
    const confirmed = namesPatient(form) ? { ...form } : null;
    dispatch({ type: 'formSaved', patient: confirmed, reports });
    // The analysis speaks of the stored patient's reports; someone else starts without it.
    if (isDifferentPatient(s.patient, confirmed)) s.setPastReportAnalysis(null);
    s.setPatient(confirmed);
    s.setPastReports(reports);
    s.setPatientEditOpen(false);
  };

  const lookUp = async () => {
    const id = str(pane.getState().form.id).trim();
    if (!services.lookupOffered() || id === '') return;
    dispatch({ type: 'lookupStarted' });
    let fetched: Patient;
    try {
      fetched = await services.fetchPatient(id);
    } catch {
      dispatch({ type: 'lookupFailed', error: '患者情報の取得に失敗しました' });
      return;
    }
    const someoneElse = isDifferentPatient(pane.getState().owner, fetched);
    dispatch({ type: 'patientFetched', patient: fetched });
    const reports = await services.fetchPatientReports(id);
    if (someoneElse) dispatch({ type: 'rowsReplaced', reports, dropBundles: true });
    else if (reports.length > 0) dispatch({ type: 'reportsMerged', reports });
  };

  const importDocuments = async (list: Iterable<File> | ArrayLike<File> | null | undefined) => {
    const files = Array.from(list ?? []).filter(isDocument);
    if (files.length === 0) return;
    if (!editor.getState().patientEditOpen) editor.getState().setPatientEditOpen(true);
    dispatch({ type: 'importStarted' });
    try {
      for (const file of files) {
        const read = await services.parseDocument(file, false);
        const text = str(read.text);
        if (text !== '') {
          const pageCount = Number.isFinite(Number(read.page_count)) ? Number(read.page_count) : 0;
          dispatch({ type: 'bundleRead', fileName: file.name, pageCount, text });
        }
      }
    } catch (e) {
      console.error('[parseDocument] failed:', e);
    } finally {
      dispatch({ type: 'importEnded' });
    }
  };

  const splitBundle = async (bundle: Bundle) => {
    dispatch({ type: 'splitStarted', key: bundle.key });
    try {
      const name = textFileName(bundle.fileName);
      const file = new File([bundle.text], name, { type: 'text/plain' });
      const read = await services.parseDocument(file, true, name);
      const parts = Array.isArray(read.reports) ? read.reports : [];
      if (parts.length > 0) {
        const reports = parts.map((p): PastReport => {
          const date = str(p?.date);
          return { reportDate: date, dateSource: date ? 'ocr' : 'manual', modality: str(p?.modality), findings: str(p?.text), impression: '', source: 'manual' };
        });
        dispatch({ type: 'bundleSplit', key: bundle.key, reports });
      }
    } catch (e) {
      console.error('[splitBundle] failed:', e);
    } finally {
      dispatch({ type: 'splitEnded' });
    }
  };

  /** Saves the form, then generates from the chosen reports and the documents (when they hold text). */
  const generate = (keys: ReadonlySet<number>) => {
    const s = pane.getState();
    const chosen = chosenReports(s, keys);
    const current = { ...s.form };
    const kept = documentBundles(s);
    save();
    if (analysisTextOf(chosen, kept.map((b) => b.text)).trim() === '') return;
    dispatch({ type: 'analysisStarted' });
    void services.runPastReportGeneration({
      store: editor,
      form: current,
      chosen,
      bundles: kept,
      confirmReplace,
      onCallsSettled: () => dispatch({ type: 'analysisSettled' }),
    });
  };

  /** One report (or none) goes at once; more are chosen first. */
  const startGeneration = () => {
    const withContent = rowsWithContent(pane.getState());
    if (withContent.length <= 1) generate(new Set(withContent.map((r) => r.key)));
    else dispatch({ type: 'selectionStarted' });
  };

  const openStoredAnalysis = () => {
    const s = editor.getState();
    if (s.pastReportAnalysis) void services.openHintsFor(s.pastReportAnalysis, str(s.patient?.name), s.pastReports.length);
  };

  return {
    pane,
    dispatch,
    shown,
    left,
    editorChanged,
    openFromCard,
    closeForm,
    save,
    lookUp,
    importDocuments,
    splitBundle,
    generate,
    startGeneration,
    openStoredAnalysis,
    answer,
    /** A new empty report row, typed by hand. */
    addReport: () => dispatch({ type: 'reportsAdded', reports: [emptyReport()] }),
  };
}
