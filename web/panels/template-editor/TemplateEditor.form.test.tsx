// The editing pane in the window: sections and items, types, options, bounds, conditions, drag
// and drop, with the preview following each change.
import { fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import {
  addSectionWithItems,
  button,
  dataTransfer,
  expectMarker,
  itemLabels,
  itemRows,
  openEditor,
  sectionTitles,
  sections,
  titleBar,
} from '../../test/template-editor';

const preview = () => screen.getByTestId('template-preview');

describe('the editing pane', () => {
  it('starts empty, then every edit shows in the title, the form and the preview', async () => {
    const { user } = await openEditor();
    expect(screen.getByText('セクションを追加してテンプレートの作成を始めてください')).toBeInTheDocument();
    expect(screen.getByText('左のパネルでテンプレートを編集するとここにプレビューが表示されます')).toBeInTheDocument();
    expectMarker(false);

    await user.type(screen.getByPlaceholderText('例: 膀胱癌 CT（病期診断）'), '膀胱癌 CT');
    expect(titleBar()).toHaveTextContent('テンプレートエディタ — 膀胱癌 CT●未保存');
    await user.click(button('+ セクション追加'));
    await user.click(button('+ セクション追加'));
    await user.click(button('+ セクション追加'));
    expect(sectionTitles()).toEqual(['【セクション1】', '【セクション2】', '【セクション3】']);
    expect(screen.getByRole('heading', { name: 'セクション (3)' })).toBeInTheDocument();
    expect(within(preview()).getByRole('heading', { name: '【セクション2】' })).toBeInTheDocument();
  });

  it('the meta editor opens on demand and shows the modality in its heading', async () => {
    const { user } = await openEditor();
    const toggle = button('メタ情報');
    expect(screen.queryByPlaceholderText('CT, MRI...')).toBeNull();
    await user.click(toggle);
    await user.type(screen.getByPlaceholderText('CT, MRI...'), 'CT');
    await user.type(screen.getByPlaceholderText('膀胱癌評価：局所進展・LN・遠隔転移'), '局所進展');
    expect(button('メタ情報(CT)')).toBeInTheDocument();
    await user.click(button('+ セクション追加'));
    expect(within(preview()).getByText('局所進展')).toBeInTheDocument();
  });

  it('sections move up and down and go without a question', async () => {
    const { user, desktop } = await openEditor();
    for (let i = 0; i < 3; i++) await user.click(button('+ セクション追加'));
    const [first, second, third] = sections();
    expect(within(first!).queryByRole('button', { name: '上へ移動' })).toBeNull();
    expect(within(third!).queryByRole('button', { name: '下へ移動' })).toBeNull();
    await user.click(within(first!).getByRole('button', { name: '下へ移動' }));
    expect(sectionTitles()).toEqual(['【セクション2】', '【セクション1】', '【セクション3】']);
    await user.click(within(sections()[2]!).getByRole('button', { name: '上へ移動' }));
    expect(sectionTitles()).toEqual(['【セクション2】', '【セクション3】', '【セクション1】']);
    await user.click(within(second!).getByRole('button', { name: '削除' }));
    expect(sectionTitles()).toEqual(['【セクション2】', '【セクション1】']);
    expect(desktop.callsTo('plugin:dialog|message')).toEqual([]);
  });

  it('items are added with the chosen type, numbered, moved and removed without opening their row', async () => {
    const { user } = await openEditor();
    const section = await addSectionWithItems(user, ['ラジオボタン', 'テキスト入力', 'チェックボックス（複数選択）', '数値入力']);
    expect(itemLabels(section)).toEqual(['質問1', '質問2', '質問3', '質問4']);
    expect(within(section).getByText('4項目')).toBeInTheDocument();
    expect(itemRows(section).map((r) => r.querySelector('.vq-te-badge')!.textContent)).toEqual(['ラジオ', 'テキスト', '複数選択', '数値']);
    // The add row remembers the last type chosen in this card.
    await user.click(within(section).getByRole('button', { name: '+ 項目を追加' }));
    expect(within(section).getByRole('combobox', { name: '項目のタイプ' })).toHaveDisplayValue('数値入力');
    await user.click(within(section).getByRole('button', { name: 'キャンセル' }));
    expect(itemLabels(section)).toHaveLength(4);

    const rows = itemRows(section);
    await user.click(within(rows[3]!).getByRole('button', { name: '上へ移動' }));
    expect(itemLabels(section)).toEqual(['質問1', '質問2', '質問4', '質問3']);
    await user.click(within(itemRows(section)[0]!).getByRole('button', { name: '項目を削除' }));
    expect(itemLabels(section)).toEqual(['質問2', '質問4', '質問3']);
    // The buttons did not expand any row.
    expect(within(section).queryByText('ラベル')).toBeNull();
  });

  it('a collapsed section hides its items', async () => {
    const { user } = await openEditor();
    const section = await addSectionWithItems(user, ['テキスト入力']);
    await user.click(within(section).getByRole('button', { name: '折りたたむ' }));
    expect(itemRows(section)).toEqual([]);
    await user.click(within(section).getByRole('button', { name: '展開' }));
    expect(itemRows(section)).toHaveLength(1);
  });

  it('type changes keep options on text items and give a choice item the marker option', async () => {
    const { user } = await openEditor();
    const section = await addSectionWithItems(user, ['テキスト入力']);
    await user.click(itemRows(section)[0]!);
    const type = within(section).getByRole('combobox', { name: 'タイプ' });
    expect(within(section).queryByRole('group', { name: '選択肢' })).toBeNull();
    await user.selectOptions(type, 'ドロップダウン');
    const options = within(section).getByRole('group', { name: '選択肢' });
    expect(within(options).getByText('選択肢 (1)')).toBeInTheDocument();
    expect(within(options).getByRole('textbox', { name: '選択肢1' })).toHaveValue('未選択・未記入');
    expect(within(preview()).getByRole('combobox', { name: '質問1' })).toBeInTheDocument();
  });

  it('options: added trimmed by "+" or Enter, never blank, edited, reordered and removed', async () => {
    const { user } = await openEditor();
    const section = await addSectionWithItems(user, ['ラジオボタン']);
    await user.click(itemRows(section)[0]!);
    const add = within(section).getByRole('button', { name: '選択肢を追加' });
    const field = within(section).getByPlaceholderText('新しい選択肢...');
    expect(add).toBeDisabled();
    await user.type(field, '   {Enter}');
    expect(within(section).getByText('選択肢 (1)')).toBeInTheDocument();
    await user.type(field, '  あり  ');
    // The Enter that confirms a Japanese conversion (WebKit: keyCode 229 after compositionend).
    fireEvent.keyDown(field, { key: 'Enter', keyCode: 229 });
    expect(field).toHaveValue('     あり  ');
    expect(within(section).getByText('選択肢 (1)')).toBeInTheDocument();
    await user.click(add);
    expect(field).toHaveValue('');
    await user.type(field, 'なし{Enter}');
    const option = (n: number) => within(section).getByRole('textbox', { name: `選択肢${n}` });
    expect([1, 2, 3].map((n) => (option(n) as HTMLInputElement).value)).toEqual(['未選択・未記入', 'あり', 'なし']);
    expect(within(section).queryByRole('button', { name: '選択肢1を上へ' })).toBeNull();
    expect(within(section).queryByRole('button', { name: '選択肢3を下へ' })).toBeNull();
    await user.click(within(section).getByRole('button', { name: '選択肢3を上へ' }));
    await user.click(within(section).getByRole('button', { name: '選択肢1を削除' }));
    await user.clear(option(1));
    await user.type(option(1), ' 軽度 ');
    expect([1, 2].map((n) => (option(n) as HTMLInputElement).value)).toEqual([' 軽度 ', 'あり']);
    expect(within(preview()).getAllByRole('radio').map((r) => r.parentElement!.textContent)).toEqual([' 軽度 ', 'あり']);
  });

  it('number bounds: typed values reach the preview, cleared fields remove them', async () => {
    const { user } = await openEditor();
    const section = await addSectionWithItems(user, ['数値入力']);
    await user.click(itemRows(section)[0]!);
    const min = within(section).getByRole('spinbutton', { name: '最小値' });
    await user.type(min, '0');
    await user.type(within(section).getByRole('spinbutton', { name: 'ステップ' }), '0.5');
    const field = within(preview()).getByRole('spinbutton', { name: '質問1' });
    expect(field).toHaveAttribute('min', '0');
    expect(field).toHaveAttribute('step', '0.5');
    await user.clear(min);
    expect(within(preview()).getByRole('spinbutton', { name: '質問1' })).not.toHaveAttribute('min');
  });

  it('a condition: ticked without a field hides the item; a field and value show it when the answer matches', async () => {
    const { user } = await openEditor();
    const section = await addSectionWithItems(user, ['ラジオボタン', 'テキスト入力']);
    await user.click(itemRows(section)[0]!);
    await user.type(within(section).getByPlaceholderText('新しい選択肢...'), 'あり{Enter}');
    await user.click(itemRows(section)[0]!);
    await user.click(itemRows(section)[1]!);
    expect(within(preview()).getByText('質問2')).toBeInTheDocument();
    await user.click(within(section).getByRole('checkbox', { name: '条件付き表示' }));
    expect(within(itemRows(section)[1]!).getByText('条件付き')).toBeInTheDocument();
    expect(within(preview()).queryByText('質問2')).toBeNull();
    const fieldChoice = within(section).getByRole('combobox', { name: '条件フィールド' });
    // Every other item's label, not the item's own.
    expect(within(fieldChoice).getAllByRole('option').map((o) => o.textContent)).toEqual(['— フィールド選択 —', '質問1']);
    await user.selectOptions(fieldChoice, '質問1');
    await user.type(within(section).getByPlaceholderText('値'), 'あり');
    expect(within(preview()).queryByText('質問2')).toBeNull();
    await user.click(within(preview()).getByRole('radio', { name: 'あり' }));
    expect(within(preview()).getByText('質問2')).toBeInTheDocument();
    await user.click(within(section).getByRole('checkbox', { name: '条件付き表示' }));
    expect(within(itemRows(section)[1]!).queryByText('条件付き')).toBeNull();
  });

  it('an empty label shows as "(ラベル未設定)"', async () => {
    const { user } = await openEditor();
    const section = await addSectionWithItems(user, ['テキスト入力']);
    await user.click(itemRows(section)[0]!);
    await user.clear(within(section).getByRole('textbox', { name: 'ラベル' }));
    expect(itemLabels(section)).toEqual(['(ラベル未設定)']);
  });
});

describe('drag and drop', () => {
  const drag = (from: HTMLElement, to: HTMLElement) => {
    const carrier = dataTransfer();
    fireEvent.dragStart(from, { dataTransfer: carrier });
    fireEvent.dragOver(to, { dataTransfer: carrier });
    fireEvent.drop(to, { dataTransfer: carrier });
    return carrier;
  };

  it('the last item dropped on the first row moves to the front; the row is marked while dragged over', async () => {
    const { user } = await openEditor();
    const section = await addSectionWithItems(user, ['テキスト入力', 'テキスト入力', 'テキスト入力']);
    const rows = itemRows(section);
    const carrier = dataTransfer();
    fireEvent.dragStart(rows[2]!, { dataTransfer: carrier });
    expect(carrier.types).toEqual(['text/item-index', 'text/section-src']);
    expect(carrier.getData('text/item-index')).toBe('2');
    expect(carrier.getData('text/section-src')).toBe('0');
    fireEvent.dragOver(rows[0]!, { dataTransfer: carrier });
    expect(rows[0]).toHaveClass('vq-te-item__row--over');
    fireEvent.dragLeave(rows[0]!, { dataTransfer: carrier });
    expect(rows[0]).not.toHaveClass('vq-te-item__row--over');
    fireEvent.drop(rows[0]!, { dataTransfer: carrier });
    expect(itemLabels(section)).toEqual(['質問3', '質問1', '質問2']);
    expectMarker(true);
  });

  it('an item dropped in another section, on itself, or without an item index changes nothing', async () => {
    const { user } = await openEditor();
    const a = await addSectionWithItems(user, ['テキスト入力', 'テキスト入力']);
    const b = await addSectionWithItems(user, ['テキスト入力']);
    drag(itemRows(a)[1]!, itemRows(b)[0]!);
    drag(itemRows(a)[1]!, itemRows(a)[1]!);
    fireEvent.drop(itemRows(a)[0]!, { dataTransfer: dataTransfer({ 'text/section-src': '0' }) });
    expect(itemLabels(a)).toEqual(['質問1', '質問2']);
    expect(itemLabels(b)).toEqual(['質問1']);
    expect(sectionTitles()).toEqual(['【セクション1】', '【セクション2】']);
  });

  it('an item drag does not start a section drag, and a drop on a row never reaches its card', async () => {
    const { user } = await openEditor();
    const a = await addSectionWithItems(user, ['テキスト入力']);
    await addSectionWithItems(user, ['テキスト入力']);
    const carrier = dataTransfer();
    fireEvent.dragStart(itemRows(a)[0]!, { dataTransfer: carrier });
    expect(carrier.getData('text/section-index')).toBe('');
    // A section drag dropped on an item row of another card: the row takes it and does nothing.
    fireEvent.drop(itemRows(sections()[1]!)[0]!, { dataTransfer: dataTransfer({ 'text/section-index': '0' }) });
    expect(sectionTitles()).toEqual(['【セクション1】', '【セクション2】']);
  });

  it('a section dropped on another card moves to its place; on itself or without an index nothing moves', async () => {
    const { user } = await openEditor();
    for (let i = 0; i < 3; i++) await user.click(button('+ セクション追加'));
    const carrier = drag(sections()[0]!, sections()[2]!);
    expect(carrier.getData('text/section-index')).toBe('0');
    expect(sectionTitles()).toEqual(['【セクション2】', '【セクション3】', '【セクション1】']);
    drag(sections()[1]!, sections()[1]!);
    fireEvent.drop(sections()[0]!, { dataTransfer: dataTransfer() });
    expect(sectionTitles()).toEqual(['【セクション2】', '【セクション3】', '【セクション1】']);
  });
});
