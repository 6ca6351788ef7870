import { useRef, useState } from 'react';
import { BookIcon, CheckIcon, isRealEnter } from '../../../platform';
import { createFolder, createTemplate, doctorFailure } from '../../service';
import './cards.css';

export interface BoilerplateFolderOption {
  id: string;
  name: string;
}

export interface BoilerplateSaveCardProps {
  reportText: string;
  folders: readonly BoilerplateFolderOption[];
  saved: boolean;
  /** `handleBoilerplateSaved` in the chat; the editor marks its phase saved. */
  onSaved?: () => void;
  /** The folder list could not be loaded (the editor). */
  foldersFailed?: boolean;
  onRetryFolders?: () => void;
}

const DEFAULT_FOLDER_NAME = '一般';

export function BoilerplateSaveCard({ reportText, folders, saved, onSaved, foldersFailed, onRetryFolders }: BoilerplateSaveCardProps) {
  const [title, setTitle] = useState('');
  const [chosen, setChosen] = useState<{ of: readonly BoilerplateFolderOption[]; id: string }>(() => ({
    of: folders,
    id: folders[0]?.id ?? '',
  }));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const [preview, setPreview] = useState(false);
  // The folder this card made when none was chosen: a save that failed after making it uses it
  // again instead of filing a second "一般".
  const madeFolder = useRef<string | null>(null);
  // A second Enter or click before the first save has re-rendered the card files nothing.
  const savingNow = useRef(false);

  // A new folder list keeps the choice while it is still listed, else takes the first folder.
  let folderId = chosen.id;
  if (chosen.of !== folders) {
    folderId = folders.some((f) => f.id === chosen.id) ? chosen.id : (folders[0]?.id ?? '');
    setChosen({ of: folders, id: folderId });
  }

  if (saved) {
    return (
      <div className="vq-saved-line" role="status">
        <CheckIcon /> 定型文として保存しました
      </div>
    );
  }

  const save = async () => {
    if (savingNow.current) return;
    const trimmed = title.trim();
    if (!trimmed) {
      setError('タイトルを入力してください');
      return;
    }
    savingNow.current = true;
    setSaving(true);
    setError('');
    try {
      let target = folderId;
      if (!target) {
        madeFolder.current ??= (await createFolder(DEFAULT_FOLDER_NAME, null)).id;
        target = madeFolder.current;
      }
      await createTemplate({ folder_id: target, title: trimmed, body: reportText });
      onSaved?.();
    } catch (e) {
      setError(`保存に失敗しました: ${doctorFailure('boilerplate save', e)}`);
    } finally {
      savingNow.current = false;
      setSaving(false);
    }
  };

  const listFailed = !!foldersFailed && folders.length === 0;
  return (
    <div className="vq-card vq-boilerplate-save">
      <div className="vq-card__head">
        <BookIcon />
        <span className="vq-card__title">定型文として保存</span>
      </div>
      <label className="vq-field">
        <span className="vq-field__label">タイトル</span>
        <input
          type="text"
          className="vq-input"
          placeholder="例：頭部CT 正常所見"
          value={title}
          disabled={saving}
          onChange={(e) => {
            setTitle(e.target.value);
            setError('');
          }}
          onKeyDown={(e) => {
            if (!isRealEnter(e)) return;
            e.preventDefault();
            void save();
          }}
        />
      </label>
      <div className="vq-field">
        <span className="vq-field__label">保存先フォルダ</span>
        {listFailed ? (
          <div className="vq-red">
            フォルダーの取得に失敗しました
            {onRetryFolders ? (
              <button type="button" className="vq-button vq-button--small" onClick={onRetryFolders}>
                再取得
              </button>
            ) : null}
          </div>
        ) : (
          <select
            className="vq-select"
            aria-label="保存先フォルダ"
            value={folderId}
            disabled={saving}
            onChange={(e) => setChosen({ of: folders, id: e.target.value })}
          >
            {folders.length === 0 ? (
              <option value="">一般（自動作成）</option>
            ) : (
              folders.map((f) => (
                <option key={f.id} value={f.id}>
                  {f.name}
                </option>
              ))
            )}
          </select>
        )}
      </div>
      <button type="button" className="vq-link vq-preview-toggle" aria-expanded={preview} onClick={() => setPreview(!preview)}>
        <span className={`vq-chevron${preview ? ' vq-chevron--open' : ''}`} aria-hidden="true">
          ▶
        </span>
        レポート内容プレビュー
      </button>
      {preview ? <pre className="vq-preview">{reportText}</pre> : null}
      {error ? <div className="vq-red">{error}</div> : null}
      <button type="button" className="vq-button vq-button--primary vq-button--wide" disabled={saving || !title.trim()} onClick={() => void save()}>
        {saving ? '保存中...' : '保存する'}
      </button>
    </div>
  );
}
