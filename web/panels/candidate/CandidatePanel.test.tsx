// The candidate panel as the doctor uses it, over a fake service and the multi-window shell
// fake whose main window applies the panel's text as the findings input does.
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import {
  PANEL_INSERT_TEXT_EVENT,
  PANEL_REMOVE_TEXT_EVENT,
  appendPanelText,
  encodeInitData,
  removePanelText,
  type PanelInitData,
} from '../../platform';
import { API, fakeFetch, hang, json, setupDesktop, streamedBody, type FetchReply } from '../../test/helpers';
import { CandidatePanel } from './CandidatePanel';

const SESSION = { token: 'panel.tok.en', user: { id: 'u1', name: '検証 太郎' } as PanelInitData['user'] };
const SECTIONS = [
  { id: 'f', title: '所見', sentences: ['両肺に異常なし。', '胸水なし。'] },
  { id: 'i', title: '', sentences: ['胸水なし。'] },
];
const line = (o: unknown) => `data: ${JSON.stringify(o)}\n`;

/** Opens the panel beside a main window whose findings start as `findings`. */
async function openPanel(replies: FetchReply[], init: PanelInitData = { ...SESSION, patient: { clinicalInfo: '頭痛精査' } }, findings = '') {
  const desktop = setupDesktop(['candidate-panel', 'main'], { 'settings.json': { apiBaseUrl: API } });
  const f = fakeFetch(...replies);
  const main = { findings };
  const mainShell = desktop.window('main').shell;
  await mainShell.listen<{ text: string }>(PANEL_INSERT_TEXT_EVENT, (p) => (main.findings = appendPanelText(main.findings, p.text)));
  await mainShell.listen<{ text: string }>(PANEL_REMOVE_TEXT_EVENT, (p) => (main.findings = removePanelText(main.findings, p.text)));
  window.location.hash = `#candidate-panel?d=${encodeInitData(init)}`;
  render(<CandidatePanel />);
  await screen.findByRole('heading', { name: '候補文章' });
  return { desktop, f, main, user: userEvent.setup() };
}

const sentence = (text: string) => within(screen.getByRole('list', { name: '候補文' })).getAllByText(text)[0]!;
const category = (name: string) => within(screen.getByRole('navigation', { name: 'カテゴリ' })).getByRole('button', { name: new RegExp(name) });

describe('generating', () => {
  it('a blank purpose sends nothing; the hint shows without clinical information', async () => {
    const { user, f } = await openPanel([json(500, {})], { ...SESSION, patient: null });
    expect(screen.getByText('患者情報が未入力です。検査目的を手動で入力してください。')).toBeInTheDocument();
    const button = screen.getByRole('button', { name: '候補文章を生成' });
    await user.type(screen.getByRole('textbox', { name: '検査目的 / 臨床情報' }), '   ');
    expect(button).toBeDisabled();
    fireEvent.click(button);
    expect(f.calls).toHaveLength(0);
    expect(screen.getByText(/「候補文章を生成」をクリック/)).toBeInTheDocument();
  });

  it('streams the categories, then each one\'s sentences, with progress, and ends done', async () => {
    const body = streamedBody([], { open: true });
    const { user, f } = await openPanel([body.response]);
    expect(screen.queryByText(MISSING)).toBeNull();
    await user.click(screen.getByRole('button', { name: '候補文章を生成' }));
    expect(await screen.findByText('カテゴリを生成中...')).toBeInTheDocument();
    expect(screen.getByText('候補を構築中です。しばらくお待ちください')).toBeInTheDocument();
    expect(JSON.parse(String(f.calls[0]!.body))).toEqual({ exam_purpose: '頭痛精査' });

    act(() => body.push(line({ type: 'categories', sections: [{ id: 'f', title: '所見' }, { id: 'i', title: '' }] })));
    expect(await screen.findByText('0/2 カテゴリ完了')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '再生成' })).toBeDisabled();
    expect(category('区分')).toBeInTheDocument();
    expect(screen.getByRole('listitem')).toHaveTextContent('候補文を生成中...');

    act(() => body.push(line({ type: 'section_sentences', section_id: 'f', title: '別名', sentences: SECTIONS[0]!.sentences })));
    act(() => body.push(line({ type: 'section_sentences', section_id: 'nope', title: 'x', sentences: ['x'] })));
    expect(await screen.findByText('1/2 カテゴリ完了')).toBeInTheDocument();
    expect(screen.getByRole('progressbar', { name: 'カテゴリ進捗' })).toHaveAttribute('value', '50');
    expect(category('所見')).toHaveTextContent('2');
    expect(sentence('胸水なし。')).toBeInTheDocument();

    act(() => {
      body.push('data: [DONE]\n');
      body.end();
    });
    await waitFor(() => expect(screen.getByRole('button', { name: '再生成' })).toBeEnabled());
    expect(screen.queryByText(/カテゴリ完了/)).toBeNull();
    expect(screen.getByText('ダブルクリック: 挿入 ／ 右クリック: 編集 ／ ↩: 取り消し')).toBeInTheDocument();
  });

  it('a cached answer shows every section at once', async () => {
    const { user } = await openPanel([json(200, { data: { sections: SECTIONS } })]);
    await user.click(screen.getByRole('button', { name: '候補文章を生成' }));
    expect(await screen.findByText('両肺に異常なし。')).toBeInTheDocument();
    expect(screen.queryByText(/カテゴリ完了/)).toBeNull();
    expect(screen.getByRole('button', { name: '再生成' })).toBeEnabled();
  });

  it.each<[string, FetchReply]>([
    ['an error status', json(404, { detail: 'Not Found' })],
    ['a JSON answer without data', json(200, {})],
    ['an error event', () => streamedBody([line({ type: 'error', message: '混雑中' })]).response],
  ])('after %s the plain call answers without a word', async (_name, first) => {
    const { user, f } = await openPanel([first, json(200, { data: { sections: SECTIONS } })]);
    await user.click(screen.getByRole('button', { name: '候補文章を生成' }));
    expect(await screen.findByText('両肺に異常なし。')).toBeInTheDocument();
    expect(f.calls.map((c) => c.url)).toEqual([`${API}/api/generate_candidates`, `${API}/api/generate_candidates/sync`]);
    expect(f.calls[1]!.headers.authorization).toBe(`Bearer ${SESSION.token}`);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows the plain call\'s failure, and its fixed text when it answers without data', async () => {
    const { user } = await openPanel([json(500, {}), json(503, { detail: '混雑しています' }), json(500, {}), json(200, {})]);
    await user.click(screen.getByRole('button', { name: '候補文章を生成' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('混雑しています');
    await user.click(screen.getByRole('button', { name: '再生成' }));
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent('候補文章の生成に失敗しました'));
    expect(screen.getByRole('button', { name: '再生成' })).toBeEnabled();
  });

  it('closing while the categories load aborts the request and closes the window', async () => {
    let aborted = false;
    const { user, desktop } = await openPanel([(call, signal) => {
      signal?.addEventListener('abort', () => (aborted = true));
      return hang(call, signal);
    }]);
    await user.click(screen.getByRole('button', { name: '候補文章を生成' }));
    await screen.findByText('カテゴリを生成中...');
    await user.click(screen.getByRole('button', { name: '閉じる' }));
    expect(aborted).toBe(true);
    await waitFor(() => expect(desktop.callsTo('close_side_panel').map((c) => c.args)).toEqual([{ label: 'candidate-panel' }]));
  });
});

const MISSING = '患者情報が未入力です。検査目的を手動で入力してください。';

async function generated(findings = '') {
  const opened = await openPanel([json(200, { data: { sections: SECTIONS } })], undefined, findings);
  await opened.user.click(screen.getByRole('button', { name: '候補文章を生成' }));
  await screen.findByText('両肺に異常なし。');
  return opened;
}

describe('inserting and taking back', () => {
  it('a double click inserts into the main window; "↩ 取り消し" takes exactly that text back', async () => {
    const { user, main } = await generated('A');
    await user.dblClick(sentence('胸水なし。'));
    await waitFor(() => expect(main.findings).toBe('A\n胸水なし。'));
    expect(screen.getByText('1件の文章を入力欄に追加しました')).toBeInTheDocument();
    // An inserted sentence takes no second insertion and no editor.
    await user.dblClick(sentence('胸水なし。'));
    await user.pointer({ keys: '[MouseRight]', target: sentence('胸水なし。') });
    expect(screen.queryByRole('textbox', { name: '候補文を編集' })).toBeNull();

    await user.click(screen.getByRole('button', { name: '↩ 取り消し' }));
    await waitFor(() => expect(main.findings).toBe('A'));
    expect(screen.queryByText(/件の文章を入力欄に追加しました/)).toBeNull();
  });

  it('the same sentence from two categories is two insertions; taking one back removes the first occurrence', async () => {
    const { user, main, desktop } = await generated();
    await user.dblClick(sentence('胸水なし。'));
    await user.click(category('区分'));
    await user.dblClick(sentence('胸水なし。'));
    await waitFor(() => expect(main.findings).toBe('胸水なし。\n胸水なし。'));
    expect(screen.getByText('2件の文章を入力欄に追加しました')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '↩ 取り消し' }));
    await waitFor(() => expect(main.findings).toBe('胸水なし。'));
    const sent = desktop.deliveries.filter((d) => d.to === 'main').map((d) => [d.event, d.payload]);
    expect(sent).toEqual([
      [PANEL_INSERT_TEXT_EVENT, { text: '胸水なし。' }],
      [PANEL_INSERT_TEXT_EVENT, { text: '胸水なし。' }],
      [PANEL_REMOVE_TEXT_EVENT, { text: '胸水なし。' }],
    ]);
  });

  it('a right click edits; Ctrl+Enter inserts the edited text, which is what is taken back', async () => {
    const { user, main } = await generated('既存');
    await user.pointer({ keys: '[MouseRight]', target: sentence('両肺に異常なし。') });
    const editor = screen.getByRole('textbox', { name: '候補文を編集' });
    expect(editor).toHaveValue('両肺に異常なし。');
    await user.clear(editor);
    await user.type(editor, '両肺に結節なし。');
    await user.keyboard('{Control>}{Enter}{/Control}');
    await waitFor(() => expect(main.findings).toBe('既存\n両肺に結節なし。'));
    expect(screen.queryByRole('textbox', { name: '候補文を編集' })).toBeNull();
    await user.click(screen.getByRole('button', { name: '↩ 取り消し' }));
    await waitFor(() => expect(main.findings).toBe('既存'));
  });

  it('Escape, "キャンセル" and another category close the editor without inserting', async () => {
    const { user, desktop } = await generated();
    const open = () => user.pointer({ keys: '[MouseRight]', target: sentence('胸水なし。') });
    await open();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('textbox', { name: '候補文を編集' })).toBeNull();
    await open();
    await user.click(screen.getByRole('button', { name: 'キャンセル' }));
    await open();
    await user.click(category('区分'));
    await user.click(category('所見'));
    expect(screen.queryByRole('textbox', { name: '候補文を編集' })).toBeNull();
    expect(desktop.deliveries.filter((d) => d.event === PANEL_INSERT_TEXT_EVENT)).toEqual([]);
  });

  it('a sentence inserted before the stream failed stays marked where it stands in the plain answer', async () => {
    const body = streamedBody([line({ type: 'categories', sections: [{ id: 'f', title: '所見' }] })], { open: true });
    const { user, main } = await openPanel([body.response, json(200, { data: { sections: [{ id: 'f', title: '所見', sentences: ['新しい文。', '胸水なし。'] }] } })]);
    await user.click(screen.getByRole('button', { name: '候補文章を生成' }));
    act(() => body.push(line({ type: 'section_sentences', section_id: 'f', title: '所見', sentences: ['胸水なし。'] })));
    await user.dblClick(await screen.findByText('胸水なし。'));
    act(() => body.push(line({ type: 'error', message: '途中で失敗' })));
    await screen.findByText('新しい文。');
    expect(screen.getByText('新しい文。').closest('li')).not.toHaveClass('vq-cp-card--inserted');
    expect(screen.getByText('胸水なし。').closest('li')).toHaveClass('vq-cp-card--inserted');
    await user.click(screen.getByRole('button', { name: '↩ 取り消し' }));
    await waitFor(() => expect(main.findings).toBe(''));
  });

  it('a new generation clears the marks and leaves the main window\'s text alone', async () => {
    const { user, main } = await generated();
    await user.dblClick(sentence('両肺に異常なし。'));
    await waitFor(() => expect(main.findings).toBe('両肺に異常なし。'));
    await user.click(screen.getByRole('button', { name: '編集' }));
    await user.click(screen.getByRole('button', { name: '候補文章を生成' }));
    await screen.findByText('両肺に異常なし。');
    expect(screen.queryByRole('button', { name: '↩ 取り消し' })).toBeNull();
    expect(main.findings).toBe('両肺に異常なし。');
  });
});
