import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readInitData, useAuthStore, type PastReport, type Patient, type User } from '../../../platform';
import type { FakeDesktop } from '../../../platform/testing';
import { json, setupDesktop } from '../../../test/helpers';
import { LINKED, deferred, serve, type Route, report } from '../../../test/editor-patient-service';
import { useCapabilitiesStore, useTemplateFillStore } from '../../service';
import { createEditorStore, EditorStoreProvider, type EditorStore } from '../store';
import { EditorPatientPane, type EditorPatientPaneProps } from './EditorPatientPane';
import { loadPreviousPatient, mergeScreenshotReading } from './intake';


const HINTS = 'POST /api/patient/past-report-hints';
const TEMPLATE = 'POST /api/generate-input-template';
const PARSE = 'POST /api/parse-document';
const hintsAnswer = { summary: '要約', reading_points: '注目点', analysis: '全文' };

let desktop: FakeDesktop;

beforeEach(() => {
  desktop = setupDesktop();
  desktop.handle('open_hints_panel', () => null);
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
});

function mountPane(
  setup: { patient?: Patient | null; pastReports?: PastReport[]; open?: boolean; findings?: string; mode?: 'report' | 'check' } = {},
  props: Partial<EditorPatientPaneProps> = {},
) {
  const store: EditorStore = createEditorStore();
  store.setState({
    patient: setup.patient ?? null,
    pastReports: setup.pastReports ?? [],
    patientEditOpen: setup.open ?? false,
    findingsText: setup.findings ?? '',
    editorMode: setup.mode ?? 'report',
  });
  const onScreenshot = vi.fn();
  const onLoadPreviousPatient = vi.fn();
  const view = render(
    <EditorStoreProvider value={store}>
      <EditorPatientPane onScreenshot={onScreenshot} screenshotBusy={false} onLoadPreviousPatient={onLoadPreviousPatient} {...props} />
    </EditorStoreProvider>,
  );
  const rerender = (more: Partial<EditorPatientPaneProps>) =>
    view.rerender(
      <EditorStoreProvider value={store}>
        <EditorPatientPane onScreenshot={onScreenshot} screenshotBusy={false} onLoadPreviousPatient={onLoadPreviousPatient} {...props} {...more} />
      </EditorStoreProvider>,
    );
  return { store, onScreenshot, onLoadPreviousPatient, rerender };
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const type = (label: string, value: string) => fireEvent.change(field(label), { target: { value } });
const rows = () => screen.queryAllByTestId('past-report-row');
const row = (n: number) => within(rows()[n - 1]!);
const button = (name: string | RegExp) => screen.getByRole('button', { name });
const openRowCount = () => rows().filter((r) => within(r).queryByPlaceholderText('過去レポートの本文（所見・印象など）')).length;

describe('closed card', () => {
  it.each([
    ['report', '患者情報を設定すると、より精度の高いレポートが生成されます（クリックで設定）'],
    ['check', '患者情報を設定すると、より精度の高いチェックが行えます（クリックで設定）'],
  ] as const)('without a patient in %s mode shows its hint and offers "📋 前回の続き"', (mode, hint) => {
    serve({});
    const { onLoadPreviousPatient, store } = mountPane({ mode });
    expect(screen.getByText(hint)).toBeInTheDocument();
    fireEvent.click(button('📋 前回の続き'));
    expect(onLoadPreviousPatient).toHaveBeenCalledTimes(1);
    expect(store.getState().patientEditOpen).toBe(false);
  });

  it('"📋 前回の続き" brings the stored patient back, and is then no longer offered', async () => {
    useAuthStore.setState({ token: 'secret-token', user: { id: 'u1' } as unknown as User });
    desktop.seedStoreFile('session.json', { lastUserId: 'u1', lastPatient: { id: 'P9', name: '前回' }, lastPastReports: [] });
    serve({});
    const mounted: { store?: EditorStore } = {};
    mounted.store = mountPane({}, { onLoadPreviousPatient: () => void loadPreviousPatient(mounted.store!) }).store;
    fireEvent.click(button('📋 前回の続き'));
    await waitFor(() => expect(screen.getByTestId('patient-card')).toHaveTextContent('患者ID: P9氏名: 前回'));
    expect(screen.queryByRole('button', { name: '📋 前回の続き' })).toBeNull();
  });

  it('with a patient shows what is present, offers no "前回の続き", and its buttons do not open the form', () => {
    serve({});
    const { store, onScreenshot } = mountPane({
      patient: { id: 'P1', name: '山田', age: 70, gender: '', modality: 'CT' },
      pastReports: [report('2024/01/05', 'a'), report('', 'b')],
    });
    const card = screen.getByTestId('patient-card');
    expect(card).toHaveTextContent('患者ID: P1氏名: 山田年齢: 70歳検査: CT過去レポート: 2件');
    expect(screen.queryByRole('button', { name: '📋 前回の続き' })).toBeNull();
    expect(screen.queryByRole('button', { name: '📋 分析' })).toBeNull();
    fireEvent.click(button('スクショ'));
    expect(onScreenshot).toHaveBeenCalledTimes(1);
    expect(store.getState().patientEditOpen).toBe(false);
    fireEvent.click(card);
    expect(store.getState().patientEditOpen).toBe(true);
    expect(field('患者名')).toHaveValue('山田');
  });

  it('while a screenshot is read the card is a busy line, and the form disables its capture buttons', () => {
    serve({});
    const { rerender, store } = mountPane({}, { screenshotBusy: true });
    expect(screen.getByRole('status')).toHaveTextContent('スクリーンショットを解析中...');
    act(() => store.getState().setPatientEditOpen(true));
    rerender({ screenshotBusy: true });
    expect(screen.getByText('スクリーンショットを解析中...')).toBeInTheDocument();
    for (const b of screen.getAllByRole('button', { name: 'スクショ' })) expect(b).toBeDisabled();
  });
});

describe('edit form', () => {
  it.each([
    ['clinical information and modality only', { '臨床情報 / 依頼理由': '咳嗽', 検査種別: 'CT' }, null],
    ['a name', { 患者名: '山田', 年齢: '70' }, { name: '山田', age: 70 }],
    ['an id', { 患者ID: 'P1' }, { id: 'P1' }],
    ['a blank name', { 患者名: '  ' }, null],
  ])('"保存" with %s saves %o', (_case, typed, saved) => {
    serve({});
    const { store } = mountPane({ open: true });
    for (const [label, value] of Object.entries(typed)) type(label, value);
    fireEvent.click(button('保存'));
    const s = store.getState();
    expect(s.patientEditOpen).toBe(false);
    if (saved === null) expect(s.patient).toBeNull();
    else expect(s.patient).toMatchObject(saved);
  });

  it('"キャンセル" closes without saving; the card reopens the form from the store', () => {
    serve({});
    const { store } = mountPane({ patient: { id: 'P1', name: '山田' } });
    fireEvent.click(screen.getByTestId('patient-card'));
    type('患者名', '佐藤');
    fireEvent.click(button('キャンセル'));
    expect(store.getState()).toMatchObject({ patientEditOpen: false, patient: { name: '山田' } });
    fireEvent.click(screen.getByTestId('patient-card'));
    expect(field('患者名')).toHaveValue('山田');
  });

  it('an empty age leaves the age unset', () => {
    serve({});
    const { store } = mountPane({ patient: { name: '山田', age: 70 }, open: true });
    type('年齢', '');
    fireEvent.click(button('保存'));
    expect(store.getState().patient).not.toHaveProperty('age');
  });
});

describe('look-up by id', () => {
  const patientRoute = (record: Record<string, unknown>): Route => () => json(200, record);

  it('is offered only while the hospital system is linked and healthy', async () => {
    serve({ 'GET /api/integration/capabilities': json(200, { has_api: true, api_healthy: false }) });
    mountPane({ open: true });
    await waitFor(() => expect(useCapabilitiesStore.getState().capabilities).toMatchObject({ has_api: true }));
    expect(screen.queryByRole('button', { name: 'API取得' })).toBeNull();
  });

  it('replaces the form with the record (typed age and clinical information go) and appends its reports', async () => {
    const service = serve({
      ...LINKED,
      'GET /api/patient/P%201': patientRoute({ id: 'P 1', name: '山田太郎', gender: '男性', modality: 'CT' }),
      'GET /api/patient/P%201/reports': json(200, [{ report_date: '2024/01/05', findings: '肝嚢胞', impression: '' }]),
    });
    mountPane({ open: true });
    const lookup = await screen.findByRole('button', { name: 'API取得' });
    expect(lookup).toBeDisabled();
    type('患者ID', ' P 1 ');
    type('年齢', '70');
    type('臨床情報 / 依頼理由', '咳嗽');
    fireEvent.click(button('+ 追加'));
    fireEvent.click(lookup);
    await waitFor(() => expect(rows()).toHaveLength(2));
    expect(field('患者名')).toHaveValue('山田太郎');
    expect(field('年齢')).toHaveValue(null);
    expect(field('臨床情報 / 依頼理由')).toHaveValue('');
    expect(service.to('GET', '/api/patient/P%201')).toHaveLength(1);
    expect(row(2).getByPlaceholderText('日付 (YYYY/MM/DD)')).toHaveValue('2024/01/05');
  });

  it('Enter in the id field looks up; a failure says so under the field and leaves the form', async () => {
    serve({ ...LINKED, 'GET /api/patient/P404': json(404, { detail: 'not found' }) });
    mountPane({ open: true });
    await screen.findByRole('button', { name: 'API取得' });
    type('患者ID', 'P404');
    type('患者名', '手入力');
    fireEvent.keyDown(field('患者ID'), { key: 'Enter', keyCode: 229 }); // an input method's Enter
    fireEvent.keyDown(field('患者ID'), { key: 'Enter' });
    expect(await screen.findByText('患者情報の取得に失敗しました')).toBeInTheDocument();
    expect(field('患者名')).toHaveValue('手入力');
  });

  it.each([
    [
      'the same patient keeps the unsaved rows and adds only what is new',
      'P1',
      ['山田の所見', '手で足した所見', '新しい所見'],
    ],
    ['someone else replaces the rows', 'P2', ['佐藤の所見']],
  ])('%s', async (_case, id, expected) => {
    const reports =
      id === 'P1'
        ? [
            { report_date: '2024/1/5', findings: '山田の所見', impression: '' },
            { report_date: '2024/03/01', findings: '新しい所見', impression: '' },
          ]
        : [{ report_date: '2024/03/01', findings: '佐藤の所見', impression: '' }];
    serve({
      ...LINKED,
      [`GET /api/patient/${id}`]: patientRoute({ id: id, name: id === 'P1' ? '山田' : '佐藤' }),
      [`GET /api/patient/${id}/reports`]: json(200, reports),
    });
    const { store } = mountPane({ patient: { id: 'P1', name: '山田' }, pastReports: [report('2024/01/05', '山田の所見')] });
    act(() => store.getState().setPastReportAnalysis({ summary: '山田', readingPoints: '', fullText: '', structuredData: null }));
    fireEvent.click(screen.getByTestId('patient-card'));
    await screen.findByRole('button', { name: 'API取得' });
    fireEvent.click(button('+ 追加'));
    fireEvent.click(row(2).getByRole('button', { name: '過去レポートを入力' }));
    fireEvent.change(row(2).getByPlaceholderText('過去レポートの本文（所見・印象など）'), { target: { value: '手で足した所見' } });
    fireEvent.click(row(2).getByRole('button', { name: '▲ 閉じる' }));
    type('患者ID', id);
    fireEvent.click(button('API取得'));
    await waitFor(() => expect(field('患者名')).toHaveValue(id === 'P1' ? '山田' : '佐藤'));
    await waitFor(() => expect(rows()).toHaveLength(expected.length));
    const texts = rows().map((r) => (within(r).queryByPlaceholderText('過去レポートの本文（所見・印象など）') as HTMLTextAreaElement | null)?.value ?? r.textContent);
    expected.forEach((text, i) => expect(texts[i]).toContain(text));
    fireEvent.click(button('保存'));
    // The stored analysis is the first patient's; it goes only with them.
    expect(store.getState().pastReportAnalysis === null).toBe(id === 'P2');
  });
});

describe('past-report rows', () => {
  it.each([
    ['2024/1/5', true],
    ['2024-01-05', false],
    ['20240105', false],
    ['2024/01/05', false],
    ['', false],
    ['昨年', true],
  ])('the date %j shows "⚠": %s', (date, warned) => {
    serve({});
    mountPane({ open: true, pastReports: [report('', 'a')] });
    fireEvent.change(row(1).getByPlaceholderText('日付 (YYYY/MM/DD)'), { target: { value: date } });
    expect(row(1).queryByText('⚠') !== null).toBe(warned);
  });

  it('typing a date marks it as typed', () => {
    serve({});
    const { store } = mountPane({ open: true, pastReports: [report('2024/01/05', 'a', { dateSource: 'ocr', source: 'ocr' })] });
    fireEvent.change(row(1).getByPlaceholderText('日付 (YYYY/MM/DD)'), { target: { value: '2024/01/06' } });
    fireEvent.click(button('保存'));
    expect(store.getState().pastReports[0]).toMatchObject({ reportDate: '2024/01/06', dateSource: 'manual', source: 'ocr' });
  });

  it('removing the second of three open rows leaves the first and the third open; the fold follows the open rows', () => {
    serve({});
    mountPane({
      patient: { id: 'P1', name: '山田', age: 70 },
      open: true,
      pastReports: [report('2024/01/01', '一'), report('2024/01/02', '二'), report('2024/01/03', '三')],
    });
    for (const n of [1, 2, 3]) fireEvent.click(row(n).getByTitle('クリックで詳細表示'));
    expect(openRowCount()).toBe(3);
    expect(screen.queryByLabelText('患者名')).toBeNull();
    expect(button('ID: P1 / 山田 / 70歳')).toBeInTheDocument();

    fireEvent.click(row(2).getByRole('button', { name: '✕' }));
    expect(rows()).toHaveLength(2);
    expect(openRowCount()).toBe(2);
    expect(rows().map((r) => within(r).getByPlaceholderText('過去レポートの本文（所見・印象など）')).map((t) => (t as HTMLTextAreaElement).value)).toEqual([
      '一',
      '三',
    ]);
    expect(screen.queryByLabelText('患者名')).toBeNull(); // removing does not unfold

    fireEvent.click(button('ID: P1 / 山田 / 70歳'));
    expect(field('患者名')).toHaveValue('山田');
    expect(openRowCount()).toBe(2); // unfolding leaves the rows open

    fireEvent.click(row(1).getByRole('button', { name: '▲ 閉じる' }));
    fireEvent.click(screen.getByText('▲ 閉じる'));
    expect(openRowCount()).toBe(0);
    expect(field('患者名')).toBeInTheDocument();
  });

  it('editing the text puts it all into the findings; "+ 追加" adds an empty typed report', () => {
    serve({});
    const { store } = mountPane({ open: true, pastReports: [report('2024/01/05', '所見', { impression: '印象' })] });
    fireEvent.click(row(1).getByTitle('クリックで詳細表示'));
    const text = row(1).getByPlaceholderText('過去レポートの本文（所見・印象など）');
    expect(text).toHaveValue('所見\n\n印象');
    fireEvent.change(text, { target: { value: '所見\n\n印象、変化なし' } });
    fireEvent.click(button('+ 追加'));
    expect(row(2).getByRole('button', { name: '過去レポートを入力' })).toBeInTheDocument();
    fireEvent.click(button('保存'));
    expect(store.getState().pastReports).toEqual([
      { reportDate: '2024/01/05', findings: '所見\n\n印象、変化なし', impression: '', source: 'manual' },
      { reportDate: '', dateSource: 'manual', findings: '', impression: '', source: 'manual' },
    ]);
  });
});

describe('store to form', () => {
  it('a screenshot of the same patient while the form is open keeps typed values and unsaved rows', () => {
    serve({});
    const { store } = mountPane({ patient: { id: 'P1', name: '山田' }, pastReports: [report('2024/01/05', '既存')], open: true });
    type('患者名', '山田太郎');
    fireEvent.click(button('+ 追加'));
    act(() =>
      mergeScreenshotReading(store, {
        patient: { id: 'P1', name: 'ヤマダ', modality: 'MRI' },
        reports: [report('2024/01/05', '既存'), report('2023/01/01', '読んだ所見')],
      }),
    );
    expect(field('患者名')).toHaveValue('山田太郎');
    expect(field('検査種別')).toHaveValue('MRI');
    expect(rows()).toHaveLength(3);
    expect(row(2).getByRole('button', { name: '過去レポートを入力' })).toBeInTheDocument();
    expect(row(3).getByTitle('クリックで詳細表示')).toHaveTextContent('読んだ所見');
  });

  it('a screenshot of someone else replaces the form, the rows and the bundles', async () => {
    serve({ [PARSE]: json(200, { text: '山田の文書', page_count: 1 }) });
    const { store } = mountPane({ patient: { id: 'P1', name: '山田' }, pastReports: [report('2024/01/05', '山田の所見')], open: true });
    fireEvent.click(button('+ 追加'));
    chooseFiles([new File(['x'], 'a.pdf')]);
    await screen.findByTestId('bundle');
    act(() => mergeScreenshotReading(store, { patient: { id: 'P2', name: '佐藤' }, reports: [report('2023/01/01', '佐藤の所見')] }));
    expect(field('患者ID')).toHaveValue('P2');
    expect(field('患者名')).toHaveValue('佐藤');
    expect(rows()).toHaveLength(1);
    expect(row(1).getByTitle('クリックで詳細表示')).toHaveTextContent('佐藤の所見');
    expect(screen.queryByTestId('bundle')).toBeNull();
  });

  it('an emptied list (a new report) drops the rows and the bundles', async () => {
    serve({ [PARSE]: json(200, { text: '文書', page_count: 1 }) });
    const { store } = mountPane({ pastReports: [report('2024/01/05', 'a')], open: true });
    chooseFiles([new File(['x'], 'a.pdf', { type: 'application/pdf' })]);
    await screen.findByTestId('bundle');
    act(() => store.getState().reset());
    act(() => store.getState().setPatientEditOpen(true));
    expect(rows()).toHaveLength(0);
    expect(screen.queryByTestId('bundle')).toBeNull();
  });
});

function chooseFiles(files: File[]) {
  const input = screen.getByTestId('document-input') as HTMLInputElement;
  fireEvent.change(input, { target: { files } });
  return input;
}

describe('document import', () => {
  it('reads the documents one by one, keeps their text as bundles and skips other kinds', async () => {
    const service = serve({ [PARSE]: json(200, { text: '過去の本文', page_count: 3 }) });
    mountPane({ open: true });
    expect(screen.getByText('PDFをここにドロップ')).toBeInTheDocument();
    const input = chooseFiles([
      new File(['%PDF'], 'CT.PDF', { type: 'application/pdf' }),
      new File(['png'], 'shot.png', { type: 'image/png' }),
      new File(['text'], 'notes', { type: 'text/plain' }),
    ]);
    expect(input.value).toBe('');
    await waitFor(() => expect(screen.getAllByTestId('bundle')).toHaveLength(2));
    const sent = service.to('POST', '/api/parse-document').map((c) => c.body as FormData);
    expect(sent.map((f) => [(f.get('file') as File).name, f.get('split_reports')])).toEqual([
      ['CT.PDF', 'false'],
      ['notes', 'false'],
    ]);
    expect(button('📎 PDF取込（まとめ）— CT.PDF（3ページ）')).toHaveAttribute('title', 'CT.PDF');
    expect(screen.queryByText('PDFをここにドロップ')).toBeNull();
  });

  it('a failure stops the rest, keeps what was read and logs it', async () => {
    let n = 0;
    const service = serve({ [PARSE]: () => (++n === 2 ? json(500, { detail: '壊れています' }) : json(200, { text: '本文', page_count: 1 })) });
    mountPane({ open: true });
    chooseFiles(['a.pdf', 'b.pdf', 'c.pdf'].map((name) => new File(['x'], name, { type: 'application/pdf' })));
    await waitFor(() => expect(button('PDF取込')).toBeEnabled());
    expect(screen.getAllByTestId('bundle')).toHaveLength(1);
    expect(service.to('POST', '/api/parse-document')).toHaveLength(2);
    expect(console.error).toHaveBeenCalledWith('[parseDocument] failed:', expect.anything());
  });

  it('a drop on the closed card opens the form and imports; the highlight follows the drag depth', async () => {
    serve({ [PARSE]: json(200, { text: '本文', page_count: 2 }) });
    const { store } = mountPane();
    const card = screen.getByTestId('patient-card');
    fireEvent.dragEnter(card);
    fireEvent.dragEnter(card.firstElementChild!);
    expect(card).toHaveTextContent('PDFをドロップして過去レポートを取込');
    fireEvent.dragLeave(card.firstElementChild!);
    expect(card).toHaveTextContent('PDFをドロップして過去レポートを取込');
    fireEvent.drop(card, { dataTransfer: { files: [new File(['x'], 'a.docx')] } });
    expect(store.getState().patientEditOpen).toBe(true);
    await screen.findByTestId('bundle');
    const section = screen.getByTestId('past-reports');
    fireEvent.dragEnter(section);
    expect(section).toHaveTextContent('ここにファイルをドロップPDF / TXT / DOCX');
    fireEvent.dragLeave(section);
    expect(section).not.toHaveTextContent('ここにファイルをドロップ');
  });

  it('"分割" sends the text as a text file and turns the parts into past reports', async () => {
    const service = serve({
      [PARSE]: (call) =>
        (call.body as FormData).get('split_reports') === 'true'
          ? json(200, { text: '', page_count: 1, reports: [{ date: '2024/01/05', modality: 'CT', text: '一件目' }, { date: '', modality: '', text: '二件目' }] })
          : json(200, { text: '長い本文'.repeat(600), page_count: 4 }),
    });
    const { store } = mountPane({ open: true });
    chooseFiles([new File(['%PDF'], '過去.pdf', { type: 'application/pdf' })]);
    fireEvent.click(await screen.findByRole('button', { name: /📎 PDF取込（まとめ）/ }));
    expect(screen.getByText(/^(長い本文)+\.\.\.$/).textContent).toHaveLength(2_003);
    fireEvent.click(button('分割'));
    await waitFor(() => expect(screen.queryByTestId('bundle')).toBeNull());
    const file = (service.to('POST', '/api/parse-document')[1]!.body as FormData).get('file') as File;
    expect([file.name, file.type, await file.text()]).toEqual(['過去.txt', 'text/plain', '長い本文'.repeat(600)]);
    fireEvent.click(button('保存'));
    expect(store.getState().pastReports).toEqual([
      { reportDate: '2024/01/05', dateSource: 'ocr', modality: 'CT', findings: '一件目', impression: '', source: 'manual' },
      { reportDate: '', dateSource: 'manual', modality: '', findings: '二件目', impression: '', source: 'manual' },
    ]);
  });

  it('a failed split keeps the bundle and logs it', async () => {
    let n = 0;
    serve({ [PARSE]: () => (++n === 1 ? json(200, { text: '本文', page_count: 1 }) : json(500, { detail: 'x' })) });
    mountPane({ open: true });
    chooseFiles([new File(['x'], 'a.pdf')]);
    fireEvent.click(await screen.findByRole('button', { name: '分割' }));
    await waitFor(() => expect(console.error).toHaveBeenCalledWith('[splitBundle] failed:', expect.anything()));
    expect(screen.getByTestId('bundle')).toBeInTheDocument();
  });
});

describe('generation from past reports', () => {
  const services = (template: Route | Response = json(200, { template_text: '右肺 ?? mm', complement_summary: { input_required: 1 } })) =>
    serve({ [HINTS]: json(200, hintsAnswer), [TEMPLATE]: template });

  it('with one report with content starts at once: saves, analyses, fills the findings and opens the hints panel', async () => {
    useAuthStore.setState({ token: 'secret-token', user: { id: 'u1' } as unknown as User });
    const service = services();
    const { store } = mountPane({ open: true, pastReports: [report('2024/01/05', '肝嚢胞', { modality: 'CT' }), report('', '')] });
    type('患者名', '山田');
    type('年齢', '70');
    fireEvent.click(button('✨ 過去レポートから生成'));
    expect(store.getState()).toMatchObject({ patientEditOpen: false, patient: { name: '山田', age: 70 }, aiGeneratingMessage: '過去レポートを分析中...' });
    await waitFor(() => expect(store.getState().aiGeneratingMessage).toBeNull());
    expect(service.to('POST', '/api/patient/past-report-hints')[0]!.body).toEqual({ past_reports_text: '肝嚢胞', name: '山田', age: 70, gender: '' });
    expect(service.to('POST', '/api/generate-input-template')[0]!.body).toMatchObject({
      past_report_text: '[2024/01/05 CT]\n肝嚢胞',
      past_report_date: '2024/01/05',
      patient_context: { age: 70 },
    });
    expect(store.getState().findingsText).toBe('右肺 ?? mm');
    expect(useTemplateFillStore.getState()).toMatchObject({ isTemplateMode: true, templateText: '右肺 ?? mm' });
    expect(store.getState().pastReportAnalysis).toMatchObject({ summary: '要約' });
    const [call] = desktop.callsTo('open_hints_panel');
    const init = readInitData(`#hints-panel?d=${String(call!.args.initData)}`);
    expect(init).toEqual({ summary: '要約', readingPoints: '注目点', fullText: '全文', patientName: '山田', pastReportCount: 1 });
    // The console line says what came back, not what it says about the patient.
    const logged = JSON.stringify(vi.mocked(console.log).mock.calls);
    expect(logged).toContain('[PastReportAnalysis] API response:');
    expect(logged).not.toMatch(/肝嚢胞|山田|要約|全文/);
  });

  it('with bundles only starts at once with their text', async () => {
    const service = serve({ [PARSE]: json(200, { text: '文書の本文', page_count: 1 }), [HINTS]: json(200, hintsAnswer), [TEMPLATE]: json(200, { template_text: 'T' }) });
    mountPane({ open: true });
    chooseFiles([new File(['x'], 'a.pdf')]);
    fireEvent.click(await screen.findByRole('button', { name: '✨ 過去レポートから生成' }));
    await waitFor(() => expect(service.to('POST', '/api/generate-input-template')).toHaveLength(1));
    expect(service.to('POST', '/api/patient/past-report-hints')[0]!.body).toMatchObject({ past_reports_text: '文書の本文' });
    expect(service.to('POST', '/api/generate-input-template')[0]!.body).toMatchObject({ past_report_text: '文書の本文', past_report_date: 'auto' });
  });

  it('with several reports asks which, and sends the chosen ones, the newest by date first', async () => {
    const service = services();
    const { store } = mountPane({
      open: true,
      pastReports: [report('2023/12/31', '年末'), report('', ''), report('2024/1/5', '年始'), report('2023/06/01', '夏')],
    });
    fireEvent.click(button('✨ 過去レポートから生成'));
    const all = screen.getByRole('checkbox', { name: '全選択（3件選択中）' });
    expect(all).toBeChecked();
    expect(screen.getByRole('checkbox', { name: 'レポート2を選択' })).toBeDisabled();
    fireEvent.click(all);
    expect(screen.getByRole('checkbox', { name: '全選択（0件選択中）' })).not.toBeChecked();
    expect(button('選択したレポートで生成')).toBeDisabled();
    fireEvent.click(screen.getByRole('checkbox', { name: 'レポート1を選択' }));
    fireEvent.click(screen.getByRole('checkbox', { name: 'レポート3を選択' }));
    fireEvent.click(button('選択したレポートで生成'));
    await waitFor(() => expect(store.getState().aiGeneratingMessage).toBeNull());
    expect(service.to('POST', '/api/patient/past-report-hints')[0]!.body).toMatchObject({ past_reports_text: '年末\n---\n年始' });
    expect(service.to('POST', '/api/generate-input-template')[0]!.body).toMatchObject({
      past_report_text: '[2024/1/5]\n年始\n---\n[2023/12/31]\n年末',
      past_report_date: '2024/1/5',
    });
    const [call] = desktop.callsTo('open_hints_panel');
    expect(readInitData(`#h?d=${String(call!.args.initData)}`)).toMatchObject({ pastReportCount: 2 });
  });

  it('"キャンセル" leaves the selection mode', () => {
    services();
    mountPane({ open: true, pastReports: [report('2024/01/01', 'a'), report('2024/01/02', 'b')] });
    fireEvent.click(button('✨ 過去レポートから生成'));
    fireEvent.click(within(screen.getByText(/全選択/).closest('div')!).getByRole('button', { name: 'キャンセル' }));
    expect(screen.queryByRole('checkbox')).toBeNull();
    expect(row(1).getByText('#1')).toBeInTheDocument();
  });

  it.each([
    ['"置き換える" replaces them', '置き換える', '右肺 ?? mm', true],
    ['"所見を残す" keeps them', '所見を残す', '右肺に結節', false],
  ])('typed findings are never replaced without asking: %s', async (_case, answer, findings, templateMode) => {
    services();
    const { store } = mountPane({ open: true, findings: '右肺に結節', pastReports: [report('2024/01/05', 'a')] });
    fireEvent.click(button('✨ 過去レポートから生成'));
    const dialog = await screen.findByRole('alertdialog');
    expect(dialog).toHaveTextContent('入力済みの所見があります。入力テンプレートで置き換えますか？');
    expect(store.getState().findingsText).toBe('右肺に結節');
    expect(store.getState().aiGeneratingMessage).toBeNull();
    fireEvent.click(within(dialog).getByRole('button', { name: answer }));
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    expect(store.getState().findingsText).toBe(findings);
    expect(useTemplateFillStore.getState().isTemplateMode).toBe(templateMode);
  });

  it.each([
    ['blank findings', '  \n', '右肺 ?? mm'],
    ['findings that are the template already', '右肺 ?? mm', '右肺 ?? mm'],
  ])('with %s the template goes in without a question', async (_case, before, after) => {
    services();
    const { store } = mountPane({ open: true, findings: before, pastReports: [report('2024/01/05', 'a')] });
    fireEvent.click(button('✨ 過去レポートから生成'));
    await waitFor(() => expect(store.getState().aiGeneratingMessage).toBeNull());
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(store.getState().findingsText).toBe(after);
  });

  it('failures: the analysis becomes the failure record, shown by "📋 分析"; the findings stay', async () => {
    const service = serve({ [HINTS]: json(500, { detail: 'x' }), [TEMPLATE]: json(500, { detail: 'y' }) });
    const { store } = mountPane({ open: true, findings: '所見', pastReports: [report('2024/01/05', 'a')] });
    fireEvent.click(button('✨ 過去レポートから生成'));
    await waitFor(() => expect(store.getState().aiGeneratingMessage).toBeNull());
    expect(store.getState().pastReportAnalysis).toEqual({ summary: '', readingPoints: '', fullText: '分析に失敗しました', structuredData: null });
    expect(store.getState().findingsText).toBe('所見');
    expect(console.error).toHaveBeenCalledWith('[template] generateInputTemplate failed:', expect.anything());
    expect(desktop.callsTo('open_hints_panel')).toHaveLength(0);
    fireEvent.click(button('📋 分析'));
    await waitFor(() => expect(desktop.callsTo('open_hints_panel')).toHaveLength(1));
    expect(service.to('POST', '/api/patient/past-report-hints')).toHaveLength(1); // shows, never asks again
  });

  it('an empty template leaves the findings alone', async () => {
    services(json(200, { template_text: '' }));
    const { store } = mountPane({ open: true, findings: '所見', pastReports: [report('2024/01/05', 'a')] });
    fireEvent.click(button('✨ 過去レポートから生成'));
    await waitFor(() => expect(store.getState().aiGeneratingMessage).toBeNull());
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(store.getState().findingsText).toBe('所見');
  });

  it('the button spins while the analysis runs', async () => {
    const gate = deferred<Response>();
    serve({ [HINTS]: () => gate.promise, [TEMPLATE]: json(200, { template_text: 'T' }) });
    const { store } = mountPane({ open: true, pastReports: [report('2024/01/05', 'a')] });
    fireEvent.click(button('✨ 過去レポートから生成'));
    act(() => store.getState().setPatientEditOpen(true));
    expect(button('生成中...')).toBeDisabled();
    gate.resolve(json(200, hintsAnswer));
    await waitFor(() => expect(button('✨ 過去レポートから生成')).toBeEnabled());
  });
});

describe('hints panel from "📋 分析"', () => {
  it.each([
    [19_999, true],
    [20_000, false],
  ])('with a structured form of %i characters of JSON carries it: %s; never the session', async (length, carried) => {
    serve({});
    useAuthStore.setState({ token: 'secret-token', user: { id: 'u1' } as unknown as User });
    const structuredData = { t: 'x'.repeat(length - 8) };
    expect(JSON.stringify(structuredData)).toHaveLength(length);
    const { store } = mountPane({ patient: { name: '山田' }, pastReports: [report('2024/01/05', 'a'), report('2024/01/06', 'b')] });
    act(() => store.getState().setPastReportAnalysis({ summary: 's', readingPoints: 'r', fullText: 'f', structuredData }));
    fireEvent.click(button('📋 分析'));
    await waitFor(() => expect(desktop.callsTo('open_hints_panel')).toHaveLength(1));
    const raw = String(desktop.callsTo('open_hints_panel')[0]!.args.initData);
    const init = readInitData(`#hints-panel?d=${raw}`)!;
    expect(Object.keys(init).sort()).toEqual(
      ['fullText', 'pastReportCount', 'patientName', 'readingPoints', 'summary', ...(carried ? ['structuredData'] : [])].sort(),
    );
    expect(init).toMatchObject({ patientName: '山田', pastReportCount: 2 });
    expect(decodeURIComponent(raw)).not.toContain('secret-token');
  });
});
