// The aggregation window as the doctor uses it: loading the export each way, choosing members,
// the five sections, the service's texts and the local ones, the stage hold-back and the draft.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { encodeInitData, shell } from '../../platform';
import type { FakeDesktop } from '../../platform/testing';
import { API, fakeFetch, json, setupDesktop, type FetchCall, type FetchReply } from '../../test/helpers';
import { csvData, csvTable, withLabs } from '../dataset/fixtures';
import { renderLocalReportDraft, renderLocalSummary } from '../local-texts';
import { buildMemberAggregate, buildReportDraftInput } from '../member';
import { loadCheckupCsv } from '../dataset';
import { AggregationView } from './AggregationView';

const HEADERS =
  '受診者コード,受診日付,性別名称,総合判定,【胸部ＣＴ】,☆判定,○所見,【肝機能検査】,☆判定,○所見,27．喫煙,26.自覚症状,コース画面表示名称,受診日（２日目）';

const EXPORT = withLabs(
  csvTable(`${HEADERS}
D,2024/03/01,男,C,,C12,右肺結節,,B,,喫煙している,特になし,日帰りドック,
D,2025/03/01,男,D2,,D2,"右肺結節
縦隔リンパ節腫大",,D1,AST高値,,頭痛,日帰りドック,
E,2025/04/01,女,A,,A,,,C,脂肪肝,,,２日ドック,`),
  [{ hba1c: '5.4', hgb: '15.0' }, { hba1c: '6.1', hgb: '14.0' }, {}],
);

const OTHER = withLabs(csvTable(`${HEADERS}\n9,2025/01/10,男,A,,A,,,A,,,,日帰りドック,`));

type Endpoint = 'summarize' | 'comment-stage' | 'report-draft';
type Replies = Partial<Record<Endpoint, FetchReply>>;

/**
 * The service: each endpoint's reply; those not given fail with a 503 (or, with `network`, a
 * network failure, which the REST helper tries twice more).
 */
function service(replies: Replies, { network = false } = {}) {
  return fakeFetch((call: FetchCall, signal) => {
    const name = call.url.replace(`${API}/api/aggregation/`, '') as Endpoint;
    const reply = replies[name];
    if (!reply) return network ? new TypeError('Load failed') : json(503, { detail: 'unavailable' });
    if (typeof reply === 'function') return reply(call, signal);
    return reply instanceof Response ? reply.clone() : reply;
  });
}

const callsTo = (calls: FetchCall[], name: Endpoint) => calls.filter((c) => c.url.endsWith(`/api/aggregation/${name}`));

interface Open {
  settings?: Record<string, unknown>;
  user?: Record<string, unknown>;
  files?: Record<string, ReturnType<typeof withLabs>>;
}

function openView({ settings = {}, user = {}, files = { '/exports/checkup.csv': EXPORT } }: Open = {}): FakeDesktop {
  const desktop = setupDesktop(['aggregation-view', 'main'], { 'settings.json': { apiBaseUrl: API, ...settings } });
  desktop.handle('read_checkup_csv', (args) => {
    const path = String(args.path);
    const table = files[path];
    if (!table) throw `CSVのパスが存在しません: ${path}`;
    return csvData(table, { path }, args);
  });
  const init = { token: 'tok', user: { id: 'u1', name: '検証 太郎', interimCommentEnabled: false, ...user } };
  window.location.hash = `#aggregation-view?d=${encodeInitData(init as never)}`;
  render(<AggregationView />);
  return desktop;
}

const pathField = () => screen.getByRole('textbox', { name: 'CSVのパス' });

async function loadByPath(path = '/exports/checkup.csv') {
  await screen.findByText('CSVファイルをアップロードしてください。');
  const user = userEvent.setup();
  await user.type(pathField(), `${path}{Enter}`);
  await screen.findByText(`${path}（utf-8 / 対象2名）`);
  return user;
}

async function query(user: ReturnType<typeof userEvent.setup>, codes = '') {
  const field = screen.getByRole('textbox', { name: '受診者コード' });
  await user.clear(field);
  if (codes) await user.type(field, codes);
  await user.click(screen.getByRole('button', { name: '集約' }));
}

const section = (name: string) => screen.getByRole('region', { name });
// The sections after the first come one a frame.
const lowerSection = (name: string) => screen.findByRole('region', { name });
const savedPath = (desktop: FakeDesktop) => desktop.storeFile('settings.json')?.checkupCsvPath;

// The fallback's console line is expected wherever the service fails.
beforeEach(() => void vi.spyOn(console, 'warn').mockImplementation(() => {}));
afterEach(() => vi.restoreAllMocks());

describe('loading the export', () => {
  it('by a typed path and Enter, saving the path; Enter while composing does nothing', async () => {
    const desktop = openView();
    service({});
    await screen.findByText('（CSVファイル未選択）');
    fireEvent.change(pathField(), { target: { value: '/exports/checkup.csv' } });
    fireEvent.keyDown(pathField(), { key: 'Enter', isComposing: true });
    expect(desktop.callsTo('read_checkup_csv')).toEqual([]);
    fireEvent.keyDown(pathField(), { key: 'Enter' });
    expect(await screen.findByText('/exports/checkup.csv（utf-8 / 対象2名）')).toBeInTheDocument();
    expect(screen.getByText('受診者コードと期間を入力して「集約」を押してください。')).toBeInTheDocument();
    await vi.waitFor(() => expect(savedPath(desktop)).toBe('/exports/checkup.csv'));
    expect(desktop.deliveries.some((d) => d.event === 'settings-updated')).toBe(true);
  });

  it('can be queried while the path is still being written to the settings', async () => {
    const desktop = openView();
    service({});
    let release = () => {};
    desktop.handle('plugin:store|save', () => new Promise((resolve) => (release = () => resolve(null))));
    await screen.findByText('（CSVファイル未選択）');
    fireEvent.change(pathField(), { target: { value: '/exports/checkup.csv' } });
    fireEvent.keyDown(pathField(), { key: 'Enter' });
    expect(await screen.findByText('/exports/checkup.csv（utf-8 / 対象2名）')).toBeInTheDocument();
    await vi.waitFor(() => expect(desktop.callsTo('plugin:store|save')).not.toHaveLength(0));
    expect(screen.getByRole('button', { name: '集約' })).toBeEnabled();
    release();
  });

  it('from the file dialog (a CSV filter, one file), saving the chosen path; a cancelled dialog does nothing', async () => {
    const desktop = openView();
    service({});
    const user = userEvent.setup();
    await screen.findByText('CSVファイルをアップロードしてください。');
    desktop.answerDialogs(null, '/exports/checkup.csv');
    await user.click(screen.getByRole('button', { name: '選択' }));
    expect(desktop.callsTo('read_checkup_csv')).toEqual([]);
    await user.click(screen.getByRole('button', { name: /CSVをドロップ/ }));
    expect(await screen.findByText('/exports/checkup.csv（utf-8 / 対象2名）')).toBeInTheDocument();
    expect(desktop.callsTo('plugin:dialog|open')[0]!.args).toMatchObject({
      filters: [{ name: '健診システムCSV', extensions: ['csv'] }],
      multiple: false,
      directory: false,
    });
    await vi.waitFor(() => expect(savedPath(desktop)).toBe('/exports/checkup.csv'));
  });

  it('a failing dialog says so', async () => {
    const desktop = openView();
    const user = userEvent.setup();
    await screen.findByText('CSVファイルをアップロードしてください。');
    desktop.handle('plugin:dialog|open', () => {
      throw 'dialog broke';
    });
    await user.click(screen.getByRole('button', { name: '選択' }));
    expect(await screen.findByText('ファイル選択に失敗しました')).toBeInTheDocument();
  });

  it('from files dropped on the window: the CSV among them, the drop zone lit while dragging', async () => {
    const desktop = openView({ files: { '/drop/b.CSV': EXPORT } });
    await screen.findByText('CSVファイルをアップロードしてください。');
    const view = desktop.window('aggregation-view');
    await vi.waitFor(() => expect(view.listenerCount(shell.DRAG_DROP_EVENT)).toBe(1));
    act(() => void desktop.dragDrop('aggregation-view', { type: 'enter', paths: ['/drop/a.png', '/drop/b.CSV'], position: { x: 1, y: 1 } }));
    expect(await screen.findByText('ここにドロップ')).toBeInTheDocument();
    act(() => void desktop.dragDrop('aggregation-view', { type: 'drop', paths: ['/drop/a.png', '/drop/b.CSV'], position: { x: 1, y: 1 } }));
    expect(await screen.findByText('/drop/b.CSV（utf-8 / 対象2名）')).toBeInTheDocument();
    expect(screen.getByText('CSVをドロップ')).toBeInTheDocument();
    // The header row, then the records of the same file.
    expect(desktop.callsTo('read_checkup_csv').map((c) => c.args.path)).toEqual(['/drop/b.CSV', '/drop/b.CSV']);
    await vi.waitFor(() => expect(savedPath(desktop)).toBe('/drop/b.CSV'));
  });

  it('the saved path loads at start without being saved again', async () => {
    const desktop = openView({ settings: { checkupCsvPath: '/exports/checkup.csv' } });
    expect(await screen.findByText('/exports/checkup.csv（utf-8 / 対象2名）')).toBeInTheDocument();
    expect(pathField()).toHaveValue('/exports/checkup.csv');
    expect(desktop.callsTo('plugin:store|set')).toEqual([]);
    expect(desktop.deliveries.some((d) => d.event === 'settings-updated')).toBe(false);
  });

  it('shows the native refusal as it is and keeps the dataset, query and member already shown', async () => {
    openView();
    service({});
    const user = await loadByPath();
    await query(user);
    expect(await screen.findByRole('button', { name: /受診者 D/ })).toBeInTheDocument();
    await user.clear(pathField());
    await user.type(pathField(), '/nowhere{Enter}');
    expect(await screen.findByRole('alert')).toHaveTextContent('CSVのパスが存在しません: /nowhere');
    expect(screen.getByRole('button', { name: /受診者 D/ })).toBeInTheDocument();
    expect(section('要対応・要観察サマリ')).toBeInTheDocument();
  });

  it.each([
    ['a native refusal', 'CSV読込に失敗しました: 通常のファイルではないため読み込めません', 'CSV読込に失敗しました: 通常のファイルではないため読み込めません'],
    ['the bridge\'s own English', 'the answer stream broke off', 'CSVの読み込みに失敗しました'],
    ['an English error object', new TypeError("Cannot read properties of undefined (reading 'length')"), 'CSVの読み込みに失敗しました'],
  ])('a failed load with %s shows Japanese only', async (_name, thrown, shown) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const desktop = openView();
    desktop.handle('read_checkup_csv', () => {
      throw thrown;
    });
    await screen.findByText('CSVファイルをアップロードしてください。');
    await userEvent.setup().type(pathField(), '/exports/checkup.csv{Enter}');
    expect((await screen.findByRole('alert')).textContent).toBe(shown);
    warn.mockRestore();
  });

  it('the newest load wins over a slower earlier one', async () => {
    const desktop = openView({ files: { '/exports/checkup.csv': EXPORT, '/exports/other.csv': OTHER } });
    let release: () => void = () => {};
    const gate = new Promise<void>((r) => (release = r));
    desktop.handle('read_checkup_csv', async (args) => {
      if (args.path === '/exports/checkup.csv') await gate;
      return csvData(args.path === '/exports/checkup.csv' ? EXPORT : OTHER, { path: String(args.path) }, args);
    });
    await screen.findByText('CSVファイルをアップロードしてください。');
    fireEvent.change(pathField(), { target: { value: '/exports/checkup.csv' } });
    fireEvent.keyDown(pathField(), { key: 'Enter' });
    expect(await screen.findByRole('button', { name: '…' })).toBeInTheDocument();
    fireEvent.change(pathField(), { target: { value: '/exports/other.csv' } });
    fireEvent.keyDown(pathField(), { key: 'Enter' });
    expect(await screen.findByText('/exports/other.csv（utf-8 / 対象1名）')).toBeInTheDocument();
    await act(async () => release());
    expect(screen.getByText('/exports/other.csv（utf-8 / 対象1名）')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '選択' })).toBeInTheDocument();
  });
});

describe('members', () => {
  it('an empty code lists every member; the first is shown, another is chosen by its button', async () => {
    openView();
    service({});
    const user = await loadByPath();
    await query(user);
    expect(screen.getByText('対象 2名')).toBeInTheDocument();
    const d = screen.getByRole('button', { name: /受診者 D/ });
    expect(d).toHaveAttribute('aria-pressed', 'true');
    expect(d).toHaveTextContent('男性・2回 2024–2025');
    await user.click(screen.getByRole('button', { name: /受診者 E/ }));
    expect(screen.getByRole('button', { name: /受診者 E/ })).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getByText('2025-04-01', { selector: 'dd' })).toBeInTheDocument();
  });

  it('a code filter narrows the list and selects the first code typed', async () => {
    openView();
    service({});
    const user = await loadByPath();
    await query(user, 'E、D');
    expect(screen.getByText('対象 2名')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /受診者 E/ })).toHaveAttribute('aria-pressed', 'true');
    await query(user, 'D');
    expect(screen.getByText('対象 1名')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /受診者 E/ })).toBeNull();    // Several codes of which none exists: every member is listed, not just the first.
    await query(user, 'X Y');
    expect(screen.getByText('対象 2名')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /受診者 D/ })).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getByRole('button', { name: /受診者 E/ })).toBeInTheDocument();
  });

  it('a period without visits finds nobody; Enter in a year field runs the query', async () => {
    openView();
    service({});
    const user = await loadByPath();
    await user.type(screen.getByRole('textbox', { name: '開始年' }), '2030{Enter}');
    expect(await screen.findByText('対象の受診者が見つかりません。受診者コード・期間を確認してください。')).toBeInTheDocument();
  });
});

describe('the five sections', () => {
  it('draw the alerts, matrix, changes, questionnaire and laboratory values of a member with two visits', async () => {
    openView();
    service({});
    const user = await loadByPath();
    await query(user, 'D');

    const alerts = section('要対応・要観察サマリ');
    expect(within(alerts).getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      '胸部CTD2・要精密右肺結節／縦隔リンパ節腫大',
      '肝機能D1・要受診AST高値',
    ]);

    const matrix = await lowerSection('経年判定マトリクス');
    expect(within(matrix).getByText('A 異常なし')).toBeInTheDocument();
    const total = within(matrix).getByRole('row', { name: /総合判定/ });
    expect(within(total).getAllByRole('cell').map((c) => c.textContent)).toEqual(['C', 'D2']);
    const ct = within(matrix).getByRole('row', { name: /胸部CT/ });
    expect(within(ct).getAllByRole('cell').map((c) => c.className)).toEqual(['agg-cell agg-j-jC', 'agg-cell agg-j-jD2']);
    // Every default section has its row, judged or not; no other section, so no toggle.
    expect(within(matrix).getByRole('row', { name: /頭部MRI/ })).toBeInTheDocument();
    expect(within(matrix).queryByRole('button')).toBeNull();

    const changes = await lowerSection('経年の変化・差分');
    expect(within(changes).getByLabelText('新規・悪化')).toHaveTextContent('判定悪化 C12→D2');
    expect(within(changes).getByLabelText('新規・悪化')).toHaveTextContent('縦隔リンパ節腫大');
    expect(within(changes).getByLabelText('継続(経過観察)')).toHaveTextContent('右肺結節');
    expect(within(changes).getByLabelText('改善・消失')).toHaveTextContent('改善・消失なし');
    expect(changes).toHaveTextContent('直近 2025-03-01 と前回 2024-03-01 の比較');

    const monshin = await lowerSection('問診サマリ（経年）');
    const smoke = within(monshin).getByRole('row', { name: /喫煙/ });
    expect(within(smoke).getAllByRole('cell').map((c) => [c.textContent, c.className])).toEqual([
      ['喫煙している', 'agg-cell--warn'],
      ['喫煙している', 'agg-cell--warn'],
    ]);
    expect(monshin).toHaveTextContent('最新回で前回から新規の自覚症状：頭痛');

    const labs = await lowerSection('血液検査（経年）');
    expect(within(labs).getAllByRole('row')).toHaveLength(2);
    const hba1c = within(labs).getByRole('row', { name: /HbA1c/ });
    expect(hba1c).toHaveTextContent('基準 5.5以下');
    expect(within(hba1c).getByText('6.1')).toHaveAttribute('title', '基準範囲外（基準 5.5以下）');
    await user.click(within(labs).getByRole('button', { name: '全2項目を表示（+1）' }));
    expect(within(labs).getByRole('row', { name: /血色素量/ })).toBeInTheDocument();
    expect(within(labs).getByRole('button', { name: '基準範囲外の項目のみ表示' })).toBeInTheDocument();
  });

  it('a section outside the defaults shows behind the matrix toggle; a shifted lab column is warned about at load', async () => {
    const extra = withLabs(
      csvTable(`受診者コード,受診日付,性別名称,総合判定,【眼底検査】,☆判定\n5,2025/01/10,男,A,,B`),
      [{ wbc: '5000' }],
      (key, name) => (key === 'wbc' ? '備考' : name),
    );
    openView({ files: { '/exports/extra.csv': extra } });
    service({});
    const user = userEvent.setup();
    await user.type(await screen.findByRole('textbox', { name: 'CSVのパス' }), '/exports/extra.csv{Enter}');
    expect(await screen.findByText(/検査値の列見出しが想定と異なるため/)).toHaveTextContent('白血球数（72列目）');
    await query(user);
    const matrix = await lowerSection('経年判定マトリクス');
    expect(within(matrix).queryByRole('row', { name: /眼底/ })).toBeNull();
    await user.click(within(matrix).getByRole('button', { name: '全16セクションを表示（+1）' }));
    expect(within(matrix).getByRole('row', { name: /眼底/ })).toBeInTheDocument();
    expect(within(matrix).getByRole('button', { name: '重要項目のみ表示' })).toBeInTheDocument();
    expect(await lowerSection('血液検査（経年）')).toHaveTextContent('血液検査数値の記録がありません。');
  });

  it('an E1 alert reads as under treatment; a date without separators heads its column as year over month and day', async () => {
    const table = withLabs(csvTable(`${HEADERS}\n7,20240105,男,E1,,E1,高血圧治療中,,A,,,,日帰りドック,`));
    openView({ files: { '/exports/e1.csv': table } });
    service({});
    const user = userEvent.setup();
    await user.type(await screen.findByRole('textbox', { name: 'CSVのパス' }), '/exports/e1.csv{Enter}');
    await query(user);
    const alerts = section('要対応・要観察サマリ');
    expect(within(alerts).getAllByRole('listitem')[0]).toHaveTextContent('E1・治療中');
    const head = within(await lowerSection('経年判定マトリクス')).getAllByRole('columnheader')[1]!;
    expect([...head.querySelectorAll('span')].map((s) => s.textContent)).toEqual(['2024', '01-05']);
  });

  it('a member with one visit and no alerts gets the first-visit texts', async () => {
    openView();
    service({});
    const user = await loadByPath();
    await query(user, 'E');
    expect(section('要対応・要観察サマリ')).toHaveTextContent(
      '直近受診（2025-04-01）で 要精密検査(D2)・要受診(D1)・治療中(E) はありません。経過観察(C)が1件 継続しています。',
    );
    expect(await lowerSection('経年の変化・差分')).toHaveTextContent('前回データがありません（初回受診）。');
    expect(await lowerSection('問診サマリ（経年）')).toHaveTextContent('受診回が1回のため経年比較はできません。');
    expect(await lowerSection('血液検査（経年）')).toHaveTextContent('血液検査数値の記録がありません。');
  });
});

async function expectedTexts(code: string) {
  const desktop = setupDesktop(['x']);
  desktop.handle('read_checkup_csv', (args) => csvData(EXPORT, {}, args));
  const { dataset } = await loadCheckupCsv('/x');
  return {
    summary: renderLocalSummary(buildMemberAggregate(dataset, code).facts),
    draft: renderLocalReportDraft(buildReportDraftInput(dataset.members.get(code)!)),
  };
}

describe('the summary and the draft', () => {
  it('show the service answers with their profile, cached for the same facts; 再生成 asks again', async () => {
    openView();
    const { calls } = service({
      summarize: json(200, { comment: 'サービスの要約', profileApplied: '施設ガイドライン' }),
      'report-draft': json(200, { draft: 'サービスの草案', warnings: [{ code: 'EMPTY_SECTION', message: '肝機能が空です', exam: '肝機能' }], exportPolicy: 'warn' }),
    });
    const user = await loadByPath();
    await query(user);
    const box = section('AI集約コメント');
    expect(await within(box).findByText('サービスの要約')).toBeInTheDocument();
    expect(box).toHaveTextContent('適応ガイドライン：施設ガイドライン');
    expect(box).not.toHaveTextContent('（ローカル生成）');
    await user.click(screen.getByRole('button', { name: /受診者 E/ }));
    await user.click(screen.getByRole('button', { name: /受診者 D/ }));
    expect(await within(section('AI集約コメント')).findByText('サービスの要約')).toBeInTheDocument();
    expect(callsTo(calls, 'summarize').filter((c) => JSON.parse(String(c.body)).facts.code === 'D')).toHaveLength(1);
    await user.click(within(section('AI集約コメント')).getByRole('button', { name: '再生成' }));
    await within(section('AI集約コメント')).findByText('サービスの要約');
    expect(callsTo(calls, 'summarize').filter((c) => JSON.parse(String(c.body)).facts.code === 'D')).toHaveLength(2);

    await user.click(screen.getByRole('button', { name: '総合コメント草案を生成' }));
    const dialog = await screen.findByRole('dialog', { name: '総合コメント草案' });
    expect(await within(dialog).findByText('サービスの草案')).toBeInTheDocument();
    expect(dialog).toHaveTextContent('最新受診：2025-03-01（報告書用）');
    expect(dialog).toHaveTextContent('注意（1件）');
    expect(dialog).toHaveTextContent('・入力がなかったため総合コメントに含まれていない検査項目：肝機能');
    expect(within(dialog).getByRole('button', { name: '本文をコピー' })).toBeEnabled();
    // Opened again: the cached draft, no call; "再生成" calls again.
    await user.click(within(dialog).getByRole('button', { name: '閉じる' }));
    await user.click(screen.getByRole('button', { name: '総合コメント草案を生成' }));
    expect(await screen.findByText('サービスの草案')).toBeInTheDocument();
    expect(callsTo(calls, 'report-draft')).toHaveLength(1);
    await user.click(within(screen.getByRole('dialog', { name: '総合コメント草案' })).getByRole('button', { name: '再生成' }));
    await vi.waitFor(() => expect(callsTo(calls, 'report-draft')).toHaveLength(2));
  });

  it('a service failure shows the local texts, marked local, never cached', async () => {
    openView();
    const { calls } = service({}, { network: true });
    const user = await loadByPath();
    await query(user, 'D');
    const expected = await expectedTexts('D');
    const box = section('AI集約コメント');
    await vi.waitFor(() => expect(within(box).getByTestId('summary-text').textContent).toBe(expected.summary), { timeout: 15_000 });
    expect(box).toHaveTextContent('バックエンドに接続できないため、ローカル簡易生成です（AI生成ではありません）。');
    expect(box).toHaveTextContent('（ローカル生成）');
    expect(box).toHaveTextContent('適応ガイドライン：標準');
    expect(console.warn).toHaveBeenCalledWith('[aggregation] backend生成に失敗→ローカル生成にフォールバック:', expect.anything());

    await user.click(screen.getByRole('button', { name: '総合コメント草案を生成' }));
    const dialog = await screen.findByRole('dialog', { name: '総合コメント草案' });
    await vi.waitFor(() => expect(within(dialog).getByTestId('draft-text').textContent).toBe(expected.draft), { timeout: 15_000 });
    expect(dialog).toHaveTextContent('適応ガイドライン：Tarnholmガイドライン');
    expect(dialog).toHaveTextContent('（ローカル生成）');
    await user.click(within(dialog).getByRole('button', { name: '閉じる' }));
    const before = callsTo(calls, 'report-draft').length;
    await user.click(screen.getByRole('button', { name: '総合コメント草案を生成' }));
    await vi.waitFor(() => expect(callsTo(calls, 'report-draft').length).toBeGreaterThan(before));
    // Its retries end before the next case.
    await vi.waitFor(() => expect(screen.getByTestId('draft-text').textContent).toBe(expected.draft), { timeout: 15_000 });
  });

  it('a 401 shows the session notice and the banner, no local text; the close button then closes the window', async () => {
    const desktop = openView();
    service({ summarize: json(401, { detail: 'expired' }) });
    const user = await loadByPath();
    await query(user, 'D');
    const box = section('AI集約コメント');
    expect(await within(box).findByText('セッションが切れました。')).toBeInTheDocument();
    expect(within(box).queryByTestId('summary-text')).toBeNull();
    expect(screen.getByText(/以降の生成は正しく行えません。/)).toBeInTheDocument();
    await user.click(within(box).getByRole('button', { name: 'メインウィンドウへ' }));
    expect(desktop.callsTo('plugin:window|set_focus').map((c) => c.args.label)).toEqual(['main']);
    await user.click(screen.getAllByRole('button', { name: '閉じる' })[0]!);
    expect(desktop.callsTo('plugin:window|close')).toHaveLength(1);
  });

  it('the close button hides a window whose session holds', async () => {
    const desktop = openView();
    const user = userEvent.setup();
    await screen.findByText('CSVファイルをアップロードしてください。');
    await user.click(screen.getByRole('button', { name: '閉じる' }));
    expect(desktop.callsTo('plugin:window|hide')).toHaveLength(1);
    expect(desktop.callsTo('plugin:window|close')).toEqual([]);
  });
});

describe('the comment stage', () => {
  it('with the flag off nothing is asked and nothing held back', async () => {
    openView();
    const { calls } = service({ summarize: json(200, { comment: '要約' }) });
    const user = await loadByPath();
    await query(user, 'D');
    expect(await within(section('AI集約コメント')).findByText('要約')).toBeInTheDocument();
    expect(callsTo(calls, 'comment-stage')).toEqual([]);
    expect(screen.queryByText('途中（2日目結果待ち）')).toBeNull();
  });

  it('interim: the confirmation opens once, a cancel keeps the summary held, the draft button confirms and opens the draft', async () => {
    openView({ user: { interimCommentEnabled: true } });
    const { calls } = service({
      'comment-stage': json(200, { stage: 'interim' }),
      summarize: json(200, { comment: '暫定の要約' }),
      'report-draft': json(200, { draft: '暫定の草案' }),
    });
    const user = await loadByPath();
    await query(user, 'D');
    const confirm = await screen.findByRole('dialog', { name: '最新健診はまだ途中です' });
    expect(confirm).toHaveTextContent('最新健診がまだ途中（2日目結果待ち）ですが、集約コメントを作成しますか？');
    expect(within(confirm).getByRole('button', { name: 'キャンセル' })).toHaveFocus();
    expect(JSON.parse(String(callsTo(calls, 'comment-stage')[0]!.body))).toEqual({ day2: '', course: '日帰りドック' });
    await user.click(within(confirm).getByRole('button', { name: 'キャンセル' }));
    const box = section('AI集約コメント');
    expect(box).toHaveTextContent('最新健診が途中（2日目結果待ち）のため、集約コメントの作成を保留しています。');
    expect(box).toHaveTextContent('適応ガイドライン：—');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(callsTo(calls, 'summarize')).toEqual([]);

    await user.click(screen.getByRole('button', { name: '総合コメント草案を生成' }));
    await user.click(within(await screen.findByRole('dialog', { name: '最新健診はまだ途中です' })).getByRole('button', { name: '続行して生成' }));
    const draft = await screen.findByRole('dialog', { name: '総合コメント草案' });
    expect(await within(draft).findByText('暫定の草案')).toBeInTheDocument();
    // Interim with no policy from the service blocks the copy.
    expect(within(draft).getByRole('button', { name: '本文をコピー' })).toBeDisabled();
    expect(draft).toHaveTextContent('暫定（途中）のため、確定までコピー／出力はできません。');
    await user.click(within(draft).getByRole('button', { name: '閉じる' }));
    expect(await within(section('AI集約コメント')).findByText('暫定の要約')).toBeInTheDocument();
    expect(section('AI集約コメント')).toHaveTextContent('暫定（途中）の内容です。');
    expect(callsTo(calls, 'comment-stage')).toHaveLength(1);
  });

  it('a stage answer that comes after another member is shown is dropped and asked again later', async () => {
    openView({ user: { interimCommentEnabled: true } });
    const pending: Array<(r: Response) => void> = [];
    const { calls } = service({
      'comment-stage': () => new Promise<Response>((resolve) => pending.push(resolve)),
      summarize: json(200, { comment: '要約' }),
    });
    const user = await loadByPath();
    await query(user);
    expect(section('AI集約コメント')).toHaveTextContent('最新健診の状態を確認中…');
    await vi.waitFor(() => expect(pending).toHaveLength(1));
    await user.click(screen.getByRole('button', { name: /受診者 E/ }));
    await vi.waitFor(() => expect(pending).toHaveLength(2));
    await act(async () => pending[0]!(json(200, { stage: 'interim' })));
    await act(async () => pending[1]!(json(200, { stage: 'final' })));
    expect(await within(section('AI集約コメント')).findByText('要約')).toBeInTheDocument();
    expect(screen.queryByRole('dialog')).toBeNull();
    await user.click(screen.getByRole('button', { name: /受診者 D/ }));
    await vi.waitFor(() => expect(callsTo(calls, 'comment-stage')).toHaveLength(3));
    expect(section('AI集約コメント')).toHaveTextContent('最新健診の状態を確認中…');
  });

  it('an interim draft with the policy "warn" may be copied, with the warning; "コピーしました" for 1,500 ms', async () => {
    openView({ user: { interimCommentEnabled: true } });
    service({
      'comment-stage': json(200, { stage: 'final' }),
      summarize: json(200, { comment: '要約' }),
      'report-draft': json(200, { draft: '草案本文', stage: 'interim', exportPolicy: 'warn' }),
    });
    const user = await loadByPath();
    await query(user, 'D');
    await within(section('AI集約コメント')).findByText('要約');
    await user.click(screen.getByRole('button', { name: '総合コメント草案を生成' }));
    const draft = await screen.findByRole('dialog', { name: '総合コメント草案' });
    await within(draft).findByText('草案本文');
    expect(draft).toHaveTextContent('暫定（途中）の草案です。未確定である点にご注意のうえコピーしてください。');
    await user.click(within(draft).getByRole('button', { name: '本文をコピー' }));
    // user-event stands in for the web view's clipboard.
    expect(await navigator.clipboard.readText()).toBe('草案本文');
    expect(within(draft).getByRole('button', { name: 'コピーしました' })).toBeInTheDocument();
    await vi.waitFor(() => expect(within(draft).getByRole('button', { name: '本文をコピー' })).toBeInTheDocument(), { timeout: 15_000 });
  });

  it('a failed stage call lets generation go ahead but the draft is not copied until the doctor confirms', async () => {
    openView({ user: { interimCommentEnabled: true } });
    service({
      'comment-stage': json(500, { detail: 'down' }),
      summarize: json(200, { comment: '要約' }),
      'report-draft': json(200, { draft: '草案本文' }),
    });
    const user = await loadByPath();
    await query(user, 'D');
    expect(await within(section('AI集約コメント')).findByText('要約')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '総合コメント草案を生成' }));
    const draft = await screen.findByRole('dialog', { name: '総合コメント草案' });
    await within(draft).findByText('草案本文');
    expect(within(draft).getByRole('button', { name: '本文をコピー' })).toBeDisabled();
    await user.click(within(draft).getByRole('button', { name: '確認する' }));
    const confirm = await screen.findByRole('dialog', { name: '途中／確定を判定できませんでした' });
    await user.click(within(confirm).getByRole('button', { name: '続行して生成' }));
    expect(within(screen.getByRole('dialog', { name: '総合コメント草案' })).getByRole('button', { name: '本文をコピー' })).toBeEnabled();
  });
});
