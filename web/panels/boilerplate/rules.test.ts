// @vitest-environment node
// The panel's plain rules: the folder tree over an unchecked flat list, the drop table, the
// order after placing a folder, and the tree column's width.
import { describe, expect, it } from 'vitest';
import type { BoilerplateFolder, BoilerplateTemplate } from '../../authoring/service';
import { dropPositionAt, placedOrder, planDrop, TEMPLATE_AT_ROOT_MESSAGE, UNDER_ITSELF_MESSAGE, type DropInput } from './drop-plan';
import { breadcrumbFor, childFolders, folderOptions, liesUnder, shownParents } from './folders';
import { clampListWidth, storedListWidth } from './use-list-width';

const f = (id: string, parent_id: string | null, sort_order = 0, name = id): BoilerplateFolder => ({ id, name, parent_id, sort_order });
const t = (id: string, folder_id: string): BoilerplateTemplate => ({ id, title: id, body: `${id} body`, modality: null, folder_id });

// A ─┬─ A1 ── A11      B      C (sort 0, named "い") and D (sort 0, named "あ") under B
//    └─ A2
const TREE = [f('A', null, 0), f('A1', 'A', 0), f('A2', 'A', 1), f('A11', 'A1', 0), f('B', null, 1), f('C', 'B', 0, 'い'), f('D', 'B', 0, 'あ')];

describe('the folder tree over the service list', () => {
  it('orders children by sort_order, ties by name', () => {
    expect(childFolders(TREE, 'B').map((x) => x.id)).toEqual(['D', 'C']);
    expect(childFolders(TREE, null).map((x) => x.id)).toEqual(['A', 'B']);
  });

  it('shows an orphan and the folders of a loop at the top level, and every walk ends', () => {
    const broken = [f('X', 'Y'), f('Y', 'X'), f('Z', 'X'), f('O', 'gone'), f('E', '')];
    const parents = shownParents(broken);
    expect(Object.fromEntries(parents)).toEqual({ X: null, Y: null, Z: 'X', O: null, E: null });
    expect(childFolders(broken, null).map((x) => x.id).sort()).toEqual(['E', 'O', 'X', 'Y']);
    expect(breadcrumbFor(broken, 'Z').map((c) => c.name)).toEqual(['ルート', 'X', 'Z']);
    expect(liesUnder(broken, 'Y', 'X')).toBe(false);
    expect(folderOptions(broken).map((o) => o.label)).toEqual(['X', '\u3000Z', 'Y', 'O', 'E']);
  });

  it('labels the selector entries depth first, one full-width space per level', () => {
    expect(folderOptions(TREE).map((o) => o.label)).toEqual(['A', '\u3000A1', '\u3000\u3000A11', '\u3000A2', 'B', '\u3000い', '\u3000あ']);
  });

  it('builds the breadcrumb from the root down', () => {
    expect(breadcrumbFor(TREE, 'A11')).toEqual([
      { id: null, name: 'ルート' },
      { id: 'A', name: 'A' },
      { id: 'A1', name: 'A1' },
      { id: 'A11', name: 'A11' },
    ]);
  });
});

describe('planDrop', () => {
  const TEMPLATES = [t('t1', 'A'), t('t2', 'A'), t('t3', 'A')];
  const base = (over: Partial<DropInput>): DropInput => ({
    active: { kind: 'folder', id: 'A' },
    over: null,
    position: 'inside',
    folders: TREE,
    templates: TEMPLATES,
    currentFolderId: 'A',
    ...over,
  });

  it.each<[string, Partial<DropInput>, unknown]>([
    ['nothing under the pointer', { over: null }, { kind: 'none' }],
    ['a template on itself', { active: { kind: 'template', id: 't1' }, over: { kind: 'template', id: 't1' } }, { kind: 'none' }],
    ['a template on a later row', { active: { kind: 'template', id: 't1' }, over: { kind: 'template', id: 't3' } }, { kind: 'reorder-templates', ids: ['t2', 't3', 't1'] }],
    ['a template on an earlier row', { active: { kind: 'template', id: 't3' }, over: { kind: 'template', id: 't1' } }, { kind: 'reorder-templates', ids: ['t3', 't1', 't2'] }],
    ['a template on its own folder', { active: { kind: 'template', id: 't1' }, over: { kind: 'folder', id: 'A' } }, { kind: 'none' }],
    ['a template on another folder', { active: { kind: 'template', id: 't1' }, over: { kind: 'folder', id: 'B' } }, { kind: 'move-template', templateId: 't1', folderId: 'B' }],
    ['a template on the top level', { active: { kind: 'template', id: 't1' }, over: { kind: 'root' } }, { kind: 'refuse', message: TEMPLATE_AT_ROOT_MESSAGE }],
    ['a folder on a template row', { over: { kind: 'template', id: 't1' } }, { kind: 'none' }],
    ['a top-level folder on the top level', { over: { kind: 'root' } }, { kind: 'none' }],
    ['a subfolder on the top level', { active: { kind: 'folder', id: 'A1' }, over: { kind: 'root' } }, { kind: 'folder-to-root', folderId: 'A1' }],
    ['a folder on its own row', { over: { kind: 'folder', id: 'A' } }, { kind: 'none' }],
    ['a folder on one not in the list', { over: { kind: 'folder', id: 'gone' } }, { kind: 'none' }],
    ['a folder not in the list', { active: { kind: 'folder', id: 'gone' }, over: { kind: 'folder', id: 'B' } }, { kind: 'none' }],
    ['a folder inside its grandchild', { over: { kind: 'folder', id: 'A11' } }, { kind: 'refuse', message: UNDER_ITSELF_MESSAGE }],
    ['a folder before its own child', { over: { kind: 'folder', id: 'A1' }, position: 'before' }, { kind: 'refuse', message: UNDER_ITSELF_MESSAGE }],
    ['a folder inside its parent', { active: { kind: 'folder', id: 'A1' }, over: { kind: 'folder', id: 'A' } }, { kind: 'none' }],
    ['a folder inside another', { over: { kind: 'folder', id: 'B' } }, { kind: 'folder-into', folderId: 'A', parentId: 'B' }],
    [
      'a folder before its next sibling',
      { active: { kind: 'folder', id: 'A1' }, over: { kind: 'folder', id: 'A2' }, position: 'before' },
      { kind: 'folder-place', folderId: 'A1', targetId: 'A2', position: 'before', parentId: 'A', moves: false },
    ],
    [
      'a folder after one in another branch',
      { active: { kind: 'folder', id: 'A2' }, over: { kind: 'folder', id: 'C' }, position: 'after' },
      { kind: 'folder-place', folderId: 'A2', targetId: 'C', position: 'after', parentId: 'B', moves: true },
    ],
    [
      'a subfolder before a top-level folder',
      { active: { kind: 'folder', id: 'A11' }, over: { kind: 'folder', id: 'B' }, position: 'before' },
      { kind: 'folder-place', folderId: 'A11', targetId: 'B', position: 'before', parentId: null, moves: true },
    ],
  ])('%s', (_name, input, plan) => {
    expect(planDrop(base(input))).toEqual(plan);
  });

  it('moves an orphan shown at the top level for real when it is dropped on the top level', () => {
    const folders = [...TREE, f('O', 'gone')];
    expect(planDrop(base({ folders, active: { kind: 'folder', id: 'O' }, over: { kind: 'root' } }))).toEqual({ kind: 'folder-to-root', folderId: 'O' });
  });
});

describe('placedOrder', () => {
  it.each<[string, string, 'before' | 'after', string | null, string[]]>([
    ['A1', 'A2', 'after', 'A', ['A2', 'A1']],
    ['A2', 'A1', 'before', 'A', ['A2', 'A1']],
    ['A2', 'C', 'after', 'B', ['D', 'C', 'A2']],
    ['A2', 'D', 'before', 'B', ['A2', 'D', 'C']],
    ['A2', 'gone', 'before', 'B', ['D', 'C', 'A2']],
  ])('%s %s… %s under %s', (folderId, targetId, position, parentId, ids) => {
    // The folder is already listed under its new parent after the reload; it is taken out and put back.
    const reloaded = TREE.map((x) => (x.id === folderId ? { ...x, parent_id: parentId } : x));
    expect(placedOrder(reloaded, folderId, targetId, position, parentId)).toEqual(ids);
  });

  it.each<[number, string]>([
    [100, 'before'],
    [104, 'before'],
    [106, 'inside'],
    [114, 'inside'],
    [116, 'after'],
    [130, 'after'],
  ])('a pointer at %i in a row from 100 to 120 drops %s', (y, position) => {
    expect(dropPositionAt(y, 100, 20)).toBe(position);
  });
});

describe('tree column width', () => {
  it.each<[string | null, number]>([
    ['700', 560],
    ['100', 220],
    ['abc', 300],
    [null, 300],
    ['320px', 320],
  ])('stored %j opens at %i', (text, width) => {
    expect(storedListWidth(text)).toBe(width);
  });

  it.each<[number, number, number]>([
    [900, 400, 260],
    [100, 400, 220],
    [500, 1000, 500],
    [900, 1000, 752],
  ])('dragged to %i in a window %i wide holds at %i', (width, windowWidth, held) => {
    expect(clampListWidth(width, windowWidth)).toBe(held);
  });
});
