// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import type { PastReport, Patient } from '../../../platform';
import { createEditorStore } from '../store';
import { createPatientPane, type PatientPaneServices } from './pane-flow';
import { reportsOf } from './pane-state';

const report = (findings: string, reportDate = '2024/01/01'): PastReport => ({ reportDate, findings, impression: '', source: 'ocr' });
const YAMADA: Patient = { id: 'P1', name: '山田' };

function services(over: Partial<PatientPaneServices> = {}): PatientPaneServices {
  const none = async () => {
    throw new Error('not in this test');
  };
  return {
    fetchPatient: vi.fn(none),
    fetchPatientReports: vi.fn(async () => []),
    parseDocument: vi.fn(none),
    fetchCapabilities: vi.fn(async () => {}),
    lookupOffered: () => true,
    openHintsFor: vi.fn(async () => {}),
    runPastReportGeneration: vi.fn(async () => {}),
    ...over,
  } as PatientPaneServices;
}

/** The editor holding 山田 with one report, and the pane over it with a document read in. */
async function withYamada(s: PatientPaneServices) {
  const editor = createEditorStore();
  editor.getState().setPatient(YAMADA);
  editor.getState().setPastReports([report('A')]);
  const flow = createPatientPane(editor, s);
  vi.mocked(s.parseDocument).mockResolvedValueOnce({ text: '紹介状', page_count: 1 } as never);
  await flow.importDocuments([new File(['x'], 'a.pdf')]);
  return { editor, flow };
}

describe('the patient pane without React', () => {
  it.each([
    ['someone else: their reports replace the rows and the document goes', { id: 'P2', name: '佐藤' }, ['B'], 0],
    ['the same patient: new reports join the rows, the document stays', { id: 'P1', name: '山田太郎' }, ['A', 'B'], 1],
  ])('a look-up of %s', async (_what, fetched, findings, bundles) => {
    const s = services({ fetchPatient: vi.fn(async () => fetched), fetchPatientReports: vi.fn(async () => [report('B', '2023/01/01')]) });
    const { flow } = await withYamada(s);
    await flow.lookUp();
    const pane = flow.pane.getState();
    expect(s.fetchPatient).toHaveBeenCalledWith('P1');
    expect(pane.form.name).toBe(fetched.name);
    expect(reportsOf(pane).map((r) => r.findings)).toEqual(findings);
    expect(pane.bundles).toHaveLength(bundles);
  });

  it('a failed look-up says so and changes nothing else; without the look-up offered nothing is asked', async () => {
    const s = services({ fetchPatient: vi.fn(async () => Promise.reject(new Error('503'))) });
    const { flow } = await withYamada(s);
    await flow.lookUp();
    expect(flow.pane.getState()).toMatchObject({ lookupError: '患者情報の取得に失敗しました', form: YAMADA });
    const off = services({ lookupOffered: () => false });
    await (await withYamada(off)).flow.lookUp();
    expect(off.fetchPatient).not.toHaveBeenCalled();
  });

  it('reads documents only, opens the form for them, and ends the import after a failure', async () => {
    const s = services();
    const { editor, flow } = await withYamada(s);
    expect(editor.getState().patientEditOpen).toBe(true);
    vi.mocked(s.parseDocument).mockRejectedValueOnce(new Error('壊れたPDF'));
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    await flow.importDocuments([new File(['x'], 'photo.png', { type: 'image/png' }), new File(['x'], 'b.pdf')]);
    logged.mockRestore();
    expect(s.parseDocument).toHaveBeenCalledTimes(2);
    expect(flow.pane.getState()).toMatchObject({ importing: false, bundles: [{ fileName: 'a.pdf', text: '紹介状', pageCount: 1 }] });
  });

  it('splits a document into reports as a text file of the text already read', async () => {
    const s = services();
    const { flow } = await withYamada(s);
    vi.mocked(s.parseDocument).mockResolvedValueOnce({ reports: [{ date: '2022/03/04', modality: 'CT', text: '結節' }, { text: '日付なし' }] } as never);
    await flow.splitBundle(flow.pane.getState().bundles[0]!);
    const [file, split, name] = vi.mocked(s.parseDocument).mock.calls[1]!;
    expect([await (file as File).text(), split, name]).toEqual(['紹介状', true, 'a.txt']);
    const pane = flow.pane.getState();
    expect(pane.bundles).toEqual([]);
    expect(reportsOf(pane).slice(1)).toEqual([
      { reportDate: '2022/03/04', dateSource: 'ocr', modality: 'CT', findings: '結節', impression: '', source: 'manual' },
      { reportDate: '', dateSource: 'manual', modality: '', findings: '日付なし', impression: '', source: 'manual' },
    ]);
  });

  it('saves the form before generating, and the template question waits for its answer; a pane that goes answers "keep"', async () => {
    const answers: boolean[] = [];
    const s = services({
      runPastReportGeneration: vi.fn(async ({ confirmReplace, onCallsSettled }) => {
        onCallsSettled?.();
        answers.push(await confirmReplace('テンプレート'));
      }),
    });
    const { editor, flow } = await withYamada(s);
    flow.dispatch({ type: 'fieldSet', field: 'modality', value: 'MR' });
    flow.startGeneration();
    expect(editor.getState()).toMatchObject({ patient: { ...YAMADA, modality: 'MR' }, patientEditOpen: false });
    expect(vi.mocked(s.runPastReportGeneration).mock.calls[0]![0]).toMatchObject({ chosen: [report('A')], bundles: [{ text: '紹介状' }] });
    expect(flow.pane.getState()).toMatchObject({ questionOpen: true, analysing: false });
    flow.answer(true);
    await vi.waitFor(() => expect(answers).toEqual([true]));
    flow.startGeneration();
    expect(flow.pane.getState().questionOpen).toBe(true);
    flow.left();
    await vi.waitFor(() => expect(answers).toEqual([true, false]));
    expect(flow.pane.getState().questionOpen).toBe(false);
  });
});
