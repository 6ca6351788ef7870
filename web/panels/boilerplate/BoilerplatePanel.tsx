// The boilerplate library panel: browse the folder tree, search, preview, edit, move, delete
// and insert templates into the main window's findings; have the service write templates.
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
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
  type FolderDeleteImpact,
} from '../../authoring/service';
import { ContextMenu } from './ContextMenu';
import { DeleteFolderDialog, DeleteTemplateDialog, MoveDialog } from './dialogs';
import { ROOT_CRUMB, breadcrumbFor, folderOptions, liesUnder, shownParents, type Crumb } from './folders';
import { FolderTree } from './FolderTree';
import { BatchDialog, GenerationArea } from './Generation';
import { releaseTemplateShortcuts, syncTemplateShortcut } from './shortcuts';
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

export const FOLDERS_FAILED = 'フォルダーを読み込めませんでした';
export const TEMPLATES_FAILED = '定型文を読み込めませんでした';
export const SEARCH_FAILED = '検索できませんでした';

/** The window root of `boilerplate-panel`. */
export function BoilerplatePanel() {
  return <PanelWindow startup={STARTUP.full}>{() => <BoilerplateLibrary />}</PanelWindow>;
}

type View = 'list' | 'preview' | 'edit';
type Menu = { x: number; y: number; template: BoilerplateTemplate | null } | null;

const isTemplate = (v: unknown): v is BoilerplateTemplate =>
  typeof v === 'object' && v !== null && typeof (v as BoilerplateTemplate).id === 'string';

function useFolderData() {
  const [folders, setFolders] = useState<BoilerplateFolder[]>([]);
  const [error, setError] = useState<string | null>(null);
  /** The new list, or null after a failure (the old list stays, the failure is shown). */
  const reload = useCallback(async (): Promise<BoilerplateFolder[] | null> => {
    const loaded = await fetchFolders();
    if (loaded.failed) {
      setError(FOLDERS_FAILED);
      return null;
    }
    setFolders(loaded.value);
    setError(null);
    return loaded.value;
  }, []);
  return { folders, error, reload };
}

function useTemplateData(currentFolderId: string | null, folders: readonly BoilerplateFolder[]) {
  const [templates, setTemplates] = useState<BoilerplateTemplate[]>([]);
  const [error, setError] = useState<string | null>(null);
  const current = useRef(currentFolderId);
  const latest = useRef(0);
  const shownFor = useRef<string | null>(null);
  useEffect(() => {
    current.current = currentFolderId;
  });
  const reload = useCallback(async (folderId: string | null = current.current): Promise<void> => {
    const run = ++latest.current;
    if (folderId === null) {
      shownFor.current = null;
      setTemplates([]);
      setError(null);
      return;
    }
    const loaded = await fetchTemplates({ folder_id: folderId });
    // Only the answer for the folder asked last is shown.
    if (run !== latest.current) return;
    if (loaded.failed) {
      setError(TEMPLATES_FAILED);
      // A failed reload of the same folder keeps what is shown; another folder's list is not
      // left standing under this folder's name.
      if (shownFor.current !== folderId) setTemplates([]);
    } else {
      setTemplates(loaded.value);
      setError(null);
    }
    shownFor.current = folderId;
  }, []);
  useEffect(() => {
    void reload(currentFolderId);
  }, [currentFolderId, folders, reload]);
  return { templates, setTemplates, error, reload };
}

function BoilerplateLibrary() {
  const { folders, error: foldersError, reload: reloadFolders } = useFolderData();
  const [currentFolderId, setCurrentFolderId] = useState<string | null>(null);
  const [breadcrumb, setBreadcrumb] = useState<Crumb[]>([ROOT_CRUMB]);
  const { templates, setTemplates, error: templatesError, reload: reloadTemplates } = useTemplateData(currentFolderId, folders);

  const [query, setQuery] = useState('');
  const [results, setResults] = useState<BoilerplateTemplate[] | null>(null);
  const [searchError, setSearchError] = useState<string | null>(null);
  const [searching, setSearching] = useState(false);
  const searchRun = useRef(0);
  const [treeBuild, setTreeBuild] = useState(0);

  const [view, setView] = useState<View>('list');
  const [previewed, setPreviewed] = useState<BoilerplateTemplate | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [editSaving, setEditSaving] = useState(false);
  const [editError, setEditError] = useState<string | null>(null);

  const [addOpen, setAddOpen] = useState(false);
  const [genOpen, setGenOpen] = useState(false);
  const [batchOpen, setBatchOpen] = useState(false);
  const [targetFolderId, setTargetFolderId] = useState<string | null>(null);

  const [templateToDelete, setTemplateToDelete] = useState<BoilerplateTemplate | null>(null);
  const [folderDeletion, setFolderDeletion] = useState<{ folder: BoilerplateFolder; impact: FolderDeleteImpact } | null>(null);
  const [templateToMove, setTemplateToMove] = useState<BoilerplateTemplate | null>(null);
  const [dialogBusy, setDialogBusy] = useState(false);
  const [dialogError, setDialogError] = useState<string | null>(null);
  const [menu, setMenu] = useState<Menu>(null);

  const { width, startDrag } = useListWidth();
  const searchField = useRef<HTMLInputElement>(null);
  const options = useMemo(() => folderOptions(folders), [folders]);
  const currentFolder = folders.find((f) => f.id === currentFolderId) ?? null;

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
  const goTo = (folderId: string | null, crumbs: Crumb[]) => {
    setCurrentFolderId(folderId);
    setBreadcrumb(crumbs);
    setView('list');
    setPreviewed(null);
    setNotice(null);
  };

  const clearSearch = () => {
    searchRun.current++;
    setSearching(false);
    setQuery('');
    if (results !== null || searchError !== null) setTreeBuild((n) => n + 1);
    setResults(null);
    setSearchError(null);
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
    setSearching(true);
    const loaded = await fetchTemplates({ q });
    if (run !== searchRun.current) return;
    setSearching(false);
    setResults(loaded.value);
    setSearchError(loaded.failed ? SEARCH_FAILED : null);
  };

  const insert = (t: BoilerplateTemplate) => void emitPanelText(PANEL_INSERT_TEXT_EVENT, t.body);
  const preview = (t: BoilerplateTemplate) => {
    setPreviewed(t);
    setView('preview');
    setNotice(null);
  };
  const openEdit = (t: BoilerplateTemplate) => {
    setPreviewed(t);
    setEditError(null);
    setView('edit');
  };

  const saveEdit = async (fields: EditFields) => {
    const before = previewed;
    if (!before || editSaving) return;
    const shortcut = fields.shortcut.trim();
    // "なし" clears the modality: leaving the field out would keep the stored one.
    const changes = { title: fields.title.trim(), body: fields.body, modality: fields.modality || null, shortcut };
    setEditSaving(true);
    setEditError(null);
    let answer: BoilerplateTemplate;
    try {
      const saved = await updateTemplate(before.id, changes);
      answer = isTemplate(saved) ? saved : { ...before, ...changes };
    } catch (e) {
      setEditError(errorText(e, '保存に失敗しました'));
      setEditSaving(false);
      return;
    }
    const failure = await syncTemplateShortcut(before.shortcut, shortcut, answer.id);
    setEditSaving(false);
    setPreviewed(answer);
    setNotice(failure);
    setView('preview');
    setResults((list) => list && list.map((t) => (t.id === answer.id ? answer : t)));
    if (answer.folder_id === currentFolderId) void reloadTemplates();
  };

  const closeDialogs = () => {
    setTemplateToDelete(null);
    setFolderDeletion(null);
    setTemplateToMove(null);
    setDialogBusy(false);
    setDialogError(null);
  };

  const confirmTemplateDeletion = async () => {
    const t = templateToDelete;
    if (!t || dialogBusy) return;
    setDialogBusy(true);
    setDialogError(null);
    try {
      await deleteTemplate(t.id);
    } catch (e) {
      setDialogError(errorText(e, '削除に失敗しました'));
      setDialogBusy(false);
      return;
    }
    closeDialogs();
    void releaseTemplateShortcuts([t.shortcut], [t.id]);
    if (previewed?.id === t.id) {
      setPreviewed(null);
      setView('list');
    }
    setResults((list) => list && list.filter((x) => x.id !== t.id));
    await reloadFolders();
    void reloadTemplates();
  };

  /** Opens the confirmation; answers the failure for the tree's status line, or null. */
  const requestFolderDeletion = async (folder: BoilerplateFolder): Promise<string | null> => {
    try {
      const impact = await fetchFolderDeleteImpact(folder.id);
      setDialogError(null);
      setFolderDeletion({ folder, impact });
      return null;
    } catch (e) {
      return errorText(e, 'フォルダーの削除内容を確認できませんでした');
    }
  };

  const confirmFolderDeletion = async () => {
    const deletion = folderDeletion;
    if (!deletion || dialogBusy) return;
    const { folder } = deletion;
    setDialogBusy(true);
    setDialogError(null);
    // The service deletes the templates inside too; their shortcuts must go with them, so they
    // are read before the folder is gone.
    const withKeys = await fetchTemplatesWithShortcuts();
    const inside = new Set(folders.filter((f) => liesUnder(folders, f.id, folder.id)).map((f) => f.id));
    try {
      await deleteFolder(folder.id);
    } catch (e) {
      setDialogError(errorText(e, '削除に失敗しました'));
      setDialogBusy(false);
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
    setDialogBusy(true);
    setDialogError(null);
    try {
      await updateTemplate(t.id, { folder_id: folderId });
    } catch (e) {
      setDialogError(errorText(e, '移動に失敗しました'));
      setDialogBusy(false);
      return;
    }
    closeDialogs();
    await reloadFolders();
    void reloadTemplates();
  };

  const templateMenu = (e: ReactMouseEvent, template: BoilerplateTemplate | null) =>
    setMenu({ x: e.clientX, y: e.clientY, template });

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
    if (view === 'edit' && previewed) {
      return (
        <TemplateEdit
          key={previewed.id}
          initial={editFieldsOf(previewed)}
          saving={editSaving}
          error={editError}
          onSave={(fields) => void saveEdit(fields)}
          onCancel={() => setView('preview')}
        />
      );
    }
    if (view === 'preview' && previewed) {
      return (
        <TemplatePreview
          template={previewed}
          notice={notice}
          onBack={() => {
            setView('list');
            setPreviewed(null);
          }}
          onInsert={() => insert(previewed)}
          onEdit={() => openEdit(previewed)}
          onDelete={() => setTemplateToDelete(previewed)}
        />
      );
    }
    if (results !== null) return null;
    if (currentFolder) {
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
          onClick={() => {
            setGenOpen((o) => !o);
            setAddOpen(false);
          }}
        >
          AI 生成
        </button>
        {currentFolder && (
          <button type="button" className="vq-bp-head-button" title="一括生成" onClick={() => setBatchOpen(true)}>
            一括
          </button>
        )}
        <button
          type="button"
          className="vq-bp-head-button"
          aria-pressed={addOpen}
          onClick={() => {
            if (!addOpen) setTargetFolderId(currentFolderId);
            setAddOpen((o) => !o);
            setGenOpen(false);
          }}
        >
          + 追加
        </button>
      </PanelHeader>

      {addOpen && (
        <AddForm
          options={options}
          targetFolderId={targetFolderId}
          fallbackFolderId={currentFolderId}
          onTarget={setTargetFolderId}
          onCancel={() => setAddOpen(false)}
          onSaved={(folderId) => {
            setTargetFolderId(null);
            setAddOpen(false);
            if (folderId === currentFolderId) void reloadTemplates();
          }}
        />
      )}
      {genOpen && (
        <GenerationArea
          options={options}
          folderId={targetFolderId ?? currentFolderId}
          onFolder={setTargetFolderId}
          onSaved={(folderId) => {
            setGenOpen(false);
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
            setQuery(e.target.value);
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
            rebuildBreadcrumb={(list) => currentFolderId && setBreadcrumb(breadcrumbFor(list, currentFolderId))}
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
          onClose={() => setMenu(null)}
          items={
            menu.template
              ? templateItems(menu.template, { insert, preview, edit: openEdit, move: setTemplateToMove, remove: setTemplateToDelete })
              : [
                  {
                    symbol: '➕',
                    label: '定型文を追加',
                    run: () => {
                      setTargetFolderId(currentFolderId);
                      setAddOpen(true);
                      setGenOpen(false);
                    },
                  },
                ]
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
          options={options.filter((o) => o.id !== templateToMove.folder_id)}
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
          onClose={() => setBatchOpen(false)}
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
  const [title, setTitle] = useState('');
  const [body, setBody] = useState('');
  const [modality, setModality] = useState('');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const folderId = [targetFolderId, fallbackFolderId].find((id) => id !== null && options.some((o) => o.id === id)) ?? null;
  const canSave = title.trim() !== '' && body.trim() !== '' && folderId !== null && !saving;
  const save = async () => {
    if (!canSave || !folderId) return;
    setSaving(true);
    setError(null);
    try {
      await createTemplate({ folder_id: folderId, title: title.trim(), body, modality: modality || null });
    } catch (e) {
      setError(errorText(e, '保存に失敗しました'));
      setSaving(false);
      return;
    }
    setSaving(false);
    setTitle('');
    setBody('');
    setModality('');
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
      <input placeholder="タイトル" aria-label="タイトル" value={title} onChange={(e) => setTitle(e.target.value)} />
      <select aria-label="モダリティ（任意）" value={modality} onChange={(e) => setModality(e.target.value)}>
        <option value="">モダリティ（任意）</option>
        <ModalityOptions />
      </select>
      <textarea rows={4} placeholder="定型文の本文..." aria-label="本文" value={body} onChange={(e) => setBody(e.target.value)} />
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
