// The candidate panel: ready-made report sentences for an exam purpose, grouped by section,
// inserted into the main window's findings with a double click (or after editing them) and
// taken back with "↩ 取り消し".
import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import {
  str,
  PANEL_INSERT_TEXT_EVENT,
  PANEL_REMOVE_TEXT_EVENT,
  PanelHeader,
  PanelWindow,
  STARTUP,
  closePanelWindow,
  emitPanelText,
  type PanelInitData,
  isRealEnter,
} from '../../platform';
import { GENERATION_FAILED, generateCandidatesSync, streamCandidates, type CandidateSection } from './candidates';
import { carryMarks, markKey, type InsertedMarks } from './marks';
import './candidate.css';

export const MISSING_PATIENT_HINT = '患者情報が未入力です。検査目的を手動で入力してください。';

type Phase = 'idle' | 'loading_categories' | 'loading_sentences' | 'done';

/** The window root of `candidate-panel`. */
export function CandidatePanel() {
  return <PanelWindow startup={STARTUP.full}>{(init) => <CandidateWork init={init} />}</PanelWindow>;
}
const clinicalInfoOf = (init: PanelInitData | null): string => {
  const patient = init?.patient;
  return typeof patient === 'object' && patient !== null ? str(patient.clinicalInfo) : '';
};

function Spinner() {
  return <span className="vq-cp-spinner" aria-hidden="true" />;
}

function CandidateWork({ init }: { init: PanelInitData | null }) {
  const clinicalInfo = clinicalInfoOf(init);
  const [purpose, setPurpose] = useState(() => str(init?.examPurpose) || clinicalInfo);
  const templateId = str(init?.examTemplateId) || null;
  const [collapsed, setCollapsed] = useState(false);
  const [sections, setSections] = useState<CandidateSection[]>([]);
  const [active, setActive] = useState(0);
  const [phase, setPhase] = useState<Phase>('idle');
  const [error, setError] = useState('');
  const [editing, setEditing] = useState<number | null>(null);
  const [editText, setEditText] = useState('');
  const [inserted, setInserted] = useState<InsertedMarks>({});
  const cancelStream = useRef<(() => void) | null>(null);
  const run = useRef(0);

  // A window that goes away mid-stream aborts its request.
  useEffect(() => () => cancelStream.current?.(), []);

  /** New sections for the current list, with the marks of what was already inserted moved along. */
  const replaceSections = (next: CandidateSection[]) => {
    setSections(next);
    setInserted((prev) => carryMarks(prev, next));
  };

  const loading = phase === 'loading_categories' || phase === 'loading_sentences';
  const canGenerate = purpose.trim() !== '' && !loading;

  const generate = () => {
    const trimmed = purpose.trim();
    if (trimmed === '' || loading) return;
    const current = ++run.current;
    const mine = () => current === run.current;
    setCollapsed(true);
    setPhase('loading_categories');
    setError('');
    setSections([]);
    setInserted({});
    setEditing(null);
    setEditText('');
    setActive(0);
    cancelStream.current?.();
    cancelStream.current = streamCandidates(
      trimmed,
      {
        onCategories: (list) => {
          if (!mine()) return;
          setSections(list.map(({ id, title }) => ({ id, title, sentences: [] })));
          setPhase('loading_sentences');
        },
        onSectionSentences: (sectionId, _title, sentences) => {
          if (!mine()) return;
          setSections((prev) => prev.map((s) => (s.id === sectionId ? { ...s, sentences } : s)));
        },
        onCacheHit: (data) => {
          if (!mine()) return;
          setSections(data.sections ?? []);
          setPhase('done');
        },
        onComplete: (data) => {
          if (!mine()) return;
          if (data?.sections) replaceSections(data.sections);
          setPhase('done');
        },
        onError: () => {
          // Any stream failure is silent: the plain call answers instead, and only its failure shows.
          generateCandidatesSync(trimmed, templateId)
            .then((data) => {
              if (mine()) replaceSections(data.sections ?? []);
            })
            .catch((e: unknown) => {
              if (mine()) setError(e instanceof Error && e.message ? e.message : GENERATION_FAILED);
            })
            .finally(() => {
              if (mine()) setPhase('done');
            });
        },
      },
      templateId,
    );
  };

  const close = () => {
    cancelStream.current?.();
    cancelStream.current = null;
    void closePanelWindow('candidate-panel');
  };

  const section = sections[active];
  const keyOf = (i: number) => markKey(active, i);

  const insert = (i: number) => {
    const sentence = section?.sentences[i];
    if (sentence === undefined || inserted[keyOf(i)]) return;
    const textToInsert = editing === i ? editText : sentence;
    void emitPanelText(PANEL_INSERT_TEXT_EVENT, textToInsert);
    setInserted((prev) => ({ ...prev, [keyOf(i)]: { sentence, editedSentence: textToInsert } }));
    setEditing(null);
    setEditText('');
  };

  const takeBack = (i: number) => {
    const entry = inserted[keyOf(i)];
    if (!entry) return;
    void emitPanelText(PANEL_REMOVE_TEXT_EVENT, entry.editedSentence);
    setInserted((prev) => {
      const next = { ...prev };
      delete next[keyOf(i)];
      return next;
    });
  };

  const startEdit = (e: MouseEvent, i: number) => {
    e.preventDefault();
    if (inserted[keyOf(i)] || !section) return;
    setEditing(i);
    setEditText(section.sentences[i] ?? '');
  };

  const closeEditor = () => {
    setEditing(null);
    setEditText('');
  };

  const editorKeys = (e: KeyboardEvent<HTMLTextAreaElement>, i: number) => {
    if (isRealEnter(e) && e.ctrlKey) {
      e.preventDefault();
      insert(i);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      closeEditor();
    }
  };

  const selectSection = (index: number) => {
    setActive(index);
    closeEditor();
  };

  const filled = sections.filter((s) => s.sentences.length > 0).length;
  const insertedCount = Object.keys(inserted).length;
  const loadingLabel =
    phase === 'loading_categories' ? 'カテゴリ生成中...' : phase === 'loading_sentences' ? '候補文を生成中...' : null;

  return (
    <div className="vq-cp">
      <PanelHeader icon="📝" title="候補文章" label="candidate-panel" onClose={close} />
      {!collapsed ? (
        <section className="vq-cp-purpose">
          <label className="vq-cp-label" htmlFor="vq-cp-purpose">
            検査目的 / 臨床情報
          </label>
          {clinicalInfo === '' && <p className="vq-cp-hint">{MISSING_PATIENT_HINT}</p>}
          <textarea
            id="vq-cp-purpose"
            rows={2}
            value={purpose}
            placeholder="例: 頭痛精査、肺結節フォロー..."
            onChange={(e) => setPurpose(e.target.value)}
          />
          <button type="button" className="vq-cp-generate" disabled={!canGenerate} onClick={generate}>
            {loadingLabel ? (
              <>
                <Spinner />
                {loadingLabel}
              </>
            ) : (
              '候補文章を生成'
            )}
          </button>
        </section>
      ) : (
        <section className="vq-cp-folded">
          <span className="vq-cp-folded__text" title={purpose}>
            {purpose}
          </span>
          <button type="button" onClick={() => setCollapsed(false)}>
            編集
          </button>
          <button type="button" disabled={!canGenerate} onClick={generate}>
            再生成
          </button>
        </section>
      )}
      {error !== '' && (
        <p className="vq-cp-error" role="alert">
          {error}
        </p>
      )}
      {sections.length > 0 && phase !== 'loading_categories' && (
        <p className="vq-cp-usage">ダブルクリック: 挿入 ／ 右クリック: 編集 ／ ↩: 取り消し</p>
      )}
      {sections.length > 0 ? (
        <div className="vq-cp-body">
          <nav className="vq-cp-categories" aria-label="カテゴリ">
            {sections.map((s, index) => (
              <button
                key={`${index}-${s.id}`}
                type="button"
                className="vq-cp-category"
                aria-pressed={index === active}
                onClick={() => selectSection(index)}
              >
                <span className="vq-cp-category__title">{s.title || '区分'}</span>
                {s.sentences.length === 0 && phase === 'loading_sentences' ? (
                  <Spinner />
                ) : s.sentences.length > 0 ? (
                  <span className="vq-cp-category__count">{s.sentences.length}</span>
                ) : null}
              </button>
            ))}
            {phase === 'loading_sentences' && (
              <div className="vq-cp-progress">
                <progress
                  max={100}
                  value={Math.round((filled / sections.length) * 100)}
                  aria-label="カテゴリ進捗"
                />
                <span>
                  {filled}/{sections.length} カテゴリ完了
                </span>
              </div>
            )}
          </nav>
          <ul className="vq-cp-sentences" aria-label="候補文">
            {section && section.sentences.length === 0 && phase === 'loading_sentences' && (
              <li className="vq-cp-waiting">
                <Spinner />
                候補文を生成中...
              </li>
            )}
            {section?.sentences.map((sentence, i) => {
              const isInserted = Boolean(inserted[keyOf(i)]);
              if (editing === i && !isInserted) {
                return (
                  <li key={i} className="vq-cp-card vq-cp-card--editing">
                    <textarea
                      aria-label="候補文を編集"
                      autoFocus
                      rows={3}
                      value={editText}
                      onChange={(e) => setEditText(e.target.value)}
                      onKeyDown={(e) => editorKeys(e, i)}
                    />
                    <div className="vq-cp-card__actions">
                      <button type="button" onClick={() => insert(i)}>
                        挿入 (Ctrl+Enter)
                      </button>
                      <button type="button" onClick={closeEditor}>
                        キャンセル
                      </button>
                    </div>
                  </li>
                );
              }
              return (
                <li
                  key={i}
                  className={isInserted ? 'vq-cp-card vq-cp-card--inserted' : 'vq-cp-card'}
                  onDoubleClick={isInserted ? undefined : () => insert(i)}
                  onContextMenu={(e) => startEdit(e, i)}
                >
                  <span className="vq-cp-card__text">{sentence}</span>
                  {isInserted && (
                    <button type="button" className="vq-cp-card__undo" onClick={() => takeBack(i)}>
                      ↩ 取り消し
                    </button>
                  )}
                </li>
              );
            })}
          </ul>
        </div>
      ) : phase === 'loading_categories' ? (
        <div className="vq-cp-empty" role="status">
          <Spinner />
          <p>カテゴリを生成中...</p>
          <p className="vq-cp-empty__sub">候補を構築中です。しばらくお待ちください</p>
        </div>
      ) : (
        <div className="vq-cp-empty">
          <span className="vq-cp-empty__icon" aria-hidden="true">
            📄
          </span>
          <p>
            検査目的を入力して
            <br />
            「候補文章を生成」をクリック
          </p>
        </div>
      )}
      {insertedCount > 0 && <footer className="vq-cp-footer">{insertedCount}件の文章を入力欄に追加しました</footer>}
    </div>
  );
}
