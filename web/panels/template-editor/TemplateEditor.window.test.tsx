// The editor window's operations: the template list, import and export, review, save and close.
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { CLOSE_REQUEST_EVENT, useAuthStore } from '../../platform';
import { json } from '../../test/helpers';
import {
  addSectionWithItems,
  bodyOf,
  button,
  expectMarker,
  messages,
  openEditor,
  questions,
  scriptedService,
  sectionTitles,
  titleBar,
  type OpenedEditor,
} from '../../test/template-editor';
import { writeTemplateYaml, type DoctorTemplateSchema } from '../template-schema';
import { inProcessWorker } from '../../test/template-worker';

// Files are read by the worker's script, run here in the test.
beforeEach(() => vi.stubGlobal('Worker', inProcessWorker()));

const FILE_TEMPLATE: DoctorTemplateSchema = {
  template_name: '膀胱癌 CT/病期:初回',
  version: 'v2.0',
  meta: { modality: 'CT', primary_purpose: '局所進展', reviewer: '放射線科' },
  sections: [
    {
      title: '【局所】',
      items: [
        { label: '壁肥厚', type: 'radio', options: ['あり', 'なし'], default: '未選択・未記入' },
        { label: '範囲', type: 'text_input', visible_if: { field: '壁肥厚', equals: 'あり' } },
        { label: '径', type: 'number_input', min: 0, step: 0.5 },
        { label: '転移', type: 'multiselect', options: ['未選択・未記入', '肝'], default: ['未選択・未記入'] },
      ],
    },
  ],
};

const SCHEMA = {
  schema: { template_name: 'DBのテンプレ', sections: [{ title: '【所見】', items: [{ label: '質問1', type: 'text_input' }] }] },
  display_name: 'DBのテンプレ',
};
const LIST = [
  { id: 'dt-9', display_name: 'DBのテンプレ', modality: 'CT', version: 7, owner_level: 2 },
  { id: 'dt-10', display_name: '私の鋳型', owner_level: 3 },
];

const fileInput = () => screen.getByTestId('yaml-file-input') as HTMLInputElement;
const yamlFile = (text: string, name = 'template.yaml') => new File([text], name, { type: 'text/yaml' });

async function importFile({ user }: OpenedEditor, text: string) {
  await user.upload(fileInput(), yamlFile(text));
  await waitFor(() => expect(fileInput().value).toBe(''));
}

async function loadFromList({ user }: OpenedEditor, name = 'DBのテンプレ') {
  await user.click(button('DB読込'));
  const dialog = await screen.findByRole('dialog', { name: 'テンプレート一覧（DB）' });
  await user.click(await within(dialog).findByRole('button', { name: new RegExp(name) }));
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
}

/** Exports through the fake's save dialog; the file text written. */
async function exportTo(editor: OpenedEditor, path = '/home/doctor/out.yaml') {
  editor.desktop.answerDialogs(path);
  await editor.user.click(button('YAMLエクスポート'));
  await waitFor(() => expect(editor.desktop.savedTextFile(path)).toBeDefined());
  return editor.desktop.savedTextFile(path)!;
}

describe('load from the service', () => {
  it('lists the templates; choosing one loads it with its revision and level', async () => {
    const service = scriptedService({
      'GET /api/doctor/templates': () => json(200, LIST),
      'GET /api/doctor/templates/dt-9/schema': () => json(200, SCHEMA),
    });
    const editor = await openEditor();
    await editor.user.click(button('DB読込'));
    const dialog = await screen.findByRole('dialog', { name: 'テンプレート一覧（DB）' });
    const [facility, personal] = within(dialog).getAllByRole('button', { name: /テンプレ|鋳型/ });
    expect(facility).toHaveTextContent('DBのテンプレCTv7施設共有');
    expect(personal).toHaveTextContent('私の鋳型v1個人');
    await editor.user.click(facility!);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(sectionTitles()).toEqual(['【所見】']);
    expect(titleBar()).toHaveTextContent('テンプレートエディタ — DBのテンプレ');
    expectMarker(false);
    // The loaded template's own revision and level, not this window's defaults.
    expect(screen.getByText('v7')).toBeInTheDocument();
    expect(screen.getByRole('combobox', { name: '保存先' })).toHaveDisplayValue('施設共有');
    expect(service.calls.every((c) => c.headers.authorization === 'Bearer editor.tok.en')).toBe(true);
  });

  it('an empty list says so; a click outside or on "×" closes the dialog', async () => {
    scriptedService({ 'GET /api/doctor/templates': () => json(200, []) });
    const { user } = await openEditor();
    await user.click(button('DB読込'));
    expect(await screen.findByText('テンプレートがありません')).toBeInTheDocument();
    await user.click(screen.getByRole('dialog'));
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    await user.click(screen.getByTestId('template-list-overlay'));
    expect(screen.queryByRole('dialog')).toBeNull();
    await user.click(button('DB読込'));
    await user.click(await screen.findByRole('button', { name: '一覧を閉じる' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('a failed list closes the dialog with its message', async () => {
    scriptedService({ 'GET /api/doctor/templates': () => json(500, { detail: 'x' }) });
    const editor = await openEditor();
    await editor.user.click(button('DB読込'));
    await waitFor(() => expect(messages(editor.desktop)).toEqual(['テンプレート一覧の取得に失敗しました。']));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each([
    ['fails', () => json(404, { detail: 'Template not found' })],
    ['holds no schema', () => json(200, { display_name: 'x' })],
  ])('when the schema call %s the dialog stays and the template is unchanged', async (_name, reply) => {
    scriptedService({ 'GET /api/doctor/templates': () => json(200, LIST), 'GET /api/doctor/templates/dt-9/schema': reply });
    const editor = await openEditor();
    await editor.user.click(button('+ セクション追加'));
    await editor.user.click(button('DB読込'));
    await editor.user.click(await screen.findByRole('button', { name: /DBのテンプレ/ }));
    await waitFor(() => expect(messages(editor.desktop)).toEqual(['テンプレートの読み込みに失敗しました。']));
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    expect(sectionTitles()).toEqual(['【セクション1】']);
    expectMarker(true);
  });

  it('calls go to the service address of the settings', async () => {
    const service = scriptedService({ 'GET /api/doctor/templates': () => json(200, []) });
    const { user } = await openEditor();
    await user.click(button('DB読込'));
    await screen.findByText('テンプレートがありません');
    expect(service.calls[0]!.url).toBe('https://api.test/api/doctor/templates');
  });
});

describe('import and export', () => {
  it('an exported file imports back unchanged, extra meta keys included', async () => {
    const editor = await openEditor();
    await importFile(editor, writeTemplateYaml(FILE_TEMPLATE));
    await waitFor(() => expect(sectionTitles()).toEqual(['【局所】']));
    expectMarker(false);
    const text = await exportTo(editor);
    expect(text).toBe(writeTemplateYaml(FILE_TEMPLATE));
    expect(text).toContain('reviewer: 放射線科');
    const [call] = editor.desktop.callsTo('save_text_file');
    expect(call!.args).toMatchObject({ fileName: '膀胱癌 CT_病期_初回.yaml', filterName: 'YAML', extensions: ['yaml', 'yml'] });
    await importFile(editor, text);
    expect(await exportTo(editor, '/home/doctor/again.yaml')).toBe(text);
  });

  it('the same file can be imported twice: the chooser is emptied after each import', async () => {
    const editor = await openEditor();
    const file = yamlFile(writeTemplateYaml(FILE_TEMPLATE));
    await editor.user.upload(fileInput(), file);
    await waitFor(() => expect(sectionTitles()).toEqual(['【局所】']));
    expect(fileInput().value).toBe('');
    await editor.user.click(button('+ セクション追加'));
    await editor.user.upload(fileInput(), file);
    await waitFor(() => expect(sectionTitles()).toEqual(['【局所】']));
    expect(fileInput()).toHaveAttribute('accept', '.yaml,.yml');
  });

  it.each([
    ['an empty file', ''],
    ['a repeated key', 'template_name: a\ntemplate_name: b\n'],
    ['sections that are not a list', 'template_name: a\nsections: 3\n'],
  ])('%s is refused with its message and the template kept', async (_name, text) => {
    const editor = await openEditor();
    await editor.user.click(button('+ セクション追加'));
    await importFile(editor, text);
    await waitFor(() => expect(messages(editor.desktop)).toEqual(['YAMLの読み込みに失敗しました。ファイル形式を確認してください。']));
    expect(sectionTitles()).toEqual(['【セクション1】']);
    expectMarker(true);
  });

  it.each([
    ['a file over 1 MB', () => `template_name: a\nmeta:\n  note: ${'x'.repeat(1024 * 1024)}\n`, 'ファイルが大きすぎます。テンプレートのファイルは1 MBまでです。'],
    ['10,000 sections', () => `template_name: a\nsections:\n${'  - title: 胸部\n    items: []\n'.repeat(10_000)}`, '項目や値が多すぎます（50,000個まで）。テンプレートのファイルか確認してください。'],
    ['a YAML syntax error, with the line the library reports', () => 'template_name: a\nsections:\n  - title: 胸部\n   items: x: y\n', 'YAMLの書式に誤りがあります（4行目）。'],
    ['two documents', () => 'template_name: a\n---\ntemplate_name: b\n', 'ファイルに2個のYAMLドキュメントがあります。テンプレートは1つだけにしてください。'],
    ['100,000 document ends', () => `template_name: a\n${'...\n'.repeat(100_000)}`, 'ファイルに複数のYAMLドキュメント（「---」や「...」で区切られたもの）があります。テンプレートは1つだけにしてください。'],
    [
      'a label of 262,000 characters',
      () => `template_name: a\nsections:\n  - title: 胸部\n    items:\n      - label: ${'あ'.repeat(262_000)}\n`,
      '1番目のセクションの1番目の項目のラベルが長すぎます（テンプレート名・セクション名・項目のラベル・選択肢は1つ500文字まで）。',
    ],
    [
      'a select of 20,000 choices',
      () => `template_name: a\nsections:\n  - title: 胸部\n    items:\n      - label: 部位\n        type: select\n        options:\n${'          - 肝\n'.repeat(20_000)}`,
      '1番目のセクションの1番目の項目の選択肢が多すぎます（1つの項目に200個まで）。',
    ],
  ])('%s is refused, told why, and the template kept', async (_name, make, reason) => {
    const editor = await openEditor();
    await editor.user.click(button('+ セクション追加'));
    await importFile(editor, make());
    await waitFor(() => expect(messages(editor.desktop)).toEqual([`YAMLの読み込みに失敗しました。ファイル形式を確認してください。\n${reason}`]));
    expect(sectionTitles()).toEqual(['【セクション1】']);
  });

  it('export needs a name; it keeps the unsaved marker, so closing still asks', async () => {
    const editor = await openEditor();
    await editor.user.click(button('+ セクション追加'));
    expect(button('YAMLエクスポート')).toBeDisabled();
    await editor.user.type(screen.getByPlaceholderText('例: 膀胱癌 CT（病期診断）'), '名前');
    await exportTo(editor);
    expectMarker(true);
    editor.desktop.answerDialogs(false);
    await editor.user.click(screen.getByRole('button', { name: '閉じる' }));
    await waitFor(() => expect(questions(editor.desktop)).toEqual(['変更が保存されていません。閉じますか？']));
  });

  it('a cancelled save dialog writes nothing and says nothing; a failed write is told', async () => {
    const editor = await openEditor();
    await editor.user.type(screen.getByPlaceholderText('例: 膀胱癌 CT（病期診断）'), '名前');
    editor.desktop.answerDialogs(null);
    await editor.user.click(button('YAMLエクスポート'));
    await waitFor(() => expect(editor.desktop.callsTo('save_text_file')).toHaveLength(1));
    expect(messages(editor.desktop)).toEqual([]);
    editor.desktop.handle('save_text_file', () => {
      throw 'ファイルの保存に失敗しました: アクセスが許可されていません';
    });
    await editor.user.click(button('YAMLエクスポート'));
    await waitFor(() =>
      expect(messages(editor.desktop)).toEqual(['YAMLの書き出しに失敗しました: ファイルの保存に失敗しました: アクセスが許可されていません']),
    );
  });

  it('an import after a load keeps the loaded id when the names match, without a question', async () => {
    const service = scriptedService({
      'GET /api/doctor/templates': () => json(200, LIST),
      'GET /api/doctor/templates/dt-9/schema': () => json(200, SCHEMA),
      'PUT /api/doctor/templates/dt-9': () => json(200, { version: 8 }),
    });
    const editor = await openEditor();
    await loadFromList(editor);
    await importFile(editor, writeTemplateYaml({ ...FILE_TEMPLATE, template_name: 'DBのテンプレ' }));
    expect(questions(editor.desktop)).toEqual([]);
    await editor.user.click(button('DB保存'));
    await waitFor(() => expect(messages(editor.desktop)).toEqual(['保存しました（v8）']));
    expect(service.calls.at(-1)!.method).toBe('PUT');
  });

  it.each([
    [true, 'PUT', '保存しました（v8）'],
    [false, 'POST', '新規保存しました'],
  ])('a file of another name after a load asks whether the save replaces it (answer %s: %s)', async (answer, method, told) => {
    const service = scriptedService({
      'GET /api/doctor/templates': () => json(200, LIST),
      'GET /api/doctor/templates/dt-9/schema': () => json(200, SCHEMA),
      'PUT /api/doctor/templates/dt-9': () => json(200, { version: 8 }),
      'POST /api/doctor/templates': () => json(201, { id: 'dt-11', version: 1 }),
    });
    const editor = await openEditor();
    await loadFromList(editor);
    editor.desktop.answerDialogs(answer);
    await importFile(editor, writeTemplateYaml(FILE_TEMPLATE));
    expect(questions(editor.desktop)).toHaveLength(1);
    expect(questions(editor.desktop)[0]).toContain('「膀胱癌 CT/病期:初回」');
    expect(questions(editor.desktop)[0]).toContain('「DBのテンプレ」');
    await editor.user.click(button('DB保存'));
    await waitFor(() => expect(messages(editor.desktop)).toEqual([told]));
    expect(service.calls.at(-1)!.method).toBe(method);
  });
});

describe('review', () => {
  const ANSWER = {
    overall_score: 72,
    summary: '概ね良好です',
    issues: [
      { id: 'a', severity: 'error', category: 'options', message: '選択肢がありません', section: '【局所】', item: '壁肥厚', suggestion: '一行目\n二行目' },
      { id: 'b', severity: 'warning', category: 'logic', message: '条件を確認' },
      { id: 'c', severity: 'hint', category: 'style', message: '表記ゆれ' },
    ],
  };

  it('posts the file text and shows the score, counts and issue cards in the review tab', async () => {
    let release: () => void = () => {};
    const gate = new Promise<void>((r) => (release = r));
    const service = scriptedService({
      'POST /api/templates/review': async () => {
        await gate;
        return json(200, ANSWER);
      },
    });
    const editor = await openEditor();
    expect(button('AIレビュー')).toBeDisabled();
    await importFile(editor, writeTemplateYaml(FILE_TEMPLATE));
    await editor.user.click(button('AIレビュー'));
    expect(await screen.findByText('AIがテンプレートをレビュー中...')).toBeInTheDocument();
    expect(button('レビュー中...')).toBeDisabled();
    // Editing goes on meanwhile; the review reports on the text taken at its start.
    await editor.user.click(button('+ セクション追加'));
    release();
    const result = await screen.findByTestId('review-result');
    expect(bodyOf(service.calls[0]!)).toEqual({ yaml_content: writeTemplateYaml(FILE_TEMPLATE) });
    expect(within(result).getByTestId('review-score')).toHaveTextContent('72/100 (要改善)');
    expect(within(result).getByText('❌ 1')).toBeInTheDocument();
    expect(within(result).getByText('⚠️ 1')).toBeInTheDocument();
    expect(within(result).getByText('ℹ️ 1')).toBeInTheDocument();
    expect(within(result).getByText('指摘事項 (3件)')).toBeInTheDocument();
    const [first, , third] = within(result).getAllByTestId('review-issue');
    expect(first).toHaveTextContent('❌ 選択肢がありません選択肢📁 【局所】📋 壁肥厚💡 修正提案:一行目');
    expect(within(first!).getByText(/一行目/).textContent).toBe('一行目\n二行目');
    expect(third).toHaveTextContent('ℹ️ 表記ゆれstyle');
    expect(screen.getByRole('tab', { name: '🤖 AIレビュー (72点)' })).toHaveAttribute('aria-selected', 'true');
    expectMarker(true);
  });

  it('a failed review is a result of score 0 with the failure in its summary', async () => {
    scriptedService({ 'POST /api/templates/review': () => json(503, { detail: '混雑しています' }) });
    const editor = await openEditor();
    await editor.user.click(button('+ セクション追加'));
    await editor.user.click(button('AIレビュー'));
    expect(await screen.findByText('レビュー失敗: 混雑しています')).toBeInTheDocument();
    expect(screen.getByTestId('review-score')).toHaveTextContent('0/100 (要大幅修正)');
    expect(screen.getByText('✅ 問題は検出されませんでした')).toBeInTheDocument();
    expect(screen.getByRole('tab', { name: '🤖 AIレビュー (0点)' })).toBeInTheDocument();
  });

  it('without a result the tab explains the button; the preview starts afresh when shown again', async () => {
    scriptedService({ 'POST /api/templates/review': () => json(200, { overall_score: 90, summary: 's' }) });
    const editor = await openEditor();
    await addSectionWithItems(editor.user, ['テキスト入力']);
    await editor.user.click(screen.getByRole('tab', { name: '🤖 AIレビュー' }));
    expect(screen.getByText('ツールバーの「AIレビュー」ボタンを押すと')).toBeInTheDocument();
    expect(screen.getByText('テンプレートの品質チェックが行われます')).toBeInTheDocument();
    await editor.user.click(screen.getByRole('tab', { name: '👁️ プレビュー' }));
    const answer = () => within(screen.getByTestId('template-preview')).getByRole('textbox', { name: '質問1' });
    await editor.user.type(answer(), '結節');
    await editor.user.click(button('AIレビュー'));
    expect(await screen.findByText('90')).toBeInTheDocument();
    expect(screen.getByTestId('review-score')).toHaveTextContent('(良好)');
    await editor.user.click(screen.getByRole('tab', { name: '👁️ プレビュー' }));
    expect(answer()).toHaveValue('');
  });
});

describe('save', () => {
  it('a new template is created at the personal level, then updated; the toolbar shows the revision', async () => {
    const service = scriptedService({
      'POST /api/doctor/templates': () => json(201, { id: 'dt-new', version: 1 }),
      'PUT /api/doctor/templates/dt-new': () => json(200, { version: 2 }),
    });
    const editor = await openEditor();
    await importFile(editor, writeTemplateYaml({ ...FILE_TEMPLATE, version: '', meta: { modality: '' } }));
    // An empty version is left out of the save.
    await editor.user.clear(screen.getByPlaceholderText('v1.0'));
    expect(screen.queryByText(/^v\d+$/)).toBeNull();
    await editor.user.click(button('DB保存'));
    await waitFor(() => expect(messages(editor.desktop)).toEqual(['新規保存しました']));
    const created = bodyOf(service.calls[0]!);
    expect(created).toMatchObject({ name: '膀胱癌 CT/病期:初回', owner_level: 3 });
    expect('modality' in created).toBe(false);
    expect('version' in (created.body as object)).toBe(false);
    expect('meta' in (created.body as object)).toBe(false);
    expect(screen.getByText('v1')).toBeInTheDocument();
    expectMarker(false);

    await editor.user.selectOptions(screen.getByRole('combobox', { name: '保存先' }), '施設共有');
    expectMarker(false);
    await editor.user.click(button('DB保存'));
    await waitFor(() => expect(messages(editor.desktop)).toEqual(['新規保存しました', '保存しました（v2）']));
    expect(service.calls[1]!.url).toBe('https://api.test/api/doctor/templates/dt-new');
    expect(bodyOf(service.calls[1]!)).toMatchObject({ owner_level: 2 });
    expect(screen.getByText('v2')).toBeInTheDocument();
  });

  it('saving needs a name and a section; a review needs only a section', async () => {
    const { user } = await openEditor();
    await user.click(button('+ セクション追加'));
    expect(button('DB保存')).toBeDisabled();
    expect(button('AIレビュー')).toBeEnabled();
    await user.type(screen.getByPlaceholderText('例: 膀胱癌 CT（病期診断）'), '名前');
    expect(button('DB保存')).toBeEnabled();
  });

  it('a failed save is told and leaves the marker and the id as they were', async () => {
    const service = scriptedService({ 'POST /api/doctor/templates': () => json(422, { detail: 'Field "name" is required' }) });
    const editor = await openEditor();
    await editor.user.type(screen.getByPlaceholderText('例: 膀胱癌 CT（病期診断）'), '名前');
    await editor.user.click(button('+ セクション追加'));
    await editor.user.click(button('DB保存'));
    await waitFor(() => expect(messages(editor.desktop)).toEqual(['保存に失敗しました: エラー (422)']));
    expectMarker(true);
    expect(button('DB保存')).toBeEnabled();
    await editor.user.click(button('DB保存'));
    await waitFor(() => expect(service.calls).toHaveLength(2));
    expect(service.calls.map((c) => c.method)).toEqual(['POST', 'POST']);
  });

  it('an edit made while the save runs keeps the marker on', async () => {
    let release: () => void = () => {};
    const gate = new Promise<void>((r) => (release = r));
    scriptedService({
      'POST /api/doctor/templates': async () => {
        await gate;
        return json(201, { id: 'dt-new', version: 1 });
      },
    });
    const editor = await openEditor();
    await editor.user.type(screen.getByPlaceholderText('例: 膀胱癌 CT（病期診断）'), '名前');
    await editor.user.click(button('+ セクション追加'));
    await editor.user.click(button('DB保存'));
    expect(button('保存中...')).toBeDisabled();
    await editor.user.click(button('+ セクション追加'));
    release();
    await waitFor(() => expect(messages(editor.desktop)).toEqual(['新規保存しました']));
    expectMarker(true);
  });
});

describe('closing', () => {
  it('without unsaved changes the window closes at once', async () => {
    const editor = await openEditor();
    await editor.user.click(screen.getByRole('button', { name: '閉じる' }));
    await waitFor(() => expect(editor.desktop.labels()).not.toContain('template-editor'));
    expect(questions(editor.desktop)).toEqual([]);
  });

  it('with unsaved changes it asks; no keeps the window and everything in it, yes closes it', async () => {
    const editor = await openEditor();
    await editor.user.type(screen.getByPlaceholderText('例: 膀胱癌 CT（病期診断）'), '途中');
    await editor.user.click(button('+ セクション追加'));
    editor.desktop.answerDialogs(false, true);
    await editor.user.click(screen.getByRole('button', { name: '閉じる' }));
    await waitFor(() => expect(questions(editor.desktop)).toEqual(['変更が保存されていません。閉じますか？']));
    expect(editor.desktop.labels()).toContain('template-editor');
    expect(sectionTitles()).toEqual(['【セクション1】']);
    expect(screen.getByPlaceholderText('例: 膀胱癌 CT（病期診断）')).toHaveValue('途中');
    expectMarker(true);
    await editor.user.click(screen.getByRole('button', { name: '閉じる' }));
    await waitFor(() => expect(editor.desktop.labels()).not.toContain('template-editor'));
  });

  it('asked to close by the main window, it asks about unsaved work; a sign-out takes the session whatever the answer', async () => {
    const editor = await openEditor();
    await editor.user.type(screen.getByPlaceholderText('例: 膀胱癌 CT（病期診断）'), '途中');
    editor.desktop.answerDialogs(false);
    const main = editor.desktop.openWindow('main');
    await main.shell.emitTo('template-editor', CLOSE_REQUEST_EVENT, { signOut: true });
    await waitFor(() => expect(questions(editor.desktop)).toEqual(['変更が保存されていません。閉じますか？']));
    expect(editor.desktop.labels()).toContain('template-editor');
    expect(screen.getByPlaceholderText('例: 膀胱癌 CT（病期診断）')).toHaveValue('途中');
    expect(useAuthStore.getState().token).toBeNull();
  });

  it('asked to close over a start over with nothing unsaved, it closes at once', async () => {
    const editor = await openEditor();
    const main = editor.desktop.openWindow('main');
    await main.shell.emitTo('template-editor', CLOSE_REQUEST_EVENT, { signOut: false });
    await waitFor(() => expect(editor.desktop.labels()).not.toContain('template-editor'));
    expect(questions(editor.desktop)).toEqual([]);
  });

  it('a failing close is ignored; minimise minimises the window', async () => {
    const editor = await openEditor();
    editor.desktop.deny('plugin:window|close');
    fireEvent.click(screen.getByRole('button', { name: '閉じる' }));
    await waitFor(() => expect(editor.desktop.callsTo('plugin:window|close')).toHaveLength(1));
    expect(screen.getByRole('toolbar')).toBeInTheDocument();
    await editor.user.click(screen.getByRole('button', { name: '最小化' }));
    await waitFor(() => expect(editor.desktop.callsTo('plugin:window|minimize')).toHaveLength(1));
  });
});
