// Templates written by the service, in the panel: one at a time with revisions, and batches.
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { encodeInitData } from '../../platform';
import { fakeLibrary } from '../../test/fake-boilerplate';
import { API, setupDesktop } from '../../test/helpers';
import { BoilerplatePanel } from './BoilerplatePanel';
import { GENERATION_SYSTEM_PROMPT } from './Generation';

const SESSION = { token: 'panel.tok.en', user: { id: 'u1', name: '検証 太郎' } };
const GENERATED = { title: '頭部CT 正常', body: '頭蓋内に異常なし。', modality: '', tags: ['頭部'] };

function openPanel() {
  setupDesktop(['boilerplate-panel', 'main'], { 'settings.json': { apiBaseUrl: API } });
  const lib = fakeLibrary(
    [
      { id: 'fA', name: '頭部', parent_id: null, sort_order: 0 },
      { id: 'fB', name: '胸部', parent_id: null, sort_order: 1 },
    ],
    [],
  );
  lib.answers.set('POST /generate', GENERATED);
  lib.answers.set('POST /generate/revise', { ...GENERATED, body: '頭蓋内に異常なし。脳室拡大なし。' });
  window.location.hash = `#boilerplate-panel?d=${encodeInitData(SESSION as never)}`;
  render(<BoilerplatePanel />);
  return { lib, user: userEvent.setup() };
}

const bodyOf = (lib: ReturnType<typeof fakeLibrary>, call: string) =>
  lib.bodies.filter((b) => b.call === call).map((b) => b.body as Record<string, unknown>);

describe('the generation area', () => {
  it('generates with the chosen modality, keeps the conversation through revisions and saves into the chosen folder', async () => {
    const { lib, user } = openPanel();
    await user.click(await screen.findByRole('button', { name: 'AI 生成' }));
    const description = screen.getByPlaceholderText('例: 外傷後 頭部CT単純 正常所見');
    expect(description).toHaveFocus();
    const generate = screen.getByRole('button', { name: '生成' });
    await user.type(description, '   ');
    expect(generate).toBeDisabled();
    await user.type(description, '{Enter}');
    expect(lib.calls).not.toContain('POST /generate');

    await user.type(description, '外傷後 頭部CT ');
    await user.selectOptions(screen.getByRole('combobox', { name: 'モダリティ' }), 'CT');
    await user.click(generate);
    expect(await screen.findByText('頭部CT 正常')).toBeInTheDocument();
    expect(bodyOf(lib, 'POST /generate')).toEqual([{ description: '外傷後 頭部CT', modality: 'CT' }]);

    const instruction = screen.getByPlaceholderText('修正指示を入力...（例: 所見をもっと詳しく）');
    for (const text of ['脳室も', '短く', 'もう一度']) {
      await user.type(instruction, `${text}{Enter}`);
      await waitFor(() => expect(instruction).toHaveValue(''));
    }
    const revisions = bodyOf(lib, 'POST /generate/revise');
    expect(revisions.map((r) => (r.messages as unknown[]).length)).toEqual([3, 5, 7]);
    expect(revisions[0]).toEqual({
      messages: [
        { role: 'system', content: GENERATION_SYSTEM_PROMPT },
        { role: 'user', content: '以下の検査・疾患について定型文を生成してください:\n\n外傷後 頭部CT\nモダリティ: CT' },
        { role: 'assistant', content: JSON.stringify(GENERATED) },
      ],
      instruction: '脳室も',
      modality: 'CT',
    });
    expect(screen.getByText('頭蓋内に異常なし。脳室拡大なし。')).toBeInTheDocument();

    const save = screen.getByRole('button', { name: '保存' });
    expect(save).toBeDisabled();
    await user.selectOptions(screen.getByRole('combobox', { name: '保存先フォルダー' }), '胸部');
    await user.click(save);
    await waitFor(() => expect(screen.queryByRole('region', { name: 'AI で定型文を生成' })).toBeNull());
    // An empty modality is saved as none, and the generated tags are not saved.
    expect(bodyOf(lib, 'POST /templates')).toEqual([
      { folder_id: 'fB', title: '頭部CT 正常', body: '頭蓋内に異常なし。脳室拡大なし。', modality: null, tags: [] },
    ]);
  });

  it('tells a failed generation, revision and save, and keeps the result for another try', async () => {
    const { lib, user } = openPanel();
    await user.click(await screen.findByRole('button', { name: '頭部' }));
    await user.click(screen.getByRole('button', { name: 'AI 生成' }));
    const description = screen.getByPlaceholderText('例: 外傷後 頭部CT単純 正常所見');
    lib.failing.add('POST /generate');
    await user.type(description, '頭部{Enter}');
    expect(await screen.findByRole('alert')).toHaveTextContent('POST /generate は失敗しました');
    // Without a modality the request ends with the description.
    expect(bodyOf(lib, 'POST /generate')).toEqual([{ description: '頭部', modality: null }]);

    lib.failing.clear();
    await user.click(screen.getByRole('button', { name: '生成' }));
    await screen.findByText('頭部CT 正常');
    lib.failing.add('POST /generate/revise');
    await user.type(screen.getByPlaceholderText('修正指示を入力...（例: 所見をもっと詳しく）'), '詳しく{Enter}');
    expect(await screen.findByRole('alert')).toHaveTextContent('POST /generate/revise は失敗しました');
    lib.failing.add('POST /templates');
    // The current folder is the save target when none was chosen.
    expect(screen.getByRole('combobox', { name: '保存先フォルダー' })).toHaveValue('fA');
    await user.click(screen.getByRole('button', { name: '保存' }));
    expect(await screen.findByText('POST /templates は失敗しました')).toBeInTheDocument();
    expect(screen.getByText('頭部CT 正常')).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: '破棄' }));
    expect(screen.queryByText('頭部CT 正常')).toBeNull();
    expect(description).toHaveValue('頭部');
  });
});

describe('the batch dialog', () => {
  it('proposes titles for the folder, writes the ticked ones and closes two seconds after the result', async () => {
    const { lib, user } = openPanel();
    lib.answers.set('POST /generate-suggestions', ['A', 'B', 'C', 'D', 'E'].map((title) => ({ title, modality: 'CT' })));
    lib.answers.set('POST /generate-batch', { created: [1, 2, 3, 4], failed: [5] });
    expect(screen.queryByRole('button', { name: '一括' })).toBeNull();
    await user.click(await screen.findByRole('button', { name: '頭部' }));
    await user.click(screen.getByRole('button', { name: '一括' }));
    const dialog = screen.getByRole('dialog', { name: '一括生成' });
    expect(dialog).toHaveTextContent('「頭部」フォルダーに定型文をまとめて作成');
    expect(await within(dialog).findByText('5/5 件選択')).toBeInTheDocument();
    expect(bodyOf(lib, 'POST /generate-suggestions')).toEqual([{ folder_name: '頭部', modality: null, count: 12 }]);

    await user.click(within(dialog).getByRole('button', { name: '全解除' }));
    expect(within(dialog).getByRole('button', { name: '0件を一括生成' })).toBeDisabled();
    await user.click(within(dialog).getByRole('button', { name: '全選択' }));
    const started = Date.now();
    await user.click(within(dialog).getByRole('button', { name: '5件を一括生成' }));
    expect(await within(dialog).findByText('4件を作成しました（1件失敗）')).toBeInTheDocument();
    expect(bodyOf(lib, 'POST /generate-batch')).toEqual([{ folder_id: 'fA', items: ['A', 'B', 'C', 'D', 'E'], modality: null }]);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull(), { timeout: 15_000 });
    expect(Date.now() - started).toBeGreaterThanOrEqual(1900);
  });

  it('says when no titles came, and tells a failed batch while the dialog stays', async () => {
    const { lib, user } = openPanel();
    await user.click(await screen.findByRole('button', { name: '頭部' }));
    lib.failing.add('POST /generate-suggestions');
    await user.click(screen.getByRole('button', { name: '一括' }));
    expect(await screen.findByText('候補を取得できませんでした')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'キャンセル' }));

    lib.failing.clear();
    lib.answers.set('POST /generate-suggestions', [{ title: 'A' }]);
    lib.failing.add('POST /generate-batch');
    await user.click(screen.getByRole('button', { name: '一括' }));
    await user.click(await screen.findByRole('button', { name: '1件を一括生成' }));
    expect(await screen.findByText('生成中にエラーが発生しました')).toBeInTheDocument();
    expect(screen.getByRole('dialog', { name: '一括生成' })).toBeInTheDocument();
    expect(lib.calls.filter((c) => c === 'POST /generate-batch')).toHaveLength(1);
  });
});
