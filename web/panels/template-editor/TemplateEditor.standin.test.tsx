// The editor window against the local stand-in: a save reaches it with the owner level and the
// template's revision as the window shows them.
import { screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { withStandin } from '../../test/standin';
import { button, messages, openEditor, sectionTitles } from '../../test/template-editor';
import { useAuthStore } from '../../platform';

const standin = withStandin();

type StoredTemplate = { id: string; name: string; version: number; owner_level: number; body: { sections: unknown[] } };
const stored = (id: string) =>
  (standin.current.state as unknown as { doctorTemplates: StoredTemplate[] }).doctorTemplates.find((t) => t.id === id);

async function openAgainstStandin() {
  const token = useAuthStore.getState().token!;
  return openEditor({ apiBaseUrl: standin.current.url, session: { token, user: { id: 'u1', name: '検証 太郎' } } });
}

describe('the editor against the stand-in', () => {
  it('a loaded facility template is saved back at the facility level, one revision up', async () => {
    const editor = await openAgainstStandin();
    await editor.user.click(button('DB読込'));
    const dialog = await screen.findByRole('dialog');
    const entry = await within(dialog).findByRole('button', { name: /頭部CT（救急）/ });
    expect(entry).toHaveTextContent('施設共有');
    await editor.user.click(entry);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(screen.getByRole('combobox', { name: '保存先' })).toHaveDisplayValue('施設共有');
    const before = stored('dt-facility-1')!.version;
    expect(screen.getByText(`v${before}`)).toBeInTheDocument();

    await editor.user.click(button('+ セクション追加'));
    await editor.user.click(button('DB保存'));
    await waitFor(() => expect(messages(editor.desktop)).toEqual([`保存しました（v${before + 1}）`]));
    const saved = stored('dt-facility-1')!;
    expect(saved).toMatchObject({ version: before + 1, owner_level: 2 });
    expect(saved.body.sections).toHaveLength(sectionTitles().length);
    expect(screen.getByText(`v${before + 1}`)).toBeInTheDocument();
  });

  it('a new template is created as a personal one at revision 1, and updated to 2', async () => {
    const editor = await openAgainstStandin();
    await editor.user.type(screen.getByPlaceholderText('例: 膀胱癌 CT（病期診断）'), '私の鋳型');
    await editor.user.click(button('+ セクション追加'));
    await editor.user.click(button('DB保存'));
    await waitFor(() => expect(messages(editor.desktop)).toEqual(['新規保存しました']));
    const created = (standin.current.state as unknown as { doctorTemplates: StoredTemplate[] }).doctorTemplates.find(
      (t) => t.name === '私の鋳型',
    )!;
    expect(created).toMatchObject({ version: 1, owner_level: 3 });
    await editor.user.click(button('DB保存'));
    await waitFor(() => expect(messages(editor.desktop)).toHaveLength(2));
    expect(stored(created.id)!.version).toBe(2);
    expect(screen.getByText('v2')).toBeInTheDocument();
  });

  it('the review answers through the stand-in', async () => {
    const editor = await openAgainstStandin();
    await editor.user.click(button('+ セクション追加'));
    await editor.user.click(button('AIレビュー'));
    expect(await screen.findByText('指摘事項 (2件)')).toBeInTheDocument();
    expect(screen.getByText('項目のないセクションがあります')).toBeInTheDocument();
  });
});
