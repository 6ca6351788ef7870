// The AI search panel: questions about diseases and imaging findings, answered by the service's
// models with web search, one column per model, each with its own conversation.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { PanelHeader, PanelLoading, PanelWindow, STARTUP, SearchIcon, shell, isRealEnter } from '../../platform';
import { ServiceFailure, copyText, doctorFailure, failureSentence } from '../../authoring/service';
import {
  STOPPED_MESSAGE,
  UNFINISHED_MESSAGE,
  applySearchEvent,
  askQuestion,
  citationLabel,
  finishColumn,
  modelKey,
  newColumn,
  providerBadge,
  webAddress,
  type SearchCitation,
  type SearchImage,
  type SearchQaColumn,
  type SearchQaMessage,
  type SearchQaModel,
} from './columns';
import { MODELS_FAILED, fetchSearchModels, streamSearchAnswer } from './search-api';
import './search-qa.css';

export const PERSONAL_DATA_NOTE = '⚠ 個人情報（患者氏名・ID 等）は入力しないでください。Web 検索の入力として外部に送信されます。';
export const QUESTION_PLACEHOLDER = '質問を入力（例: 多発性硬化症のMRI所見を説明して）— Enter で送信、Shift+Enter で改行';
const FOCUS_DELAY_MS = 100;

interface ModelState {
  models: SearchQaModel[];
  modelLoadError: string | null;
  selectedKeys: string[];
  columns: Record<string, SearchQaColumn>;
}

/** The model list, loaded after the settings and before the window shows. */
async function loadModels(): Promise<ModelState> {
  try {
    const models = await fetchSearchModels();
    const first = models.find((m) => m.is_default) ?? models[0];
    return first
      ? { models, modelLoadError: null, selectedKeys: [modelKey(first)], columns: { [modelKey(first)]: newColumn(first) } }
      : { models, modelLoadError: null, selectedKeys: [], columns: {} };
  } catch (e) {
    // The call's own English ("search-qa/models fetch failed: 503", "Load failed") is logged, the
    // doctor reads a sentence.
    const message = e instanceof Error && e.message ? doctorFailure('search-qa models', e) : MODELS_FAILED;
    return { models: [], modelLoadError: message, selectedKeys: [], columns: {} };
  }
}

const openInBrowser = (address: string | null | undefined) => {
  const url = webAddress(address);
  if (url) shell.invoke('open_url', { url }).catch(() => {});
};

/** The window root of `search-qa-panel`. */
export function SearchQaPanel() {
  const [initial, setInitial] = useState<ModelState | null>(null);
  return (
    <PanelWindow startup={STARTUP.full}>
      {() => (initial ? <SearchQa initial={initial} /> : <ModelLoader onLoaded={setInitial} />)}
    </PanelWindow>
  );
}

/** Keeps the loading ring up while the model list loads (ready comes after it). */
function ModelLoader({ onLoaded }: { onLoaded: (s: ModelState) => void }) {
  useEffect(() => {
    let live = true;
    void loadModels().then((s) => live && onLoaded(s));
    return () => {
      live = false;
    };
  }, [onLoaded]);
  return <PanelLoading />;
}

function SearchQa({ initial }: { initial: ModelState }) {
  const { models, modelLoadError, selectedKeys } = initial;
  const [columns, setColumns] = useState(initial.columns);
  const [question, setQuestion] = useState('');
  // The abort handle of each column's running request; a newer request replaces it.
  const running = useRef(new Map<string, AbortController>());
  const box = useRef<HTMLTextAreaElement>(null);

  useEffect(() => {
    const timer = setTimeout(() => box.current?.focus(), FOCUS_DELAY_MS);
    const requests = running.current;
    return () => {
      clearTimeout(timer);
      // The streams end, and no column they held is written once the panel has gone: an aborted
      // read settles later, when there may be no page left to render into.
      for (const c of requests.values()) c.abort();
      requests.clear();
    };
  }, []);

  const shown = selectedKeys.filter((k) => columns[k]);
  const anyGenerating = shown.some((k) => columns[k]!.status === 'generating');
  const hasColumn = shown.length > 0;

  const update = useCallback(
    (key: string, change: (c: SearchQaColumn) => SearchQaColumn) =>
      setColumns((prev) => (prev[key] ? { ...prev, [key]: change(prev[key]) } : prev)),
    [],
  );

  const run = useCallback(
    async (key: string, request: Parameters<typeof streamSearchAnswer>[0]) => {
      const controller = new AbortController();
      running.current.set(key, controller);
      // Only the request the column still holds may change it (a clear starts the column afresh).
      const current = () => running.current.get(key) === controller;
      let ended = false;
      try {
        for await (const event of streamSearchAnswer(request, controller.signal)) {
          if (!current()) return;
          update(key, (c) => applySearchEvent(c, event.type === 'error' ? { type: 'error', error: failureSentence(new ServiceFailure(event.error)) } : event));
          if (event.type === 'done' || event.type === 'error') ended = true;
        }
        if (!current()) return;
        if (controller.signal.aborted) update(key, (c) => finishColumn(c, 'error', STOPPED_MESSAGE));
        else if (!ended) update(key, (c) => finishColumn(c, 'error', UNFINISHED_MESSAGE));
      } catch (e) {
        if (!current()) return;
        if (controller.signal.aborted) update(key, (c) => finishColumn(c, 'error', STOPPED_MESSAGE));
        else update(key, (c) => applySearchEvent(c, { type: 'error', error: doctorFailure('search-qa stream', e) }));
      } finally {
        if (current()) running.current.delete(key);
      }
    },
    [update],
  );

  const send = () => {
    const q = question.trim();
    // One request per column at a time: a question while an answer streams is refused (the
    // box keeps it), since every chunk goes to the column's newest answer.
    if (!q || !hasColumn || anyGenerating) return;
    setQuestion('');
    const next = { ...columns };
    for (const key of shown) {
      const { column, messages } = askQuestion(next[key]!, q);
      next[key] = column;
      void run(key, { messages, provider: column.provider, model: column.model });
    }
    setColumns(next);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    // An input method uses Enter to confirm its conversion.
    if (!isRealEnter(e) || e.shiftKey) return;
    e.preventDefault();
    send();
  };

  const stop = (key: string) => running.current.get(key)?.abort();

  const clear = (key: string) => {
    const model = models.find((m) => modelKey(m) === key);
    if (!model) return;
    running.current.get(key)?.abort();
    running.current.delete(key);
    setColumns((prev) => ({ ...prev, [key]: newColumn(model) }));
  };

  return (
    <div className="vq-search">
      <PanelHeader icon={<SearchIcon />} title="AI検索 — 病名・所見Q&A" label="search-qa-panel" />
      <div className="vq-search__band">
        {modelLoadError && (
          <p className="vq-search__load-error" role="alert">
            {modelLoadError}
          </p>
        )}
        <p className="vq-search__note">{PERSONAL_DATA_NOTE}</p>
      </div>
      <main className="vq-search__columns">
        {hasColumn ? (
          shown.map((key) => (
            <Column key={key} column={columns[key]!} onStop={() => stop(key)} onClear={() => clear(key)} />
          ))
        ) : (
          <p className="vq-search__none">
            {modelLoadError ? 'モデルを利用できません。管理者にお問い合わせください。' : 'モデルを準備中...'}
          </p>
        )}
      </main>
      <div className="vq-search__input">
        <textarea
          ref={box}
          rows={2}
          aria-label="質問"
          placeholder={QUESTION_PLACEHOLDER}
          value={question}
          disabled={!hasColumn}
          onChange={(e) => setQuestion(e.target.value)}
          onKeyDown={onKeyDown}
        />
        <button type="button" className="vq-search__send" disabled={!question.trim() || !hasColumn || anyGenerating} onClick={send}>
          送信
        </button>
      </div>
    </div>
  );
}

function Column({ column, onStop, onClear }: { column: SearchQaColumn; onStop: () => void; onClear: () => void }) {
  const badge = providerBadge(column.provider);
  const list = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = list.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [column]);
  const generating = column.status === 'generating';
  return (
    <section className="vq-search__column" aria-label={column.displayName}>
      <header className="vq-search__column-header">
        <span className="vq-search__badge" style={{ background: badge.background, color: badge.color }}>
          {badge.label}
        </span>
        <span className="vq-search__model" title={column.displayName}>
          {column.displayName}
        </span>
        {generating ? (
          <button type="button" className="vq-search__column-button" title="生成を中断" aria-label="生成を中断" onClick={onStop}>
            ■
          </button>
        ) : (
          column.messages.length > 0 && (
            <button type="button" className="vq-search__column-button" title="この列の履歴をクリア" aria-label="この列の履歴をクリア" onClick={onClear}>
              ×
            </button>
          )
        )}
      </header>
      <div className="vq-search__messages" ref={list}>
        {column.messages.length === 0 ? (
          <p className="vq-search__placeholder">質問を入力して送信すると、ここに回答が表示されます。</p>
        ) : (
          column.messages.map((m) => (m.role === 'user' ? <Question key={m.id} message={m} /> : <Answer key={m.id} message={m} />))
        )}
        {column.status === 'error' && <p className="vq-search__error">⚠ {column.error}</p>}
      </div>
      {column.status === 'success' && column.metadata && (
        <footer className="vq-search__meta">
          <span>{column.metadata.processingTimeMs}ms</span>
          <span>·</span>
          <span>引用 {column.metadata.citationCount}</span>
          <span>·</span>
          <span>画像 {column.metadata.imageCount}</span>
        </footer>
      )}
    </section>
  );
}

const Question = ({ message }: { message: SearchQaMessage }) => (
  <div className="vq-search__question">{message.content}</div>
);

function Answer({ message }: { message: SearchQaMessage }) {
  return (
    <div className="vq-search__answer" data-status={message.status}>
      <div className="vq-search__answer-text">
        {message.content || <span className="vq-search__pulse" role="status" aria-label="回答を生成中" />}
      </div>
      {message.images.length > 0 && <Images images={message.images} />}
      {message.citations.length > 0 && <Citations citations={message.citations} />}
      {message.status !== 'generating' && message.content && (
        <button type="button" className="vq-search__copy" title="本文をコピー" onClick={() => copyText(message.content).catch(() => {})}>
          コピー
        </button>
      )}
    </div>
  );
}

function Images({ images }: { images: SearchImage[] }) {
  // Images that fail to load leave the grid; the others stay.
  const [broken, setBroken] = useState<ReadonlySet<string>>(new Set());
  const shown = images.filter((i) => !broken.has(i.url) && webAddress(i.thumbnail_url || i.url));
  if (shown.length === 0) return null;
  return (
    <div className="vq-search__images">
      {shown.map((image) => (
        <button
          key={image.url}
          type="button"
          className="vq-search__image"
          title={image.alt || image.source_url || image.url}
          onClick={() => openInBrowser(image.source_url || image.url)}
        >
          <img
            src={image.thumbnail_url || image.url}
            alt={image.alt ?? ''}
            loading="lazy"
            referrerPolicy="no-referrer"
            onError={() => setBroken((prev) => new Set(prev).add(image.url))}
          />
        </button>
      ))}
    </div>
  );
}

function Citations({ citations }: { citations: SearchCitation[] }) {
  return (
    <ol className="vq-search__citations">
      {citations.map((c, i) => (
        <li key={c.url}>
          <button type="button" className="vq-search__citation" title={c.title || c.url} onClick={() => openInBrowser(c.url)}>
            {i + 1}. {citationLabel(c)}
          </button>
        </li>
      ))}
    </ol>
  );
}
