// Templates written by the service: the generation area (one template, refined in a running
// conversation, then saved) and the batch dialog (titles proposed for a folder, then written).
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import {
  createTemplate,
  generateBatch,
  generateSuggestions,
  generateTemplate,
  reviseTemplate,
  type BoilerplateMessage,
  type GeneratedTemplate,
} from '../../authoring/service';
import { Modal } from './dialogs';
import type { FolderOption } from './folders';
import { ModalityOptions, ModalityTag } from './TemplatePane';
import { failureText, isRealEnter } from '../../platform';

export const GENERATION_SYSTEM_PROMPT =
  'あなたは放射線科の定型文（ボイラープレート）作成の専門家です。入力された検査・疾患の説明に基づき、放射線科レポートの定型文を生成してください。必ず JSON 形式（title, body, modality, tags）で出力してください。日本語で出力。';

/** The conversation's first request: the description, and the modality when one was chosen. */
export const generationRequest = (description: string, modality: string): string =>
  `以下の検査・疾患について定型文を生成してください:\n\n${description}${modality ? `\nモダリティ: ${modality}` : ''}`;

/** Enter without Shift, and not the input method's. */
const isSubmitKey = (e: KeyboardEvent) => isRealEnter(e) && !e.shiftKey;

export interface GenerationAreaProps {
  options: FolderOption[];
  /** The panel's target folder, else the current folder. */
  folderId: string | null;
  onFolder: (folderId: string) => void;
  /** After a save into `folderId`; the panel closes the area and reloads when it is current. */
  onSaved: (folderId: string) => void;
}

export function GenerationArea({ options, folderId, onFolder, onSaved }: GenerationAreaProps) {
  const [description, setDescription] = useState('');
  const [modality, setModality] = useState('');
  const [generating, setGenerating] = useState(false);
  const [result, setResult] = useState<GeneratedTemplate | null>(null);
  const [conversation, setConversation] = useState<BoilerplateMessage[]>([]);
  const [instruction, setInstruction] = useState('');
  const [revising, setRevising] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [generateError, setGenerateError] = useState<string | null>(null);
  const descriptionRef = useRef<HTMLTextAreaElement>(null);
  useEffect(() => descriptionRef.current?.focus(), []);

  const generate = async () => {
    const text = description.trim();
    if (!text || generating) return;
    setGenerating(true);
    setResult(null);
    setError(null);
    setGenerateError(null);
    setConversation([]);
    setInstruction('');
    try {
      const answer = await generateTemplate({ description: text, modality: modality || null });
      setResult(answer);
      setConversation([
        { role: 'system', content: GENERATION_SYSTEM_PROMPT },
        { role: 'user', content: generationRequest(text, modality) },
        { role: 'assistant', content: JSON.stringify(answer) },
      ]);
    } catch (e) {
      // Told, so that a press of "生成" is never answered by nothing.
      setGenerateError(failureText(e, '生成に失敗しました'));
    } finally {
      setGenerating(false);
    }
  };

  const revise = async () => {
    const text = instruction.trim();
    if (!result || !text || conversation.length === 0 || revising) return;
    setRevising(true);
    setError(null);
    try {
      const answer = await reviseTemplate({ messages: conversation, instruction: text, modality: modality || null });
      setResult(answer);
      setConversation((c) => [...c, { role: 'user', content: text }, { role: 'assistant', content: JSON.stringify(answer) }]);
      setInstruction('');
    } catch (e) {
      setError(failureText(e, '修正に失敗しました'));
    } finally {
      setRevising(false);
    }
  };

  const save = async () => {
    if (!result || !folderId || saving) return;
    setSaving(true);
    setError(null);
    try {
      await createTemplate({ folder_id: folderId, title: result.title, body: result.body, modality: result.modality || null });
    } catch (e) {
      setError(failureText(e, '保存に失敗しました'));
      setSaving(false);
      return;
    }
    setSaving(false);
    onSaved(folderId);
  };

  const discard = () => {
    setResult(null);
    setError(null);
    setConversation([]);
    setInstruction('');
  };

  return (
    <section className={`vq-bp-gen${result ? ' vq-bp-gen--result' : ''}`} aria-label="AI で定型文を生成">
      <h2 className="vq-bp-section-title">AI で定型文を生成</h2>
      <textarea
        ref={descriptionRef}
        rows={2}
        placeholder="例: 外傷後 頭部CT単純 正常所見"
        value={description}
        onChange={(e) => setDescription(e.target.value)}
        onKeyDown={(e) => {
          if (!isSubmitKey(e)) return;
          e.preventDefault();
          void generate();
        }}
      />
      <div className="vq-bp-actions">
        <select aria-label="モダリティ" value={modality} onChange={(e) => setModality(e.target.value)}>
          <option value="">モダリティ（自動判定）</option>
          <ModalityOptions />
        </select>
        <button type="button" className="vq-bp-primary" disabled={!description.trim() || generating} onClick={() => void generate()}>
          {generating ? '生成中...' : '生成'}
        </button>
      </div>
      {generateError && (
        <p className="vq-bp-error" role="alert">
          {generateError}
        </p>
      )}
      {result && (
        <div className="vq-bp-result">
          <div className="vq-bp-row__title">
            {result.title}
            <ModalityTag modality={result.modality} />
          </div>
          <p className="vq-bp-result__body">{result.body}</p>
          {error && (
            <p className="vq-bp-error" role="alert">
              {error}
            </p>
          )}
          <div className="vq-bp-actions">
            <input
              placeholder="修正指示を入力...（例: 所見をもっと詳しく）"
              value={instruction}
              disabled={revising}
              onChange={(e) => setInstruction(e.target.value)}
              onKeyDown={(e) => {
                if (!isSubmitKey(e)) return;
                e.preventDefault();
                void revise();
              }}
            />
            <button type="button" disabled={!instruction.trim() || revising} onClick={() => void revise()}>
              {revising ? '修正中...' : '修正'}
            </button>
          </div>
          <div className="vq-bp-actions">
            <select
              aria-label="保存先フォルダー"
              value={folderId ?? ''}
              onChange={(e) => {
                if (e.target.value) onFolder(e.target.value);
                setError(null);
              }}
            >
              <option value="">保存先フォルダーを選択...</option>
              {options.map((o) => (
                <option key={o.id} value={o.id}>
                  {o.label}
                </option>
              ))}
            </select>
            <button type="button" className="vq-bp-primary" disabled={!folderId || saving} onClick={() => void save()}>
              {saving ? '保存中...' : '保存'}
            </button>
            <button type="button" onClick={discard}>
              破棄
            </button>
          </div>
        </div>
      )}
    </section>
  );
}

/** How long the batch dialog shows its result before it closes. */
export const BATCH_CLOSE_DELAY_MS = 2000;

interface Suggestion {
  title: string;
  modality?: string | null;
  ticked: boolean;
}

export interface BatchDialogProps {
  folderId: string;
  folderName: string;
  /** After a batch: the panel reloads the folder's templates. */
  onCreated: () => void;
  onClose: () => void;
}

export function BatchDialog({ folderId, folderName, onCreated, onClose }: BatchDialogProps) {
  const [loading, setLoading] = useState(true);
  const [suggestions, setSuggestions] = useState<Suggestion[]>([]);
  const [running, setRunning] = useState(false);
  const [status, setStatus] = useState('');
  const live = useRef(true);
  // A second press before the first batch has re-rendered the button files nothing twice.
  const runningNow = useRef(false);

  useEffect(() => {
    live.current = true;
    void generateSuggestions({ folder_name: folderName || '一般' })
      .then((list) => {
        if (live.current) setSuggestions(list.filter((s) => typeof s?.title === 'string').map((s) => ({ ...s, ticked: true })));
      })
      .catch(() => {})
      .finally(() => live.current && setLoading(false));
    return () => {
      live.current = false;
    };
  }, [folderName]);

  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(closeTimer.current), []);

  const ticked = suggestions.filter((s) => s.ticked);
  const tickAll = (value: boolean) => setSuggestions((list) => list.map((s) => ({ ...s, ticked: value })));

  const run = async () => {
    if (runningNow.current || ticked.length === 0) return;
    runningNow.current = true;
    setRunning(true);
    setStatus(`${ticked.length}件を生成中...`);
    try {
      const result = await generateBatch({ folder_id: folderId, items: ticked.map((s) => s.title) });
      // The templates are there even when the dialog was closed meanwhile.
      onCreated();
      if (!live.current) return;
      setStatus(`${result.created.length}件を作成しました${result.failed.length ? `（${result.failed.length}件失敗）` : ''}`);
      closeTimer.current = setTimeout(onClose, BATCH_CLOSE_DELAY_MS);
    } catch {
      if (live.current) setStatus('生成中にエラーが発生しました');
    } finally {
      runningNow.current = false;
      if (live.current) setRunning(false);
    }
  };

  return (
    <Modal title="一括生成">
      <button type="button" className="vq-bp-dialog__close" aria-label="閉じる" onClick={onClose}>
        ✕
      </button>
      <p>{`「${folderName}」フォルダーに定型文をまとめて作成`}</p>
      {loading ? (
        <p className="vq-bp-loading">
          <span className="vq-loading-ring" aria-hidden="true" /> AI が候補を提案中...
        </p>
      ) : suggestions.length === 0 ? (
        <p className="vq-bp-empty">候補を取得できませんでした</p>
      ) : (
        <>
          <div className="vq-bp-actions">
            <span>{`${ticked.length}/${suggestions.length} 件選択`}</span>
            <button type="button" onClick={() => tickAll(true)}>
              全選択
            </button>
            <button type="button" onClick={() => tickAll(false)}>
              全解除
            </button>
          </div>
          <ul className="vq-bp-suggestions">
            {suggestions.map((s, i) => (
              <li key={`${i}:${s.title}`}>
                <label>
                  <input
                    type="checkbox"
                    checked={s.ticked}
                    onChange={() => setSuggestions((list) => list.map((x, j) => (j === i ? { ...x, ticked: !x.ticked } : x)))}
                  />
                  {s.title}
                  <ModalityTag modality={s.modality} />
                </label>
              </li>
            ))}
          </ul>
        </>
      )}
      {status && <p className="vq-bp-status-text">{status}</p>}
      <div className="vq-bp-actions vq-bp-actions--end">
        <button type="button" className="vq-bp-primary" disabled={running || ticked.length === 0} onClick={() => void run()}>
          {running ? '生成中...' : `${ticked.length}件を一括生成`}
        </button>
        <button type="button" onClick={onClose}>
          キャンセル
        </button>
      </div>
    </Modal>
  );
}
