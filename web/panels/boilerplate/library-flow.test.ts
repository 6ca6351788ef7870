// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import type { BoilerplateFolder, BoilerplateTemplate } from '../../authoring/service';
import { createLibrary, type LibraryServices } from './library-flow';

const FOLDERS: BoilerplateFolder[] = [
  { id: 'fA', name: '胸部', parent_id: null, sort_order: 0 },
  { id: 'fA1', name: '肺結節', parent_id: 'fA', sort_order: 0 },
  { id: 'fB', name: '腹部', parent_id: null, sort_order: 1 },
];
const template = (id: string, folder_id: string, shortcut = ''): BoilerplateTemplate =>
  ({ id, title: id, body: `${id}の本文`, modality: null, shortcut, folder_id }) as BoilerplateTemplate;

function services(over: Partial<LibraryServices> = {}): LibraryServices {
  const none = async () => {
    throw new Error('not in this test');
  };
  return {
    fetchFolders: vi.fn(async () => ({ value: FOLDERS, failed: false, error: null })),
    fetchTemplates: vi.fn(none),
    fetchTemplatesWithShortcuts: vi.fn(none),
    fetchFolderDeleteImpact: vi.fn(none),
    createTemplate: vi.fn(none),
    updateTemplate: vi.fn(none),
    deleteTemplate: vi.fn(none),
    deleteFolder: vi.fn(async () => {}),
    takenShortcutAtSave: vi.fn(async () => null),
    syncTemplateShortcut: vi.fn(async () => null),
    releaseTemplateShortcuts: vi.fn(async () => {}),
    insertText: vi.fn(async () => {}),
    ...over,
  } as LibraryServices;
}

describe('the boilerplate library without React', () => {
  it('shows only the templates of the folder asked for last', async () => {
    const answers: Record<string, (v: unknown) => void> = {};
    const lib = createLibrary(
      services({ fetchTemplates: vi.fn((q) => new Promise((resolve) => (answers[String(q.folder_id)] = resolve))) as never }),
    );
    const first = lib.reloadTemplates('fA');
    const second = lib.reloadTemplates('fB');
    answers.fB!({ value: [template('tB', 'fB')], failed: false, error: null });
    await second;
    answers.fA!({ value: [template('tA', 'fA')], failed: false, error: null });
    await first;
    expect(lib.store.getState().templates.map((t) => t.id)).toEqual(['tB']);
  });

  it('releases the shortcuts of every template under a deleted folder, and goes to its parent', async () => {
    const s = services({
      fetchTemplatesWithShortcuts: vi.fn(async () => ({
        value: [template('t1', 'fA1', 'Ctrl+Alt+1'), template('t2', 'fB', 'Ctrl+Alt+2')],
        failed: false,
        error: null,
      })),
      fetchFolderDeleteImpact: vi.fn(async () => ({ template_count: 1, subfolder_count: 0 }) as never),
      fetchTemplates: vi.fn(async () => ({ value: [], failed: false, error: null })),
    });
    const lib = createLibrary(s);
    await lib.reloadFolders();
    lib.selectFolder(FOLDERS[1]!);
    expect(await lib.requestFolderDeletion(FOLDERS[1]!)).toBeNull();
    await lib.confirmFolderDeletion();
    expect(s.deleteFolder).toHaveBeenCalledWith('fA1');
    expect(s.releaseTemplateShortcuts).toHaveBeenCalledWith(['Ctrl+Alt+1'], ['t1']);
    expect(lib.store.getState().currentFolderId).toBe('fA');
  });
});
