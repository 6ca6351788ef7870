// The boilerplate library's screen state and every change to it, as a pure reducer: the panel
// only draws this state and dispatches what happened (a load answered, a click, a call failed).
import type { BoilerplateFolder, BoilerplateTemplate, FolderDeleteImpact } from '../../authoring/service';
import { ROOT_CRUMB, type Crumb, type FolderOption } from './folders';

export const FOLDERS_FAILED = 'フォルダーを読み込めませんでした';
export const TEMPLATES_FAILED = '定型文を読み込めませんでした';
export const SEARCH_FAILED = '検索できませんでした';

export type LibraryView = 'list' | 'preview' | 'edit';
export type LibraryMenu = { x: number; y: number; template: BoilerplateTemplate | null } | null;
export type FolderDeletion = { folder: BoilerplateFolder; impact: FolderDeleteImpact };

export interface LibraryState {
  folders: BoilerplateFolder[];
  foldersError: string | null;
  currentFolderId: string | null;
  breadcrumb: Crumb[];
  templates: BoilerplateTemplate[];
  templatesError: string | null;
  /** The folder whose list `templates` is (null: none shown yet). */
  templatesFor: string | null;

  query: string;
  /** Null while no search is shown. */
  results: BoilerplateTemplate[] | null;
  searchError: string | null;
  searching: boolean;
  /** Bumped when a shown search is cleared: the tree is built afresh. */
  treeBuild: number;

  view: LibraryView;
  previewed: BoilerplateTemplate | null;
  notice: string | null;
  editSaving: boolean;
  editError: string | null;

  addOpen: boolean;
  genOpen: boolean;
  batchOpen: boolean;
  /** The folder the add form or generation writes into, when the doctor picked one. */
  targetFolderId: string | null;

  templateToDelete: BoilerplateTemplate | null;
  folderDeletion: FolderDeletion | null;
  templateToMove: BoilerplateTemplate | null;
  dialogBusy: boolean;
  dialogError: string | null;
  menu: LibraryMenu;
}

export const initialLibraryState: LibraryState = {
  folders: [],
  foldersError: null,
  currentFolderId: null,
  breadcrumb: [ROOT_CRUMB],
  templates: [],
  templatesError: null,
  templatesFor: null,
  query: '',
  results: null,
  searchError: null,
  searching: false,
  treeBuild: 0,
  view: 'list',
  previewed: null,
  notice: null,
  editSaving: false,
  editError: null,
  addOpen: false,
  genOpen: false,
  batchOpen: false,
  targetFolderId: null,
  templateToDelete: null,
  folderDeletion: null,
  templateToMove: null,
  dialogBusy: false,
  dialogError: null,
  menu: null,
};

export type LibraryAction =
  | { type: 'foldersLoaded'; folders: BoilerplateFolder[] }
  | { type: 'foldersFailed' }
  | { type: 'templatesCleared' }
  | { type: 'templatesLoaded'; folderId: string; templates: BoilerplateTemplate[] }
  | { type: 'templatesFailed'; folderId: string }
  | { type: 'templatesReplaced'; templates: BoilerplateTemplate[] }
  | { type: 'folderOpened'; folderId: string | null; crumbs: Crumb[] }
  | { type: 'breadcrumbRebuilt'; crumbs: Crumb[] }
  | { type: 'queryTyped'; query: string }
  | { type: 'searchStarted' }
  | { type: 'searchAnswered'; results: BoilerplateTemplate[]; failed: boolean }
  | { type: 'searchCleared' }
  | { type: 'previewOpened'; template: BoilerplateTemplate }
  | { type: 'previewClosed' }
  | { type: 'editOpened'; template: BoilerplateTemplate }
  | { type: 'editCancelled' }
  | { type: 'editSaveStarted' }
  | { type: 'editSaveFailed'; error: string }
  | { type: 'editSaved'; template: BoilerplateTemplate; notice: string | null }
  | { type: 'generationToggled' }
  | { type: 'generationSaved' }
  | { type: 'addToggled' }
  | { type: 'addOpened' }
  | { type: 'addClosed' }
  | { type: 'addSaved' }
  | { type: 'targetPicked'; folderId: string | null }
  | { type: 'batchOpened' }
  | { type: 'batchClosed' }
  | { type: 'menuOpened'; x: number; y: number; template: BoilerplateTemplate | null }
  | { type: 'menuClosed' }
  | { type: 'templateDeletionAsked'; template: BoilerplateTemplate }
  | { type: 'folderDeletionAsked'; deletion: FolderDeletion }
  | { type: 'templateMoveAsked'; template: BoilerplateTemplate }
  | { type: 'dialogStarted' }
  | { type: 'dialogFailed'; error: string }
  | { type: 'dialogsClosed' }
  | { type: 'templateDeleted'; id: string };

const closedDialogs = {
  templateToDelete: null,
  folderDeletion: null,
  templateToMove: null,
  dialogBusy: false,
  dialogError: null,
} satisfies Partial<LibraryState>;

export function libraryReducer(state: LibraryState, action: LibraryAction): LibraryState {
  switch (action.type) {
    case 'foldersLoaded':
      return { ...state, folders: action.folders, foldersError: null };
    case 'foldersFailed':
      // The old list stays; the failure is shown beside it.
      return { ...state, foldersError: FOLDERS_FAILED };
    case 'templatesCleared':
      return { ...state, templates: [], templatesError: null, templatesFor: null };
    case 'templatesLoaded':
      return { ...state, templates: action.templates, templatesError: null, templatesFor: action.folderId };
    case 'templatesFailed':
      // A failed reload of the same folder keeps what is shown; another folder's list is not
      // left standing under this folder's name.
      return {
        ...state,
        templates: state.templatesFor === action.folderId ? state.templates : [],
        templatesError: TEMPLATES_FAILED,
        templatesFor: action.folderId,
      };
    case 'templatesReplaced':
      return { ...state, templates: action.templates };
    case 'folderOpened':
      return {
        ...state,
        currentFolderId: action.folderId,
        breadcrumb: action.crumbs,
        view: 'list',
        previewed: null,
        notice: null,
      };
    case 'breadcrumbRebuilt':
      return state.currentFolderId === null ? state : { ...state, breadcrumb: action.crumbs };
    case 'queryTyped':
      return { ...state, query: action.query };
    case 'searchStarted':
      return { ...state, searching: true };
    case 'searchAnswered':
      return { ...state, searching: false, results: action.results, searchError: action.failed ? SEARCH_FAILED : null };
    case 'searchCleared': {
      const shown = state.results !== null || state.searchError !== null;
      return {
        ...state,
        searching: false,
        query: '',
        results: null,
        searchError: null,
        treeBuild: shown ? state.treeBuild + 1 : state.treeBuild,
      };
    }
    case 'previewOpened':
      return { ...state, previewed: action.template, view: 'preview', notice: null };
    case 'previewClosed':
      return { ...state, previewed: null, view: 'list' };
    case 'editOpened':
      return { ...state, previewed: action.template, editError: null, view: 'edit' };
    case 'editCancelled':
      return state.view === 'edit' ? { ...state, view: 'preview' } : state;
    case 'editSaveStarted':
      return { ...state, editSaving: true, editError: null };
    case 'editSaveFailed':
      return { ...state, editSaving: false, editError: action.error };
    case 'editSaved': {
      const saved = action.template;
      return {
        ...state,
        editSaving: false,
        previewed: saved,
        notice: action.notice,
        view: 'preview',
        results: state.results && state.results.map((t) => (t.id === saved.id ? saved : t)),
      };
    }
    case 'generationToggled':
      return { ...state, genOpen: !state.genOpen, addOpen: false };
    case 'generationSaved':
      return { ...state, genOpen: false };
    case 'addToggled':
      return {
        ...state,
        // Opening the form starts it on the folder being looked at.
        targetFolderId: state.addOpen ? state.targetFolderId : state.currentFolderId,
        addOpen: !state.addOpen,
        genOpen: false,
      };
    case 'addOpened':
      return { ...state, targetFolderId: state.currentFolderId, addOpen: true, genOpen: false };
    case 'addClosed':
      return { ...state, addOpen: false };
    case 'addSaved':
      return { ...state, targetFolderId: null, addOpen: false };
    case 'targetPicked':
      return { ...state, targetFolderId: action.folderId };
    case 'batchOpened':
      return { ...state, batchOpen: true };
    case 'batchClosed':
      return { ...state, batchOpen: false };
    case 'menuOpened':
      return { ...state, menu: { x: action.x, y: action.y, template: action.template } };
    case 'menuClosed':
      return { ...state, menu: null };
    case 'templateDeletionAsked':
      return { ...state, templateToDelete: action.template };
    case 'folderDeletionAsked':
      return { ...state, folderDeletion: action.deletion, dialogError: null };
    case 'templateMoveAsked':
      return { ...state, templateToMove: action.template };
    case 'dialogStarted':
      return { ...state, dialogBusy: true, dialogError: null };
    case 'dialogFailed':
      return { ...state, dialogBusy: false, dialogError: action.error };
    case 'dialogsClosed':
      return { ...state, ...closedDialogs };
    case 'templateDeleted': {
      const { id } = action;
      const wasPreviewed = state.previewed?.id === id;
      return {
        ...state,
        ...closedDialogs,
        previewed: wasPreviewed ? null : state.previewed,
        view: wasPreviewed ? 'list' : state.view,
        results: state.results && state.results.filter((t) => t.id !== id),
      };
    }
    default:
      return state;
  }
}

// ---- selectors ----

export const selectCurrentFolder = (s: LibraryState): BoilerplateFolder | null =>
  s.folders.find((f) => f.id === s.currentFolderId) ?? null;

/** What the right pane shows: the editor, a preview, nothing beside search results, a folder's list, or the hint. */
export type RightPane = 'edit' | 'preview' | 'none' | 'list' | 'hint';

export function selectRightPane(s: LibraryState): RightPane {
  if (s.previewed && s.view === 'edit') return 'edit';
  if (s.previewed && s.view === 'preview') return 'preview';
  if (s.results !== null) return 'none';
  return selectCurrentFolder(s) ? 'list' : 'hint';
}

/** The folders a template may be moved to: every one but its own. */
export const selectMoveOptions = (s: LibraryState, options: readonly FolderOption[]): FolderOption[] =>
  options.filter((o) => o.id !== s.templateToMove?.folder_id);

/** The folder generation writes into: the one picked, else the current one. */
export const selectGenerationFolderId = (s: LibraryState): string | null => s.targetFolderId ?? s.currentFolderId;

// ---- the add form ----

export interface AddFormState {
  title: string;
  body: string;
  modality: string;
  saving: boolean;
  error: string | null;
}

export const initialAddForm: AddFormState = { title: '', body: '', modality: '', saving: false, error: null };

export type AddFormAction =
  | { type: 'fieldTyped'; field: 'title' | 'body' | 'modality'; value: string }
  | { type: 'saveStarted' }
  | { type: 'saveFailed'; error: string }
  | { type: 'saved' };

export function addFormReducer(state: AddFormState, action: AddFormAction): AddFormState {
  switch (action.type) {
    case 'fieldTyped':
      return { ...state, [action.field]: action.value };
    case 'saveStarted':
      return { ...state, saving: true, error: null };
    case 'saveFailed':
      return { ...state, saving: false, error: action.error };
    case 'saved':
      return initialAddForm;
    default:
      return state;
  }
}

/** The folder a new template goes into: the one picked, else the current one, if it still exists. */
export const addFormFolderId = (
  options: readonly FolderOption[],
  targetFolderId: string | null,
  fallbackFolderId: string | null,
): string | null =>
  [targetFolderId, fallbackFolderId].find((id) => id !== null && options.some((o) => o.id === id)) ?? null;

export const canSaveAddForm = (s: AddFormState, folderId: string | null): boolean =>
  s.title.trim() !== '' && s.body.trim() !== '' && folderId !== null && !s.saving;
