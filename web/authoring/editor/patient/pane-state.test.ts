// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { PastReport, Patient } from '../../../platform';
import {
  allChosen,
  chosenReports,
  dragHighlighted,
  initialPaneState,
  patientPaneReducer,
  reportsOf,
  showsGeneration,
  type PatientPaneAction,
  type PatientPaneState,
} from './pane-state';
import { emptyPatient } from './patient-rules';

const report = (findings: string, reportDate = '2024/01/01'): PastReport => ({ reportDate, findings, impression: '', source: 'ocr' });
const A = report('A');
const B = report('B', '2023/05/05');
const EMPTY = report('', '');
const YAMADA: Patient = { id: 'P1', name: '山田', clinicalInfo: '' };

const run = (state: PatientPaneState, ...actions: PatientPaneAction[]) => actions.reduce(patientPaneReducer, state);
const start = (reports: PastReport[] = [A, B], patient: Patient | null = YAMADA) => initialPaneState(patient, reports);
const keyOf = (s: PatientPaneState, i: number) => s.rows[i]!.key;

describe('patient pane state', () => {
  it('starts from the store: the patient copied, each report a row with a key of its own', () => {
    const s = start();
    expect(s.form).toEqual(YAMADA);
    expect(s.form).not.toBe(YAMADA);
    expect(reportsOf(s)).toEqual([A, B]);
    expect(new Set(s.rows.map((r) => r.key)).size).toBe(2);
    expect(start([], null).form).toEqual(emptyPatient());
  });

  it('an unknown action leaves the state as it was', () => {
    const s = start();
    expect(patientPaneReducer(s, { type: 'no-such-action' } as unknown as PatientPaneAction)).toBe(s);
  });

  // [what, actions from the start, what the state then holds]
  const table: [string, (s: PatientPaneState) => PatientPaneAction[], (s: PatientPaneState) => void][] = [
    ['a typed field', () => [{ type: 'fieldSet', field: 'name', value: '佐藤' }], (s) => expect(s.form.name).toBe('佐藤')],
    ['an age typed', () => [{ type: 'ageSet', value: '42' }], (s) => expect(s.form.age).toBe(42)],
    ['an age cleared or not a number', () => [{ type: 'ageSet', value: '42' }, { type: 'ageSet', value: 'x' }], (s) => expect('age' in s.form).toBe(false)],
    [
      'the same patient again fills only the empty fields',
      () => [{ type: 'fieldSet', field: 'name', value: '' }, { type: 'patientArrived', patient: { ...YAMADA, name: '山田太郎', modality: 'CT' }, switched: false }],
      (s) => expect(s.form).toMatchObject({ id: 'P1', name: '山田太郎', modality: 'CT' }),
    ],
    [
      'someone else replaces the form',
      () => [{ type: 'fieldSet', field: 'modality', value: 'MR' }, { type: 'patientArrived', patient: { id: 'P2', name: '佐藤' }, switched: true }],
      (s) => expect(s.form).toMatchObject({ id: 'P2', name: '佐藤', modality: '' }),
    ],
    ['a failed look-up is told; the next one clears it', () => [{ type: 'lookupFailed', error: '失敗' }, { type: 'lookupStarted' }], (s) => expect(s.lookupError).toBe('')],
    [
      'merged reports join only when new',
      () => [{ type: 'reportsMerged', reports: [A, report('C', '2022/02/02')] }],
      (s) => expect(reportsOf(s).map((r) => r.findings)).toEqual(['A', 'B', 'C']),
    ],
    [
      'a replaced working copy starts its open rows, choice and fold again, and keeps the bundles unless told',
      (s) => [
        { type: 'bundleRead', fileName: 'a.pdf', pageCount: 1, text: 't' },
        { type: 'rowToggled', key: keyOf(s, 0) },
        { type: 'chosenToggled', key: keyOf(s, 1) },
        { type: 'rowsReplaced', reports: [B], dropBundles: false },
      ],
      (s) => {
        expect(reportsOf(s)).toEqual([B]);
        expect([s.openRows.size, s.selection.size, s.basicsCollapsed, s.bundles.length]).toEqual([0, 0, false, 1]);
      },
    ],
    ['bundles go with their patient', () => [{ type: 'bundleRead', fileName: 'a.pdf', pageCount: 1, text: 't' }, { type: 'rowsReplaced', reports: [], dropBundles: true }], (s) => expect(s.bundles).toEqual([])],
    ['an added report comes last, as typed', () => [{ type: 'reportsAdded', reports: [EMPTY] }], (s) => expect(reportsOf(s)).toEqual([A, B, EMPTY])],
    ['a report edited', (s) => [{ type: 'reportChanged', key: keyOf(s, 1), changes: { findings: 'B2' } }], (s) => expect(reportsOf(s).map((r) => r.findings)).toEqual(['A', 'B2'])],
    [
      'a removed row leaves the open rows and the choice',
      (s) => [{ type: 'rowToggled', key: keyOf(s, 0) }, { type: 'chosenToggled', key: keyOf(s, 0) }, { type: 'rowRemoved', key: keyOf(s, 0) }],
      (s) => expect([reportsOf(s), s.openRows.size, s.selection.size]).toEqual([[B], 0, 0]),
    ],
    ['opening a report folds the details away', (s) => [{ type: 'rowToggled', key: keyOf(s, 0) }], (s) => expect(s.basicsCollapsed).toBe(true)],
    [
      'closing one of two open reports keeps them folded',
      (s) => [{ type: 'rowToggled', key: keyOf(s, 0) }, { type: 'rowToggled', key: keyOf(s, 1) }, { type: 'rowToggled', key: keyOf(s, 0) }],
      (s) => expect(s.basicsCollapsed).toBe(true),
    ],
    [
      'closing the last open report unfolds them',
      (s) => [{ type: 'rowToggled', key: keyOf(s, 0) }, { type: 'rowToggled', key: keyOf(s, 0) }],
      (s) => expect(s.basicsCollapsed).toBe(false),
    ],
    [
      'the choice starts with every report that has content',
      () => [{ type: 'reportsAdded', reports: [EMPTY] }, { type: 'selectionStarted' }],
      (s) => expect([s.selecting, s.selection.size, allChosen(s)]).toEqual([true, 2, true]),
    ],
    ['all chosen: the box chooses none', () => [{ type: 'selectionStarted' }, { type: 'allChosenToggled' }], (s) => expect(s.selection.size).toBe(0)],
    [
      'some chosen: the box chooses all with content',
      (s) => [{ type: 'reportsAdded', reports: [EMPTY] }, { type: 'chosenToggled', key: keyOf(s, 0) }, { type: 'allChosenToggled' }],
      (s) => expect(chosenReports(s, s.selection)).toEqual([A, B]),
    ],
    ['the generation hides the choice', () => [{ type: 'selectionStarted' }, { type: 'analysisStarted' }], (s) => expect([s.analysing, s.selecting]).toEqual([true, false])],
    ['a cancelled choice', () => [{ type: 'selectionStarted' }, { type: 'selectionCancelled' }], (s) => expect(s.selecting).toBe(false)],
    [
      'a nested drag stays lit until its last leave',
      () => [{ type: 'dragEntered' }, { type: 'dragEntered' }, { type: 'dragLeft' }],
      (s) => expect(dragHighlighted(s)).toBe(true),
    ],
    ['a leave more than entered does not go below none', () => [{ type: 'dragLeft' }, { type: 'dragEntered' }], (s) => expect(dragHighlighted(s)).toBe(true)],
    ['a drop ends the drag', () => [{ type: 'dragEntered' }, { type: 'dragEntered' }, { type: 'dropped' }], (s) => expect(dragHighlighted(s)).toBe(false)],
    [
      'a bundle read, opened and split into its reports',
      (s) => [
        { type: 'bundleRead', fileName: 'a.pdf', pageCount: 2, text: 't' },
        { type: 'bundleToggled', key: s.lastKey + 1 },
        { type: 'splitStarted', key: s.lastKey + 1 },
        { type: 'bundleSplit', key: s.lastKey + 1, reports: [EMPTY] },
        { type: 'splitEnded' },
      ],
      (s) => expect([reportsOf(s), s.bundles, s.splitting]).toEqual([[A, B, EMPTY], [], null]),
    ],
    [
      'every row and bundle gets a new key',
      () => [{ type: 'bundleRead', fileName: 'a.pdf', pageCount: 1, text: 't' }, { type: 'reportsAdded', reports: [EMPTY] }, { type: 'rowsReplaced', reports: [A, B], dropBundles: false }],
      (s) => expect(new Set([...s.rows.map((r) => r.key), ...s.bundles.map((b) => b.key)]).size).toBe(3),
    ],
    ['documents only: the generation is offered', () => [{ type: 'rowsReplaced', reports: [EMPTY], dropBundles: true }, { type: 'bundleRead', fileName: 'a', pageCount: 0, text: 't' }], (s) => expect(showsGeneration(s)).toBe(true)],
    ['nothing with content: no generation', () => [{ type: 'rowsReplaced', reports: [EMPTY], dropBundles: true }], (s) => expect(showsGeneration(s)).toBe(false)],
    [
      'the template question asked and closed',
      () => [{ type: 'questionAsked' }, { type: 'questionClosed' }],
      (s) => expect(s.questionOpen).toBe(false),
    ],
  ];

  it.each(table)('%s', (_what, actions, check) => {
    const s = start();
    check(run(s, ...actions(s)));
  });

  // The working copy belongs to one patient: [what, the editor's changes after the start, the
  // rows' findings then, bundles kept, the owner's id]. The start: 山田 with A and B, a bundle read.
  const SATO: Patient = { id: 'P2', name: '佐藤' };
  const C = report('C', '2022/02/02');
  const D = report('D', '2021/01/01');
  const SAVED = [C];
  const ownership: [string, (p: Patient | null, r: readonly PastReport[]) => PatientPaneAction[], string[], boolean, string | undefined][] = [
    ['reports appended to the same patient join the rows', (p, r) => [{ type: 'editorChanged', patient: p, pastReports: [...r, C] }], ['A', 'B', 'C'], true, 'P1'],
    ['another list of the same patient replaces the rows, bundles kept', (p) => [{ type: 'editorChanged', patient: p, pastReports: [C] }], ['C'], true, 'P1'],
    ['an emptied list drops the bundles too', (p) => [{ type: 'editorChanged', patient: p, pastReports: [] }], [], false, 'P1'],
    ["someone else's reports replace the rows and drop the bundles", (_p, r) => [{ type: 'editorChanged', patient: SATO, pastReports: [...r, C] }], ['A', 'B', 'C'], false, 'P2'],
    ['someone else with the same list keeps the rows, the form follows', (_p, r) => [{ type: 'editorChanged', patient: SATO, pastReports: r }], ['A', 'B'], true, 'P1'],
    [
      'the list the pane saved itself is not read back, its patient owns it, and reports appended to it join',
      () => [{ type: 'formSaved', patient: SATO, reports: SAVED }, { type: 'editorChanged', patient: SATO, pastReports: SAVED }, { type: 'editorChanged', patient: SATO, pastReports: [...SAVED, D] }],
      ['A', 'B', 'D'],
      true,
      'P2',
    ],
    [
      "after a look-up of someone else, the editor's reports replace the rows instead of joining them",
      (p, r) => [{ type: 'patientFetched', patient: SATO }, { type: 'editorChanged', patient: p, pastReports: [...r, C] }],
      ['A', 'B', 'C'],
      false,
      'P1',
    ],
  ];

  it.each(ownership)('%s', (_what, changes, findings, bundlesKept, ownerId) => {
    const reports = [A, B];
    const s = run(start(reports), { type: 'bundleRead', fileName: 'a.pdf', pageCount: 1, text: 't' });
    const after = run(s, ...changes(YAMADA, reports));
    expect(reportsOf(after).map((r) => r.findings)).toEqual(findings);
    expect(after.bundles.length === 1).toBe(bundlesKept);
    expect(after.owner?.id).toBe(ownerId);
  });

  it('leaves the state it was given untouched', () => {
    const s = start();
    const before = JSON.stringify({ ...s, selection: [...s.selection], openRows: [...s.openRows] });
    run(s, { type: 'rowToggled', key: keyOf(s, 0) }, { type: 'reportChanged', key: keyOf(s, 0), changes: { findings: 'x' } }, { type: 'selectionStarted' });
    expect(JSON.stringify({ ...s, selection: [...s.selection], openRows: [...s.openRows] })).toBe(before);
  });
});
