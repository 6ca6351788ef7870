// @vitest-environment node
// What each drop does on the service, in order, and the message it ends with, over the
// in-memory library: the drag handler's work without a pointer.
import { beforeEach, describe, expect, it } from 'vitest';
import type { BoilerplateFolder, BoilerplateTemplate } from '../../authoring/service';
import { defaultSettings, useSettingsStore } from '../../platform';
import { fakeLibrary, type FakeLibrary } from '../../test/fake-boilerplate';
import { API, setupDesktop } from '../../test/helpers';
import { planDrop, type DropInput } from './drop-plan';
import { RELOAD_FAILED_MESSAGE, executeDrop, type TreeContext } from './tree-actions';

const FOLDERS = (): BoilerplateFolder[] => [
  { id: 'fA', name: 'A', parent_id: null, sort_order: 0 },
  { id: 'fA1', name: 'A1', parent_id: 'fA', sort_order: 0 },
  { id: 'fA2', name: 'A2', parent_id: 'fA', sort_order: 1 },
  { id: 'fB', name: 'B', parent_id: null, sort_order: 1 },
  { id: 'fB1', name: 'B1', parent_id: 'fB', sort_order: 0 },
];
const TEMPLATES = (): BoilerplateTemplate[] => [
  { id: 't1', title: 'one', body: '1', modality: null, folder_id: 'fA' },
  { id: 't2', title: 'two', body: '2', modality: null, folder_id: 'fA' },
];

let lib: FakeLibrary;
let said: string[];
let shown: BoilerplateTemplate[] | null;
let expanded: string[];

function context(): TreeContext {
  return {
    templates: TEMPLATES(),
    reloadFolders: async () => {
      const answer = await fetch(`${API}/api/boilerplate/folders`);
      return answer.ok ? ((await answer.json()) as BoilerplateFolder[]) : null;
    },
    reloadTemplates: async () => {},
    setTemplates: (list) => (shown = list),
    expand: (id) => expanded.push(id),
    say: (m) => said.push(m),
  };
}

async function drop(input: Partial<DropInput>) {
  const plan = planDrop({ active: { kind: 'folder', id: 'fA' }, over: null, position: 'inside', folders: FOLDERS(), templates: TEMPLATES(), currentFolderId: 'fA', ...input });
  await executeDrop(plan, context());
  // The writes, without the reloads.
  return lib.calls.filter((c) => !c.startsWith('GET'));
}

beforeEach(() => {
  setupDesktop(['boilerplate-panel']);
  useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: API }, loaded: true });
  lib = fakeLibrary(FOLDERS(), TEMPLATES());
  said = [];
  shown = null;
  expanded = [];
});

describe('executing a drop', () => {
  it('before the next sibling: no reparenting, one reorder of all siblings, "並べ替えました"', async () => {
    expect(await drop({ active: { kind: 'folder', id: 'fA1' }, over: { kind: 'folder', id: 'fA2' }, position: 'before' })).toEqual([
      'POST /folders/reorder',
    ]);
    expect(lib.bodies.at(-1)?.body).toEqual({ folder_ids: ['fA1', 'fA2'] });
    expect(said).toEqual(['フォルダーを並べ替えました']);
  });

  it('after a folder in another branch: reparent first, then order the new siblings, "移動しました"', async () => {
    expect(await drop({ active: { kind: 'folder', id: 'fA2' }, over: { kind: 'folder', id: 'fB1' }, position: 'after' })).toEqual([
      'PATCH /folders/fA2',
      'POST /folders/reorder',
    ]);
    expect(lib.bodies.map((b) => b.body)).toEqual([{ parent_id: 'fB' }, { folder_ids: ['fB1', 'fA2'] }]);
    expect(said).toEqual(['フォルダーを移動しました']);
  });

  it('before a top-level folder: sent to the top level as the empty parent', async () => {
    await drop({ active: { kind: 'folder', id: 'fB1' }, over: { kind: 'folder', id: 'fA' }, position: 'before' });
    expect(lib.bodies.map((b) => b.body)).toEqual([{ parent_id: '' }, { folder_ids: ['fB1', 'fA', 'fB'] }]);
  });

  it('inside another folder expands it; a refused drop calls nothing and says why', async () => {
    expect(await drop({ over: { kind: 'folder', id: 'fB' } })).toEqual(['PATCH /folders/fA']);
    expect(expanded).toEqual(['fB']);
    expect(said).toEqual(['フォルダーを移動しました']);
    said = [];
    lib.calls.length = 0;
    expect(await drop({ over: { kind: 'folder', id: 'fA1' }, position: 'before' })).toEqual([]);
    expect(said).toEqual(['自分自身または配下のフォルダーへは移動できません']);
  });

  it('a move whose list cannot be reloaded says so instead of "moved"', async () => {
    lib.failing.add('GET /folders');
    await drop({ over: { kind: 'folder', id: 'fB' } });
    expect(said).toEqual([RELOAD_FAILED_MESSAGE]);
    said = [];
    await drop({ active: { kind: 'folder', id: 'fA2' }, over: { kind: 'folder', id: 'fB1' }, position: 'before' });
    expect(said).toEqual([RELOAD_FAILED_MESSAGE]);
    expect(lib.calls).not.toContain('POST /folders/reorder');
  });

  it('a failed step says the service\'s message, and what was done stays done', async () => {
    lib.failing.add('POST /folders/reorder');
    await drop({ active: { kind: 'folder', id: 'fA2' }, over: { kind: 'folder', id: 'fB1' }, position: 'before' });
    expect(said).toEqual(['POST /folders/reorder は失敗しました']);
    expect(lib.folders.find((f) => f.id === 'fA2')?.parent_id).toBe('fB');
  });

  it('templates: reordered in place, moved to a folder, refused at the top level', async () => {
    expect(await drop({ active: { kind: 'template', id: 't2' }, over: { kind: 'template', id: 't1' } })).toEqual(['POST /templates/reorder']);
    expect(shown?.map((t) => t.id)).toEqual(['t2', 't1']);
    expect(await drop({ active: { kind: 'template', id: 't1' }, over: { kind: 'folder', id: 'fB' } })).toContain('PATCH /templates/t1');
    expect(said).toEqual(['定型文を移動しました']);
    said = [];
    lib.calls.length = 0;
    expect(await drop({ active: { kind: 'template', id: 't1' }, over: { kind: 'root' } })).toEqual([]);
    expect(said).toEqual(['定型文はルートに置けません。フォルダーにドロップしてください。']);
  });

  it('a failed reorder of templates keeps the list and says so', async () => {
    lib.failing.add('POST /templates/reorder');
    await drop({ active: { kind: 'template', id: 't2' }, over: { kind: 'template', id: 't1' } });
    expect(shown).toBeNull();
    expect(said).toEqual(['POST /templates/reorder は失敗しました']);
  });
});
