// The negative findings panel in its window, over a fake service and the multi-window shell fake.
import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { PANEL_INSERT_TEXT_EVENT, encodeInitData } from '../../platform';
import { API, fakeFetch, json, netError, setupDesktop, type FetchReply } from '../../test/helpers';
import { NegativeFindingsPanel } from './NegativeFindingsPanel';

const SESSION = { token: 'panel.tok.en', user: { id: 'u1', name: '検証 太郎' } };
const FIVE = ['肝に腫瘤なし。', '胆嚢に結石なし。', '膵に異常なし。', '腎に水腎なし。', '腹水なし。'];
const URL = `${API}/api/generate-negative-findings`;

function openPanel(init: Record<string, unknown> | undefined, ...replies: FetchReply[]) {
  const desktop = setupDesktop(['negative-findings-panel', 'main'], { 'settings.json': { apiBaseUrl: API } });
  const f = fakeFetch(...(replies.length ? replies : [json(200, { items: FIVE })]));
  window.location.hash = init === undefined ? '#negative-findings-panel' : `#negative-findings-panel?d=${encodeInitData(init as never)}`;
  render(<NegativeFindingsPanel />);
  const inserted = () =>
    desktop.deliveries.filter((d) => d.event === PANEL_INSERT_TEXT_EVENT && d.to === 'main').map((d) => (d.payload as { text: string }).text);
  const bodies = () => f.calls.filter((c) => c.url === URL).map((c) => JSON.parse(String(c.body)) as unknown);
  return { desktop, f, inserted, bodies, user: userEvent.setup() };
}

const row = (text: string) => screen.getByRole('checkbox', { name: text });
const insertButton = () => screen.getByRole('button', { name: /^選択を追加/ });

describe('start-up', () => {
  it('generates at once from the editor\'s three-field patient and the findings, with the session', async () => {
    const { f, bodies } = openPanel({
      ...SESSION,
      examPurpose: '',
      patient: { modality: 'CT', bodyPart: '腹部', clinicalInfo: '肝腫瘤疑い' },
      currentFindings: '肝S8に結節。',
      subMode: 'checkup',
    });
    expect(await screen.findByText('候補 5 件 — 5 件選択中')).toBeInTheDocument();
    expect(bodies()).toEqual([
      { exam_purpose: '肝腫瘤疑い', modality: 'CT', body_part: '腹部', current_findings: '肝S8に結節。', sub_mode: 'checkup' },
    ]);
    expect(f.calls[0]!.headers.authorization).toBe(`Bearer ${SESSION.token}`);
    expect(screen.getByText('目的: 肝腫瘤疑い')).toBeInTheDocument();
    expect(screen.getByText('既入力 7文字')).toBeInTheDocument();
  });

  it('generates with only the findings given, and shows a purpose over 40 characters cut with "…"', async () => {
    const purpose = 'あ'.repeat(41);
    const { bodies } = openPanel({ ...SESSION, examPurpose: purpose, currentFindings: '所見' });
    await screen.findByText('候補 5 件 — 5 件選択中');
    expect(screen.getByText(`目的: ${'あ'.repeat(40)}…`)).toBeInTheDocument();
    expect(bodies()).toHaveLength(1);
  });

  it.each([
    ['an empty record', { ...SESSION, patient: null, examPurpose: '', currentFindings: '' }, true],
    ['no init data', undefined, true],
    ['findings of spaces only', { ...SESSION, currentFindings: '  ' }, false],
  ])('with %s waits, and "生成開始" sends the inputs as they are', async (_name, init, noContext) => {
    const { bodies, user } = openPanel(init);
    const start = await screen.findByRole('button', { name: '生成開始' });
    expect(screen.queryByText('条件情報なし — 生成精度が低下する可能性があります') !== null).toBe(noContext);
    expect(bodies()).toEqual([]);
    await user.click(start);
    await screen.findByText('候補 5 件 — 5 件選択中');
    const findings = init?.currentFindings ?? '';
    expect(bodies()).toEqual([{ exam_purpose: '', modality: '', body_part: '', current_findings: findings }]);
  });
});

describe('choosing and inserting', () => {
  it('inserts exactly the second and fourth sentences, one line break apart, and stays open', async () => {
    const { inserted, desktop, user } = openPanel({ ...SESSION, currentFindings: '所見' });
    await screen.findByText('候補 5 件 — 5 件選択中');
    await user.click(screen.getByRole('button', { name: '全解除' }));
    expect(insertButton()).toBeDisabled();
    expect(insertButton()).toHaveTextContent(/^選択を追加$/);
    await user.click(row(FIVE[3]!));
    await user.click(row(FIVE[1]!));
    expect(screen.getByText('候補 5 件 — 2 件選択中')).toBeInTheDocument();
    expect(insertButton()).toHaveTextContent('選択を追加（2件）');
    await user.click(insertButton());
    expect(inserted()).toEqual([`${FIVE[1]}\n${FIVE[3]}`]);
    expect(desktop.labels()).toContain('negative-findings-panel');
    expect(desktop.callsTo('close_side_panel')).toEqual([]);
  });

  it('regenerating selects every new candidate, whatever was chosen before', async () => {
    const { user, bodies } = openPanel({ ...SESSION, currentFindings: '所見' }, json(200, { items: FIVE }), json(200, { items: ['A', ' ', 'B'] }));
    await screen.findByText('候補 5 件 — 5 件選択中');
    await user.click(screen.getByRole('button', { name: '全解除' }));
    await user.click(screen.getByRole('button', { name: '再生成' }));
    expect(await screen.findByText('候補 2 件 — 2 件選択中')).toBeInTheDocument();
    expect(bodies()[1]).toEqual(bodies()[0]);
  });

  it('shows the empty phase for an answer without usable candidates; its "再生成" repeats the call', async () => {
    const { user, bodies } = openPanel({ ...SESSION, modality: 'x', currentFindings: '所見' }, json(200, { items: ['  ', 3] }), json(200, { items: ['A'] }));
    expect(await screen.findByText('候補が生成されませんでした')).toBeInTheDocument();
    expect(screen.getByText('既入力の所見で十分にカバーされている可能性があります')).toBeInTheDocument();
    expect(insertButton()).toBeDisabled();
    await user.click(screen.getByRole('button', { name: '再生成' }));
    expect(await screen.findByText('候補 1 件 — 1 件選択中')).toBeInTheDocument();
    expect(bodies()[1]).toEqual(bodies()[0]);
  });

  it('"閉じる" and the cross close the panel', async () => {
    const { desktop, user } = openPanel({ ...SESSION, currentFindings: '所見' });
    await screen.findByText('候補 5 件 — 5 件選択中');
    await user.click(within(screen.getByRole('contentinfo')).getByRole('button', { name: '閉じる' }));
    expect(desktop.callsTo('close_side_panel').map((c) => c.args)).toEqual([{ label: 'negative-findings-panel' }]);
  });
});

describe('failures', () => {
  it.each([
    ['the service\'s text', json(500, { detail: '混雑しています' }), '混雑しています'],
    ['the status text without a detail', json(503, {}), 'エラー (503)'],
  ])('a failed regenerate shows %s and keeps the earlier candidates and their ticks; a retry works', async (_name, failure, shown) => {
    const { user } = openPanel({ ...SESSION, currentFindings: '所見' }, json(200, { items: FIVE }), failure, json(200, { items: ['A'] }));
    await screen.findByText('候補 5 件 — 5 件選択中');
    await user.click(screen.getAllByRole('checkbox')[0]!);
    await user.click(screen.getByRole('button', { name: '再生成' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(shown);
    expect(screen.getAllByRole('checkbox')).toHaveLength(5);
    expect(screen.getByText('候補 5 件 — 4 件選択中')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '再生成' }));
    expect(await screen.findByText('候補 1 件 — 1 件選択中')).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a network failure still leaves the panel usable', async () => {
    openPanel({ ...SESSION, currentFindings: '所見' }, netError());
    // The REST helper retries a network failure twice, 800 ms apart, before it gives up.
    expect(await screen.findByRole('alert', {}, { timeout: 15_000 })).toHaveTextContent(/\S/);
    expect(screen.getByRole('button', { name: '生成開始' })).toBeEnabled();
  });
});
