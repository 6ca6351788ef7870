// The library window's work with the service, as plain functions over its reducer store: the
// folder and template loads (only the answer asked for last is shown), the search, the edit, the
// deletions and moves with the shortcuts they release. One per mounted window (`createLibrary`),
// which keeps the loads' and the search's run numbers.
import { PANEL_INSERT_TEXT_EVENT, defineReducerStore, emitPanelText, failureText, type ReducerStore } from '../../platform';
import {
  createTemplate,
  deleteFolder,
  deleteTemplate,
  fetchFolderDeleteImpact,
  fetchFolders,
  fetchTemplates,
  fetchTemplatesWithShortcuts,
  updateTemplate,
  type BoilerplateFolder,
  type BoilerplateTemplate,
} from '../../authoring/service';
import { initialLibraryState, libraryReducer, type LibraryAction, type LibraryState } from './boilerplate-state';
import { ROOT_CRUMB, breadcrumbFor, liesUnder, shownParents, type Crumb } from './folders';
import { releaseTemplateShortcuts, syncTemplateShortcut, takenShortcutAtSave } from './shortcuts';
import type { EditFields } from './TemplatePane';

export type LibraryStore = ReducerStore<LibraryState, LibraryAction>;

export interface LibraryServices {
  fetchFolders: typeof fetchFolders;
  fetchTemplates: typeof fetchTemplates;
  fetchTemplatesWithShortcuts: typeof fetchTemplatesWithShortcuts;
  fetchFolderDeleteImpact: typeof fetchFolderDeleteImpact;
  createTemplate: typeof createTemplate;
  updateTemplate: typeof updateTemplate;
  deleteTemplate: typeof deleteTemplate;
  deleteFolder: typeof deleteFolder;
  takenShortcutAtSave: typeof takenShortcutAtSave;
  syncTemplateShortcut: typeof syncTemplateShortcut;
  releaseTemplateShortcuts: typeof releaseTemplateShortcuts;
  insertText: (text: string) => Promise<unknown>;
}

export const libraryServices: LibraryServices = {
  fetchFolders,
  fetchTemplates,
  fetchTemplatesWithShortcuts,
  fetchFolderDeleteImpact,
  createTemplate,
  updateTemplate,
  deleteTemplate,
  deleteFolder,
  takenShortcutAtSave,
  syncTemplateShortcut,
  releaseTemplateShortcuts,
  insertText: (text) => emitPanelText(PANEL_INSERT_TEXT_EVENT, text),
};

const isTemplate = (v: unknown): v is BoilerplateTemplate =>
  typeof v === 'object' && v !== null && typeof (v as BoilerplateTemplate).id === 'string';

export type Library = ReturnType<typeof createLibrary>;

export function createLibrary(services: LibraryServices, store: LibraryStore = defineReducerStore(libraryReducer, initialLibraryState)) {
  const dispatch = (action: LibraryAction) => store.getState().dispatch(action);
  let searchRun = 0;
  let templatesRun = 0;

  /** The new folder list, or null after a failure (the old list stays, the failure is shown). */
  const reloadFolders = async (): Promise<BoilerplateFolder[] | null> => {
    const loaded = await services.fetchFolders();
    if (loaded.failed) {
      dispatch({ type: 'foldersFailed' });
      return null;
    }
    dispatch({ type: 'foldersLoaded', folders: loaded.value });
    return loaded.value;
  };

  /** The templates of `folderId` (default: the current folder); only the answer asked for last is shown. */
  const reloadTemplates = async (folderId: string | null = store.getState().currentFolderId): Promise<void> => {
    const run = ++templatesRun;
    if (folderId === null) {
      dispatch({ type: 'templatesCleared' });
      return;
    }
    const loaded = await services.fetchTemplates({ folder_id: folderId });
    if (run !== templatesRun) return;
    if (loaded.failed) dispatch({ type: 'templatesFailed', folderId });
    else dispatch({ type: 'templatesLoaded', folderId, templates: loaded.value });
  };

  /** Makes a folder current (none: the root); the right pane returns to the list. */
  const goTo = (folderId: string | null, crumbs: Crumb[]) => dispatch({ type: 'folderOpened', folderId, crumbs });

  const clearSearch = () => {
    searchRun++;
    dispatch({ type: 'searchCleared' });
  };

  const selectFolder = (folder: BoilerplateFolder) => {
    goTo(folder.id, breadcrumbFor(store.getState().folders, folder.id));
    clearSearch();
  };

  const runSearch = async () => {
    const q = store.getState().query.trim();
    if (!q) {
      clearSearch();
      return;
    }
    const run = ++searchRun;
    dispatch({ type: 'searchStarted' });
    const loaded = await services.fetchTemplates({ q });
    if (run !== searchRun) return;
    dispatch({ type: 'searchAnswered', results: loaded.value, failed: loaded.failed });
  };

  const insert = (t: BoilerplateTemplate) => void services.insertText(t.body);

  const saveEdit = async (fields: EditFields) => {
    const { previewed: before, editSaving, currentFolderId } = store.getState();
    if (!before || editSaving) return;
    const shortcut = fields.shortcut.trim();
    // "なし" clears the modality: leaving the field out would keep the stored one.
    const changes = { title: fields.title.trim(), body: fields.body, modality: fields.modality || null, shortcut };
    dispatch({ type: 'editSaveStarted' });
    // A key another template took since the edit view opened is refused before anything is saved.
    const taken = await services.takenShortcutAtSave(before.shortcut, shortcut, before.id);
    if (taken) {
      dispatch({ type: 'editSaveFailed', error: taken });
      return;
    }
    let answer: BoilerplateTemplate;
    try {
      const saved = await services.updateTemplate(before.id, changes);
      answer = isTemplate(saved) ? saved : { ...before, ...changes };
    } catch (e) {
      dispatch({ type: 'editSaveFailed', error: failureText(e, '保存に失敗しました') });
      return;
    }
    const failure = await services.syncTemplateShortcut(before.shortcut, shortcut, answer.id);
    dispatch({ type: 'editSaved', template: answer, notice: failure });
    if (answer.folder_id === currentFolderId) void reloadTemplates();
  };

  /** A new template into `folderId`; the failure text, or null once it is saved. */
  const addTemplate = async (input: { folder_id: string; title: string; body: string; modality: string | null }): Promise<string | null> => {
    try {
      await services.createTemplate(input);
    } catch (e) {
      return failureText(e, '保存に失敗しました');
    }
    return null;
  };

  const closeDialogs = () => dispatch({ type: 'dialogsClosed' });

  const confirmTemplateDeletion = async () => {
    const { templateToDelete: t, dialogBusy } = store.getState();
    if (!t || dialogBusy) return;
    dispatch({ type: 'dialogStarted' });
    try {
      await services.deleteTemplate(t.id);
    } catch (e) {
      dispatch({ type: 'dialogFailed', error: failureText(e, '削除に失敗しました') });
      return;
    }
    dispatch({ type: 'templateDeleted', id: t.id });
    void services.releaseTemplateShortcuts([t.shortcut], [t.id]);
    await reloadFolders();
    void reloadTemplates();
  };

  /** Opens the confirmation; answers the failure for the tree's status line, or null. */
  const requestFolderDeletion = async (folder: BoilerplateFolder): Promise<string | null> => {
    try {
      const impact = await services.fetchFolderDeleteImpact(folder.id);
      dispatch({ type: 'folderDeletionAsked', deletion: { folder, impact } });
      return null;
    } catch (e) {
      return failureText(e, 'フォルダーの削除内容を確認できませんでした');
    }
  };

  const confirmFolderDeletion = async () => {
    const { folderDeletion: deletion, dialogBusy, folders, currentFolderId } = store.getState();
    if (!deletion || dialogBusy) return;
    const { folder } = deletion;
    dispatch({ type: 'dialogStarted' });
    // The service deletes the templates inside too; their shortcuts must go with them, so they
    // are read before the folder is gone.
    const withKeys = await services.fetchTemplatesWithShortcuts();
    const inside = new Set(folders.filter((f) => liesUnder(folders, f.id, folder.id)).map((f) => f.id));
    try {
      await services.deleteFolder(folder.id);
    } catch (e) {
      dispatch({ type: 'dialogFailed', error: failureText(e, '削除に失敗しました') });
      return;
    }
    closeDialogs();
    const deleted = withKeys.value.filter((t) => inside.has(t.folder_id));
    void services.releaseTemplateShortcuts(
      deleted.map((t) => t.shortcut),
      deleted.map((t) => t.id),
    );
    // Deleting the current folder or one above it leaves the view at the deleted folder's parent.
    if (currentFolderId !== null && inside.has(currentFolderId)) {
      const parentId = shownParents(folders).get(folder.id) ?? null;
      const list = await reloadFolders();
      if (parentId === null) goTo(null, [ROOT_CRUMB]);
      else goTo(parentId, breadcrumbFor(list ?? folders, parentId));
      return;
    }
    await reloadFolders();
    void reloadTemplates();
  };

  const moveTemplate = async (folderId: string) => {
    const { templateToMove: t, dialogBusy } = store.getState();
    if (!t || dialogBusy) return;
    dispatch({ type: 'dialogStarted' });
    try {
      await services.updateTemplate(t.id, { folder_id: folderId });
    } catch (e) {
      dispatch({ type: 'dialogFailed', error: failureText(e, '移動に失敗しました') });
      return;
    }
    closeDialogs();
    await reloadFolders();
    void reloadTemplates();
  };

  return {
    store,
    dispatch,
    reloadFolders,
    reloadTemplates,
    goTo,
    clearSearch,
    selectFolder,
    runSearch,
    insert,
    saveEdit,
    addTemplate,
    closeDialogs,
    confirmTemplateDeletion,
    requestFolderDeletion,
    confirmFolderDeletion,
    moveTemplate,
  };
}
