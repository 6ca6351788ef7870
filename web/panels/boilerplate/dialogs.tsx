// The panel's own modal dialogs: deleting a template or a folder, and moving a template.
import type { ReactNode } from 'react';
import type { FolderDeleteImpact } from '../../authoring/service';
import type { FolderOption } from './folders';

export function Modal({ title, children, onClose }: { title: string; children: ReactNode; onClose?: () => void }) {
  return (
    <div className="vq-bp-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose?.()}>
      <div className="vq-bp-dialog" role="dialog" aria-modal="true" aria-label={title}>
        <h2 className="vq-bp-dialog__title">{title}</h2>
        {children}
      </div>
    </div>
  );
}

function ErrorLine({ error }: { error: string | null }) {
  return error ? (
    <p className="vq-bp-error" role="alert">
      {error}
    </p>
  ) : null;
}

interface ConfirmProps {
  busy: boolean;
  error: string | null;
  onCancel: () => void;
  onConfirm: () => void;
}

function ConfirmButtons({ busy, onCancel, onConfirm }: Omit<ConfirmProps, 'error'>) {
  return (
    <div className="vq-bp-actions vq-bp-actions--end">
      <button type="button" onClick={onCancel}>
        キャンセル
      </button>
      <button type="button" className="vq-bp-danger-fill" disabled={busy} onClick={onConfirm}>
        {busy ? '削除中...' : '削除する'}
      </button>
    </div>
  );
}

export function DeleteTemplateDialog({ title, ...confirm }: ConfirmProps & { title: string }) {
  return (
    <Modal title="定型文を削除">
      <p>{`「${title}」を削除しますか？この操作は取り消せません。`}</p>
      <ErrorLine error={confirm.error} />
      <ConfirmButtons {...confirm} />
    </Modal>
  );
}

/** The question, with what the deletion takes along when it takes anything. */
export function folderDeletionText(name: string, { subfolder_count: folders, template_count: templates }: FolderDeleteImpact): string {
  if (!folders && !templates) return `フォルダー「${name}」を削除しますか？`;
  const parts = [folders ? ` サブフォルダー ${folders} 件` : '', folders && templates ? '・' : '', templates ? `定型文 ${templates} 件` : ''];
  return `フォルダー「${name}」と、その中の${parts.join('')}をまとめて削除します。この操作は取り消せません。`;
}

export function DeleteFolderDialog({ name, impact, ...confirm }: ConfirmProps & { name: string; impact: FolderDeleteImpact }) {
  return (
    <Modal title="フォルダーを削除">
      <p>{folderDeletionText(name, impact)}</p>
      <ErrorLine error={confirm.error} />
      <ConfirmButtons {...confirm} />
    </Modal>
  );
}

export interface MoveDialogProps {
  title: string;
  options: FolderOption[];
  error: string | null;
  onPick: (folderId: string) => void;
  onCancel: () => void;
}

export function MoveDialog({ title, options, error, onPick, onCancel }: MoveDialogProps) {
  return (
    <Modal title="フォルダーへ移動">
      <p>{`「${title}」の移動先を選択`}</p>
      <ul className="vq-bp-move-list">
        {options.map((o) => (
          <li key={o.id}>
            <button type="button" onClick={() => onPick(o.id)}>
              {`📁 ${o.label}`}
            </button>
          </li>
        ))}
      </ul>
      <ErrorLine error={error} />
      <div className="vq-bp-actions vq-bp-actions--end">
        <button type="button" onClick={onCancel}>
          キャンセル
        </button>
      </div>
    </Modal>
  );
}
