// The tree column: status line, breadcrumb, the top-level zone and the folders, with folding,
// inline editors, menus and drag-and-drop. The right pane is drawn inside the same drag area,
// so its template rows can be dropped on folder rows.
import { useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode, type RefObject } from 'react';
import type { BoilerplateFolder, BoilerplateTemplate } from '../../authoring/service';
import { ContextMenu, DropdownMenu, type MenuItem } from './ContextMenu';
import { DragArea, useDragRow, useDropTarget, type DragHandlers } from './drag';
import { dropPositionAt, planDrop, type DragItem, type DropPlan, type DropPosition, type DropTarget } from './drop-plan';
import { childFolders, foldersWithChildren, shownParents } from './folders';
import { LoadError, templateDragId } from './TemplatePane';
import { addFolder, executeDrop, moveFolderUp, renameFolder, type TreeContext } from './tree-actions';
import { isImeKey } from '../../platform';

/** How long a status message stays. */
export const STATUS_MS = 4000;

const ROOT_ID = 'root';
const folderDragId = (id: string) => `folder:${id}`;

function parseDragId(text: string): DragItem | DropTarget | null {
  if (text === ROOT_ID) return { kind: 'root' };
  const at = text.indexOf(':');
  const kind = text.slice(0, at);
  if (kind === 'folder' || kind === 'template') return { kind, id: text.slice(at + 1) };
  return null;
}

export interface FolderTreeProps {
  width: number;
  folders: readonly BoilerplateFolder[];
  foldersError: string | null;
  templates: readonly BoilerplateTemplate[];
  currentFolderId: string | null;
  breadcrumb: ReactNode;
  reloadFolders: () => Promise<BoilerplateFolder[] | null>;
  reloadTemplates: () => Promise<void>;
  setTemplates: (list: BoilerplateTemplate[]) => void;
  selectFolder: (folder: BoilerplateFolder) => void;
  /** Rebuilds the breadcrumb of the current folder from a new list. */
  rebuildBreadcrumb: (folders: readonly BoilerplateFolder[]) => void;
  /** Asks for the folder's deletion; answers a failure to tell, or null. */
  requestDelete: (folder: BoilerplateFolder) => Promise<string | null>;
  /** The splitter and the right pane. */
  children: ReactNode;
}

function useStatus(): [string | null, (message: string | null) => void] {
  const [message, setMessage] = useState<string | null>(null);
  useEffect(() => {
    if (message === null) return;
    const timer = setTimeout(() => setMessage(null), STATUS_MS);
    return () => clearTimeout(timer);
  }, [message]);
  return [message, setMessage];
}

type Editor = { kind: 'top' } | { kind: 'child'; parentId: string } | { kind: 'rename'; folderId: string } | null;
type Menu = { x: number; y: number; folder: BoilerplateFolder | null } | null;

export function FolderTree(props: FolderTreeProps) {
  const { width, folders, foldersError, templates, currentFolderId, breadcrumb, children } = props;
  const [expanded, setExpanded] = useState<Set<string>>(new Set());
  const expandedOnce = useRef(false);
  const [status, say] = useStatus();
  const [editor, setEditor] = useState<Editor>(null);
  const [menu, setMenu] = useState<Menu>(null);
  const [dropdown, setDropdown] = useState<string | null>(null);
  const [active, setActive] = useState<DragItem | null>(null);
  const [position, setPosition] = useState<DropPosition>('inside');
  const [overId, setOverId] = useState<string | null>(null);

  const parents = useMemo(() => shownParents(folders), [folders]);
  const withChildren = useMemo(() => foldersWithChildren(folders), [folders]);

  // Once per building of the tree: every folder with children opens when the first such
  // folder appears.
  useEffect(() => {
    if (expandedOnce.current || withChildren.size === 0) return;
    expandedOnce.current = true;
    setExpanded(new Set(withChildren));
  }, [withChildren]);

  const expand = (id: string) => setExpanded((s) => new Set(s).add(id));
  const ctx: TreeContext = {
    templates,
    reloadFolders: props.reloadFolders,
    reloadTemplates: props.reloadTemplates,
    setTemplates: props.setTemplates,
    expand,
    say,
  };

  const endDrag = () => {
    setActive(null);
    setOverId(null);
    setPosition('inside');
  };

  /** What dropping `activeId` on `id` does, from where the drag is now. */
  const planFor = (activeId: string, id: string | null): DropPlan | null => {
    const dragged = parseDragId(activeId);
    if (!dragged || dragged.kind === 'root') return null;
    const over = id ? parseDragId(id) : null;
    return planDrop({ active: dragged, over: over as DropTarget | null, position, folders, templates, currentFolderId });
  };

  const dragHandlers: DragHandlers = {
    onStart: (id) => {
      const item = parseDragId(id);
      setActive(item && item.kind !== 'root' ? item : null);
      setPosition('inside');
    },
    // `y`: the pointer's height (in a keyboard drag, the dragged row's centre).
    onMove: ({ activeId, overId: id, overRect, y }) => {
      const over = id ? parseDragId(id) : null;
      setOverId(id);
      if (!over || over.kind !== 'folder' || id === activeId || !overRect) return;
      setPosition(dropPositionAt(y, overRect.top, overRect.height));
    },
    onEnd: (activeId, id) => {
      const plan = planFor(activeId, id);
      endDrag();
      say(null);
      if (plan) void executeDrop(plan, ctx);
    },
    onCancel: endDrag,
    moves: (activeId, id) => {
      const plan = planFor(activeId, id);
      return plan !== null && plan.kind !== 'none' && plan.kind !== 'refuse';
    },
  };

  const confirmEditor = async (name: string) => {
    const open = editor;
    setEditor(null);
    if (!open) return;
    if (open.kind === 'top') await addFolder(name, null, ctx);
    else if (open.kind === 'child') await addFolder(name, open.parentId, ctx);
    else {
      const list = await renameFolder(open.folderId, name, ctx);
      if (list && currentFolderId) props.rebuildBreadcrumb(list);
    }
  };

  const openChildEditor = (folder: BoilerplateFolder) => {
    expand(folder.id);
    setEditor({ kind: 'child', parentId: folder.id });
  };

  const folderItems = (folder: BoilerplateFolder): MenuItem[] => {
    const topLevel = (parents.get(folder.id) ?? null) === null;
    return [
      { symbol: '📁', label: '子フォルダーを追加', run: () => openChildEditor(folder) },
      { symbol: '✏️', label: '名前を変更', run: () => setEditor({ kind: 'rename', folderId: folder.id }) },
      { symbol: '⬆️', label: '上の階層に移動', hidden: topLevel, run: () => void moveFolderUp(folder, folders, ctx) },
      { symbol: '🗑️', label: 'フォルダーを削除', danger: true, run: () => void props.requestDelete(folder).then((m) => m && say(m)) },
    ];
  };
  const dropdownItems = (folder: BoilerplateFolder): MenuItem[] => {
    const [, rename, up, remove] = folderItems(folder);
    return [up!, rename!, remove!];
  };

  const rowState: RowState = { expanded, overId, position, active, currentFolderId, withChildren };
  const renderLevel = (parentId: string | null, depth: number): ReactNode =>
    childFolders(folders, parentId, parents).map((folder) => (
      <li key={folder.id} className="vq-bp-tree__item">
        <FolderRow
          folder={folder}
          depth={depth}
          state={rowState}
          onToggle={() =>
            setExpanded((s) => {
              const next = new Set(s);
              if (next.has(folder.id)) next.delete(folder.id);
              else next.add(folder.id);
              return next;
            })
          }
          onSelect={() => props.selectFolder(folder)}
          onAddChild={() => openChildEditor(folder)}
          onDropdown={() => setDropdown((d) => (d === folder.id ? null : folder.id))}
          dropdownMenu={(anchor) =>
            dropdown === folder.id ? <DropdownMenu items={dropdownItems(folder)} anchor={anchor} onClose={() => setDropdown(null)} /> : null
          }
          onMenu={(e) => {
            e.preventDefault();
            e.stopPropagation();
            setMenu({ x: e.clientX, y: e.clientY, folder });
          }}
          renameEditor={
            editor?.kind === 'rename' && editor.folderId === folder.id ? (
              <NameEditor placeholder="フォルダー名..." initial={folder.name} onConfirm={confirmEditor} onCancel={() => setEditor(null)} />
            ) : null
          }
        />
        {editor?.kind === 'child' && editor.parentId === folder.id && (
          <div className="vq-bp-tree__indent" style={{ paddingLeft: (depth + 1) * 14 }}>
            <NameEditor placeholder="新しいフォルダー名..." onConfirm={confirmEditor} onCancel={() => setEditor(null)} />
          </div>
        )}
        {expanded.has(folder.id) && withChildren.has(folder.id) && (
          <ul className="vq-bp-tree__children">{renderLevel(folder.id, depth + 1)}</ul>
        )}
      </li>
    ));

  const activeFolder = active?.kind === 'folder' ? folders.find((f) => f.id === active.id) : undefined;
  const activeTemplate = active?.kind === 'template' ? templates.find((t) => t.id === active.id) : undefined;
  const label =
    active?.kind === 'folder'
      ? `📁 ${activeFolder?.name ?? 'フォルダー'}`
      : active?.kind === 'template'
        ? `📄 ${activeTemplate?.title ?? '定型文'}`
        : null;

  /** A row's name as a screen reader hears it during a drag. */
  const describe = (id: string) => {
    const item = parseDragId(id);
    if (item?.kind === 'root') return 'ルート';
    if (item?.kind === 'folder') return `フォルダー「${folders.find((f) => f.id === item.id)?.name ?? ''}」`;
    return `定型文「${item ? (templates.find((t) => t.id === item.id)?.title ?? '') : ''}」`;
  };

  return (
    <DragArea
      handlers={dragHandlers}
      describe={describe}
      sortable={templates.map((t) => templateDragId(t.id))}
      overlay={label && <div className="vq-bp-drag-label">{label}</div>}
    >
      <div className="vq-bp-column" style={{ width }}>
        {status && (
          <p className="vq-bp-status" role="status">
            {status}
          </p>
        )}
        {breadcrumb}
        {foldersError && <LoadError text={foldersError} onRetry={() => void props.reloadFolders()} />}
        <div
          className="vq-bp-tree"
          onContextMenu={(e) => {
            e.preventDefault();
            setMenu({ x: e.clientX, y: e.clientY, folder: null });
          }}
        >
          <RootZone
            editing={editor?.kind === 'top'}
            onAdd={() => setEditor({ kind: 'top' })}
            editorNode={<NameEditor placeholder="ルートフォルダー名..." onConfirm={confirmEditor} onCancel={() => setEditor(null)} />}
          />
          <ul className="vq-bp-tree__list" aria-label="フォルダー">
            {renderLevel(null, 0)}
          </ul>
        </div>
      </div>
      {children}
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          onClose={() => setMenu(null)}
          items={
            menu.folder
              ? folderItems(menu.folder)
              : [{ symbol: '📁', label: 'ルートフォルダーを追加', run: () => setEditor({ kind: 'top' }) }]
          }
        />
      )}
    </DragArea>
  );
}

function RootZone({ editing, onAdd, editorNode }: { editing: boolean; onAdd: () => void; editorNode: ReactNode }) {
  const { ref, isOver } = useDropTarget(ROOT_ID);
  return (
    <div ref={ref} className={`vq-bp-root-zone${isOver ? ' vq-bp-root-zone--over' : ''}`}>
      {editing ? (
        editorNode
      ) : (
        <button type="button" className="vq-bp-link" onClick={onAdd}>
          +<span> ルートにフォルダーを追加</span>
        </button>
      )}
    </div>
  );
}

interface RowState {
  expanded: Set<string>;
  overId: string | null;
  position: DropPosition;
  active: DragItem | null;
  currentFolderId: string | null;
  withChildren: Set<string>;
}

interface FolderRowProps {
  folder: BoilerplateFolder;
  depth: number;
  state: RowState;
  onToggle: () => void;
  onSelect: () => void;
  onAddChild: () => void;
  onDropdown: () => void;
  /** The "⋯" drop-down when open; `anchor` is its button. */
  dropdownMenu: (anchor: RefObject<HTMLButtonElement | null>) => ReactNode;
  onMenu: (e: ReactMouseEvent) => void;
  renameEditor: ReactNode;
}

function FolderRow({ folder, depth, state, onToggle, onSelect, onAddChild, onDropdown, dropdownMenu, onMenu, renameEditor }: FolderRowProps) {
  const id = folderDragId(folder.id);
  const row = useDragRow(id, true);
  const menuButton = useRef<HTMLButtonElement>(null);
  const isOpen = state.expanded.has(folder.id);
  const hasChildren = state.withChildren.has(folder.id);
  const target = state.overId === id && !(state.active?.kind === 'folder' && state.active.id === folder.id);
  const classes = ['vq-bp-folder'];
  if (state.currentFolderId === folder.id) classes.push('vq-bp-folder--current');
  if (target) classes.push(`vq-bp-folder--drop-${state.active?.kind === 'folder' ? state.position : 'inside'}`);
  return (
    <div
      ref={row.ref}
      className={classes.join(' ')}
      style={{ paddingLeft: depth * 14, ...row.style }}
      onContextMenu={onMenu}
      data-folder-id={folder.id}
    >
      {hasChildren ? (
        <button type="button" className="vq-bp-chevron" aria-label={isOpen ? '折りたたむ' : '展開'} onClick={onToggle}>
          {isOpen ? '▾' : '▸'}
        </button>
      ) : (
        <span className="vq-bp-chevron" />
      )}
      {renameEditor ?? (
        <>
          <button type="button" className="vq-bp-folder__name" onClick={onSelect}>
            <span aria-hidden="true">📁</span> {folder.name}
          </button>
          <span className="vq-bp-folder__tools">
            <button type="button" title="子フォルダーを追加" aria-label="子フォルダーを追加" onClick={onAddChild}>
              +
            </button>
            <button ref={menuButton} type="button" title="メニュー" aria-label="メニュー" onClick={onDropdown}>
              ⋯
            </button>
            <span className="vq-bp-handle" title="ドラッグして移動" {...row.handle}>
              ⠿
            </span>
          </span>
          {dropdownMenu(menuButton)}
        </>
      )}
    </div>
  );
}

export interface NameEditorProps {
  placeholder: string;
  initial?: string;
  onConfirm: (name: string) => void;
  onCancel: () => void;
}

/** A name field with "OK" and "✕": confirms only a name that is not blank. */
export function NameEditor({ placeholder, initial = '', onConfirm, onCancel }: NameEditorProps) {
  const [text, setText] = useState(initial);
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    ref.current?.focus();
    ref.current?.select();
  }, []);
  const confirm = () => {
    const name = text.trim();
    if (name) onConfirm(name);
  };
  return (
    <span className="vq-bp-name-editor">
      <input
        ref={ref}
        value={text}
        placeholder={placeholder}
        aria-label={placeholder}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (isImeKey(e)) return;
          if (e.key === 'Enter') {
            e.preventDefault();
            confirm();
          } else if (e.key === 'Escape') {
            e.preventDefault();
            onCancel();
          }
        }}
      />
      <button type="button" onClick={confirm}>
        OK
      </button>
      <button type="button" aria-label="キャンセル" onClick={onCancel}>
        ✕
      </button>
    </span>
  );
}
