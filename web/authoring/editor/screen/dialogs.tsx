// The screen's modal boxes and its busy layer.
import type { ReactNode } from 'react';

/** A box over a dimmed screen; a click on the dimmed part closes it. */
export function EditorModal({ label, onClose, children }: { label: string; onClose: () => void; children: ReactNode }) {
  return (
    <div className="vq-editor-modal" data-testid="editor-modal-backdrop" onClick={onClose}>
      <div className="vq-editor-modal__box" role="dialog" aria-modal="true" aria-label={label} onClick={(e) => e.stopPropagation()}>
        {children}
      </div>
    </div>
  );
}

export type WorkInProgressPurpose = 'new' | 'load';

const PROCEED_LABELS: Record<WorkInProgressPurpose, { save: string; discard: string }> = {
  new: { save: '💾 下書き保存して新規作成', discard: '🗑️ 保存せずに新規作成' },
  // Loading a draft from the history replaces the case just as a new report does.
  load: { save: '💾 下書き保存して読み込む', discard: '🗑️ 保存せずに読み込む' },
};

export function WorkInProgressDialog({
  purpose,
  onSave,
  onDiscard,
  onCancel,
}: {
  purpose: WorkInProgressPurpose;
  onSave: () => void;
  onDiscard: () => void;
  onCancel: () => void;
}) {
  const labels = PROCEED_LABELS[purpose];
  return (
    <EditorModal label="作業中の内容があります" onClose={onCancel}>
      <div className="vq-editor-modal__title">作業中の内容があります</div>
      <div className="vq-editor-modal__text">どうしますか？</div>
      <div className="vq-editor-modal__buttons vq-editor-modal__buttons--column">
        <button type="button" className="vq-button vq-button--primary" onClick={onSave}>
          {labels.save}
        </button>
        <button type="button" className="vq-button" onClick={onDiscard}>
          {labels.discard}
        </button>
        <button type="button" className="vq-button" onClick={onCancel}>
          ↩️ キャンセル
        </button>
      </div>
    </EditorModal>
  );
}

export function UndatedReportWarning({ onEdit, onContinue, onClose }: { onEdit: () => void; onContinue: () => void; onClose: () => void }) {
  return (
    <EditorModal label="日付未入力の過去レポートがあります" onClose={onClose}>
      <div className="vq-editor-modal__title">⚠ 日付未入力の過去レポートがあります</div>
      <div className="vq-editor-modal__text">日付なしのまま続行しますか？</div>
      <div className="vq-editor-modal__buttons">
        <button type="button" className="vq-button" onClick={onEdit}>
          戻って編集
        </button>
        <button type="button" className="vq-button vq-button--primary" onClick={onContinue}>
          続行
        </button>
      </div>
    </EditorModal>
  );
}

export function BusyOverlay({ message }: { message: string }) {
  return (
    <div className="vq-editor__busy" role="status" aria-live="polite">
      <div className="vq-editor__ring" aria-hidden="true" />
      {message ? <div className="vq-editor__busy-message">{message}</div> : null}
      <div className="vq-editor__busy-note">しばらくお待ちください</div>
    </div>
  );
}
