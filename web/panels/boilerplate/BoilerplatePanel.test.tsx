// The boilerplate panel as the doctor uses it, over an in-memory service and the multi-window
// shell fake: browsing, search, preview, edit with shortcuts, deletion, moving, inserting.
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import type { BoilerplateFolder, BoilerplateTemplate } from '../../authoring/service';
import { PANEL_INSERT_TEXT_EVENT, encodeInitData } from '../../platform';
import { fakeLibrary } from '../../test/fake-boilerplate';
import { API, manualFrames, setupDesktop } from '../../test/helpers';
import { BoilerplatePanel } from './BoilerplatePanel';
import { PREVIEW_DELAY_MS } from './TemplatePane';

const SESSION = { token: 'panel.tok.en', user: { id: 'u1', name: '検証 太郎' } };

const folders = (): BoilerplateFolder[] => [
  { id: 'fA', name: '胸部', parent_id: null, sort_order: 0 },
  { id: 'fB', name: '腹部', parent_id: null, sort_order: 1 },
  { id: 'fA1', name: '肺結節', parent_id: 'fA', sort_order: 0 },
];
const templates = (): BoilerplateTemplate[] => [
  { id: 't1', title: '胸部CT 正常', body: '両肺野に異常なし。\n縦隔正常。', modality: 'CT', shortcut: 'Ctrl+Alt+K', folder_id: 'fA' },
  { id: 't2', title: '胸水なし', body: '胸水貯留なし。', modality: null, shortcut: '', folder_id: 'fA' },
  { id: 't3', title: '結節 経過観察', body: '著変なし。', modality: 'CT', shortcut: 'Ctrl+Shift+1', folder_id: 'fA1' },
];

function openPanel(list = folders(), items = templates()) {
  const desktop = setupDesktop(['boilerplate-panel', 'main'], { 'settings.json': { apiBaseUrl: API } });
  const shortcuts: string[] = [];
  desktop.handle('register_template_shortcut', (args) => {
    shortcuts.push(`register ${String(args.shortcutKey)} ${String(args.templateId)}`);
    return null;
  });
  desktop.handle('unregister_template_shortcut', (args) => {
    shortcuts.push(`unregister ${String(args.shortcutKey)}`);
    return null;
  });
  const lib = fakeLibrary(list, items);
  window.location.hash = `#boilerplate-panel?d=${encodeInitData(SESSION as never)}`;
  render(<BoilerplatePanel />);
  const inserted = () =>
    desktop.deliveries.filter((d) => d.event === PANEL_INSERT_TEXT_EVENT && d.to === 'main').map((d) => (d.payload as { text: string }).text);
  return { desktop, lib, shortcuts, inserted, user: userEvent.setup() };
}

const folderRow = (name: string) => within(screen.getByRole('list', { name: 'フォルダー' })).getByRole('button', { name });
const templateRow = (title: string) => within(screen.getByRole('list', { name: '定型文' })).getByText(title);

async function openFolder(user: ReturnType<typeof userEvent.setup>, name: string) {
  await user.click(await screen.findByRole('button', { name }));
  await screen.findByText('ドラッグで並べ替え・左のフォルダーへ移動');
}

describe('browsing', () => {
  it('does not take the focus from a field the doctor reached before its first frame', async () => {
    const frame = manualFrames();
    openPanel();
    const search = await screen.findByRole('searchbox', { name: 'キーワード検索' });
    const elsewhere = document.createElement('textarea');
    document.body.append(elsewhere);
    elsewhere.focus();
    frame();
    expect(elsewhere).toHaveFocus();
    expect(search).not.toHaveFocus();
    elsewhere.remove();
  });

  it('focuses the search, opens folders with children once, and lists a folder with its breadcrumb', async () => {
    const { user, lib } = openPanel();
    const search = await screen.findByRole('searchbox', { name: 'キーワード検索' });
    await waitFor(() => expect(search).toHaveFocus());
    expect(screen.getByText(/フォルダーを選択すると/)).toBeInTheDocument();
    // The first expansion shows the subfolder without a click.
    expect(await screen.findByRole('button', { name: '肺結節' })).toBeInTheDocument();

    await openFolder(user, '肺結節');
    expect(lib.calls).toContain('GET /templates?folder_id=fA1');
    const crumbs = screen.getByRole('navigation', { name: 'パンくず' });
    expect(crumbs).toHaveTextContent('ルート / 胸部 / 肺結節');
    expect(screen.getByText('1件')).toBeInTheDocument();

    await user.click(within(crumbs).getByRole('button', { name: 'ルート' }));
    expect(screen.getByText(/フォルダーを選択すると/)).toBeInTheDocument();
    expect(screen.queryByRole('navigation', { name: 'パンくず' })).toBeNull();

    await user.click(screen.getByRole('button', { name: '折りたたむ' }));
    expect(screen.queryByRole('button', { name: '肺結節' })).toBeNull();
  });

  it('shows a folder list that cannot be loaded as a failure, and loads it again on request', async () => {
    const { user, lib } = openPanel();
    lib.failing.add('GET /folders');
    expect(await screen.findByRole('alert')).toHaveTextContent('フォルダーを読み込めませんでした');
    lib.failing.delete('GET /folders');
    await user.click(screen.getByRole('button', { name: '再読み込み' }));
    expect(await screen.findByRole('button', { name: '胸部' })).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('tells a template list that cannot be loaded apart from an empty folder', async () => {
    const { user, lib } = openPanel();
    await user.click(await screen.findByRole('button', { name: '腹部' }));
    expect(await screen.findByText('定型文がありません')).toBeInTheDocument();
    lib.failing.add('GET /templates');
    await user.click(screen.getByRole('button', { name: '胸部' }));
    expect(await screen.findByText('定型文を読み込めませんでした')).toBeInTheDocument();
    expect(screen.queryByText('定型文がありません')).toBeNull();
  });
});

describe('preview and insert', () => {
  it('a single click previews after the pause; a double click inserts once and opens nothing', async () => {
    const { user, inserted } = openPanel();
    await openFolder(user, '胸部');
    // The clock moved by hand past the single click's wait for a second one.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'], shouldAdvanceTime: true });
    await user.dblClick(templateRow('胸水なし'));
    await act(() => vi.advanceTimersByTimeAsync(PREVIEW_DELAY_MS));
    vi.useRealTimers();
    expect(inserted()).toEqual(['胸水貯留なし。']);
    expect(screen.queryByRole('button', { name: '一覧に戻る' })).toBeNull();

    await user.click(templateRow('胸部CT 正常'));
    expect(screen.queryByRole('button', { name: '一覧に戻る' })).toBeNull();
    await screen.findByRole('button', { name: '一覧に戻る' });
    expect(screen.getByText('⌨️ Ctrl+Alt+K')).toBeInTheDocument();
    expect(screen.getByText(/両肺野に異常なし。/).textContent).toBe('両肺野に異常なし。\n縦隔正常。');
    await user.click(screen.getByRole('button', { name: '使用' }));
    expect(inserted()).toEqual(['胸水貯留なし。', '両肺野に異常なし。\n縦隔正常。']);
    // The panel stays open after inserting.
    expect(screen.getByRole('heading', { name: '胸部CT 正常' })).toBeInTheDocument();
  });

  it('the template menu lists its items in order; "使用" inserts; the blank area offers the add form', async () => {
    const { user, inserted } = openPanel();
    await openFolder(user, '胸部');
    fireEvent.contextMenu(templateRow('胸水なし'));
    const menu = screen.getByRole('menu');
    expect(within(menu).getAllByRole('menuitem').map((i) => i.textContent)).toEqual([
      '▶️使用',
      '👁️プレビュー',
      '✏️編集',
      '📂別のフォルダーへ移動',
      '🗑️削除',
    ]);
    await user.click(within(menu).getByRole('menuitem', { name: /使用/ }));
    expect(inserted()).toEqual(['胸水貯留なし。']);
    expect(screen.queryByRole('menu')).toBeNull();

    fireEvent.contextMenu(screen.getByText('ドラッグで並べ替え・左のフォルダーへ移動'));
    await user.click(screen.getByRole('menuitem', { name: /定型文を追加/ }));
    expect(screen.getByRole('combobox', { name: 'フォルダー' })).toHaveValue('fA');
  });
});

describe('search', () => {
  it('searches across folders, previews a result, and Escape brings the tree back', async () => {
    const { user, lib } = openPanel();
    const search = await screen.findByRole('searchbox', { name: 'キーワード検索' });
    await user.type(search, ' 著変 {Enter}');
    expect(await screen.findByText('検索結果: 1件')).toBeInTheDocument();
    expect(lib.calls).toContain(`GET /templates?q=${encodeURIComponent('著変')}`);
    expect(screen.queryByRole('list', { name: 'フォルダー' })).toBeNull();
    await user.click(within(screen.getByRole('list', { name: '検索結果' })).getByText('結節 経過観察'));
    expect(screen.getByRole('heading', { name: '結節 経過観察' })).toBeInTheDocument();

    await user.type(search, '{Escape}');
    expect(search).toHaveValue('');
    expect(screen.getByRole('list', { name: 'フォルダー' })).toBeInTheDocument();
  });

  it('says when nothing matches, and tells a failed search apart from it', async () => {
    const { user, lib } = openPanel();
    const search = await screen.findByRole('searchbox', { name: 'キーワード検索' });
    await user.type(search, 'ないもの{Enter}');
    expect(await screen.findByText('該当する定型文がありません')).toBeInTheDocument();
    lib.failing.add('GET /templates');
    await user.click(screen.getByRole('button', { name: '検索' }));
    expect(await screen.findByText('検索できませんでした')).toBeInTheDocument();
    expect(screen.queryByText('該当する定型文がありません')).toBeNull();
    await user.click(screen.getByRole('button', { name: '✕ クリア' }));
    expect(screen.getByRole('list', { name: 'フォルダー' })).toBeInTheDocument();
  });
});

async function editTemplate(user: ReturnType<typeof userEvent.setup>, title: string) {
  await openFolder(user, '胸部');
  fireEvent.contextMenu(templateRow(title));
  await user.click(screen.getByRole('menuitem', { name: /編集/ }));
  return screen.getByRole('heading', { name: 'テンプレート編集' });
}

describe('editing', () => {
  it('saves the title trimmed, the body as typed, "なし" as no modality, and moves the shortcut', async () => {
    const { user, lib, shortcuts } = openPanel();
    await editTemplate(user, '胸部CT 正常');
    const title = screen.getByRole('textbox', { name: 'タイトル' });
    await user.clear(title);
    await user.type(title, '  胸部CT 正常所見  ');
    const body = screen.getByRole('textbox', { name: '本文' });
    await user.clear(body);
    await user.type(body, '{Enter}異常なし。{Enter}{Enter}');
    await user.selectOptions(screen.getByRole('combobox', { name: 'モダリティ' }), 'なし');
    await user.selectOptions(screen.getByRole('combobox', { name: 'キー' }), 'J');
    await user.click(screen.getByRole('button', { name: '保存' }));

    expect(await screen.findByRole('button', { name: '一覧に戻る' })).toBeInTheDocument();
    expect(lib.bodies.find((b) => b.call === 'PATCH /templates/t1')?.body).toEqual({
      title: '胸部CT 正常所見',
      body: '\n異常なし。\n\n',
      modality: null,
      shortcut: 'Ctrl+Alt+J',
    });
    expect(shortcuts).toEqual(['unregister Ctrl+Alt+K', 'register Ctrl+Alt+J t1']);
    expect(screen.getByRole('heading', { name: '胸部CT 正常所見' })).toBeInTheDocument();
  });

  it('an unchanged shortcut makes no command call; "解除" sends the empty text and only releases', async () => {
    const { user, lib, shortcuts } = openPanel();
    await editTemplate(user, '胸部CT 正常');
    await user.click(screen.getByRole('button', { name: '保存' }));
    await screen.findByRole('button', { name: '一覧に戻る' });
    expect(shortcuts).toEqual([]);

    await user.click(screen.getByRole('button', { name: '編集' }));
    expect(screen.getByText('Ctrl+Alt+K')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '解除' }));
    expect(screen.getByText('修飾キーを1つ以上選択し、キーを選択してください')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '保存' }));
    await screen.findByRole('button', { name: '一覧に戻る' });
    expect(lib.bodies.at(-1)?.body).toMatchObject({ shortcut: '' });
    expect(shortcuts).toEqual(['unregister Ctrl+Alt+K']);
  });

  it('the recorder takes the key and the modifiers in any order, and reports nothing without a modifier', async () => {
    const { user } = openPanel();
    await editTemplate(user, '胸水なし');
    const key = screen.getByRole('combobox', { name: 'キー' });
    await user.selectOptions(key, 'K');
    expect(screen.getByText('修飾キーを1つ以上選択し、キーを選択してください')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Alt' }));
    await user.click(screen.getByRole('button', { name: 'Ctrl' }));
    expect(screen.getByText('Ctrl+Alt+K')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Ctrl' }));
    await user.click(screen.getByRole('button', { name: 'Alt' }));
    expect(screen.queryByText(/^現在:/)).toBeNull();
    expect(key).toHaveValue('K');
    await user.click(screen.getByRole('button', { name: 'Shift' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Shift だけの組み合わせは文字の入力と重なるため使えません');
    expect(screen.getByRole('button', { name: '保存' })).toBeDisabled();
  });

  it('refuses Ctrl+V, which would swallow the transfer\'s paste, and saves nothing with it', async () => {
    const { user, lib, shortcuts } = openPanel();
    await editTemplate(user, '胸水なし');
    await user.click(screen.getByRole('button', { name: 'Ctrl' }));
    await user.selectOptions(screen.getByRole('combobox', { name: 'キー' }), 'V');
    expect(screen.getByRole('alert')).toHaveTextContent('Ctrl+Vは貼り付け・コピー・切り取り・全選択・元に戻すに使うキーのため、ショートカットにできません');
    expect(screen.getByRole('button', { name: '保存' })).toBeDisabled();
    await user.click(screen.getByRole('button', { name: 'Alt' }));
    expect(screen.queryByRole('alert')).toBeNull();
    await user.click(screen.getByRole('button', { name: '保存' }));
    await screen.findByRole('button', { name: '一覧に戻る' });
    expect(lib.bodies.at(-1)?.body).toMatchObject({ shortcut: 'Ctrl+Alt+V' });
    expect(shortcuts).toEqual(['register Ctrl+Alt+V t2']);
  });

  it('tells a shortcut the shell refused, while the template keeps it; a failed save keeps the edit view with the message', async () => {
    const { user, lib, desktop } = openPanel();
    let refusal = 'Ctrl+Alt+2は別の定型文のショートカットに使われています';
    desktop.handle('register_template_shortcut', () => {
      throw refusal;
    });
    await editTemplate(user, '胸水なし');
    lib.failing.add('PATCH /templates/:id');
    await user.click(screen.getByRole('button', { name: 'Ctrl' }));
    await user.click(screen.getByRole('button', { name: 'Alt' }));
    await user.selectOptions(screen.getByRole('combobox', { name: 'キー' }), '2');
    await user.click(screen.getByRole('button', { name: '保存' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('PATCH /templates/:id は失敗しました');
    expect(screen.getByRole('heading', { name: 'テンプレート編集' })).toBeInTheDocument();

    lib.failing.clear();
    await user.click(screen.getByRole('button', { name: '保存' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'ショートカット Ctrl+Alt+2 を登録できませんでした。Ctrl+Alt+2は別の定型文のショートカットに使われています。',
    );
    expect(screen.getByText('⌨️ Ctrl+Alt+2')).toBeInTheDocument();

    // A text that was not written for the doctor stays out of the notice.
    refusal = 'hotkey already registered: Ctrl+Alt+3';
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await editTemplate(user, '胸水なし');
    await user.selectOptions(screen.getByRole('combobox', { name: 'キー' }), '3');
    await user.click(screen.getByRole('button', { name: '保存' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(/^ショートカット Ctrl\+Alt\+3 を登録できませんでした。$/);
    expect(error).toHaveBeenCalled();
    error.mockRestore();
  });

  it('refuses a key another template holds before saving, with its holder\'s name; the template\'s own key stays its own', async () => {
    const { user, lib, shortcuts } = openPanel();
    await editTemplate(user, '胸水なし');
    await user.click(screen.getByRole('button', { name: 'Ctrl' }));
    await user.click(screen.getByRole('button', { name: 'Alt' }));
    await user.selectOptions(screen.getByRole('combobox', { name: 'キー' }), 'K');
    expect(await screen.findByRole('alert')).toHaveTextContent('Ctrl+Alt+Kは定型文「胸部CT 正常」のショートカットに使われているため、ショートカットにできません');
    expect(screen.getByRole('button', { name: '保存' })).toBeDisabled();
    await user.selectOptions(screen.getByRole('combobox', { name: 'キー' }), '1');
    await user.click(screen.getByRole('button', { name: 'Alt' }));
    await user.click(screen.getByRole('button', { name: 'Shift' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Ctrl+Shift+1は定型文「結節 経過観察」のショートカットに使われている');
    expect(lib.bodies.filter((b) => b.call.startsWith('PATCH'))).toEqual([]);

    // A key taken on the service after the edit view opened is refused at the save, not saved.
    await user.click(screen.getByRole('button', { name: 'Shift' }));
    await user.click(screen.getByRole('button', { name: 'Alt' }));
    await user.selectOptions(screen.getByRole('combobox', { name: 'キー' }), 'J');
    expect(screen.queryByRole('alert')).toBeNull();
    lib.templates.find((t) => t.id === 't3')!.shortcut = 'ctrl+alt+j';
    await user.click(screen.getByRole('button', { name: '保存' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Ctrl+Alt+Jは定型文「結節 経過観察」のショートカットに使われているため、ショートカットにできません');
    expect(screen.getByRole('heading', { name: 'テンプレート編集' })).toBeInTheDocument();
    expect(lib.bodies.filter((b) => b.call.startsWith('PATCH'))).toEqual([]);
    await user.selectOptions(screen.getByRole('combobox', { name: 'キー' }), '2');
    await user.click(screen.getByRole('button', { name: '保存' }));
    await screen.findByRole('button', { name: '一覧に戻る' });
    expect(lib.bodies.at(-1)?.body).toMatchObject({ shortcut: 'Ctrl+Alt+2' });
    expect(shortcuts).toEqual(['register Ctrl+Alt+2 t2']);

    // Its own key: nothing is refused.
    await user.click(screen.getByRole('button', { name: '一覧に戻る' }));
    await editTemplate(user, '胸部CT 正常');
    await user.click(screen.getByRole('button', { name: '保存' }));
    await screen.findByRole('button', { name: '一覧に戻る' });
  });

  it('never frees another template\'s shortcut: neither when a key both hold on the service is changed nor when its template is deleted', async () => {
    // 胸水なし and 胸水あり hold Ctrl+Alt+K on the service too (saved so before keys were refused),
    // while the shell holds it for 胸部CT 正常, as the chat screen registered it.
    const items = [
      ...templates().map((t) => (t.id === 't2' ? { ...t, shortcut: 'Ctrl+Alt+K' } : t)),
      { id: 't4', title: '胸水あり', body: '少量の胸水。', modality: null, shortcut: 'Ctrl+Alt+K', folder_id: 'fA' },
    ];
    const { user, desktop } = openPanel(folders(), items);
    const held = new Map([['Ctrl+Alt+K', 't1'], ['Ctrl+Shift+1', 't3']]);
    desktop.handle('register_template_shortcut', ({ shortcutKey, templateId }) => {
      const key = String(shortcutKey);
      if (held.has(key)) throw `${key}は別の定型文のショートカットに使われています`;
      held.set(key, String(templateId));
      return null;
    });
    // As the shell does: a key is freed only for the template that holds it.
    desktop.handle('unregister_template_shortcut', ({ shortcutKey, templateId }) => {
      if (held.get(String(shortcutKey)) === templateId) held.delete(String(shortcutKey));
      return null;
    });
    await editTemplate(user, '胸水なし');
    await user.selectOptions(screen.getByRole('combobox', { name: 'キー' }), '2');
    await user.click(screen.getByRole('button', { name: '保存' }));
    await waitFor(() => expect(Object.fromEntries(held)).toEqual({ 'Ctrl+Alt+K': 't1', 'Ctrl+Shift+1': 't3', 'Ctrl+Alt+2': 't2' }));

    // Back to its old key: the edit view, which reads the service, refuses it as the shell would.
    await user.click(screen.getByRole('button', { name: '編集' }));
    await user.selectOptions(screen.getByRole('combobox', { name: 'キー' }), 'K');
    expect(await screen.findByRole('alert')).toHaveTextContent('定型文「胸部CT 正常」のショートカットに使われている');
    await user.click(screen.getByRole('button', { name: 'キャンセル' }));

    // The other one deleted with the key it holds on the service only.
    await user.click(screen.getByRole('button', { name: '一覧に戻る' }));
    fireEvent.contextMenu(templateRow('胸水あり'));
    await user.click(screen.getByRole('menuitem', { name: /削除/ }));
    await user.click(within(screen.getByRole('dialog', { name: '定型文を削除' })).getByRole('button', { name: '削除する' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    await waitFor(() => expect(Object.fromEntries(held)).toEqual({ 'Ctrl+Alt+K': 't1', 'Ctrl+Shift+1': 't3', 'Ctrl+Alt+2': 't2' }));
  });

  it('refuses the program\'s own keys in the recorder, by the function that holds them', async () => {
    const { user, shortcuts } = openPanel();
    await editTemplate(user, '胸水なし');
    await user.click(screen.getByRole('button', { name: 'Ctrl' }));
    await user.click(screen.getByRole('button', { name: 'Shift' }));
    await user.selectOptions(screen.getByRole('combobox', { name: 'キー' }), 'B');
    expect(screen.getByRole('alert')).toHaveTextContent('Ctrl+Shift+Bは定型文ホットキーに使われているため、ショートカットにできません');
    expect(screen.getByRole('button', { name: '保存' })).toBeDisabled();
    await user.selectOptions(screen.getByRole('combobox', { name: 'キー' }), 'R');
    expect(screen.getByRole('alert')).toHaveTextContent('Ctrl+Shift+Rは呼び出しホットキーに使われているため');
    await user.selectOptions(screen.getByRole('combobox', { name: 'キー' }), 'K');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(shortcuts).toEqual([]);
  });
});

describe('deleting and moving', () => {
  it('deletes a template after asking, releases its shortcut and closes its preview', async () => {
    const { user, lib, shortcuts } = openPanel();
    await openFolder(user, '胸部');
    await user.click(templateRow('胸部CT 正常'));
    await user.click(await screen.findByRole('button', { name: '削除' }));
    const dialog = screen.getByRole('dialog', { name: '定型文を削除' });
    expect(dialog).toHaveTextContent('「胸部CT 正常」を削除しますか？この操作は取り消せません。');

    lib.failing.add('DELETE /templates/:id');
    await user.click(within(dialog).getByRole('button', { name: '削除する' }));
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('DELETE /templates/:id は失敗しました');
    expect(shortcuts).toEqual([]);

    lib.failing.clear();
    await user.click(within(dialog).getByRole('button', { name: '削除する' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(shortcuts).toEqual(['unregister Ctrl+Alt+K']);
    expect(screen.queryByRole('button', { name: '一覧に戻る' })).toBeNull();
    await waitFor(() => expect(screen.queryByText('胸部CT 正常')).toBeNull());
  });

  it('deleting a folder above the current one says what it takes, moves the view up and releases the shortcuts inside', async () => {
    const list = [...folders(), { id: 'fA11', name: '小結節', parent_id: 'fA1', sort_order: 0 }];
    const { user, shortcuts } = openPanel(list);
    await openFolder(user, '小結節');
    fireEvent.contextMenu(folderRow('肺結節'));
    await user.click(screen.getByRole('menuitem', { name: /フォルダーを削除/ }));
    const dialog = await screen.findByRole('dialog', { name: 'フォルダーを削除' });
    expect(dialog).toHaveTextContent('フォルダー「肺結節」と、その中の サブフォルダー 1 件・定型文 1 件をまとめて削除します。この操作は取り消せません。');
    await user.click(within(dialog).getByRole('button', { name: '削除する' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(shortcuts).toEqual(['unregister Ctrl+Shift+1']);
    expect(await screen.findByRole('navigation', { name: 'パンくず' })).toHaveTextContent('ルート / 胸部');
    expect(await screen.findByText('胸部CT 正常')).toBeInTheDocument();
  });

  it('tells a deletion that cannot be checked or carried out, and keeps the folder', async () => {
    const { user, lib } = openPanel();
    fireEvent.contextMenu(await screen.findByRole('button', { name: '腹部' }));
    lib.failing.add('GET /folders/:id/delete-impact');
    await user.click(screen.getByRole('menuitem', { name: /フォルダーを削除/ }));
    expect(await screen.findByText('GET /folders/:id/delete-impact は失敗しました')).toBeInTheDocument();
    expect(screen.queryByRole('dialog')).toBeNull();

    lib.failing.clear();
    lib.failing.add('DELETE /folders/:id');
    fireEvent.contextMenu(folderRow('腹部'));
    await user.click(screen.getByRole('menuitem', { name: /フォルダーを削除/ }));
    const dialog = await screen.findByRole('dialog', { name: 'フォルダーを削除' });
    await user.click(within(dialog).getByRole('button', { name: '削除する' }));
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('DELETE /folders/:id は失敗しました');
    expect(within(dialog).getByRole('button', { name: '削除する' })).toBeEnabled();
    expect(folderRow('腹部')).toBeInTheDocument();
  });

  it('deleting the current top-level folder leaves nothing current', async () => {
    const { user } = openPanel();
    await openFolder(user, '腹部');
    fireEvent.contextMenu(folderRow('腹部'));
    await user.click(screen.getByRole('menuitem', { name: /フォルダーを削除/ }));
    const dialog = await screen.findByRole('dialog', { name: 'フォルダーを削除' });
    expect(dialog).toHaveTextContent('フォルダー「腹部」を削除しますか？');
    await user.click(within(dialog).getByRole('button', { name: '削除する' }));
    expect(await screen.findByText(/フォルダーを選択すると/)).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: '腹部' })).toBeNull();
  });

  it('moves a template by the dialog to any folder but its own; a failure keeps the dialog', async () => {
    const { user, lib } = openPanel();
    await openFolder(user, '胸部');
    fireEvent.contextMenu(templateRow('胸水なし'));
    await user.click(screen.getByRole('menuitem', { name: /別のフォルダーへ移動/ }));
    const dialog = screen.getByRole('dialog', { name: 'フォルダーへ移動' });
    expect(within(dialog).getAllByRole('button').map((b) => b.textContent)).toEqual(['📁 \u3000肺結節', '📁 腹部', 'キャンセル']);
    lib.failing.add('PATCH /templates/:id');
    await user.click(within(dialog).getByRole('button', { name: '📁 腹部' }));
    expect(await within(dialog).findByRole('alert')).toBeInTheDocument();
    lib.failing.clear();
    await user.click(within(dialog).getByRole('button', { name: '📁 腹部' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(lib.bodies.at(-1)).toEqual({ call: 'PATCH /templates/t2', body: { folder_id: 'fB' } });
    await waitFor(() => expect(screen.queryByText('胸水なし')).toBeNull());
  });
});

describe('the tree\'s own operations', () => {
  it('renames inline with the name prefilled; a blank name confirms nothing', async () => {
    const { user, lib } = openPanel();
    await openFolder(user, '肺結節');
    fireEvent.contextMenu(folderRow('腹部'));
    await user.click(screen.getByRole('menuitem', { name: /名前を変更/ }));
    const field = screen.getByRole('textbox', { name: 'フォルダー名...' });
    expect(field).toHaveValue('腹部');
    expect(field).toHaveFocus();
    await user.clear(field);
    await user.type(field, '   {Enter}');
    expect(lib.calls.filter((c) => c.startsWith('PATCH'))).toEqual([]);
    await user.type(field, '骨盤{Enter}');
    expect(await screen.findByRole('button', { name: '骨盤' })).toBeInTheDocument();
    expect(lib.bodies.at(-1)).toEqual({ call: 'PATCH /folders/fB', body: { name: '骨盤' } });
  });

  it('adds a child folder under a row, and tells a failure in the status line', async () => {
    const { user, lib } = openPanel();
    fireEvent.contextMenu(await screen.findByRole('button', { name: '腹部' }));
    await user.click(screen.getByRole('menuitem', { name: /子フォルダーを追加/ }));
    lib.failing.add('POST /folders');
    await user.type(screen.getByRole('textbox', { name: '新しいフォルダー名...' }), '肝臓{Enter}');
    expect(await screen.findByText('POST /folders は失敗しました')).toBeInTheDocument();
    expect(screen.queryByRole('textbox', { name: '新しいフォルダー名...' })).toBeNull();

    lib.failing.clear();
    await user.click(within(folderRow('腹部').parentElement!).getByRole('button', { name: '子フォルダーを追加' }));
    await user.type(screen.getByRole('textbox', { name: '新しいフォルダー名...' }), '肝臓{Enter}');
    expect(await screen.findByRole('button', { name: '肝臓' })).toBeInTheDocument();
    expect(lib.bodies.at(-1)).toEqual({ call: 'POST /folders', body: { name: '肝臓', parent_id: 'fB' } });
  });

  it('the "⋯" drop-down offers up, rename and delete, opens and closes on its button', async () => {
    const { user } = openPanel();
    const row = (await screen.findByRole('button', { name: '肺結節' })).parentElement!;
    const more = within(row).getByRole('button', { name: 'メニュー' });
    await user.click(more);
    expect(within(row).getAllByRole('menuitem').map((i) => i.textContent)).toEqual(['⬆️上の階層に移動', '✏️名前を変更', '🗑️フォルダーを削除']);
    await user.click(more);
    expect(within(row).queryByRole('menu')).toBeNull();
    const top = folderRow('腹部').parentElement!;
    await user.click(within(top).getByRole('button', { name: 'メニュー' }));
    expect(within(top).getAllByRole('menuitem').map((i) => i.textContent)).toEqual(['✏️名前を変更', '🗑️フォルダーを削除']);
    await user.click(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('moves a subfolder up a level; a top-level folder has no such item', async () => {
    const { user, lib } = openPanel();
    fireEvent.contextMenu(await screen.findByRole('button', { name: '胸部' }));
    expect(screen.queryByRole('menuitem', { name: /上の階層に移動/ })).toBeNull();
    fireEvent.mouseDown(document.body);
    fireEvent.contextMenu(folderRow('肺結節'));
    await user.click(screen.getByRole('menuitem', { name: /上の階層に移動/ }));
    expect(await screen.findByText('フォルダーを上の階層に移動しました')).toBeInTheDocument();
    expect(lib.bodies.at(-1)).toEqual({ call: 'PATCH /folders/fA1', body: { parent_id: '' } });
  });
});

describe('dragging with the keyboard', () => {
  // jsdom lays nothing out: each drop target gets a 30 px row of its own, in document order;
  // anything else (the floating label) stands where the row being dragged stands.
  function layRowsOut() {
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const rows = Array.from(document.querySelectorAll('.vq-bp-root-zone, .vq-bp-folder, .vq-bp-row'));
      let i = rows.indexOf(this);
      if (i < 0) i = rows.findIndex((r) => r.contains(document.activeElement));
      const top = i * 30;
      return { top, bottom: top + 30, left: 0, right: 200, width: 200, height: 30, x: 0, y: top, toJSON: () => ({}) } as DOMRect;
    });
  }

  it('drops a folder inside the folder below it, expands it and says so', async () => {
    const { user, lib } = openPanel();
    await screen.findByRole('button', { name: '肺結節' });
    layRowsOut();
    const handle = within(folderRow('肺結節').parentElement!).getByTitle('ドラッグして移動');
    handle.focus();
    await user.keyboard('[Space]');
    expect(screen.getByText('📁 肺結節')).toBeInTheDocument();
    await user.keyboard('[ArrowDown]');
    await user.keyboard('[Space]');
    expect(await screen.findByText('フォルダーを移動しました')).toBeInTheDocument();
    expect(lib.bodies.at(-1)).toEqual({ call: 'PATCH /folders/fA1', body: { parent_id: 'fB' } });
  });

  it('reorders the current folder\'s templates', async () => {
    const { user, lib } = openPanel();
    await openFolder(user, '胸部');
    layRowsOut();
    const row = templateRow('胸部CT 正常').closest('li')!;
    within(row).getByTitle('ドラッグして並べ替え・フォルダーへ移動').focus();
    await user.keyboard('[Space]');
    await user.keyboard('[ArrowDown]');
    await user.keyboard('[Space]');
    await waitFor(() => expect(lib.bodies.at(-1)).toEqual({ call: 'POST /templates/reorder', body: { template_ids: ['t2', 't1'] } }));
    expect(within(screen.getByRole('list', { name: '定型文' })).getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      expect.stringContaining('胸水なし'),
      expect.stringContaining('胸部CT 正常'),
    ]);
  });
});

describe('dragging with the pointer', () => {
  // As with the keyboard: each drop target a 30 px row of its own, in document order (the top-level
  // zone 0–30, 胸部 30–60, 肺結節 60–90, 腹部 90–120).
  function layRowsOut() {
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const top = Array.from(document.querySelectorAll('.vq-bp-root-zone, .vq-bp-folder, .vq-bp-row')).indexOf(this) * 30;
      return { top, bottom: top + 30, left: 0, right: 200, width: 200, height: 30, x: 0, y: top, toJSON: () => ({}) } as DOMRect;
    });
  }
  const press = (handle: Element, clientY: number) => fireEvent.pointerDown(handle, { isPrimary: true, button: 0, clientX: 10, clientY });
  const moveTo = (clientY: number, clientX = 10) => fireEvent.pointerMove(document, { clientX, clientY });

  async function grabLungNodules() {
    const panel = openPanel();
    await screen.findByRole('button', { name: '肺結節' });
    layRowsOut();
    const handle = within(folderRow('肺結節').parentElement!).getByTitle('ドラッグして移動');
    return { ...panel, handle };
  }

  it('starts only after 6 px of travel; a press and release alone does nothing', async () => {
    const { lib, handle } = await grabLungNodules();
    const calls = lib.calls.length;
    press(handle, 75);
    moveTo(75, 15);
    expect(screen.queryByText('📁 肺結節')).toBeNull();
    fireEvent.pointerUp(document);
    moveTo(75, 40);
    expect(screen.queryByText('📁 肺結節')).toBeNull();
    press(handle, 75);
    moveTo(81);
    expect(screen.getByText('📁 肺結節')).toBeInTheDocument();
    fireEvent.keyDown(document, { key: 'Escape', code: 'Escape' });
    await waitFor(() => expect(screen.queryByText('📁 肺結節')).toBeNull());
    fireEvent.pointerUp(document);
    expect(lib.calls.length).toBe(calls);
  });

  it('places a folder before the row whose top quarter the pointer is in, and says so', async () => {
    const { lib, handle } = await grabLungNodules();
    press(handle, 75);
    moveTo(82); // the drag starts
    moveTo(95);
    const target = folderRow('腹部').parentElement!;
    expect(target).toHaveClass('vq-bp-folder--drop-before');
    moveTo(105);
    expect(target).toHaveClass('vq-bp-folder--drop-inside');
    moveTo(95);
    fireEvent.pointerUp(document);
    expect(await screen.findByText('フォルダーを移動しました')).toBeInTheDocument();
    expect(lib.bodies.filter((b) => b.call !== 'GET /folders')).toEqual([
      { call: 'PATCH /folders/fA1', body: { parent_id: '' } },
      { call: 'POST /folders/reorder', body: { folder_ids: ['fA', 'fA1', 'fB'] } },
    ]);
    expect(target).not.toHaveClass('vq-bp-folder--drop-before');
  });

  it("moves a template onto a folder row of the tree, from the right pane", async () => {
    const { user, lib } = openPanel();
    await openFolder(user, '胸部');
    layRowsOut();
    // The template rows follow the folder rows: 胸部CT 正常 120–150.
    press(within(templateRow('胸部CT 正常').closest('li')!).getByTitle('ドラッグして並べ替え・フォルダーへ移動'), 135);
    moveTo(128); // the drag starts
    moveTo(105);
    expect(screen.getByText('📄 胸部CT 正常')).toBeInTheDocument();
    fireEvent.pointerUp(document);
    expect(await screen.findByText('定型文を移動しました')).toBeInTheDocument();
    expect(lib.bodies.find((b) => b.call.startsWith('PATCH'))).toEqual({ call: 'PATCH /templates/t1', body: { folder_id: 'fB' } });
  });
});

describe('dragging as laid out in the window', () => {
  // The panel's two columns: the top-level zone and folder rows 30 px high on the left (zone 0–30,
  // 胸部 30–60, 肺結節 60–90, 腹部 90–120); the template rows, 60 px high (title and body), on
  // the right from 40 down (胸部CT 正常 40–100, 胸水なし 100–160). The floating label and
  // anything else stand where the dragged row stands.
  function layTwoColumns() {
    let dragged: Element | null = null;
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const box = (left: number, top: number, width: number, height: number) =>
        ({ top, bottom: top + height, left, right: left + width, width, height, x: left, y: top, toJSON: () => ({}) }) as DOMRect;
      const folderRows = Array.from(document.querySelectorAll('.vq-bp-root-zone, .vq-bp-folder'));
      const templateRows = Array.from(document.querySelectorAll('.vq-bp-row'));
      const place = (el: Element | null): DOMRect | null => {
        if (!el) return null;
        if (folderRows.includes(el)) return box(0, folderRows.indexOf(el) * 30, 200, 30);
        if (templateRows.includes(el)) return box(300, 40 + templateRows.indexOf(el) * 60, 400, 60);
        return null;
      };
      const own = place(this);
      if (own) return own;
      dragged = [...folderRows, ...templateRows].find((r) => r.contains(document.activeElement) || r.querySelector('[aria-pressed="true"]')) ?? dragged;
      return place(dragged) ?? box(0, 0, 0, 0);
    });
  }
  const handleOf = (title: string) => within(templateRow(title).closest('li')!).getByTitle('ドラッグして並べ替え・フォルダーへ移動');

  it('drops a template on the folder row under the pointer, wherever on its row it was taken', async () => {
    const { user, lib } = openPanel();
    await openFolder(user, '胸部');
    layTwoColumns();
    // Taken near the bottom of its tall row: the row's centre stays 25 px above the pointer and
    // 200 px to its right, nearer to 肺結節 than to 腹部, under the pointer.
    fireEvent.pointerDown(handleOf('胸部CT 正常'), { isPrimary: true, button: 0, clientX: 310, clientY: 95 });
    fireEvent.pointerMove(document, { clientX: 300, clientY: 95 });
    fireEvent.pointerMove(document, { clientX: 100, clientY: 105 });
    fireEvent.pointerUp(document, { clientX: 100, clientY: 105 });
    expect(await screen.findByText('定型文を移動しました')).toBeInTheDocument();
    expect(lib.bodies.find((b) => b.call.startsWith('PATCH'))).toEqual({ call: 'PATCH /templates/t1', body: { folder_id: 'fB' } });
  });

  it('selects no text while dragging, and the release of a reorder opens no preview', async () => {
    const { user, lib } = openPanel();
    await openFolder(user, '胸部');
    layTwoColumns();
    const selection = getSelection()!;
    const range = document.createRange();
    range.selectNodeContents(screen.getByRole('list', { name: '定型文' }));
    selection.addRange(range);
    const handle = handleOf('胸水なし');
    const row = handle.closest('li')!;
    // The clock moved by hand, from the press to past the single click's wait for a second one.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'], shouldAdvanceTime: true });
    fireEvent.pointerDown(handle, { isPrimary: true, button: 0, clientX: 310, clientY: 130 });
    fireEvent.pointerMove(document, { clientX: 310, clientY: 120 });
    fireEvent.pointerMove(document, { clientX: 310, clientY: 60 });
    expect(selection.toString()).toBe('');
    expect(document.body.style.userSelect).toBe('none');
    fireEvent.pointerUp(document, { clientX: 310, clientY: 60 });
    // The browser's click after the release lands on the row under the pointer.
    fireEvent.click(row);
    await waitFor(() => expect(lib.bodies.at(-1)).toEqual({ call: 'POST /templates/reorder', body: { template_ids: ['t2', 't1'] } }));
    await act(() => vi.advanceTimersByTimeAsync(PREVIEW_DELAY_MS));
    vi.useRealTimers();
    expect(screen.queryByRole('button', { name: '一覧に戻る' })).toBeNull();
    expect(document.body.style.userSelect).toBe('');
    // A click of its own still opens the preview.
    fireEvent.click(row);
    expect(await screen.findByRole('button', { name: '一覧に戻る' })).toBeInTheDocument();
  });

  it('moves a template onto a folder with the keyboard: Space, the left arrow to the tree, Space', async () => {
    const { user, lib } = openPanel();
    await openFolder(user, '胸部');
    layTwoColumns();
    handleOf('胸部CT 正常').focus();
    await user.keyboard('[Space]');
    expect(screen.getByText('📄 胸部CT 正常')).toBeInTheDocument();
    // The nearest folder row to the left, then the one below it.
    await user.keyboard('[ArrowLeft]');
    await user.keyboard('[ArrowDown]');
    await user.keyboard('[Space]');
    expect(await screen.findByText('定型文を移動しました')).toBeInTheDocument();
    expect(lib.bodies.find((b) => b.call.startsWith('PATCH'))).toEqual({ call: 'PATCH /templates/t1', body: { folder_id: 'fB' } });
    // Each step was told to a screen reader, in Japanese.
    expect(document.querySelector('[aria-live="assertive"]')?.textContent).toBe('定型文「胸部CT 正常」をフォルダー「腹部」に置きました。');
  });

  it('tells a keyboard drag dropped where it began as put back, and moves nothing', async () => {
    const { user, lib } = openPanel();
    await openFolder(user, '胸部');
    layTwoColumns();
    const live = () => document.querySelector('[aria-live="assertive"]')?.textContent;
    // A top-level folder, taken and let go at once: the root is the nearest target.
    within(folderRow('胸部').parentElement!).getByTitle('ドラッグして移動').focus();
    await user.keyboard('[Space]');
    await user.keyboard('[Space]');
    await waitFor(() => expect(live()).toBe('フォルダー「胸部」を元の場所に戻しました。'));
    // A template taken and let go at once.
    handleOf('胸部CT 正常').focus();
    await user.keyboard('[Space]');
    await user.keyboard('[Space]');
    await waitFor(() => expect(live()).toBe('定型文「胸部CT 正常」を元の場所に戻しました。'));
    expect(lib.bodies.filter((b) => !b.call.startsWith('GET'))).toEqual([]);
  });
});

describe('the status line and the column width', () => {
  it('a message goes 4 seconds after it was shown, while the doctor keeps working', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { user } = openPanel();
    fireEvent.contextMenu(await screen.findByRole('button', { name: '肺結節' }));
    await user.click(screen.getByRole('menuitem', { name: /上の階層に移動/ }));
    expect(await screen.findByText('フォルダーを上の階層に移動しました')).toBeInTheDocument();
    await user.click(folderRow('腹部'));
    await act(() => vi.advanceTimersByTimeAsync(3500));
    expect(screen.getByText('フォルダーを上の階層に移動しました')).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(600));
    expect(screen.queryByText('フォルダーを上の階層に移動しました')).toBeNull();
  });

  it('opens the column at the stored width, clamped, and stores where the splitter was let go', async () => {
    window.localStorage.setItem('velquist-boilerplate-main-width', '700');
    openPanel();
    const column = (await screen.findByRole('list', { name: 'フォルダー' })).closest('.vq-bp-column') as HTMLElement;
    expect(column.style.width).toBe('560px');

    window.innerWidth = 400;
    window.dispatchEvent(new Event('resize'));
    await waitFor(() => expect(column.style.width).toBe('260px'));
    const splitter = screen.getByRole('separator', { name: '左右パネルの幅を調整' });
    fireEvent.mouseDown(splitter, { clientX: 260 });
    fireEvent.mouseMove(window, { clientX: 200 });
    expect(column.style.width).toBe('220px');
    fireEvent.mouseMove(window, { clientX: 500 });
    expect(column.style.width).toBe('260px');
    fireEvent.mouseUp(window);
    expect(window.localStorage.getItem('velquist-boilerplate-main-width')).toBe('260');
    window.localStorage.clear();
    window.innerWidth = 1024;
  });
});

describe('adding', () => {
  it('with no current folder the form has no target and stays disabled until one is chosen; the body is kept as typed', async () => {
    const { user, lib } = openPanel();
    await screen.findByRole('button', { name: '胸部' });
    await user.click(screen.getByRole('button', { name: '+ 追加' }));
    expect(screen.getByRole('heading', { name: '新しい定型文を追加' })).toBeInTheDocument();
    await user.type(screen.getByRole('textbox', { name: 'タイトル' }), ' 新規 ');
    await user.type(screen.getByRole('textbox', { name: '本文' }), '{Enter}本文{Enter}');
    const save = screen.getByRole('button', { name: '保存' });
    expect(save).toBeDisabled();
    await user.selectOptions(screen.getByRole('combobox', { name: 'フォルダー' }), '腹部');
    await user.click(save);
    await waitFor(() => expect(screen.queryByRole('heading', { name: '新しい定型文を追加' })).toBeNull());
    expect(lib.bodies.at(-1)).toEqual({
      call: 'POST /templates',
      body: { folder_id: 'fB', title: '新規', body: '\n本文\n', modality: null, tags: [] },
    });
  });
});
