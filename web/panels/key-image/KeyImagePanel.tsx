// The key-image findings panel: gather a study's key images, group them by lesion, have the
// service recognise modality and body region, add optional context, and have vision models
// write the findings that replace the main window's.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type DragEvent } from 'react';
import {
  PanelHeader,
  PanelWindow,
  STARTUP,
  closePanelWindow,
  shell,
  useShellEvent,
  SCREENSHOT_CANCELLED_EVENT,
  type PanelInitData,
} from '../../platform';
import { ContextForm } from './ContextForm';
import { GenerateButton, ModelPicker, ResultCards, useFindingsGeneration } from './Generation';
import {
  BODY_PARTS,
  FILE_ACCEPT,
  GENERAL_TARGET,
  MAX_IMAGES,
  MAX_LESIONS,
  MODALITIES,
  SEQUENCE_SUGGESTIONS,
  SOURCE_MARK,
  buildContext,
  labelOf,
  prefillContext,
  type KeyImageEntry,
  type PatientContextDraft,
} from './model';
import { useKeyImages, type KeyImages } from './use-key-images';
import { ImageViewer } from './Viewer';
import './key-image.css';
import { isImeKey } from '../../platform';

export const KEY_IMAGE_CAPTURED_EVENT = 'screenshot-captured-key-image';
const LABEL = 'key-image-panel';

/** The window root of `key-image-panel`. */
export function KeyImagePanel() {
  return <PanelWindow startup={STARTUP.keyImage}>{(initData) => <KeyImageWorkspace initData={initData} />}</PanelWindow>;
}

const isEditable = (el: EventTarget | null): boolean =>
  el instanceof HTMLElement && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT' || el.isContentEditable);

function decodeBase64(text: string): Uint8Array<ArrayBuffer> {
  const bin = atob(text);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes;
}

const showPanel = async () => {
  await shell.show().catch(() => {});
  await shell.setFocus().catch(() => {});
};

function useScreenCapture(k: KeyImages) {
  const pending = useRef(false);
  const start = useCallback(
    async (target: string) => {
      k.setActiveTarget(target);
      pending.current = true;
      try {
        await shell.invoke('set_key_image_screenshot_flag');
        await shell.hide();
        await shell.invoke('open_screenshot_overlay');
      } catch (e) {
        console.error('[key-image] screenshot failed:', e);
        pending.current = false;
        // The window may already be hidden, and no capture will bring it back.
        await showPanel();
      }
    },
    [k],
  );
  useShellEvent<unknown>(KEY_IMAGE_CAPTURED_EVENT, (payload) => {
    if (!pending.current) return;
    pending.current = false;
    if (typeof payload === 'string') {
      try {
        const file = new File([decodeBase64(payload)], `screenshot-${Date.now()}.png`, { type: 'image/png' });
        void k.addFile(file, 'screenshot');
      } catch (e) {
        console.error('[key-image] screenshot failed:', e);
      }
    }
    void showPanel();
  });
  useShellEvent(SCREENSHOT_CANCELLED_EVENT, () => {
    if (!pending.current) return;
    pending.current = false;
    void showPanel();
  });
  return start;
}

interface IntakeProps {
  target: string;
  k: KeyImages;
  capacity: number;
  onFile: (target: string) => void;
  onCapture: (target: string) => void;
}

function IntakeButtons({ target, k, capacity, onFile, onCapture }: IntakeProps) {
  const off = capacity <= 0;
  return (
    <div className="vq-ki-intake">
      <button
        type="button"
        disabled={off}
        onClick={() => {
          k.setActiveTarget(target);
          void k.pasteFromClipboard(target);
        }}
      >
        Ctrl+V
      </button>
      <button type="button" disabled={off} onClick={() => onCapture(target)}>
        スクショ
      </button>
      <button type="button" disabled={off} onClick={() => onFile(target)}>
        ファイル
      </button>
    </div>
  );
}

function Thumbnail({ image, k, modality, onOpen }: { image: KeyImageEntry; k: KeyImages; modality: string | null; onOpen: () => void }) {
  const suggestions = modality ? (SEQUENCE_SUGGESTIONS[modality] ?? []) : [];
  const listId = `vq-ki-seq-${image.id}`;
  return (
    <div className="vq-ki-thumb" onClick={(e) => e.stopPropagation()}>
      <img src={image.previewUrl} alt={image.file.name} title="ダブルクリックで拡大" onDoubleClick={onOpen} />
      <span className="vq-ki-thumb__mark">{SOURCE_MARK[image.source]}</span>
      <button type="button" className="vq-ki-thumb__remove" aria-label={`${image.file.name} を削除`} onClick={() => k.removeImage(image.id)}>
        x
      </button>
      <input
        className="vq-ki-thumb__seq"
        list={suggestions.length > 0 ? listId : undefined}
        placeholder={modality ? 'sequence/phase' : 'sequence/phase（任意）'}
        value={image.sequenceOrPhase ?? ''}
        onChange={(e) => k.setSequence(image.id, e.target.value)}
      />
      {suggestions.length > 0 && (
        <datalist id={listId}>
          {suggestions.map((s) => (
            <option key={s} value={s} />
          ))}
        </datalist>
      )}
    </div>
  );
}

function DropZone({
  target,
  k,
  images,
  empty,
  modality,
  onOpen,
}: {
  target: string;
  k: KeyImages;
  images: KeyImageEntry[];
  empty: string;
  modality: string | null;
  onOpen: (id: string) => void;
}) {
  const [over, setOver] = useState(false);
  const onDragOver = (e: DragEvent) => {
    e.preventDefault();
    setOver(true);
    k.setActiveTarget(target);
  };
  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    setOver(false);
    // A side panel's drop may carry no files in the desktop (its native drops are off); then
    // there is nothing to take.
    const files = Array.from(e.dataTransfer?.files ?? []).filter((f) => f.type.startsWith('image/'));
    void k.addFiles(files, 'drop', target);
  };
  return (
    <div
      className={over ? 'vq-ki-drop vq-ki-drop--over' : 'vq-ki-drop'}
      data-testid={`drop-${target}`}
      onDragOver={onDragOver}
      onDragEnter={onDragOver}
      onDragLeave={() => setOver(false)}
      onDrop={onDrop}
    >
      {images.length === 0 ? (
        <span className="vq-ki-drop__empty">{empty}</span>
      ) : (
        <div className="vq-ki-thumbs">
          {images.map((img) => (
            <Thumbnail key={img.id} image={img} k={k} modality={modality} onOpen={() => onOpen(img.id)} />
          ))}
        </div>
      )}
    </div>
  );
}

function Selector({
  label,
  list,
  v,
  detectedValue,
  detecting,
  reasoning,
}: {
  label: string;
  list: readonly { code: string; label: string }[];
  v: KeyImages['modality'];
  detectedValue: string | null;
  detecting: boolean;
  reasoning: string;
}) {
  const options = v.value && !list.some((e) => e.code === v.value) ? [...list, { code: v.value, label: v.value }] : list;
  const ai = !v.touched && v.value !== null && v.value === detectedValue;
  const cls = ['vq-ki-select', detecting ? 'vq-ai-pulse' : '', v.glow ? 'vq-ai-glow' : ''].filter(Boolean).join(' ');
  return (
    <label className="vq-ki-field">
      <span>
        {label}
        {ai && (
          <span className="vq-ai-badge" title={reasoning || 'AI が画像から判定'}>
            ✨ AI
          </span>
        )}
        {detecting && <span className="vq-ki-spinner" aria-hidden="true" />}
      </span>
      <select
        className={cls}
        aria-label={label}
        value={v.value ?? ''}
        onChange={(e) => {
          v.choose(e.target.value || null);
        }}
      >
        <option value="">選択してください</option>
        {options.map((o) => (
          <option key={o.code} value={o.code}>
            {o.label}
          </option>
        ))}
      </select>
    </label>
  );
}

function Recognition({ k }: { k: KeyImages }) {
  const d = k.detected;
  const detecting = k.detectStatus === 'detecting';
  const suggestModality = k.detectStatus === 'success' && k.modality.touched && !!d?.modality && d.modality !== k.modality.value;
  const suggestBody = k.detectStatus === 'success' && k.bodyPart.touched && !!d?.body_part && d.body_part !== k.bodyPart.value;
  return (
    <section className="vq-ki-recognition">
      <div className="vq-ki-row">
        <Selector label="モダリティ" list={MODALITIES} v={k.modality} detectedValue={d?.modality ?? null} detecting={detecting} reasoning={d?.reasoning ?? ''} />
        <Selector label="検査部位" list={BODY_PARTS} v={k.bodyPart} detectedValue={d?.body_part ?? null} detecting={detecting} reasoning={d?.reasoning ?? ''} />
      </div>
      {detecting && <p className="vq-ki-status">画像から AI が自動識別中...</p>}
      {k.detectStatus === 'low_conf' && <p className="vq-ki-status">❓ 自動識別の確信度が低いため、手動で選択してください。</p>}
      {k.detectStatus === 'error' && <p className="vq-ki-status">⚠ 自動識別を実行できませんでした。手動で選択してください。</p>}
      {(suggestModality || suggestBody) && (
        <div className="vq-ai-suggest-banner">
          <span className="vq-ai-badge">✨ AI 推測</span>
          {suggestModality && (
            <button type="button" onClick={() => k.modality.apply(d!.modality!)}>
              モダリティ: {labelOf(MODALITIES, d!.modality!)}
            </button>
          )}
          {suggestModality && suggestBody && ' / '}
          {suggestBody && (
            <button type="button" onClick={() => k.bodyPart.apply(d!.body_part!)}>
              部位: {labelOf(BODY_PARTS, d!.body_part!)}
            </button>
          )}
          <span>クリックで適用</span>
        </div>
      )}
    </section>
  );
}

function KeyImageWorkspace({ initData }: { initData: PanelInitData | null }) {
  const k = useKeyImages();
  const [prefill] = useState(() => prefillContext(initData));
  const [draft, setDraft] = useState<PatientContextDraft>(prefill ?? {});
  const [viewerIndex, setViewerIndex] = useState<number | null>(null);
  const [generalOpen, setGeneralOpen] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const fileTarget = useRef('L1');
  const capacity = Math.max(0, MAX_IMAGES - k.imageCount);

  const g = useFindingsGeneration({
    files: () => k.flat.map((f) => f.image.file),
    context: () => buildContext(k.lesions, k.general, k.modality.value, k.bodyPart.value, draft),
    imageCount: k.imageCount,
    setMessage: k.setMessage,
  });

  const startCapture = useScreenCapture(k);

  // Ctrl+V outside a field reads the clipboard; its default is prevented, so the paste event
  // below does not add the same image a second time. In place with the commit that shows the
  // panel, not after its paint: a paste or a drop at once must not reach the page's default.
  const { pasteFromClipboard, addFile } = k;
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (isImeKey(e) || !(e.ctrlKey || e.metaKey) || e.key.toLowerCase() !== 'v' || isEditable(document.activeElement)) return;
      e.preventDefault();
      void pasteFromClipboard();
    };
    const onPaste = (e: ClipboardEvent) => {
      const item = Array.from(e.clipboardData?.items ?? []).find((i) => i.kind === 'file' && i.type.startsWith('image/'));
      const file = item?.getAsFile();
      if (!file) return;
      e.preventDefault();
      void addFile(file, 'paste');
    };
    // A file dropped beside the drop zones must not make the web view open it in place of the panel.
    const keepPage = (e: Event) => e.preventDefault();
    window.addEventListener('keydown', onKey);
    window.addEventListener('paste', onPaste);
    window.addEventListener('dragover', keepPage);
    window.addEventListener('drop', keepPage);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('paste', onPaste);
      window.removeEventListener('dragover', keepPage);
      window.removeEventListener('drop', keepPage);
    };
  }, [pasteFromClipboard, addFile]);

  // The general section opens by itself whenever it holds images.
  const generalShown = generalOpen || k.general.length > 0;

  // The viewer stays on its position, limited to the last one, and closes with no image left
  // (for good: a later image does not open it again).
  const shownIndex = viewerIndex === null || k.imageCount === 0 ? null : Math.min(viewerIndex, k.imageCount - 1);
  useEffect(() => {
    if (k.imageCount === 0) setViewerIndex(null);
  }, [k.imageCount]);

  const openFile = (target: string) => {
    k.setActiveTarget(target);
    fileTarget.current = target;
    fileInput.current?.click();
  };
  const capture = (target: string) => void startCapture(target);
  const openViewer = (id: string) => setViewerIndex(k.flat.findIndex((f) => f.image.id === id));
  const close = () => void closePanelWindow(LABEL);

  return (
    <div className="vq-ki">
      <PanelHeader title="キー画像から所見を生成" label={LABEL} />
      <div className="vq-ki__body">
        <Recognition k={k} />
        <ContextForm draft={draft} setDraft={setDraft} prefilled={prefill !== null} />
        <ModelPicker g={g} />
        <p className="vq-ki-guide">
          病変ごとに画像をグループ化して評価します。 画像追加先は<mark>アクティブな枠（青いリング）</mark>になります。
          <span className="vq-ki-guide__count">
            {k.imageCount}/{MAX_IMAGES}枚
          </span>
        </p>
        {k.lesions.map((l, i) => {
          const isActive = k.activeTarget === l.id;
          const only = k.lesions.length === 1;
          return (
            <section
              key={l.id}
              className={isActive ? 'vq-ki-lesion vq-ki-lesion--active' : 'vq-ki-lesion'}
              aria-label={`病変 ${i + 1}`}
              data-active={isActive}
              onClick={() => k.setActiveTarget(l.id)}
            >
              {k.scanActive && l.images.length > 0 && <div className="vq-ai-scan-overlay" aria-hidden="true" />}
              <div className="vq-ki-lesion__head">
                <span className="vq-ki-lesion__badge">病変 {i + 1}</span>
                <input
                  aria-label="病変名"
                  placeholder="病変名（任意）例: 右前頭葉腫瘤"
                  value={l.name}
                  onChange={(e) => k.editLesion(l.id, 'name', e.target.value)}
                />
                <span onClick={(e) => e.stopPropagation()}>
                  <button type="button" disabled={i === 0} onClick={() => k.moveLesion(l.id, -1)}>
                    上へ
                  </button>
                  <button type="button" disabled={i === k.lesions.length - 1} onClick={() => k.moveLesion(l.id, 1)}>
                    下へ
                  </button>
                  <button type="button" title={only ? '内容をクリア' : '病変を削除'} aria-label={only ? '内容をクリア' : '病変を削除'} onClick={() => k.removeLesion(l.id)}>
                    x
                  </button>
                </span>
              </div>
              <div className="vq-ki-row">
                <input aria-label="病変の部位" placeholder="部位（任意）例: 右前頭葉" value={l.location} onChange={(e) => k.editLesion(l.id, 'location', e.target.value)} />
                <input aria-label="病変の補足メモ" placeholder="補足メモ（任意）" value={l.memo} onChange={(e) => k.editLesion(l.id, 'memo', e.target.value)} />
              </div>
              <IntakeButtons target={l.id} k={k} capacity={capacity} onFile={openFile} onCapture={capture} />
              <DropZone
                target={l.id}
                k={k}
                images={l.images}
                empty="この病変に画像をドラッグ&ドロップ、ペースト、ファイル選択で追加"
                modality={k.modality.value}
                onOpen={openViewer}
              />
            </section>
          );
        })}
        <button
          type="button"
          className="vq-ki-add-lesion"
          disabled={k.lesions.length >= MAX_LESIONS}
          title={k.lesions.length >= MAX_LESIONS ? `病変は最大${MAX_LESIONS}件までです` : '新しい病変を追加'}
          onClick={k.addLesion}
        >
          ＋病変を追加（{k.lesions.length}/{MAX_LESIONS}）
        </button>
        <section
          className={k.activeTarget === GENERAL_TARGET ? 'vq-ki-general vq-ki-lesion--active' : 'vq-ki-general'}
          aria-label="全体画像"
          data-active={k.activeTarget === GENERAL_TARGET}
          onClick={() => k.setActiveTarget(GENERAL_TARGET)}
        >
          <button type="button" className="vq-ki-general__head" aria-expanded={generalShown} onClick={() => setGeneralOpen(!generalShown)}>
            全体画像（病変外参照） <span>{k.general.length}枚</span>
          </button>
          {generalShown && (
            <>
              <p className="vq-ki-hint">病変に紐付かない参照画像（解剖学的概観・全体像・過去全体画像など）。AI に「参照情報」として渡されます。</p>
              <IntakeButtons target={GENERAL_TARGET} k={k} capacity={capacity} onFile={openFile} onCapture={capture} />
              <DropZone
                target={GENERAL_TARGET}
                k={k}
                images={k.general}
                empty="必要なら全体像（CTスカウト、リファレンス画像など）を追加"
                modality={k.modality.value}
                onOpen={openViewer}
              />
            </>
          )}
        </section>
        {k.imageCount > 0 && (
          <button
            type="button"
            className="vq-ki-clear"
            onClick={() => {
              k.clearAll();
              setViewerIndex(null);
            }}
          >
            すべてクリア
          </button>
        )}
        {shownIndex !== null && (
          <ImageViewer flat={k.flat} index={shownIndex} onMove={setViewerIndex} onClose={() => setViewerIndex(null)} />
        )}
        <ResultCards g={g} />
        {k.message && (
          <p className="vq-ki-message" role="alert">
            {k.message}
          </p>
        )}
        <p className="vq-ki-disclaimer">AIが生成する所見記述案です。医師による確認・修正が必要です。</p>
      </div>
      <footer className="vq-ki-footer">
        <button type="button" onClick={close}>
          キャンセル
        </button>
        <GenerateButton g={g} imageCount={k.imageCount} />
      </footer>
      <input
        ref={fileInput}
        type="file"
        hidden
        multiple
        accept={FILE_ACCEPT}
        data-testid="key-image-file"
        onChange={(e) => {
          const files = Array.from(e.target.files ?? []);
          // Reset so that the same file can be chosen again.
          e.target.value = '';
          void k.addFiles(files, 'file', fileTarget.current);
        }}
      />
    </div>
  );
}
