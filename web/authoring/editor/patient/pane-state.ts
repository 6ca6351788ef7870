// The patient pane's own state: the form's working copy of the patient and its past reports,
// the documents read in, the look-up, selection and generation flags, the drag and the template
// question, and whose case the working copy is. A pure reducer: the pane renders the state and
// dispatches what the doctor did; its work with the service is `pane-flow.ts`'s.
import { fillEmptyFields, type PastReport, type Patient } from '../../../platform';
import type { DocumentBundle } from './generation';
import { appendNewReports, emptyPatient, hasContent, isDifferentPatient } from './patient-rules';

/** A working-copy row: the report with a key of its own, so its open state and selection follow it. */
export interface Row {
  key: number;
  report: PastReport;
}

export type Bundle = DocumentBundle & { key: number };

export interface PatientPaneState {
  form: Patient;
  rows: Row[];
  bundles: Bundle[];
  /** The last key given to a row or a bundle. */
  lastKey: number;
  lookupError: string;
  analysing: boolean;
  /** The choice of reports to generate from is shown. */
  selecting: boolean;
  selection: ReadonlySet<number>;
  openRows: ReadonlySet<number>;
  basicsCollapsed: boolean;
  /** How many drag-enters over the pane have not been left yet (nested elements count too). */
  dragDepth: number;
  importing: boolean;
  /** The bundle being split into reports. */
  splitting: number | null;
  /** The template question is open (its answer is awaited by the flow). */
  questionOpen: boolean;
  /**
   * The patient the working copy of reports belongs to: a look-up or intake of someone else
   * replaces the rows instead of mixing two patients' reports.
   */
  owner: Patient | null;
  /** The list the pane itself last saved into the editor, which needs no reloading. */
  saved: readonly PastReport[] | null;
  /** The editor's patient and reports as the pane last followed them. */
  seen: { patient: Patient | null; pastReports: readonly PastReport[] };
}

export type PatientPaneAction =
  | { type: 'formReplaced'; form: Patient }
  /**
   * The editor's patient or reports changed: a new patient fills the form's empty fields (someone
   * else replaces it); reports appended to the same patient's list join the rows, any other list
   * replaces them (and someone else's bundles go).
   */
  | { type: 'editorChanged'; patient: Patient | null; pastReports: readonly PastReport[] }
  /** The form opened from the card: the editor's patient and reports as they are now. */
  | { type: 'formOpened'; patient: Patient | null; pastReports: readonly PastReport[] }
  /** The form saved into the editor: the confirmed patient owns the reports saved. */
  | { type: 'formSaved'; patient: Patient | null; reports: readonly PastReport[] }
  /** A looked-up patient fills the form and owns the working copy from now on. */
  | { type: 'patientFetched'; patient: Patient }
  /** A patient from the store: someone else replaces the form, the same one fills its empty fields. */
  | { type: 'patientArrived'; patient: Patient; switched: boolean }
  | { type: 'fieldSet'; field: keyof Patient; value: string }
  | { type: 'ageSet'; value: string }
  | { type: 'lookupStarted' }
  | { type: 'lookupFailed'; error: string }
  /** A new working copy: open rows, choices and the fold start again; bundles go with their patient. */
  | { type: 'rowsReplaced'; reports: readonly PastReport[]; dropBundles: boolean }
  /** Reports the rows do not hold yet join them. */
  | { type: 'reportsMerged'; reports: readonly PastReport[] }
  /** Reports added as they are (typed, or split out of a document). */
  | { type: 'reportsAdded'; reports: readonly PastReport[] }
  | { type: 'reportChanged'; key: number; changes: Partial<PastReport> }
  | { type: 'rowRemoved'; key: number }
  | { type: 'rowToggled'; key: number }
  | { type: 'basicsExpanded' }
  | { type: 'chosenToggled'; key: number }
  /** All reports with content chosen, or none when all are. */
  | { type: 'allChosenToggled' }
  | { type: 'selectionStarted' }
  | { type: 'selectionCancelled' }
  | { type: 'analysisStarted' }
  | { type: 'analysisSettled' }
  | { type: 'dragEntered' }
  | { type: 'dragLeft' }
  | { type: 'dropped' }
  | { type: 'importStarted' }
  | { type: 'importEnded' }
  | { type: 'bundleRead'; fileName: string; pageCount: number; text: string }
  | { type: 'bundleToggled'; key: number }
  | { type: 'bundleRemoved'; key: number }
  | { type: 'splitStarted'; key: number }
  /** The bundle's reports join the rows and the bundle goes. */
  | { type: 'bundleSplit'; key: number; reports: readonly PastReport[] }
  | { type: 'splitEnded' }
  | { type: 'questionAsked' }
  | { type: 'questionClosed' };

export function initialPaneState(patient: Patient | null, pastReports: readonly PastReport[]): PatientPaneState {
  return withRows(
    {
      form: patient ? { ...patient } : emptyPatient(),
      rows: [],
      bundles: [],
      lastKey: 0,
      lookupError: '',
      analysing: false,
      selecting: false,
      selection: new Set(),
      openRows: new Set(),
      basicsCollapsed: false,
      dragDepth: 0,
      importing: false,
      splitting: null,
      questionOpen: false,
      owner: patient,
      saved: null,
      seen: { patient, pastReports },
    },
    pastReports,
  );
}

/** `state` with `reports` as rows after its own, each with a new key. */
function withRows(state: PatientPaneState, reports: readonly PastReport[], rows: readonly Row[] = state.rows): PatientPaneState {
  const added = reports.map((report, i) => ({ key: state.lastKey + i + 1, report }));
  return { ...state, rows: [...rows, ...added], lastKey: state.lastKey + added.length };
}

const without = (set: ReadonlySet<number>, key: number): ReadonlySet<number> => new Set([...set].filter((k) => k !== key));
const toggled = (set: ReadonlySet<number>, key: number): Set<number> => {
  const next = new Set(set);
  if (next.has(key)) next.delete(key);
  else next.add(key);
  return next;
};

// --- Selectors

export const rowsWithContent = (s: PatientPaneState): Row[] => s.rows.filter((r) => hasContent(r.report));
export const allChosen = (s: PatientPaneState): boolean => {
  const withContent = rowsWithContent(s);
  return withContent.length > 0 && withContent.every((r) => s.selection.has(r.key));
};
export const showsGeneration = (s: PatientPaneState): boolean => rowsWithContent(s).length > 0 || s.bundles.length > 0;
export const dragHighlighted = (s: PatientPaneState): boolean => s.dragDepth > 0;
export const reportsOf = (s: PatientPaneState): PastReport[] => s.rows.map((r) => r.report);
/** The chosen reports with content, in the rows' order. */
export const chosenReports = (s: PatientPaneState, keys: ReadonlySet<number>): PastReport[] =>
  s.rows.filter((r) => keys.has(r.key) && hasContent(r.report)).map((r) => r.report);
export const documentBundles = (s: PatientPaneState): DocumentBundle[] => s.bundles.map(({ key: _key, ...b }) => b);

/** `next` holds `prev` unchanged at its start and more after it: reports were appended. */
const extendsList = (prev: readonly PastReport[], next: readonly PastReport[]) =>
  next.length > prev.length && prev.every((r, i) => next[i] === r);

function followEditor(s: PatientPaneState, patient: Patient | null, pastReports: readonly PastReport[]): PatientPaneState {
  const prev = s.seen;
  let next: PatientPaneState = { ...s, seen: { patient, pastReports } };
  const arrived = patient !== prev.patient ? patient : null;
  // Someone else, or no patient any more.
  const switched = patient !== prev.patient && isDifferentPatient(prev.patient, patient);
  if (arrived) next = patientPaneReducer(next, { type: 'patientArrived', patient: arrived, switched });
  if (pastReports !== prev.pastReports && s.saved !== pastReports) {
    const someoneElse = switched || isDifferentPatient(s.owner, patient);
    if (!someoneElse && extendsList(prev.pastReports, pastReports)) {
      next = patientPaneReducer(next, { type: 'reportsMerged', reports: pastReports.slice(prev.pastReports.length) });
    } else {
      next = patientPaneReducer({ ...next, owner: patient }, { type: 'rowsReplaced', reports: pastReports, dropBundles: someoneElse || pastReports.length === 0 });
    }
  }
  if (arrived && !isDifferentPatient(next.owner, arrived)) next = { ...next, owner: arrived };
  return next;
}

export function patientPaneReducer(s: PatientPaneState, a: PatientPaneAction): PatientPaneState {
  switch (a.type) {
    case 'formReplaced':
      return { ...s, form: a.form };
    case 'editorChanged':
      return followEditor(s, a.patient, a.pastReports);
    case 'formOpened':
      return patientPaneReducer(
        { ...s, form: a.patient ? { ...a.patient } : emptyPatient(), owner: a.patient },
        { type: 'rowsReplaced', reports: a.pastReports, dropBundles: false },
      );
    case 'formSaved':
      return { ...s, owner: a.patient, saved: a.reports };
    case 'patientFetched':
      return { ...s, owner: a.patient, form: { ...emptyPatient(), ...a.patient } };
    case 'patientArrived':
      return { ...s, form: a.switched ? { ...emptyPatient(), ...a.patient } : fillEmptyFields(s.form, a.patient) };
    case 'fieldSet':
      return { ...s, form: { ...s.form, [a.field]: a.value } };
    case 'ageSet': {
      const { age: _age, ...rest } = s.form;
      const n = Number(a.value);
      return { ...s, form: a.value.trim() === '' || !Number.isFinite(n) ? rest : { ...rest, age: n } };
    }
    case 'lookupStarted':
      return { ...s, lookupError: '' };
    case 'lookupFailed':
      return { ...s, lookupError: a.error };
    case 'rowsReplaced':
      return {
        ...withRows(s, a.reports, []),
        openRows: new Set(),
        selection: new Set(),
        basicsCollapsed: false,
        bundles: a.dropBundles ? [] : s.bundles,
      };
    case 'reportsMerged': {
      const merged = appendNewReports(reportsOf(s), a.reports);
      return withRows(s, merged.slice(s.rows.length));
    }
    case 'reportsAdded':
      return withRows(s, a.reports);
    case 'reportChanged':
      return { ...s, rows: s.rows.map((r) => (r.key === a.key ? { ...r, report: { ...r.report, ...a.changes } } : r)) };
    case 'rowRemoved':
      return { ...s, rows: s.rows.filter((r) => r.key !== a.key), openRows: without(s.openRows, a.key), selection: without(s.selection, a.key) };
    case 'rowToggled': {
      // Opening a report folds the patient's details away; closing the last one unfolds them.
      const opening = !s.openRows.has(a.key);
      const openRows = toggled(s.openRows, a.key);
      return { ...s, openRows, basicsCollapsed: opening ? true : openRows.size === 0 ? false : s.basicsCollapsed };
    }
    case 'basicsExpanded':
      return { ...s, basicsCollapsed: false };
    case 'chosenToggled':
      return { ...s, selection: toggled(s.selection, a.key) };
    case 'allChosenToggled':
      return { ...s, selection: allChosen(s) ? new Set() : new Set(rowsWithContent(s).map((r) => r.key)) };
    case 'selectionStarted':
      return { ...s, selection: new Set(rowsWithContent(s).map((r) => r.key)), selecting: true };
    case 'selectionCancelled':
      return { ...s, selecting: false };
    case 'analysisStarted':
      return { ...s, analysing: true, selecting: false };
    case 'analysisSettled':
      return { ...s, analysing: false };
    case 'dragEntered':
      return { ...s, dragDepth: s.dragDepth + 1 };
    case 'dragLeft':
      return { ...s, dragDepth: Math.max(0, s.dragDepth - 1) };
    case 'dropped':
      return { ...s, dragDepth: 0 };
    case 'importStarted':
      return { ...s, importing: true };
    case 'importEnded':
      return { ...s, importing: false };
    case 'bundleRead': {
      const key = s.lastKey + 1;
      return { ...s, lastKey: key, bundles: [...s.bundles, { key, fileName: a.fileName, pageCount: a.pageCount, text: a.text, expanded: false }] };
    }
    case 'bundleToggled':
      return { ...s, bundles: s.bundles.map((b) => (b.key === a.key ? { ...b, expanded: !b.expanded } : b)) };
    case 'bundleRemoved':
      return { ...s, bundles: s.bundles.filter((b) => b.key !== a.key) };
    case 'splitStarted':
      return { ...s, splitting: a.key };
    case 'bundleSplit':
      return { ...withRows(s, a.reports), bundles: s.bundles.filter((b) => b.key !== a.key) };
    case 'splitEnded':
      return { ...s, splitting: null };
    case 'questionAsked':
      return { ...s, questionOpen: true };
    case 'questionClosed':
      return { ...s, questionOpen: false };
    default:
      return s;
  }
}
