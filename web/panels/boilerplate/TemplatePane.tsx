// The right pane: the current folder's template rows, a template's preview, and its edit view.
import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { templateShortcutRefusal, useSettingsStore } from '../../platform';
import type { BoilerplateTemplate } from '../../authoring/service';
import { useDragRow } from './drag';
import { ShortcutRecorder } from './ShortcutRecorder';
import { heldShortcutRefusal, useShortcutHolders } from './shortcuts';

export const MODALITIES = ['CT', 'MRI', 'X-Ray', 'US', 'PET', 'Mammo', 'その他'] as const;
/** A single click waits this long for a second one before it opens the preview. */
export const PREVIEW_DELAY_MS = 250;

export const templateDragId = (id: string) => `template:${id}`;

export function ModalityOptions() {
  return (
    <>
      {MODALITIES.map((m) => (
        <option key={m} value={m}>
          {m}
        </option>
      ))}
    </>
  );
}

export const ModalityTag = ({ modality }: { modality: string | null | undefined }) =>
  modality ? <span className="vq-bp-tag">{modality}</span> : null;

interface RowProps {
  template: BoilerplateTemplate;
  onOpen: (t: BoilerplateTemplate) => void;
  onInsert: (t: BoilerplateTemplate) => void;
  onMenu: (e: ReactMouseEvent, t: BoilerplateTemplate) => void;
}

function TemplateRow({ template, onOpen, onInsert, onMenu }: RowProps) {
  const row = useDragRow(templateDragId(template.id));
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => clearTimeout(timer.current ?? undefined), []);
  const cancel = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  return (
    <li
      ref={row.ref}
      className="vq-bp-row"
      style={row.style}
      onClick={() => {
        cancel();
        timer.current = setTimeout(() => {
          timer.current = null;
          onOpen(template);
        }, PREVIEW_DELAY_MS);
      }}
      onDoubleClick={() => {
        cancel();
        onInsert(template);
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
        onMenu(e, template);
      }}
    >
      <span className="vq-bp-handle" title="ドラッグして並べ替え・フォルダーへ移動" {...row.handle} onClick={(e) => e.stopPropagation()}>
        ⋮⋮
      </span>
      <span aria-hidden="true">📄</span>
      <span className="vq-bp-row__main">
        <span className="vq-bp-row__title">
          {template.title}
          <ModalityTag modality={template.modality} />
        </span>
        <span className="vq-bp-row__body">{template.body}</span>
      </span>
    </li>
  );
}

export interface TemplateListProps {
  folderName: string;
  templates: readonly BoilerplateTemplate[];
  error: string | null;
  onRetry: () => void;
  onOpen: (t: BoilerplateTemplate) => void;
  onInsert: (t: BoilerplateTemplate) => void;
  onMenu: (e: ReactMouseEvent, t: BoilerplateTemplate | null) => void;
}

export function TemplateList({ folderName, templates, error, onRetry, onOpen, onInsert, onMenu }: TemplateListProps) {
  return (
    <div
      className="vq-bp-list"
      onContextMenu={(e) => {
        e.preventDefault();
        onMenu(e, null);
      }}
    >
      <div className="vq-bp-list__head">
        <span>{folderName}</span>
        <span className="vq-bp-muted">{templates.length}件</span>
      </div>
      {error && <LoadError text={error} onRetry={onRetry} />}
      {templates.length === 0 && !error ? (
        <p className="vq-bp-empty">定型文がありません</p>
      ) : (
        <ul className="vq-bp-rows" aria-label="定型文">
          {templates.map((t) => (
            <TemplateRow key={t.id} template={t} onOpen={onOpen} onInsert={onInsert} onMenu={onMenu} />
          ))}
        </ul>
      )}
      <p className="vq-bp-hint">ドラッグで並べ替え・左のフォルダーへ移動</p>
    </div>
  );
}

export function LoadError({ text, onRetry }: { text: string; onRetry?: () => void }) {
  return (
    <p className="vq-bp-error" role="alert">
      {text}
      {onRetry && (
        <button type="button" className="vq-bp-link" onClick={onRetry}>
          再読み込み
        </button>
      )}
    </p>
  );
}

export interface PreviewProps {
  template: BoilerplateTemplate;
  notice: string | null;
  onBack: () => void;
  onInsert: () => void;
  onEdit: () => void;
  onDelete: () => void;
}

export function TemplatePreview({ template, notice, onBack, onInsert, onEdit, onDelete }: PreviewProps) {
  return (
    <div className="vq-bp-preview">
      <button type="button" className="vq-bp-link" onClick={onBack}>
        一覧に戻る
      </button>
      <h2 className="vq-bp-preview__title">{template.title}</h2>
      <div className="vq-bp-tags">
        <ModalityTag modality={template.modality} />
        {template.shortcut && <span className="vq-bp-tag">⌨️ {template.shortcut}</span>}
      </div>
      {notice && (
        <p className="vq-bp-error" role="alert">
          {notice}
        </p>
      )}
      <p className="vq-bp-preview__body">{template.body}</p>
      <div className="vq-bp-actions">
        <button type="button" className="vq-bp-primary" onClick={onInsert}>
          使用
        </button>
        <button type="button" onClick={onEdit}>
          編集
        </button>
        <button type="button" className="vq-bp-danger" onClick={onDelete}>
          削除
        </button>
      </div>
    </div>
  );
}

export interface EditFields {
  title: string;
  body: string;
  modality: string;
  shortcut: string;
}

export const editFieldsOf = (t: BoilerplateTemplate): EditFields => ({
  title: t.title ?? '',
  body: t.body ?? '',
  modality: t.modality ?? '',
  shortcut: t.shortcut ?? '',
});

export interface EditViewProps {
  /** The edited template's id: its own key is never taken from it. */
  templateId: string;
  initial: EditFields;
  saving: boolean;
  error: string | null;
  onSave: (fields: EditFields) => void;
  onCancel: () => void;
}

export function TemplateEdit({ templateId, initial, saving, error, onSave, onCancel }: EditViewProps) {
  const [fields, setFields] = useState(initial);
  const set = (patch: Partial<EditFields>) => setFields((f) => ({ ...f, ...patch }));
  const settings = useSettingsStore((s) => s.settings);
  const held = heldShortcutRefusal(useShortcutHolders(), initial.shortcut, fields.shortcut, templateId);
  const refused = templateShortcutRefusal(fields.shortcut, settings) !== null || held !== null;
  const canSave = fields.title.trim() !== '' && fields.body.trim() !== '' && !saving && !refused;
  return (
    <form
      className="vq-bp-edit"
      onSubmit={(e) => {
        e.preventDefault();
        if (canSave) onSave(fields);
      }}
    >
      <h2>テンプレート編集</h2>
      <label>
        タイトル
        <input value={fields.title} onChange={(e) => set({ title: e.target.value })} />
      </label>
      <label>
        モダリティ
        <select value={fields.modality} onChange={(e) => set({ modality: e.target.value })}>
          <option value="">なし</option>
          <ModalityOptions />
        </select>
      </label>
      <label>
        本文
        <textarea rows={10} value={fields.body} onChange={(e) => set({ body: e.target.value })} />
      </label>
      <div className="vq-bp-field">
        <span>ショートカットキー</span>
        <ShortcutRecorder value={fields.shortcut} refusal={held} onChange={(shortcut) => set({ shortcut })} />
      </div>
      {error && (
        <p className="vq-bp-error" role="alert">
          {error}
        </p>
      )}
      <div className="vq-bp-actions">
        <button type="submit" className="vq-bp-primary" disabled={!canSave}>
          {saving ? '保存中...' : '保存'}
        </button>
        <button type="button" onClick={onCancel}>
          キャンセル
        </button>
      </div>
    </form>
  );
}
