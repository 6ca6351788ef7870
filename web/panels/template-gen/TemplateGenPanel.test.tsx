// The template generation panel in its window, over a fake service and the multi-window shell fake.
import { fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { PANEL_INSERT_TEXT_EVENT, encodeInitData } from '../../platform';
import { API, fakeFetch, json, setupDesktop, type FetchReply } from '../../test/helpers';
import { TemplateGenPanel } from './TemplateGenPanel';

const SESSION = { token: 'panel.tok.en', user: { id: 'u1', name: '検証 太郎' } };
const URL = `${API}/api/generate-report-template`;
const TEMPLATE = '【子宮体癌】\n筋層浸潤: （なし／1/2未満／1/2以上）\n腫瘍径: 〇〇mm\n腹水なし。';

function openPanel(init: Record<string, unknown> | undefined, ...replies: FetchReply[]) {
  const desktop = setupDesktop(['template-gen-panel', 'main'], { 'settings.json': { apiBaseUrl: API } });
  const f = fakeFetch(...(replies.length ? replies : [json(200, { template_text: TEMPLATE })]));
  window.location.hash = init === undefined ? '#template-gen-panel' : `#template-gen-panel?d=${encodeInitData(init as never)}`;
  render(<TemplateGenPanel />);
  const inserted = () =>
    desktop.deliveries.filter((d) => d.event === PANEL_INSERT_TEXT_EVENT && d.to === 'main').map((d) => (d.payload as { text: string }).text);
  const bodies = () => f.calls.filter((c) => c.url === URL).map((c) => JSON.parse(String(c.body)) as unknown);
  return { desktop, f, inserted, bodies, user: userEvent.setup() };
}

const purposeField = () => screen.findByRole('textbox', { name: '検査目的 *' });
const modality = (name: string) => within(screen.getByRole('group', { name: 'モダリティ（任意）' })).getByRole('button', { name });
const generateButton = () => screen.getByRole('button', { name: 'テンプレートを生成' });
const insertButton = () => screen.getByRole('button', { name: /選択した内容を挿入/ });

describe('start-up', () => {
  it('fills the purpose from the patient, preselects an exact modality and focuses the purpose', async () => {
    openPanel({ ...SESSION, examPurpose: '', modality: '', patient: { clinicalInfo: '子宮体癌 術前', modality: 'MRI' } });
    const field = await purposeField();
    expect(field).toHaveValue('子宮体癌 術前');
    expect(modality('MRI')).toHaveAttribute('aria-pressed', 'true');
    await expect.poll(() => document.activeElement).toBe(field);
  });

  it.each([
    ['"MR" is not a choice', { modality: 'MR' }],
    ['no init data', undefined],
  ])('preselects nothing when %s', async (_name, init) => {
    openPanel(init === undefined ? undefined : { ...SESSION, ...init });
    await purposeField();
    expect(screen.queryByRole('button', { pressed: true })).toBeNull();
    expect(generateButton()).toBeDisabled();
  });
});

describe('generating and inserting', () => {
  it('sends the trimmed purpose and the modality, then inserts the filled lines and stays open', async () => {
    const { bodies, inserted, desktop, f, user } = openPanel({ ...SESSION, examPurpose: '  子宮体癌 術前評価 ', modality: 'MRI' });
    await user.click(await purposeField());
    await user.click(generateButton());
    expect(await screen.findByText('未入力 2件 — クリックして選択・入力')).toBeInTheDocument();
    expect(bodies()).toEqual([{ exam_purpose: '子宮体癌 術前評価', modality: 'MRI' }]);
    expect(f.calls[0]!.headers.authorization).toBe(`Bearer ${SESSION.token}`);
    expect(screen.getByText(/黄色の選択肢/)).toBeInTheDocument();
    expect(insertButton()).toBeDisabled();
    expect(insertButton()).toHaveAttribute('title', '上の黄色の選択肢をクリックするか入力欄に値を入れると有効になります');

    await user.click(screen.getByRole('button', { name: 'なし／1/2未満／1/2以上' }));
    await user.click(screen.getByRole('option', { name: '1/2未満' }));
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(insertButton()).toHaveTextContent('✓ 選択した内容を挿入（1件）');
    await user.click(insertButton());
    // The line of the empty blank is dropped; lines without fields stay.
    expect(inserted()).toEqual(['【子宮体癌】\n筋層浸潤: 1/2未満\n腹水なし。']);

    await user.type(screen.getByRole('textbox', { name: '入力欄 1' }), '32');
    expect(screen.getByText('全項目入力済み')).toBeInTheDocument();
    await user.click(insertButton());
    expect(inserted()[1]).toBe('【子宮体癌】\n筋層浸潤: 1/2未満\n腫瘍径: 32mm\n腹水なし。');
    expect(desktop.callsTo('close_side_panel')).toEqual([]);
  });

  it('a blank of spaces only stays unfilled: the bar never says complete while its line is dropped', async () => {
    const { user, inserted } = openPanel({ ...SESSION, examPurpose: '肺癌' }, json(200, { template_text: '径: 〇〇mm\n（あり／なし）' }));
    await user.click(await screen.findByRole('button', { name: 'テンプレートを生成' }));
    await user.click(await screen.findByRole('button', { name: 'あり／なし' }));
    await user.click(screen.getByRole('option', { name: 'なし' }));
    await user.type(screen.getByRole('textbox', { name: '入力欄 1' }), '   ');
    expect(screen.getByText('未入力 1件 — クリックして選択・入力')).toBeInTheDocument();
    expect(insertButton()).toHaveTextContent('（1件）');
    await user.click(insertButton());
    expect(inserted()).toEqual(['なし']);
  });

  it('a selection can be changed, and a click outside closes the list', async () => {
    const { user } = openPanel({ ...SESSION, examPurpose: '肺癌' }, json(200, { template_text: '（あり／なし）' }));
    await user.click(await screen.findByRole('button', { name: 'テンプレートを生成' }));
    await user.click(await screen.findByRole('button', { name: 'あり／なし' }));
    await user.click(screen.getByRole('option', { name: 'あり' }));
    await user.click(screen.getByRole('button', { name: 'あり' }));
    expect(screen.getByRole('option', { name: 'あり' })).toHaveAttribute('aria-selected', 'true');
    await user.click(screen.getByRole('status'));
    expect(screen.queryByRole('listbox')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'あり' }));
    await user.click(screen.getByRole('option', { name: 'なし' }));
    expect(screen.getByRole('button', { name: 'なし' })).toBeInTheDocument();
  });

  it('a template without fields cannot be inserted; "再生成" returns to the input without a call', async () => {
    const { user, bodies } = openPanel({ ...SESSION, examPurpose: '肺癌' }, json(200, { template_text: '異常なし。' }));
    await user.click(await screen.findByRole('button', { name: 'テンプレートを生成' }));
    await screen.findByText('異常なし。');
    expect(insertButton()).toBeDisabled();
    await user.click(screen.getByRole('button', { name: '再生成' }));
    expect(await purposeField()).toHaveValue('肺癌');
    expect(bodies()).toHaveLength(1);
  });

  it('Enter starts the generation, but not the Enter that confirms a conversion; a modality toggles off', async () => {
    const { bodies, user } = openPanel(SESSION);
    const field = await purposeField();
    fireEvent.change(field, { target: { value: 'はいがん' } });
    fireEvent.keyDown(field, { key: 'Enter', isComposing: true, keyCode: 229 });
    expect(bodies()).toEqual([]);
    await user.click(modality('CT'));
    await user.click(modality('CT'));
    fireEvent.keyDown(field, { key: 'Enter' });
    await screen.findByRole('status');
    expect(bodies()).toEqual([{ exam_purpose: 'はいがん' }]);
  });
});

describe('failures', () => {
  it('Enter with an empty purpose says so and calls nothing', async () => {
    const { bodies } = openPanel(SESSION);
    fireEvent.keyDown(await purposeField(), { key: 'Enter' });
    expect(screen.getByRole('alert')).toHaveTextContent('検査目的を入力してください');
    expect(bodies()).toEqual([]);
  });

  it.each([
    ['the service\'s text', json(500, { detail: 'モデルが応答しません' }), 'モデルが応答しません'],
    ['"生成に失敗しました" for an answer without a template text', json(200, { template_text: 3 }), '生成に失敗しました'],
  ])('a failed generation shows %s and keeps purpose and modality', async (_name, failure, shown) => {
    const { user } = openPanel({ ...SESSION, examPurpose: '肺癌', modality: 'CT' }, failure);
    await user.click(await screen.findByRole('button', { name: 'テンプレートを生成' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(shown);
    expect(await purposeField()).toHaveValue('肺癌');
    expect(modality('CT')).toHaveAttribute('aria-pressed', 'true');
  });
});
