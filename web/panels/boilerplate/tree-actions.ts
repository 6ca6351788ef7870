// The tree's changes on the service: the calls each drop and folder operation makes, in order,
// and the status message it ends with. The tree never edits its lists itself: it asks the
// panel to reload, so the service's answer decides what is shown.
import {
  createFolder,
  reorderFolders,
  reorderTemplates,
  updateFolder,
  updateTemplate,
  type BoilerplateFolder,
  type BoilerplateTemplate,
} from '../../authoring/service';
import { failureText } from '../../platform';
import { placedOrder, type DropPlan } from './drop-plan';
import { shownParents } from './folders';

export interface TreeContext {
  templates: readonly BoilerplateTemplate[];
  /** The new list, or null when it could not be loaded (the panel keeps the old one). */
  reloadFolders: () => Promise<BoilerplateFolder[] | null>;
  reloadTemplates: () => Promise<void>;
  setTemplates: (list: BoilerplateTemplate[]) => void;
  expand: (folderId: string) => void;
  say: (message: string) => void;
}

// The change is made on the service; only the new list is missing. Saying "moved" here would
// describe a list the doctor cannot see.
export const RELOAD_FAILED_MESSAGE = 'フォルダー一覧を読み込めませんでした（表示は以前のままです）';

/** Reloads folders and templates; says `done` only when the folders came back. */
async function reloadAndSay(ctx: TreeContext, done: string): Promise<BoilerplateFolder[] | null> {
  const [folders] = await Promise.all([ctx.reloadFolders(), ctx.reloadTemplates()]);
  ctx.say(folders ? done : RELOAD_FAILED_MESSAGE);
  return folders;
}

export async function executeDrop(plan: DropPlan, ctx: TreeContext): Promise<void> {
  switch (plan.kind) {
    case 'none':
      return;
    case 'refuse':
      ctx.say(plan.message);
      return;
    case 'reorder-templates': {
      try {
        await reorderTemplates(plan.ids);
      } catch (e) {
        ctx.say(failureText(e, '並べ替えに失敗しました'));
        return;
      }
      const byId = new Map(ctx.templates.map((t) => [t.id, t]));
      ctx.setTemplates(plan.ids.map((id) => byId.get(id)).filter((t): t is BoilerplateTemplate => t !== undefined));
      return;
    }
    case 'move-template':
      try {
        await updateTemplate(plan.templateId, { folder_id: plan.folderId });
      } catch (e) {
        ctx.say(failureText(e, '移動に失敗しました'));
        return;
      }
      await reloadAndSay(ctx, '定型文を移動しました');
      return;
    case 'folder-to-root':
      try {
        await updateFolder(plan.folderId, { parent_id: '' });
      } catch (e) {
        ctx.say(failureText(e, 'フォルダーの移動に失敗しました'));
        return;
      }
      await reloadAndSay(ctx, 'フォルダーをルートに移動しました');
      return;
    case 'folder-into':
      try {
        await updateFolder(plan.folderId, { parent_id: plan.parentId });
      } catch (e) {
        ctx.say(failureText(e, 'フォルダーの移動に失敗しました'));
        return;
      }
      ctx.expand(plan.parentId);
      await reloadAndSay(ctx, 'フォルダーを移動しました');
      return;
    case 'folder-place':
      await placeFolder(plan, ctx);
      return;
  }
}

/** Before or after another folder: reparent when needed, then order the new siblings. */
async function placeFolder(plan: Extract<DropPlan, { kind: 'folder-place' }>, ctx: TreeContext): Promise<void> {
  try {
    if (plan.moves) await updateFolder(plan.folderId, { parent_id: plan.parentId ?? '' });
    const folders = await ctx.reloadFolders();
    if (!folders) {
      ctx.say(RELOAD_FAILED_MESSAGE);
      return;
    }
    const ids = placedOrder(folders, plan.folderId, plan.targetId, plan.position, plan.parentId);
    if (ids.length > 1) await reorderFolders(ids);
  } catch (e) {
    // What the service already did stays done; the reload below shows it.
    ctx.say(failureText(e, 'フォルダーの移動に失敗しました'));
    await Promise.all([ctx.reloadFolders(), ctx.reloadTemplates()]);
    return;
  }
  await reloadAndSay(ctx, plan.moves ? 'フォルダーを移動しました' : 'フォルダーを並べ替えました');
}

export async function addFolder(name: string, parentId: string | null, ctx: TreeContext): Promise<void> {
  try {
    await createFolder(name, parentId);
  } catch (e) {
    ctx.say(failureText(e, 'フォルダーの作成に失敗しました'));
    return;
  }
  const folders = await ctx.reloadFolders();
  if (!folders) ctx.say(RELOAD_FAILED_MESSAGE);
  if (parentId !== null) {
    ctx.expand(parentId);
    await ctx.reloadTemplates();
  }
}

/** Renames; the caller rebuilds the breadcrumb from the list this answers. */
export async function renameFolder(folderId: string, name: string, ctx: TreeContext): Promise<BoilerplateFolder[] | null> {
  try {
    await updateFolder(folderId, { name });
  } catch (e) {
    ctx.say(failureText(e, '名前の変更に失敗しました'));
    return null;
  }
  const [folders] = await Promise.all([ctx.reloadFolders(), ctx.reloadTemplates()]);
  if (!folders) ctx.say(RELOAD_FAILED_MESSAGE);
  return folders;
}

/** One level up: the parent's parent, or the top level (sent as ""). */
export async function moveFolderUp(folder: BoilerplateFolder, folders: readonly BoilerplateFolder[], ctx: TreeContext): Promise<void> {
  const parents = shownParents(folders);
  const parent = parents.get(folder.id) ?? null;
  if (parent === null) return;
  const grandparent = parents.get(parent) ?? null;
  try {
    await updateFolder(folder.id, { parent_id: grandparent ?? '' });
  } catch (e) {
    ctx.say(failureText(e, '移動に失敗しました'));
    return;
  }
  await reloadAndSay(ctx, 'フォルダーを上の階層に移動しました');
}
