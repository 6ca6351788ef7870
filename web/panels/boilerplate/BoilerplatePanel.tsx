// The boilerplate library panel: browse the folder tree, search, preview, edit, move, delete
// and insert templates into the main window's findings; have the service write templates.
import { useCallback, useEffect, useMemo, useReducer, useRef, type Dispatch, type MouseEvent as ReactMouseEvent } from 'react';
import {
  PANEL_INSERT_TEXT_EVENT,
  PanelHeader,
  PanelWindow,
  STARTUP,
  emitPanelText,
  isImeKey,
} from '../../platform';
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
import {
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
  type LibraryAction,
} from './boilerplate-state';
import { ContextMenu } from './ContextMenu';
import { DeleteFolderDialog, DeleteTemplateDialog, MoveDialog } from './dialogs';
import { ROOT_CRUMB, breadcrumbFor, folderOptions, liesUnder, shownParents, type Crumb } from './folders';
import { FolderTree } from './FolderTree';
import { BatchDialog, GenerationArea } from './Generation';
import { releaseTemplateShortcuts, syncTemplateShortcut, takenShortcutAtSave } from './shortcuts';
import {
  LoadError,
  ModalityOptions,
  ModalityTag,
  TemplateEdit,
  TemplateList,
  TemplatePreview,
  editFieldsOf,
  type EditFields,
} from './TemplatePane';
import { errorText } from './tree-actions';
import { useListWidth } from './use-list-width';
import './boilerplate.css';

export { FOLDERS_FAILED, SEARCH_FAILED, TEMPLATES_FAILED } from './boilerplate-state';

/** The window root of `boilerplate-panel`. */
export function BoilerplatePanel() {
  return <PanelWindow startup={STARTUP.full}>{() => <BoilerplateLibrary />}</PanelWindow>;
}

const isTemplate = (v: unknown): v is BoilerplateTemplate =>
  typeof v === 'object' && v !== null && typeof (v as BoilerplateTemplate).id === 'string';

/** The folder list's loader: the new list, or null after a failure (the old list stays, the failure is shown). */
function useFolderReload(dispatch: Dispatch<LibraryAction>) {
  return useCallback(async (): Promise<BoilerplateFolder[] | null> => {
    const loaded = await fetchFolders();
    if (loaded.failed) {
      dispatch({ type: 'foldersFailed' });
      return null;
    }
    dispatch({ type: 'foldersLoaded', folders: loaded.value });
    return loaded.value;
  }, [dispatch]);
}

/** The current folder's templates, loaded again whenever the folder or the folder list changes. */
function useTemplateReload(dispatch: Dispatch<LibraryAction>, currentFolderId: string | null, folders: readonly BoilerplateFolder[]) {
  const current = useRef(currentFolderId);
  const latest = useRef(0);
  useEffect(() => {
    current.current = currentFolderId;
  });
  const reload = useCallback(
    async (folderId: string | null = current.current): Promise<void> => {
      const run = ++latest.current;
      if (folderId === null) {
        dispatch({ type: 'templatesCleared' });
        return;
      }
      const loaded = await fetchTemplates({ folder_id: folderId });
      // Only the answer for the folder asked last is shown.
      if (run !== latest.current) return;
      if (loaded.failed) dispatch({ type: 'templatesFailed', folderId });
      else dispatch({ type: 'templatesLoaded', folderId, templates: loaded.value });
    },
    [dispatch],
  );
  useEffect(() => {
    void reload(currentFolderId);
  }, [currentFolderId, folders, reload]);
  return reload;
}

function BoilerplateLibrary() {
  const [state, dispatch] = useReducer(libraryReducer, initialLibraryState);
  const {
    folders,
    foldersError,
    currentFolderId,
    breadcrumb,
    templates,
    templatesError,
    query,
    results,
    searchError,
    searching,
    treeBuild,
    previewed,
    notice,
    editSaving,
    editError,
    addOpen,
    genOpen,
    batchOpen,
    targetFolderId,
    templateToDelete,
    folderDeletion,
    templateToMove,
    dialogBusy,
    dialogError,
    menu,
  } = state;
  const reloadFolders = useFolderReload(dispatch);
  const reloadTemplates = useTemplateReload(dispatch, currentFolderId, folders);
  const setTemplates = useCallback((list: BoilerplateTemplate[]) => dispatch({ type: 'templatesReplaced', templates: list }), []);
  const searchRun = useRef(0);

  const { width, startDrag } = useListWidth();
  const searchField = useRef<HTMLInputElement>(null);
  const options = useMemo(() => folderOptions(folders), [folders]);
  const currentFolder = selectCurrentFolder(state);

  useEffect(() => {
    void reloadFolders();
    // Only when nothing else has the focus yet: a quick click on another field (say "AI 生成")
    // before this frame must keep its focus.
    const frame = requestAnimationFrame(() => {
      const active = document.activeElement;
      if (!active || active === document.body) searchField.current?.focus();
    });
    return () => cancelAnimationFrame(frame);
  }, [reloadFolders]);

  /** Makes a folder current (none: the root); the right pane returns to the list. */
  const goTo = (folderId: string | null, crumbs: Crumb[]) => dispatch({ type: 'folderOpened', folderId, crumbs });

  const clearSearch = () => {
    searchRun.current++;
    dispatch({ type: 'searchCleared' });
  };

  const selectFolder = (folder: BoilerplateFolder) => {
    goTo(folder.id, breadcrumbFor(folders, folder.id));
    clearSearch();
  };

  const runSearch = async () => {
    const q = query.trim();
    if (!q) {
      clearSearch();
      return;
    }
    const run = ++searchRun.current;
    dispatch({ type: 'searchStarted' });
    const loaded = await fetchTemplates({ q });
    if (run !== searchRun.current) return;
    dispatch({ type: 'searchAnswered', results: loaded.value, failed: loaded.failed });
  };

  const insert = (t: BoilerplateTemplate) => void emitPanelText(PANEL_INSERT_TEXT_EVENT, t.body);
  const preview = (template: BoilerplateTemplate) => dispatch({ type: 'previewOpened', template });
  const openEdit = (template: BoilerplateTemplate) => dispatch({ type: 'editOpened', template });

  const saveEdit = async (fields: EditFields) => {
    const before = previewed;
    if (!before || editSaving) return;
    const shortcut = fields.shortcut.trim();
    // "なし" clears the modality: leaving the field out would keep the stored one.
    const changes = { title: fields.title.trim(), body: fields.body, modality: fields.modality || null, shortcut };
    dispatch({ type: 'editSaveStarted' });
    // A key another template took since the edit view opened is refused before anything is saved.
    const taken = await takenShortcutAtSave(before.shortcut, shortcut, before.id);
    if (taken) {
      dispatch({ type: 'editSaveFailed', error: taken });
      return;
    }
    let answer: BoilerplateTemplate;
    try {
      const saved = await updateTemplate(before.id, changes);
      answer = isTemplate(saved) ? saved : { ...before, ...changes };
    } catch (e) {
      dispatch({ type: 'editSaveFailed', error: errorText(e, '保存に失敗しました') });
      return;
    }
    const failure = await syncTemplateShortcut(before.shortcut, shortcut, answer.id);
    dispatch({ type: 'editSaved', template: answer, notice: failure });
    if (answer.folder_id === currentFolderId) void reloadTemplates();
  };

  const closeDialogs = () => dispatch({ type: 'dialogsClosed' });

  const confirmTemplateDeletion = async () => {
    const t = templateToDelete;
    if (!t || dialogBusy) return;
    dispatch({ type: 'dialogStarted' });
    try {
      await deleteTemplate(t.id);
    } catch (e) {
      dispatch({ type: 'dialogFailed', error: errorText(e, '削除に失敗しました') });
      return;
    }
    dispatch({ type: 'templateDeleted', id: t.id });
    void releaseTemplateShortcuts([t.shortcut], [t.id]);
    await reloadFolders();
    void reloadTemplates();
  };

  /** Opens the confirmation; answers the failure for the tree's status line, or null. */
  const requestFolderDeletion = async (folder: BoilerplateFolder): Promise<string | null> => {
    try {
      const impact = await fetchFolderDeleteImpact(folder.id);
      dispatch({ type: 'folderDeletionAsked', deletion: { folder, impact } });
      return null;
    } catch (e) {
      return errorText(e, 'フォルダーの削除内容を確認できませんでした');
    }
  };

  const confirmFolderDeletion = async () => {
    const deletion = folderDeletion;
    if (!deletion || dialogBusy) return;
    const { folder } = deletion;
    dispatch({ type: 'dialogStarted' });
    // The service deletes the templates inside too; their shortcuts must go with them, so they
    // are read before the folder is gone.
    const withKeys = await fetchTemplatesWithShortcuts();
    const inside = new Set(folders.filter((f) => liesUnder(folders, f.id, folder.id)).map((f) => f.id));
    try {
      await deleteFolder(folder.id);
    } catch (e) {
      dispatch({ type: 'dialogFailed', error: errorText(e, '削除に失敗しました') });
      return;
    }
    closeDialogs();
    const deleted = withKeys.value.filter((t) => inside.has(t.folder_id));
    void releaseTemplateShortcuts(deleted.map((t) => t.shortcut), deleted.map((t) => t.id));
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
    const t = templateToMove;
    if (!t || dialogBusy) return;
    dispatch({ type: 'dialogStarted' });
    try {
      await updateTemplate(t.id, { folder_id: folderId });
    } catch (e) {
      dispatch({ type: 'dialogFailed', error: errorText(e, '移動に失敗しました') });
      return;
    }
    closeDialogs();
    await reloadFolders();
    void reloadTemplates();
  };

  const templateMenu = (e: ReactMouseEvent, template: BoilerplateTemplate | null) =>
    dispatch({ type: 'menuOpened', x: e.clientX, y: e.clientY, template });

  const breadcrumbBar =
    breadcrumb.length > 1 ? (
      <nav className="vq-bp-crumbs" aria-label="パンくず">
        {breadcrumb.map((c, i) => (
          <span key={c.id ?? 'root'}>
            {i > 0 && <span className="vq-bp-muted"> / </span>}
            {i === breadcrumb.length - 1 ? (
              <strong>{c.name}</strong>
            ) : (
              <button type="button" className="vq-bp-link" onClick={() => goTo(c.id, breadcrumb.slice(0, i + 1))}>
                {c.name}
              </button>
            )}
          </span>
        ))}
      </nav>
    ) : null;

  const rightPane = () => {
    const pane = selectRightPane(state);
    if (pane === 'edit' && previewed) {
      return (
        <TemplateEdit
          key={previewed.id}
          templateId={previewed.id}
          initial={editFieldsOf(previewed)}
          saving={editSaving}
          error={editError}
          onSave={(fields) => void saveEdit(fields)}
          onCancel={() => dispatch({ type: 'editCancelled' })}
        />
      );
    }
    if (pane === 'preview' && previewed) {
      return (
        <TemplatePreview
          template={previewed}
          notice={notice}
          onBack={() => dispatch({ type: 'previewClosed' })}
          onInsert={() => insert(previewed)}
          onEdit={() => openEdit(previewed)}
          onDelete={() => dispatch({ type: 'templateDeletionAsked', template: previewed })}
        />
      );
    }
    if (pane === 'list' && currentFolder) {
      return (
        <TemplateList
          folderName={currentFolder.name}
          templates={templates}
          error={templatesError}
          onRetry={() => void reloadTemplates()}
          onOpen={preview}
          onInsert={insert}
          onMenu={templateMenu}
        />
      );
    }
    if (pane !== 'hint') return null;
    return (
      <p className="vq-bp-empty">
        <span aria-hidden="true">📁</span> フォルダーを選択すると
        <br />
        定型文が表示されます
      </p>
    );
  };

  return (
    <div className="vq-bp">
      <PanelHeader icon="📖" title="定型文" label="boilerplate-panel">
        <button
          type="button"
          className="vq-bp-head-button"
          title="AI で定型文を生成"
          aria-pressed={genOpen}
          onClick={() => dispatch({ type: 'generationToggled' })}
        >
          AI 生成
        </button>
        {currentFolder && (
          <button type="button" className="vq-bp-head-button" title="一括生成" onClick={() => dispatch({ type: 'batchOpened' })}>
            一括
          </button>
        )}
        <button type="button" className="vq-bp-head-button" aria-pressed={addOpen} onClick={() => dispatch({ type: 'addToggled' })}>
          + 追加
        </button>
      </PanelHeader>

      {addOpen && (
        <AddForm
          options={options}
          targetFolderId={targetFolderId}
          fallbackFolderId={currentFolderId}
          onTarget={(folderId) => dispatch({ type: 'targetPicked', folderId })}
          onCancel={() => dispatch({ type: 'addClosed' })}
          onSaved={(folderId) => {
            dispatch({ type: 'addSaved' });
            if (folderId === currentFolderId) void reloadTemplates();
          }}
        />
      )}
      {genOpen && (
        <GenerationArea
          options={options}
          folderId={selectGenerationFolderId(state)}
          onFolder={(folderId) => dispatch({ type: 'targetPicked', folderId })}
          onSaved={(folderId) => {
            dispatch({ type: 'generationSaved' });
            if (folderId === currentFolderId) void reloadTemplates();
          }}
        />
      )}

      <div className="vq-bp-search">
        <input
          ref={searchField}
          type="search"
          placeholder="キーワード検索..."
          aria-label="キーワード検索"
          value={query}
          onChange={(e) => {
            dispatch({ type: 'queryTyped', query: e.target.value });
            if (e.target.value.trim() === '') clearSearch();
          }}
          onKeyDown={(e) => {
            if (isImeKey(e)) return;
            if (e.key === 'Enter') {
              e.preventDefault();
              void runSearch();
            } else if (e.key === 'Escape') {
              e.preventDefault();
              clearSearch();
            }
          }}
        />
        <button type="button" disabled={searching} onClick={() => void runSearch()}>
          検索
        </button>
      </div>

      {results !== null ? (
        <div className="vq-bp-body">
          <SearchResults results={results} error={searchError} onOpen={preview} onClear={clearSearch} />
          {/* A clicked result's preview shows beside the results, so the click is seen at once. */}
          <div className="vq-bp-pane">{rightPane()}</div>
        </div>
      ) : (
        <div className="vq-bp-body">
          <FolderTree
            key={treeBuild}
            width={width}
            folders={folders}
            foldersError={foldersError}
            templates={templates}
            currentFolderId={currentFolderId}
            breadcrumb={breadcrumbBar}
            reloadFolders={reloadFolders}
            reloadTemplates={reloadTemplates}
            setTemplates={setTemplates}
            selectFolder={selectFolder}
            rebuildBreadcrumb={(list) =>
              currentFolderId && dispatch({ type: 'breadcrumbRebuilt', crumbs: breadcrumbFor(list, currentFolderId) })
            }
            requestDelete={requestFolderDeletion}
          >
            <div
              className="vq-bp-splitter"
              role="separator"
              aria-orientation="vertical"
              aria-label="左右パネルの幅を調整"
              onMouseDown={startDrag}
            />
            <div className="vq-bp-pane">{rightPane()}</div>
          </FolderTree>
        </div>
      )}

      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          onClose={() => dispatch({ type: 'menuClosed' })}
          items={
            menu.template
              ? templateItems(menu.template, {
                  insert,
                  preview,
                  edit: openEdit,
                  move: (template) => dispatch({ type: 'templateMoveAsked', template }),
                  remove: (template) => dispatch({ type: 'templateDeletionAsked', template }),
                })
              : [{ symbol: '➕', label: '定型文を追加', run: () => dispatch({ type: 'addOpened' }) }]
          }
        />
      )}
      {templateToDelete && (
        <DeleteTemplateDialog
          title={templateToDelete.title}
          busy={dialogBusy}
          error={dialogError}
          onCancel={closeDialogs}
          onConfirm={() => void confirmTemplateDeletion()}
        />
      )}
      {folderDeletion && (
        <DeleteFolderDialog
          name={folderDeletion.folder.name}
          impact={folderDeletion.impact}
          busy={dialogBusy}
          error={dialogError}
          onCancel={closeDialogs}
          onConfirm={() => void confirmFolderDeletion()}
        />
      )}
      {templateToMove && (
        <MoveDialog
          title={templateToMove.title}
          options={selectMoveOptions(state, options)}
          error={dialogError}
          onCancel={closeDialogs}
          onPick={(id) => void moveTemplate(id)}
        />
      )}
      {batchOpen && currentFolder && (
        <BatchDialog
          folderId={currentFolder.id}
          folderName={currentFolder.name}
          onCreated={() => void reloadTemplates()}
          onClose={() => dispatch({ type: 'batchClosed' })}
        />
      )}
    </div>
  );
}

interface TemplateActions {
  insert: (t: BoilerplateTemplate) => void;
  preview: (t: BoilerplateTemplate) => void;
  edit: (t: BoilerplateTemplate) => void;
  move: (t: BoilerplateTemplate) => void;
  remove: (t: BoilerplateTemplate) => void;
}

const templateItems = (t: BoilerplateTemplate, a: TemplateActions) => [
  { symbol: '▶️', label: '使用', run: () => a.insert(t) },
  { symbol: '👁️', label: 'プレビュー', run: () => a.preview(t) },
  { symbol: '✏️', label: '編集', run: () => a.edit(t) },
  { symbol: '📂', label: '別のフォルダーへ移動', run: () => a.move(t) },
  { symbol: '🗑️', label: '削除', danger: true, run: () => a.remove(t) },
];

function SearchResults({
  results,
  error,
  onOpen,
  onClear,
}: {
  results: BoilerplateTemplate[];
  error: string | null;
  onOpen: (t: BoilerplateTemplate) => void;
  onClear: () => void;
}) {
  return (
    <div className="vq-bp-results">
      <div className="vq-bp-list__head">
        <span>{`検索結果: ${results.length}件`}</span>
        <button type="button" className="vq-bp-link" onClick={onClear}>
          ✕ クリア
        </button>
      </div>
      {error ? (
        <LoadError text={error} />
      ) : results.length === 0 ? (
        <p className="vq-bp-empty">該当する定型文がありません</p>
      ) : (
        <ul className="vq-bp-rows" aria-label="検索結果">
          {results.map((t) => (
            <li key={t.id} className="vq-bp-row" onClick={() => onOpen(t)}>
              <span className="vq-bp-row__main">
                <span className="vq-bp-row__title">
                  {t.title}
                  <ModalityTag modality={t.modality} />
                </span>
                <span className="vq-bp-row__body vq-bp-row__body--two">{t.body}</span>
              </span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

interface AddFormProps {
  options: { id: string; label: string }[];
  targetFolderId: string | null;
  fallbackFolderId: string | null;
  onTarget: (id: string | null) => void;
  onCancel: () => void;
  onSaved: (folderId: string) => void;
}

function AddForm({ options, targetFolderId, fallbackFolderId, onTarget, onCancel, onSaved }: AddFormProps) {
  const [form, dispatch] = useReducer(addFormReducer, initialAddForm);
  const { title, body, modality, saving, error } = form;
  const folderId = addFormFolderId(options, targetFolderId, fallbackFolderId);
  const canSave = canSaveAddForm(form, folderId);
  const type = (field: 'title' | 'body' | 'modality', value: string) => dispatch({ type: 'fieldTyped', field, value });
  const save = async () => {
    if (!canSave || !folderId) return;
    dispatch({ type: 'saveStarted' });
    try {
      await createTemplate({ folder_id: folderId, title: title.trim(), body, modality: modality || null });
    } catch (e) {
      dispatch({ type: 'saveFailed', error: errorText(e, '保存に失敗しました') });
      return;
    }
    dispatch({ type: 'saved' });
    onSaved(folderId);
  };
  return (
    <section className="vq-bp-add" aria-label="新しい定型文を追加">
      <h2 className="vq-bp-section-title">新しい定型文を追加</h2>
      <select aria-label="フォルダー" value={targetFolderId ?? ''} onChange={(e) => onTarget(e.target.value || null)}>
        <option value="">フォルダーを選択...</option>
        {options.map((o) => (
          <option key={o.id} value={o.id}>
            {o.label}
          </option>
        ))}
      </select>
      <input placeholder="タイトル" aria-label="タイトル" value={title} onChange={(e) => type('title', e.target.value)} />
      <select aria-label="モダリティ（任意）" value={modality} onChange={(e) => type('modality', e.target.value)}>
        <option value="">モダリティ（任意）</option>
        <ModalityOptions />
      </select>
      <textarea rows={4} placeholder="定型文の本文..." aria-label="本文" value={body} onChange={(e) => type('body', e.target.value)} />
      {error && (
        <p className="vq-bp-error" role="alert">
          {error}
        </p>
      )}
      <div className="vq-bp-actions">
        <button type="button" className="vq-bp-primary" disabled={!canSave} onClick={() => void save()}>
          {saving ? '保存中...' : '保存'}
        </button>
        <button type="button" onClick={onCancel}>
          キャンセル
        </button>
      </div>
    </section>
  );
}
