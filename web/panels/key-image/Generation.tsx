// Findings from the key images: the model choice, the multi-model stream with one card per
// model, and the hand-over of a chosen text to the main window (which closes the panel).
import { useCallback, useEffect, useRef, useState } from 'react';
import {
  CheckIcon,
  ChevronDownIcon,
  PANEL_REPLACE_TEXT_EVENT,
  closePanelWindow,
  emitPanelText,
  useAuthStore,
  useSettingsStore,
} from '../../platform';
import { normalizeFindings, splitSections } from './model';
import { failureSentence, fetchVisionModels, generateFindingsMulti, modelKey, type FindingsEvent, type VisionModel } from './service';

export const MAX_MODELS = 3;

/** The model's display name, else its id. */
const nameOf = (m: VisionModel) => m.display_name || m.model;

export interface ModelFindingsResult {
  provider: string;
  model: string;
  displayName: string;
  status: 'generating' | 'success' | 'error';
  text: string;
  warnings: { text: string }[];
  error: string | null;
  metadata: { tokenCount: number | null; processingTimeMs: number | null } | null;
}

// The service closed the stream before this model said it was done: the text may be cut off,
// so the card must not pass for a finished one (nor its text be inserted as one).
export const STREAM_ENDED_EARLY = '生成が完了する前にストリームが終了しました';

const BADGES: Record<string, { label: string; bg: string; fg: string }> = {
  openai: { label: 'GPT', bg: '#10a37f1a', fg: '#0d8b6c' },
  google: { label: 'Gemini', bg: '#4285f41a', fg: '#1a73e8' },
  anthropic: { label: 'Claude', bg: '#d977061a', fg: '#b45309' },
};

export function ProviderBadge({ provider }: { provider: string }) {
  const b = BADGES[provider] ?? { label: provider, bg: '#9999991a', fg: '#666' };
  return (
    <span className="vq-ki-badge" style={{ background: b.bg, color: b.fg }}>
      {b.label}
    </span>
  );
}

export function applyFindingsEvent(results: Record<string, ModelFindingsResult>, e: FindingsEvent): Record<string, ModelFindingsResult> {
  if (e.event === 'all_done') return results;
  const r = results[e.key];
  if (!r) return results;
  let next: ModelFindingsResult;
  switch (e.event) {
    case 'chunk':
      next = { ...r, text: r.text + e.text };
      break;
    case 'warning':
      next = { ...r, warnings: e.warnings };
      break;
    case 'error':
      next = { ...r, status: 'error', error: e.error };
      break;
    case 'metadata':
      next = {
        ...r,
        status: r.status === 'error' ? 'error' : 'success',
        metadata: { tokenCount: e.tokenCount, processingTimeMs: e.processingTimeMs },
      };
      break;
    case 'done':
      next = { ...r, status: r.status === 'error' ? 'error' : 'success' };
      break;
  }
  return { ...results, [e.key]: next };
}

/** Cards of `keys` still generating are failed with `error`. */
const failUnfinished = (results: Record<string, ModelFindingsResult>, keys: readonly string[], error: string) => {
  const out = { ...results };
  for (const k of keys) if (out[k]?.status === 'generating') out[k] = { ...out[k]!, status: 'error', error };
  return out;
};

export interface GenerationInputs {
  files: () => File[];
  context: () => unknown;
  imageCount: number;
  setMessage: (m: string | null) => void;
}

export function useFindingsGeneration({ files, context, imageCount, setMessage }: GenerationInputs) {
  const isSuperAdmin = useAuthStore((s) => s.user?.isSuperAdmin === true);
  const settingsLoaded = useSettingsStore((s) => s.loaded);
  const [models, setModels] = useState<VisionModel[]>([]);
  const [selectedKeys, setSelectedKeys] = useState<string[]>([]);
  const [multiModel, setMultiModel] = useState(false);
  const [results, setResults] = useState<Record<string, ModelFindingsResult>>({});
  const [generating, setGenerating] = useState(false);
  const [modelLoadError, setModelLoadError] = useState<string | null>(null);
  const started = useRef(false);
  const running = useRef(false);
  // The run's stream ends with the panel: nothing of it is read or written after.
  const live = useRef<AbortController | null>(null);
  useEffect(() => () => live.current?.abort(), []);

  useEffect(() => {
    if (!settingsLoaded || started.current) return;
    started.current = true;
    const { enableMultiModel, keyImageSelectedModels } = useSettingsStore.getState().settings;
    const multi = isSuperAdmin || enableMultiModel === true;
    setMultiModel(multi);
    void fetchVisionModels().then(
      (list) => {
        const known = new Set(list.map(modelKey));
        const stored = (keyImageSelectedModels ?? []).filter((k) => known.has(k));
        const defaults = list.filter((m) => m.is_default).map(modelKey);
        setModels(list);
        setSelectedKeys(multi && stored.length > 0 ? stored.slice(0, MAX_MODELS) : defaults.slice(0, multi ? MAX_MODELS : 1));
      },
      (e: unknown) => {
        console.error('[key-image] vision-models fetch failed:', e);
        setModelLoadError(`モデル一覧を読み込めませんでした。${failureSentence(e)}`);
      },
    );
  }, [settingsLoaded, isSuperAdmin]);

  // Only a doctor who may compare models keeps a choice; the model list's arrival counts as a change.
  useEffect(() => {
    if (!multiModel || (selectedKeys.length === 0 && models.length === 0)) return;
    void useSettingsStore.getState().save({ keyImageSelectedModels: selectedKeys });
  }, [multiModel, selectedKeys, models]);

  const toggleModel = (key: string) =>
    setSelectedKeys((keys) =>
      keys.includes(key) ? keys.filter((k) => k !== key) : keys.length < MAX_MODELS ? [...keys, key] : keys,
    );

  const run = useCallback(
    async (keys: readonly string[]) => {
      const requested = keys.map((k) => models.find((m) => modelKey(m) === k)).filter((m): m is VisionModel => !!m);
      if (requested.length === 0 || imageCount === 0 || running.current) return;
      running.current = true;
      setMessage(null);
      setGenerating(true);
      const runKeys = requested.map(modelKey);
      setResults((prev) => {
        const next = { ...prev };
        for (const m of requested) {
          next[modelKey(m)] = {
            provider: m.provider,
            model: m.model,
            displayName: nameOf(m),
            status: 'generating',
            text: '',
            warnings: [],
            error: null,
            metadata: null,
          };
        }
        return next;
      });
      const controller = new AbortController();
      live.current = controller;
      const gone = () => controller.signal.aborted;
      try {
        await generateFindingsMulti(
          files(),
          context(),
          requested,
          (e) => {
            if (!gone()) setResults((prev) => applyFindingsEvent(prev, e));
          },
          controller.signal,
        );
        if (!gone()) setResults((prev) => failUnfinished(prev, runKeys, STREAM_ENDED_EARLY));
      } catch (e) {
        if (!gone()) {
          const text = failureSentence(e);
          setMessage(`通信エラー: ${text}`);
          setResults((prev) => failUnfinished(prev, runKeys, text));
        }
      } finally {
        running.current = false;
        if (live.current === controller) live.current = null;
        if (!gone()) setGenerating(false);
      }
    },
    [models, imageCount, files, context, setMessage],
  );

  const runnableKeys = selectedKeys.filter((k) => models.some((m) => modelKey(m) === k));
  return { models, selectedKeys, multiModel, results, generating, modelLoadError, toggleModel, run, runnableKeys };
}

export type FindingsGeneration = ReturnType<typeof useFindingsGeneration>;

export function ModelPicker({ g }: { g: FindingsGeneration }) {
  const [open, setOpen] = useState(false);
  const [toggled, setToggled] = useState(false);
  if (!g.multiModel) return null;
  // Opens by itself while nothing is chosen, until the doctor opens or closes it himself.
  const expanded = toggled || g.models.length === 0 ? open : g.selectedKeys.length === 0;
  const chosen = g.selectedKeys.map((k) => g.models.find((m) => modelKey(m) === k)).filter((m): m is VisionModel => !!m);
  return (
    <section className="vq-ki-models">
      <button
        type="button"
        className="vq-ki-models__head"
        aria-expanded={expanded}
        onClick={() => {
          setToggled(true);
          setOpen(!expanded);
        }}
      >
        <span className={expanded ? 'vq-ki-arrow vq-ki-arrow--open' : 'vq-ki-arrow'} aria-hidden="true">
          <ChevronDownIcon />
        </span>
        使用モデル
        {!expanded &&
          (chosen.length > 0 ? (
            chosen.map((m) => (
              <span key={modelKey(m)} className="vq-ki-chip" title={nameOf(m)}>
                <ProviderBadge provider={m.provider} /> {nameOf(m)}
              </span>
            ))
          ) : (
            <span className="vq-ki-error">未選択 — クリックして選択</span>
          ))}
        <span className="vq-ki-models__count">
          {g.selectedKeys.length}/{MAX_MODELS}
        </span>
      </button>
      {expanded && (
        <div className="vq-ki-models__list">
          {g.modelLoadError ? (
            <p className="vq-ki-error">{g.modelLoadError}</p>
          ) : g.models.length === 0 ? (
            <p>モデル一覧を取得中...</p>
          ) : (
            <>
              {g.models.map((m) => {
                const key = modelKey(m);
                const selected = g.selectedKeys.includes(key);
                return (
                  <button
                    key={key}
                    type="button"
                    className="vq-ki-chip"
                    title={nameOf(m)}
                    aria-pressed={selected}
                    disabled={!selected && g.selectedKeys.length >= MAX_MODELS}
                    onClick={() => g.toggleModel(key)}
                  >
                    <ProviderBadge provider={m.provider} /> {nameOf(m)}
                    {selected && (
                      <span className="vq-ki-check" aria-hidden="true">
                        <CheckIcon />
                      </span>
                    )}
                  </button>
                );
              })}
              <p className="vq-ki-hint">クリックで選択／解除（最大 {MAX_MODELS} 件）</p>
            </>
          )}
        </div>
      )}
    </section>
  );
}

/** Copy failures are not the doctor's concern here: nothing is shown either way. */
const copyText = (text: string) => {
  try {
    void navigator.clipboard?.writeText(text).catch(() => {});
  } catch {
    // A web view without clipboard access.
  }
};

/** Replaces the main window's findings with `text` and closes the panel; a blank text does nothing. */
export async function insertFindings(text: string): Promise<void> {
  if (!text.trim()) return;
  await emitPanelText(PANEL_REPLACE_TEXT_EVENT, text);
  await closePanelWindow('key-image-panel');
}

function SectionBlock({ heading, body, busy, overall }: { heading: string; body: string; busy: boolean; overall?: boolean }) {
  const off = busy || body === '';
  return (
    <div className={overall ? 'vq-ki-section vq-ki-section--overall' : 'vq-ki-section'} role="group" aria-label={heading}>
      <div className="vq-ki-section__heading">{heading}</div>
      <div className="vq-ki-section__body">{body || (busy ? '（生成中...）' : '')}</div>
      <button type="button" disabled={off} onClick={() => copyText(body)}>
        コピー
      </button>
      <button type="button" disabled={off} onClick={() => void insertFindings(body)}>
        挿入
      </button>
    </div>
  );
}

function ResultCard({ r, onRegenerate, running }: { r: ModelFindingsResult; onRegenerate: () => void; running: boolean }) {
  const text = normalizeFindings(r.text);
  const sections = r.status === 'error' ? null : splitSections(text);
  const busy = r.status === 'generating';
  return (
    <article className="vq-ki-card" aria-label={r.displayName}>
      <header className="vq-ki-card__head">
        <ProviderBadge provider={r.provider} /> <strong>{r.displayName}</strong>
        {busy && (
          <span className="vq-ki-busy">
            <span className="vq-ki-spinner" aria-hidden="true" />
            生成中
          </span>
        )}
        {r.status === 'error' && <span className="vq-ki-error">失敗</span>}
        {r.status === 'success' && r.metadata?.processingTimeMs != null && <span>{r.metadata.processingTimeMs}ms</span>}
      </header>
      {r.status === 'error' ? (
        <p className="vq-ki-error vq-ki-pre">{r.error}</p>
      ) : sections ? (
        <div className="vq-ki-card__sections">
          {sections.lesions.map((s, i) => (
            <SectionBlock key={i} heading={s.heading} body={s.body} busy={busy} />
          ))}
          {sections.overall !== null && <SectionBlock heading="【統合所見】" body={sections.overall} busy={busy} overall />}
          {busy && <span className="vq-ki-caret">|</span>}
        </div>
      ) : (
        <div className="vq-ki-card__text vq-ki-pre">
          {text}
          {busy && <span className="vq-ki-caret">|</span>}
        </div>
      )}
      {r.warnings.map((w, i) => (
        <p key={i} className="vq-ki-warning">
          ⚠ 診断語検出: 「{w.text}」
        </p>
      ))}
      <footer className="vq-ki-card__actions">
        <button type="button" disabled={text === ''} onClick={() => copyText(text)}>
          全文コピー
        </button>
        <button type="button" disabled={text === '' || r.status !== 'success'} onClick={() => void insertFindings(text)}>
          全文挿入
        </button>
        {/* One request at a time: a second one would end the first one's "generating" early. */}
        <button type="button" disabled={busy || running} onClick={onRegenerate}>
          再生成
        </button>
      </footer>
    </article>
  );
}

export function ResultCards({ g }: { g: FindingsGeneration }) {
  const shown = g.selectedKeys.filter((k) => g.results[k]);
  if (Object.keys(g.results).length === 0) return null;
  return (
    <div className="vq-ki-cards">
      {shown.map((k) => (
        <ResultCard key={k} r={g.results[k]!} running={g.generating} onRegenerate={() => void g.run([k])} />
      ))}
    </div>
  );
}

export function GenerateButton({ g, imageCount }: { g: FindingsGeneration; imageCount: number }) {
  const n = g.runnableKeys.length;
  const label = Object.keys(g.results).length > 0 ? `再生成（${n}件）` : `所見を生成（${n}件）`;
  return (
    <button
      type="button"
      className="vq-ki-generate"
      disabled={imageCount === 0 || n === 0 || g.generating}
      onClick={() => void g.run(g.runnableKeys)}
    >
      {g.generating ? (
        <>
          <span className="vq-ki-spinner" aria-hidden="true" />
          生成中...
        </>
      ) : (
        label
      )}
    </button>
  );
}
