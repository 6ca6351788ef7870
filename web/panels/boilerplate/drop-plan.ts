// What a drop in the folder tree does: the rule table as a pure function over the lists, and
// the order of a folder's new siblings after it is placed before or after another folder.
import type { BoilerplateFolder, BoilerplateTemplate } from '../../authoring/service';
import { childFolders, liesUnder, rawParent, shownParents } from './folders';

export type DragItem = { kind: 'folder'; id: string } | { kind: 'template'; id: string };
export type DropTarget = { kind: 'folder'; id: string } | { kind: 'root' } | { kind: 'template'; id: string };
export type DropPosition = 'before' | 'inside' | 'after';

export const UNDER_ITSELF_MESSAGE = '自分自身または配下のフォルダーへは移動できません';
export const TEMPLATE_AT_ROOT_MESSAGE = '定型文はルートに置けません。フォルダーにドロップしてください。';

export type DropPlan =
  | { kind: 'none' }
  | { kind: 'refuse'; message: string }
  /** The current folder's template ids in their new order. */
  | { kind: 'reorder-templates'; ids: string[] }
  | { kind: 'move-template'; templateId: string; folderId: string }
  | { kind: 'folder-to-root'; folderId: string }
  | { kind: 'folder-into'; folderId: string; parentId: string }
  /** `parentId` null: the top level; `moves`: whether the folder changes its parent. */
  | { kind: 'folder-place'; folderId: string; targetId: string; position: 'before' | 'after'; parentId: string | null; moves: boolean };

export interface DropInput {
  active: DragItem;
  over: DropTarget | null;
  position: DropPosition;
  folders: readonly BoilerplateFolder[];
  /** The current folder's templates, in the list's order. */
  templates: readonly BoilerplateTemplate[];
  currentFolderId: string | null;
}

const NONE: DropPlan = { kind: 'none' };

/** The first matching rule of the drop table. */
export function planDrop({ active, over, position, folders, templates, currentFolderId }: DropInput): DropPlan {
  if (!over) return NONE;
  if (active.kind === 'template') {
    if (over.kind === 'root') return { kind: 'refuse', message: TEMPLATE_AT_ROOT_MESSAGE };
    if (over.kind === 'template') {
      if (currentFolderId === null || over.id === active.id) return NONE;
      const ids = templates.map((t) => t.id);
      const from = ids.indexOf(active.id);
      const to = ids.indexOf(over.id);
      if (from < 0 || to < 0) return NONE;
      ids.splice(from, 1);
      ids.splice(to, 0, active.id);
      return { kind: 'reorder-templates', ids };
    }
    const template = templates.find((t) => t.id === active.id);
    if (!template || template.folder_id === over.id) return NONE;
    return { kind: 'move-template', templateId: active.id, folderId: over.id };
  }

  const folder = folders.find((f) => f.id === active.id);
  if (over.kind === 'template' || !folder) return NONE;
  if (over.kind === 'root') {
    return rawParent(folder) === null ? NONE : { kind: 'folder-to-root', folderId: folder.id };
  }
  const target = folders.find((f) => f.id === over.id);
  if (!target || target.id === folder.id) return NONE;

  if (position === 'inside') {
    if (liesUnder(folders, target.id, folder.id)) return { kind: 'refuse', message: UNDER_ITSELF_MESSAGE };
    if (rawParent(folder) === target.id) return NONE;
    return { kind: 'folder-into', folderId: folder.id, parentId: target.id };
  }
  const parentId = shownParents(folders).get(target.id) ?? null;
  if (parentId !== null && liesUnder(folders, parentId, folder.id)) return { kind: 'refuse', message: UNDER_ITSELF_MESSAGE };
  return { kind: 'folder-place', folderId: folder.id, targetId: target.id, position, parentId, moves: rawParent(folder) !== parentId };
}

/**
 * The ids of `parentId`'s children in tree order with `folderId` put just before or after
 * `targetId` (last when the target is not among them).
 */
export function placedOrder(
  folders: readonly BoilerplateFolder[],
  folderId: string,
  targetId: string,
  position: 'before' | 'after',
  parentId: string | null,
): string[] {
  const ids = childFolders(folders, parentId)
    .map((f) => f.id)
    .filter((id) => id !== folderId);
  const at = ids.indexOf(targetId);
  if (at < 0) ids.push(folderId);
  else ids.splice(position === 'before' ? at : at + 1, 0, folderId);
  return ids;
}

/** The drop position from the pointer's height within a row: quarters above and below. */
export function dropPositionAt(pointerY: number, rowTop: number, rowHeight: number): DropPosition {
  if (pointerY < rowTop + rowHeight / 4) return 'before';
  if (pointerY > rowTop + (rowHeight * 3) / 4) return 'after';
  return 'inside';
}
