// The TNM reference panel in its window, over a fake service and the multi-window shell fake.
import { fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { encodeInitData } from '../../platform';
import { API, fakeFetch, json, setupDesktop, type FetchReply } from '../../test/helpers';
import { TnmRefPanel } from './TnmRefPanel';
import { toTnmReference } from './tnm-api';

const SESSION = { token: 'panel.tok.en', user: { id: 'u1', name: '検証 太郎' } };
const URL = `${API}/api/tnm-reference/generate`;

const ANSWER = {
  disease_name: '喉頭癌',
  version: 'UICC 第8版',
  t_staging: [
    { stage: 'T1', definition: '声帯に限局', key_findings: '声帯の軽度肥厚' },
    { stage: 'T2', definition: '声門上・下へ進展' },
  ],
  n_staging: [{ stage: 'N1', definition: '同側単発 3cm以下' }],
  m_staging: [{ stage: 'M1', definition: '遠隔転移あり' }],
  key_anatomy: [{ name: '前交連', importance: 'T分類に影響' }],
  reading_points: ['甲状軟骨への浸潤を確認'],
};

function openPanel(init: Record<string, unknown> | undefined, ...replies: FetchReply[]) {
  const desktop = setupDesktop(['tnm-ref-panel', 'main'], { 'settings.json': { apiBaseUrl: API } });
  const f = fakeFetch(...(replies.length ? replies : [json(200, ANSWER)]));
  window.location.hash = init === undefined ? '#tnm-ref-panel' : `#tnm-ref-panel?d=${encodeInitData(init as never)}`;
  render(<TnmRefPanel />);
  const bodies = () => f.calls.filter((c) => c.url === URL).map((c) => JSON.parse(String(c.body)) as unknown);
  return { desktop, f, bodies, user: userEvent.setup() };
}

const field = () => screen.findByRole('searchbox', { name: '疾患名' });
const searchButton = () => screen.getByRole('button', { name: /^(検索|生成中\.\.\.)$/ });

describe('looking up', () => {
  it('waits in the empty state, then looks up the trimmed query and shows the reference', async () => {
    const { bodies, f, user } = openPanel(SESSION);
    const input = await field();
    expect(screen.getByText('癌種名を入力してください')).toBeInTheDocument();
    expect(searchButton()).toBeDisabled();
    await user.type(input, '  喉頭癌 ');
    await user.click(searchButton());
    expect(await screen.findByRole('heading', { name: /喉頭癌/ })).toBeInTheDocument();
    expect(input).toHaveValue('  喉頭癌 ');
    expect(bodies()).toEqual([{ disease_name: '喉頭癌', subtype: null }]);
    expect(f.calls[0]!.headers.authorization).toBe(`Bearer ${SESSION.token}`);
    expect(screen.getAllByText('UICC 第8版')).toHaveLength(2); // in the title bar and beside the name
    expect(screen.getByText('🔬')).toBeInTheDocument();
    expect(screen.getByText('▸ 甲状軟骨への浸潤を確認')).toBeInTheDocument();
  });

  it('collapses a group from its heading and opens an entry\'s details from its row', async () => {
    const { user } = openPanel({ ...SESSION, diseaseName: '喉頭癌' });
    const head = await screen.findByRole('button', { name: /T分期（原発腫瘍） \(2\)/ });
    const t1 = within(screen.getByRole('list', { name: 'T分期（原発腫瘍）' })).getByRole('button', { name: /T1/ });
    expect(screen.queryByText('定義: 声帯に限局')).toBeNull();
    await user.click(t1);
    expect(screen.getByText('定義: 声帯に限局')).toBeInTheDocument();
    expect(screen.getByText('画像所見: 声帯の軽度肥厚')).toBeInTheDocument();
    await user.click(within(screen.getByRole('list', { name: 'T分期（原発腫瘍）' })).getByRole('button', { name: /T2/ }));
    expect(screen.getByText('定義: 声門上・下へ進展')).toBeInTheDocument();
    expect(screen.queryByText(/^画像所見: (?!声帯)/)).toBeNull();
    await user.click(head);
    expect(screen.queryByRole('list', { name: 'T分期（原発腫瘍）' })).toBeNull();
    expect(screen.getByRole('list', { name: 'N分期（リンパ節）' })).toBeInTheDocument();
  });

  it('looks up the init data\'s disease name at once and fills the field with it', async () => {
    const { bodies } = openPanel({ ...SESSION, diseaseName: '肺癌' });
    expect(await field()).toHaveValue('肺癌');
    await screen.findByRole('heading', { name: /喉頭癌/ });
    expect(bodies()).toEqual([{ disease_name: '肺癌', subtype: null }]);
  });

  it('starts on Enter, but not on the Enter that confirms an input-method conversion', async () => {
    const { bodies } = openPanel(SESSION);
    const input = await field();
    fireEvent.change(input, { target: { value: 'はいがん' } });
    fireEvent.keyDown(input, { key: 'Enter', isComposing: true, keyCode: 229 });
    expect(bodies()).toEqual([]);
    fireEvent.keyDown(input, { key: 'Enter' });
    await screen.findByRole('heading', { name: /喉頭癌/ });
    expect(bodies()).toHaveLength(1);
  });

  it('an answer without key_anatomy and with an empty n_staging shows neither', async () => {
    openPanel({ ...SESSION, diseaseName: '肺癌' }, json(200, { ...ANSWER, key_anatomy: undefined, n_staging: [] }));
    await screen.findByRole('heading', { name: /喉頭癌/ });
    expect(screen.queryByText(/N分期/)).toBeNull();
    expect(screen.queryByText('重要な解剖部位')).toBeNull();
    expect(screen.getByText(/M分期/)).toBeInTheDocument();
  });
});

describe('failures', () => {
  it('without a session says so and calls nothing', async () => {
    const { bodies, user } = openPanel({ diseaseName: '肺癌' });
    expect(await screen.findByRole('alert')).toHaveTextContent('認証情報がありません。メインウィンドウからログイン状態でTNMを開いてください。');
    await user.click(searchButton());
    expect(bodies()).toEqual([]);
  });

  it.each([
    ['the service\'s text', json(500, { detail: '生成が混み合っています' }), '生成が混み合っています'],
    ['the fallback for an answer that is no object', json(200, ['x']), 'TNM参考の取得に失敗しました'],
    ['the fallback for an answer that is no JSON', new Response('<html>', { status: 200 }), 'TNM参考の取得に失敗しました'],
    ['the status for an English reason', json(404, { detail: 'Not Found' }), 'エラー (404)'],
  ])('a failed lookup shows %s, clears the earlier reference and keeps the query', async (_name, failure, shown) => {
    const { user } = openPanel({ ...SESSION, diseaseName: '喉頭癌' }, json(200, ANSWER), failure);
    await screen.findByRole('heading', { name: /喉頭癌/ });
    await user.click(searchButton());
    expect(await screen.findByRole('alert')).toHaveTextContent(shown);
    expect(screen.queryByRole('heading', { name: /喉頭癌/ })).toBeNull();
    expect(screen.queryByText('癌種名を入力してください')).toBeNull();
    expect(await field()).toHaveValue('喉頭癌');
  });

  it('a new lookup clears the earlier error before its call', async () => {
    const { user } = openPanel({ ...SESSION, diseaseName: '喉頭癌' }, json(500, { detail: '失敗' }), json(200, ANSWER));
    await screen.findByRole('alert');
    await user.click(searchButton());
    await screen.findByRole('heading', { name: /喉頭癌/ });
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('toTnmReference', () => {
  it('maps the wire names, counts missing or broken lists as empty, and keeps only text points', () => {
    expect(toTnmReference({ disease_name: 'X', t_staging: 'none', n_staging: [null, { stage: 'N0' }], reading_points: ['a', 3] })).toEqual({
      diseaseName: 'X',
      version: '',
      tStaging: [],
      nStaging: [{ stage: 'N0', definition: '' }],
      mStaging: [],
      keyAnatomy: [],
      readingPoints: ['a'],
    });
    expect(toTnmReference(null)).toBeNull();
  });
});
