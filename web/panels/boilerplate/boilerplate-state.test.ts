// @vitest-environment node
// The library's screen state as a table of actions: each row names the state it starts from,
// what happened, and exactly the fields that change (every other field must stay as it was).
import { describe, expect, it } from 'vitest';
import type { BoilerplateFolder, BoilerplateTemplate } from '../../authoring/service';
import {
  FOLDERS_FAILED,
  SEARCH_FAILED,
  TEMPLATES_FAILED,
  addFormFolderId,
  addFormReducer,
  canSaveAddForm,
  initialAddForm,
  initialLibraryState,
  libraryReducer,
  selectCurrentFolder,
  selectGenerationFolderId,
  selectMoveOptions,
  selectRightPane,
  type AddFormAction,
  type AddFormState,
  type LibraryAction,
  type LibraryState,
} from './boilerplate-state';
import { ROOT_CRUMB, type FolderOption } from './folders';

const f = (id: string, parent_id: string | null = null): BoilerplateFolder => ({ id, name: `${id} name`, parent_id, sort_order: 0 });
const t = (id: string, folder_id = 'A'): BoilerplateTemplate => ({ id, title: id, body: `${id} body`, modality: null, folder_id });

const A = f('A');
const B = f('B');
const T1 = t('T1');
const T2 = t('T2');
const CRUMBS = [ROOT_CRUMB, { id: 'A', name: 'A name' }];
const IMPACT = { subfolder_count: 1, template_count: 2 };

const at = (over: Partial<LibraryState>): LibraryState => ({ ...initialLibraryState, ...over });
const inFolder = at({ folders: [A, B], currentFolderId: 'A', breadcrumb: CRUMBS, templates: [T1], templatesFor: 'A' });
const dialogOpen = at({ templateToDelete: T1, dialogBusy: true, dialogError: 'x' });

type Row = [name: string, from: LibraryState, action: LibraryAction, changes: Partial<LibraryState>];

const ROWS: Row[] = [
  ['a folder list replaces the old one and clears its failure', at({ foldersError: FOLDERS_FAILED }), { type: 'foldersLoaded', folders: [A] }, { folders: [A], foldersError: null }],
  ['a failed folder load keeps the old list', at({ folders: [A] }), { type: 'foldersFailed' }, { foldersError: FOLDERS_FAILED }],
  ['no folder: no templates', inFolder, { type: 'templatesCleared' }, { templates: [], templatesFor: null }],
  ["a folder's templates are shown as its own", at({ templatesError: TEMPLATES_FAILED }), { type: 'templatesLoaded', folderId: 'B', templates: [T2] }, { templates: [T2], templatesError: null, templatesFor: 'B' }],
  ['a failed reload of the folder shown keeps its list', inFolder, { type: 'templatesFailed', folderId: 'A' }, { templatesError: TEMPLATES_FAILED }],
  ["a failed load of another folder does not leave the old folder's list under it", inFolder, { type: 'templatesFailed', folderId: 'B' }, { templates: [], templatesError: TEMPLATES_FAILED, templatesFor: 'B' }],
  ["the tree's new order replaces the list", inFolder, { type: 'templatesReplaced', templates: [T2, T1] }, { templates: [T2, T1] }],
  ['opening a folder returns the right pane to the list', at({ previewed: T1, view: 'edit', notice: 'n' }), { type: 'folderOpened', folderId: 'A', crumbs: CRUMBS }, { currentFolderId: 'A', breadcrumb: CRUMBS, view: 'list', previewed: null, notice: null }],
  ['the breadcrumb is rebuilt for the current folder', inFolder, { type: 'breadcrumbRebuilt', crumbs: [ROOT_CRUMB, { id: 'A', name: 'renamed' }] }, { breadcrumb: [ROOT_CRUMB, { id: 'A', name: 'renamed' }] }],
  ['typing sets the query only', at({}), { type: 'queryTyped', query: '肺' }, { query: '肺' }],
  ['a search starts', at({ query: '肺' }), { type: 'searchStarted' }, { searching: true }],
  ['a search answer is shown', at({ searching: true }), { type: 'searchAnswered', results: [T1], failed: false }, { searching: false, results: [T1], searchError: null }],
  ['a failed search shows its failure and what it had', at({ searching: true }), { type: 'searchAnswered', results: [], failed: true }, { searching: false, results: [], searchError: SEARCH_FAILED }],
  ['clearing shown results builds the tree afresh', at({ query: '肺', results: [T1], searching: true, treeBuild: 3 }), { type: 'searchCleared' }, { query: '', results: null, searching: false, treeBuild: 4 }],
  ['clearing a failed search builds the tree afresh', at({ results: null, searchError: SEARCH_FAILED }), { type: 'searchCleared' }, { searchError: null, treeBuild: 1 }],
  ['clearing with no search shown keeps the tree', at({ query: '肺', searching: true }), { type: 'searchCleared' }, { query: '', searching: false }],
  ['a preview opens with no old notice', at({ notice: 'n' }), { type: 'previewOpened', template: T1 }, { previewed: T1, view: 'preview', notice: null }],
  ['back from a preview', at({ previewed: T1, view: 'preview' }), { type: 'previewClosed' }, { previewed: null, view: 'list' }],
  ['the editor opens with no old failure', at({ editError: 'e' }), { type: 'editOpened', template: T1 }, { previewed: T1, view: 'edit', editError: null }],
  ['cancelling an edit returns to the preview', at({ previewed: T1, view: 'edit' }), { type: 'editCancelled' }, { view: 'preview' }],
  ['a save starts', at({ editError: 'e' }), { type: 'editSaveStarted' }, { editSaving: true, editError: null }],
  ['a failed save keeps the editor with its failure', at({ view: 'edit', previewed: T1, editSaving: true }), { type: 'editSaveFailed', error: '保存に失敗しました' }, { editSaving: false, editError: '保存に失敗しました' }],
  [
    'a save shows the saved template, with the shortcut notice, in the results too',
    at({ view: 'edit', previewed: T1, editSaving: true, results: [T1, T2] }),
    { type: 'editSaved', template: { ...T1, title: 'new' }, notice: 'ショートカット' },
    { editSaving: false, previewed: { ...T1, title: 'new' }, notice: 'ショートカット', view: 'preview', results: [{ ...T1, title: 'new' }, T2] },
  ],
  ['a save with no search shown keeps no results', at({ view: 'edit', previewed: T1, editSaving: true }), { type: 'editSaved', template: T1, notice: null }, { editSaving: false, view: 'preview' }],
  ['generation opens and closes the add form', at({ addOpen: true }), { type: 'generationToggled' }, { genOpen: true, addOpen: false }],
  ['generation closes again', at({ genOpen: true }), { type: 'generationToggled' }, { genOpen: false }],
  ['a generation saved closes its area', at({ genOpen: true }), { type: 'generationSaved' }, { genOpen: false }],
  ['the add form opens on the current folder and closes generation', at({ currentFolderId: 'A', targetFolderId: 'B', genOpen: true }), { type: 'addToggled' }, { addOpen: true, genOpen: false, targetFolderId: 'A' }],
  ['the add form closes keeping the picked folder', at({ currentFolderId: 'A', targetFolderId: 'B', addOpen: true }), { type: 'addToggled' }, { addOpen: false }],
  ['the menu opens the add form on the current folder', at({ currentFolderId: 'A', addOpen: true, genOpen: true }), { type: 'addOpened' }, { targetFolderId: 'A', genOpen: false }],
  ['the add form is cancelled', at({ addOpen: true, targetFolderId: 'B' }), { type: 'addClosed' }, { addOpen: false }],
  ['an added template closes the form and forgets the pick', at({ addOpen: true, targetFolderId: 'B' }), { type: 'addSaved' }, { addOpen: false, targetFolderId: null }],
  ['a folder is picked', at({}), { type: 'targetPicked', folderId: 'B' }, { targetFolderId: 'B' }],
  ['the batch dialog opens', at({}), { type: 'batchOpened' }, { batchOpen: true }],
  ['the batch dialog closes', at({ batchOpen: true }), { type: 'batchClosed' }, { batchOpen: false }],
  ['a menu opens where it was asked', at({}), { type: 'menuOpened', x: 4, y: 5, template: T1 }, { menu: { x: 4, y: 5, template: T1 } }],
  ['the menu closes', at({ menu: { x: 1, y: 2, template: null } }), { type: 'menuClosed' }, { menu: null }],
  ['a template deletion is asked', at({}), { type: 'templateDeletionAsked', template: T1 }, { templateToDelete: T1 }],
  ['a folder deletion is asked without an old failure', at({ dialogError: 'x' }), { type: 'folderDeletionAsked', deletion: { folder: A, impact: IMPACT } }, { folderDeletion: { folder: A, impact: IMPACT }, dialogError: null }],
  ['a move is asked', at({}), { type: 'templateMoveAsked', template: T1 }, { templateToMove: T1 }],
  ['a dialog works', at({ templateToDelete: T1, dialogError: 'x' }), { type: 'dialogStarted' }, { dialogBusy: true, dialogError: null }],
  ['a dialog fails and stays open', at({ templateToDelete: T1, dialogBusy: true }), { type: 'dialogFailed', error: '削除に失敗しました' }, { dialogBusy: false, dialogError: '削除に失敗しました' }],
  ['every dialog closes', at({ templateToDelete: T1, folderDeletion: { folder: A, impact: IMPACT }, templateToMove: T2, dialogBusy: true, dialogError: 'x' }), { type: 'dialogsClosed' }, { templateToDelete: null, folderDeletion: null, templateToMove: null, dialogBusy: false, dialogError: null }],
  [
    'a deleted template leaves its preview and the results',
    at({ ...dialogOpen, previewed: T1, view: 'preview', results: [T1, T2] }),
    { type: 'templateDeleted', id: 'T1' },
    { templateToDelete: null, dialogBusy: false, dialogError: null, previewed: null, view: 'list', results: [T2] },
  ],
  [
    'deleting another template keeps the preview',
    at({ ...dialogOpen, previewed: T2, view: 'preview' }),
    { type: 'templateDeleted', id: 'T1' },
    { templateToDelete: null, dialogBusy: false, dialogError: null },
  ],
];

describe('libraryReducer', () => {
  it.each(ROWS)('%s', (_name, from, action, changes) => {
    expect(libraryReducer(from, action)).toEqual({ ...from, ...changes });
  });

  it.each<[string, LibraryState, LibraryAction]>([
    ['an unknown action', inFolder, { type: 'noSuchThing' } as unknown as LibraryAction],
    ['cancelling an edit that is not open', at({ previewed: T1, view: 'preview' }), { type: 'editCancelled' }],
    ['a breadcrumb rebuilt with no current folder', at({}), { type: 'breadcrumbRebuilt', crumbs: CRUMBS }],
  ])('%s leaves the state as it was', (_name, from, action) => {
    expect(libraryReducer(from, action)).toBe(from);
  });
});

describe('library selectors', () => {
  it.each<[string, Partial<LibraryState>, ReturnType<typeof selectRightPane>]>([
    ['nothing chosen', {}, 'hint'],
    ['a current folder', { currentFolderId: 'A' }, 'list'],
    ['a current folder that is gone', { currentFolderId: 'Z' }, 'hint'],
    ['search results', { currentFolderId: 'A', results: [] }, 'none'],
    ['a preview beside results', { results: [T1], previewed: T1, view: 'preview' }, 'preview'],
    ['the editor', { currentFolderId: 'A', previewed: T1, view: 'edit' }, 'edit'],
    ['the list view with a template kept', { currentFolderId: 'A', previewed: T1, view: 'list' }, 'list'],
  ])('the right pane with %s', (_name, over, pane) => {
    expect(selectRightPane(at({ folders: [A, B], ...over }))).toBe(pane);
  });

  it('finds the current folder, and none for a folder no longer listed', () => {
    expect(selectCurrentFolder(inFolder)).toBe(A);
    expect(selectCurrentFolder(at({ folders: [A], currentFolderId: 'B' }))).toBeNull();
  });

  it('offers a move to every folder but the template\'s own', () => {
    const options: FolderOption[] = [{ id: 'A', label: 'A' }, { id: 'B', label: 'B' }];
    expect(selectMoveOptions(at({ templateToMove: T1 }), options).map((o) => o.id)).toEqual(['B']);
  });

  it('generates into the picked folder, else the current one', () => {
    expect(selectGenerationFolderId(at({ currentFolderId: 'A', targetFolderId: 'B' }))).toBe('B');
    expect(selectGenerationFolderId(at({ currentFolderId: 'A' }))).toBe('A');
    expect(selectGenerationFolderId(at({}))).toBeNull();
  });
});

describe('the add form', () => {
  const filled: AddFormState = { ...initialAddForm, title: 'T', body: 'B', modality: 'CT' };

  it.each<[string, AddFormState, AddFormAction, AddFormState]>([
    ['a title is typed', initialAddForm, { type: 'fieldTyped', field: 'title', value: 'T' }, { ...initialAddForm, title: 'T' }],
    ['a modality is chosen', initialAddForm, { type: 'fieldTyped', field: 'modality', value: 'MRI' }, { ...initialAddForm, modality: 'MRI' }],
    ['a save starts', { ...filled, error: 'x' }, { type: 'saveStarted' }, { ...filled, saving: true }],
    ['a failed save keeps what was typed', { ...filled, saving: true }, { type: 'saveFailed', error: '保存に失敗しました' }, { ...filled, error: '保存に失敗しました' }],
    ['a save empties the form', { ...filled, saving: true }, { type: 'saved' }, initialAddForm],
  ])('%s', (_name, from, action, to) => {
    expect(addFormReducer(from, action)).toEqual(to);
  });

  it('leaves the form as it was on an unknown action', () => {
    expect(addFormReducer(filled, { type: 'noSuchThing' } as unknown as AddFormAction)).toBe(filled);
  });

  const options: FolderOption[] = [{ id: 'A', label: 'A' }];
  it.each<[string, string | null, string | null, string | null]>([
    ['the picked folder', 'A', null, 'A'],
    ['the current folder when none is picked', null, 'A', 'A'],
    ['the current folder when the picked one is gone', 'Z', 'A', 'A'],
    ['nothing when neither exists', 'Z', 'Y', null],
  ])('saves into %s', (_name, target, fallback, expected) => {
    expect(addFormFolderId(options, target, fallback)).toBe(expected);
  });

  it.each<[string, AddFormState, string | null, boolean]>([
    ['all filled', filled, 'A', true],
    ['a blank title', { ...filled, title: '  ' }, 'A', false],
    ['a blank body', { ...filled, body: '\n' }, 'A', false],
    ['no folder', filled, null, false],
    ['a save under way', { ...filled, saving: true }, 'A', false],
  ])('can save with %s', (_name, form, folderId, can) => {
    expect(canSaveAddForm(form, folderId)).toBe(can);
  });
});
