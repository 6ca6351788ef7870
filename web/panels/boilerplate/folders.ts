// The folder list as a tree: parents, children in their order, ancestry and the labels of the
// folder selectors. The service's list is flat and unchecked, so a parent link may point at a
// folder that is gone or close a loop; neither may hide a folder or hang the panel.
import type { BoilerplateFolder } from '../../authoring/service';

export interface Crumb {
  /** null for the root. */
  id: string | null;
  name: string;
}

export const ROOT_CRUMB: Crumb = { id: null, name: 'ルート' };

/** The service reports the top level as null; the panel itself sends "" to move there. */
export const rawParent = (folder: BoilerplateFolder): string | null => folder.parent_id || null;

const byId = (folders: readonly BoilerplateFolder[]) => new Map(folders.map((f) => [f.id, f]));

/**
 * The parent each folder is shown under: its own, unless that folder is missing (an orphan) or
 * the folder is met again walking up from its parent (a loop); those show at the top level.
 * The result has no loops, so every walk over it ends.
 */
export function shownParents(folders: readonly BoilerplateFolder[]): Map<string, string | null> {
  const index = byId(folders);
  const parents = new Map<string, string | null>();
  for (const folder of folders) {
    const own = rawParent(folder);
    let parent = own !== null && index.has(own) ? own : null;
    const seen = new Set<string>();
    for (let at = parent; at !== null && !seen.has(at); ) {
      if (at === folder.id) {
        parent = null;
        break;
      }
      seen.add(at);
      const up = index.get(at);
      at = up ? rawParent(up) : null;
    }
    parents.set(folder.id, parent);
  }
  return parents;
}

const collator = new Intl.Collator('ja');

/** A parent's children (null: the top level) in tree order: `sort_order`, then name. */
export function childFolders(
  folders: readonly BoilerplateFolder[],
  parentId: string | null,
  parents: Map<string, string | null> = shownParents(folders),
): BoilerplateFolder[] {
  return folders
    .filter((f) => parents.get(f.id) === parentId)
    .sort((a, b) => a.sort_order - b.sort_order || collator.compare(a.name, b.name));
}

/** The folder and its ancestors, from the folder upwards. */
export function ancestry(folders: readonly BoilerplateFolder[], folderId: string): BoilerplateFolder[] {
  const index = byId(folders);
  const parents = shownParents(folders);
  const chain: BoilerplateFolder[] = [];
  for (let at: string | null | undefined = folderId; at != null && index.has(at); at = parents.get(at)) {
    chain.push(index.get(at)!);
  }
  return chain;
}

/** Whether `folderId` lies under `ancestorId` (a folder lies under itself). */
export const liesUnder = (folders: readonly BoilerplateFolder[], folderId: string, ancestorId: string): boolean =>
  ancestry(folders, folderId).some((f) => f.id === ancestorId);

/** "ルート", the folder's ancestors from the top down, and the folder. */
export const breadcrumbFor = (folders: readonly BoilerplateFolder[], folderId: string): Crumb[] => [
  ROOT_CRUMB,
  ...ancestry(folders, folderId)
    .reverse()
    .map((f) => ({ id: f.id, name: f.name })),
];

export interface FolderOption {
  id: string;
  /** The name after one full-width space per level of depth. */
  label: string;
}

/** Every folder, depth first from the top level, siblings by `sort_order` (ties keep the list's order). */
export function folderOptions(folders: readonly BoilerplateFolder[]): FolderOption[] {
  const parents = shownParents(folders);
  const out: FolderOption[] = [];
  const visit = (parentId: string | null, depth: number) => {
    const children = folders.filter((f) => parents.get(f.id) === parentId).sort((a, b) => a.sort_order - b.sort_order);
    for (const child of children) {
      out.push({ id: child.id, label: `${'\u3000'.repeat(depth)}${child.name}` });
      visit(child.id, depth + 1);
    }
  };
  visit(null, 0);
  return out;
}

/** The ids of the folders that have children, as the tree shows them. */
export function foldersWithChildren(folders: readonly BoilerplateFolder[]): Set<string> {
  const parents = shownParents(folders);
  return new Set([...parents.values()].filter((p): p is string => p !== null));
}
