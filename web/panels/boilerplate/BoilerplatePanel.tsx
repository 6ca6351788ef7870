// The boilerplate library panel: browse the folder tree, search, preview, edit, move, delete
// and insert templates into the main window's findings; have the service write templates.
import { useCallback, useEffect, useMemo, useReducer, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { PanelHeader, PanelWindow, STARTUP, isImeKey } from '../../platform';
import type { BoilerplateTemplate } from '../../authoring/service';
import {
  addFormFolderId,
  addFormReducer,
  canSaveAddForm,
  initialAddForm,
  selectCurrentFolder,
  selectGenerationFolderId,
  selectMoveOptions,
  selectRightPane,
} from './boilerplate-state';
import { ContextMenu } from './ContextMenu';
import { DeleteFolderDialog, DeleteTemplateDialog, MoveDialog } from './dialogs';
import { breadcrumbFor, folderOptions } from './folders';
import { FolderTree } from './FolderTree';
import { BatchDialog, GenerationArea } from './Generation';
import { createLibrary, libraryServices, type Library } from './library-flow';
import {
  LoadError,
  ModalityOptions,
  ModalityTag,
  TemplateEdit,
  TemplateList,
  TemplatePreview,
  editFieldsOf,
} from './TemplatePane';
import { useListWidth } from './use-list-width';
import './boilerplate.css';

export { FOLDERS_FAILED, SEARCH_FAILED, TEMPLATES_FAILED } from './boilerplate-state';

/** The window root of `boilerplate-panel`. */
export function BoilerplatePanel() {
  return <PanelWindow startup={STARTUP.full}>{() => <BoilerplateLibrary />}</PanelWindow>;
}

function BoilerplateLibrary() {
  const [lib] = useState(() => createLibrary(libraryServices));
  const state = lib.store();
  const { dispatch } = lib;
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
  const {
    reloadFolders,
    reloadTemplates,
    goTo,
    clearSearch,
    selectFolder,
    runSearch,
    insert,
    saveEdit,
    closeDialogs,
    confirmTemplateDeletion,
    requestFolderDeletion,
    confirmFolderDeletion,
    moveTemplate,
  } = lib;
  const setTemplates = useCallback((list: BoilerplateTemplate[]) => dispatch({ type: 'templatesReplaced', templates: list }), [dispatch]);
  // The current folder's templates, loaded again whenever the folder or the folder list changes.
  useEffect(() => {
    void reloadTemplates(currentFolderId);
  }, [currentFolderId, folders, reloadTemplates]);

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

  const preview = (template: BoilerplateTemplate) => dispatch({ type: 'previewOpened', template });
  const openEdit = (template: BoilerplateTemplate) => dispatch({ type: 'editOpened', template });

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
          onCreate={lib.addTemplate}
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
  onCreate: Library['addTemplate'];
  onSaved: (folderId: string) => void;
}

function AddForm({ options, targetFolderId, fallbackFolderId, onTarget, onCancel, onCreate, onSaved }: AddFormProps) {
  const [form, dispatch] = useReducer(addFormReducer, initialAddForm);
  const { title, body, modality, saving, error } = form;
  const folderId = addFormFolderId(options, targetFolderId, fallbackFolderId);
  const canSave = canSaveAddForm(form, folderId);
  const type = (field: 'title' | 'body' | 'modality', value: string) => dispatch({ type: 'fieldTyped', field, value });
  const save = async () => {
    if (!canSave || !folderId) return;
    dispatch({ type: 'saveStarted' });
    const failure = await onCreate({ folder_id: folderId, title: title.trim(), body, modality: modality || null });
    if (failure !== null) {
      dispatch({ type: 'saveFailed', error: failure });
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
