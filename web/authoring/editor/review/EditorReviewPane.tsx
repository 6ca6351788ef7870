// The editor's review step: the draft with its marks (upper half) and the corrections, the
// style manual's changes and the clinical assessment (lower half). The review-panel window
// shows only the lower half, the main window then only the upper one.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent, type RefObject } from 'react';
import { ChevronDownIcon, GrowingText, onNextFrame, useOneFrameLonger, useStickToBottom } from '../../../platform';
import type { ClinicalAssessment, Correction } from '../../service';
import { SelectAllBar } from '../../shared';
import { useEditor, useEditorStoreApi } from '../store';
import { buildDraftHighlights, replaceFirst } from './highlights';
import { InlineCharDiff } from './InlineCharDiff';
import { StyleManualBar } from './StyleManualBar';
import { StyleManualChangeList } from './StyleManualChangeList';
import './review.css';

export type ReviewPaneLayout = 'full' | 'top' | 'bottom';

export interface EditorReviewPaneProps {
  isCheckMode: boolean;
  layout?: ReviewPaneLayout;
}

const DEFAULT_EDITOR_HEIGHT = 'clamp(140px, 38vh, min(45vh, 320px))';
const MIN_EDITOR_HEIGHT = 100;
// The height a drag starts from when the doctor has not dragged yet.
const UNDRAGGED_HEIGHT = 200;

function Chevron({ open }: { open: boolean }) {
  return (
    <span className={open ? 'vq-review-chevron vq-review-chevron--open' : 'vq-review-chevron'} aria-hidden="true">
      <ChevronDownIcon />
    </span>
  );
}

/** A ticked box drawn with lines, like the platform's icons. */
export function CheckBoxIcon() {
  return (
    <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
      <rect x="3" y="3" width="18" height="18" rx="3" />
      <path d="M8 12.5l3 3 5-6" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

export function EditorReviewPane({ isCheckMode, layout = 'full' }: EditorReviewPaneProps) {
  const showUpper = layout !== 'bottom';
  const showLower = layout !== 'top';
  return (
    <div className={`vq-review-pane vq-review-pane--${layout}`}>
      {showUpper && <UpperHalf isCheckMode={isCheckMode} />}
      {showLower && <LowerHalf isCheckMode={isCheckMode} bottom={layout === 'bottom'} />}
    </div>
  );
}

const SELECT_ROW_CLASSES = { row: 'vq-review-select-row', button: 'vq-review-button', count: 'vq-review-select-row__count' };

const unappliedOf = (corrections: Correction[]) => corrections.filter((c) => !c.applied);

function UpperHalf({ isCheckMode }: { isCheckMode: boolean }) {
  const findingsText = useEditor((s) => s.findingsText);
  const [inputShown, setInputShown] = useState(false);
  return (
    <div className="vq-review-upper">
      <StyleManualBar isCheckMode={isCheckMode} />
      <section className="vq-review-findings">
        <button type="button" className="vq-review-toggle" aria-expanded={inputShown} onClick={() => setInputShown(!inputShown)}>
          <Chevron open={inputShown} />
          <span className="vq-review-toggle__label">{isCheckMode ? 'チェック対象レポート' : '入力所見'}</span>
          <span className="vq-review-toggle__count">{findingsText.length}文字</span>
        </button>
        {inputShown && <div className="vq-review-findings__text">{findingsText}</div>}
      </section>
      {!isCheckMode && <DraftEditor />}
    </div>
  );
}

/**
 * `on`, but turning on a frame later than it does (at once where it is on from the start):
 * work that follows a frame's own long layout gets a frame of its own.
 */
function useOneFrameLater(on: boolean): boolean {
  const [late, setLate] = useState(on);
  if (late && !on) setLate(false);
  useEffect(() => (on && !late ? onNextFrame(() => setLate(true)) : undefined), [on, late]);
  return on && late;
}

function DraftEditor() {
  const store = useEditorStoreApi();
  const draft = useEditor((s) => s.draftReport);
  const corrections = useEditor((s) => s.corrections);
  const changes = useEditor((s) => s.styleManualChanges);
  const streaming = useEditor((s) => s.isDraftStreaming);
  const streamView = useOneFrameLonger(streaming);
  const [height, setHeight] = useState<number | null>(null);
  const field = useRef<HTMLTextAreaElement>(null);
  const marks = useRef<HTMLDivElement>(null);
  // Where the text field takes over when a stream ends: null at the end, else where the doctor
  // scrolled the streaming view to.
  const handOver = useRef<number | null>(null);
  const wasStreaming = useRef(streaming);
  // The editor text is the store's draft: every edit writes it, and a change made elsewhere
  // (a streamed token, a style manual, a revert in the other window) shows at once.
  const text = draft ?? '';
  const unapplied = useMemo(() => unappliedOf(corrections), [corrections]);
  // No marks while the text streams: they belong to a finished draft. They are a second layout
  // of the whole text: when the text field takes over (its own layout of it), they come in the
  // frame after, so that no frame lays the text out twice.
  const highlight = useOneFrameLater(!streamView) && (unapplied.length > 0 || changes.length > 0);
  const runs = useMemo(
    () => (highlight ? buildDraftHighlights(text, unapplied, changes) : []),
    [highlight, text, unapplied, changes],
  );

  useLayoutEffect(() => {
    const el = field.current;
    if (wasStreaming.current && !streamView && el) el.scrollTop = handOver.current ?? el.scrollHeight;
    wasStreaming.current = streamView;
  }, [streamView]);

  const edit = (value: string) => {
    const s = store.getState();
    s.setDraftReport(value);
    if (!s.needsRecalculation) s.setNeedsRecalculation(true);
    if (s.draftCutOff && s.editorMode !== 'check') {
      // The doctor works on what a broken stream left: it is theirs to finalise now. A check
      // that did not complete stays so whatever is typed: its missing categories were not run.
      s.setDraftCutOff(false);
      s.setGenerationError(null);
    }
  };

  const syncScroll = () => {
    if (marks.current && field.current) {
      marks.current.scrollTop = field.current.scrollTop;
      marks.current.scrollLeft = field.current.scrollLeft;
    }
  };
  // Marks that come under a field already scrolled start where it stands.
  useLayoutEffect(() => {
    if (highlight) syncScroll();
  }, [highlight]);

  const startDrag = (e: ReactPointerEvent<HTMLDivElement>) => {
    e.preventDefault();
    const startY = e.clientY;
    const startHeight = height ?? UNDRAGGED_HEIGHT;
    const move = (ev: PointerEvent) => {
      const max = window.innerHeight * 0.8;
      setHeight(Math.min(max, Math.max(MIN_EDITOR_HEIGHT, startHeight + ev.clientY - startY)));
    };
    const end = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', end);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', end);
  };

  return (
    <section className="vq-review-draft" aria-label="生成レポート">
      <div className="vq-review-draft__head">
        <h2 className="vq-review-heading">生成レポート</h2>
        <span className={streaming ? 'vq-review-badge vq-review-badge--streaming' : 'vq-review-badge'}>
          {streaming ? '生成中…（編集不可）' : '編集可'}
        </span>
        {highlight && (
          <span className="vq-review-legend">
            {unapplied.length > 0 && <span className="vq-review-legend__ai">■ AI修正</span>}
            {changes.length > 0 && <span className="vq-review-legend__manual">■ マニュアル</span>}
          </span>
        )}
      </div>
      <div className="vq-review-draft__box" style={{ height: height === null ? DEFAULT_EDITOR_HEIGHT : `${height}px` }}>
        {streamView ? (
          // Typed keys would be overwritten by the stream: the draft is read-only until it ends,
          // and says so on the box itself, wherever the step is scrolled.
          <p className="vq-review-draft__readonly" role="note">
            生成が終わるまで編集できません
          </p>
        ) : null}
        {highlight && (
          <div ref={marks} className="vq-review-draft__marks" aria-hidden="true" data-testid="draft-marks">
            {runs.map((run, i) =>
              run.kind === null ? (
                <span key={i}>{run.text}</span>
              ) : (
                <mark key={i} className={run.kind === 'ai' ? 'vq-draft-ai-highlight' : 'vq-draft-manual-highlight'}>
                  {run.text}
                </mark>
              ),
            )}
            {/* A final line break would collapse without a character after it. */}
            {'\u200b'}
          </div>
        )}
        {streamView ? (
          <StreamingDraft text={text} handOver={handOver} />
        ) : (
          <textarea
            ref={field}
            className={highlight ? 'vq-review-draft__field vq-review-draft__field--over-marks' : 'vq-review-draft__field'}
            aria-label="生成レポート"
            spellCheck={false}
            value={text}
            onChange={(e) => edit(e.target.value)}
            onScroll={syncScroll}
          />
        )}
      </div>
      <div
        className="vq-review-draft__handle"
        role="separator"
        aria-orientation="horizontal"
        aria-label="高さを変更"
        onPointerDown={startDrag}
      />
    </section>
  );
}

/**
 * The draft while it streams, read-only and laid out by blocks so that a frame lays out only the
 * tail (a text field lays its whole text out again on every change), and of the blocks a burst
 * brings at once only those in view; its end stays in view unless the doctor has scrolled up in
 * it. Mounted anew for each stream.
 */
function StreamingDraft({ text, handOver }: { text: string; handOver: RefObject<number | null> }) {
  const view = useRef<HTMLDivElement>(null);
  const follow = useStickToBottom(view);
  const note = () => {
    handOver.current = follow.atEnd() || !view.current ? null : view.current.scrollTop;
  };
  useEffect(() => {
    follow.toEnd();
    note();
  });
  return (
    <div
      ref={view}
      className="vq-review-draft__field vq-review-draft__field--streaming"
      role="textbox"
      aria-readonly="true"
      aria-multiline="true"
      aria-label="生成レポート"
      tabIndex={0}
      onScroll={note}
    >
      <GrowingText text={text} lazy />
    </div>
  );
}

function LowerHalf({ isCheckMode, bottom }: { isCheckMode: boolean; bottom: boolean }) {
  const store = useEditorStoreApi();
  const corrections = useEditor((s) => s.corrections);
  const judgment = useEditor((s) => s.judgmentResult);
  const needsRecalculation = useEditor((s) => s.needsRecalculation);
  const changeCount = useEditor((s) => s.styleManualChanges.length);
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set());
  const [applied, setApplied] = useState(false);
  const [correctionsOpen, setCorrectionsOpen] = useState(true);
  // Open evidence lists by result position, for the assessment they were opened on.
  const [evidence, setEvidence] = useState<{ of: ClinicalAssessment | null; open: ReadonlySet<number> }>({
    of: null,
    open: new Set(),
  });
  const evidenceOpen = evidence.of === judgment ? evidence.open : new Set<number>();

  const unapplied = useMemo(() => unappliedOf(corrections), [corrections]);
  const chosen = unapplied.filter((c) => selected.has(c.id));
  const showCorrections = unapplied.length > 0 && !applied;
  const showCard = !isCheckMode && !!judgment?.needed && judgment.results.length > 0;

  const openCorrections = () => {
    if (!correctionsOpen) setEvidence({ of: judgment, open: new Set() });
    setCorrectionsOpen(!correctionsOpen);
  };

  const toggleEvidence = (index: number) => {
    const next = new Set(evidenceOpen);
    if (next.has(index)) next.delete(index);
    else {
      next.add(index);
      setCorrectionsOpen(false);
    }
    setEvidence({ of: judgment, open: next });
  };

  const remove = (id: string) => {
    const s = store.getState();
    s.setCorrections(s.corrections.filter((c) => c.id !== id));
  };

  const revert = (c: Correction) => {
    const s = store.getState();
    const text = s.draftReport ?? '';
    store.setState({
      draftReport: replaceFirst(text, c.suggestion, c.original),
      corrections: s.corrections.filter((x) => x.id !== c.id),
    });
  };

  const toggleSelected = (id: string) => {
    const next = new Set(selected);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    setSelected(next);
  };

  const applySelection = () => {
    const s = store.getState();
    const picked = s.corrections.filter((c) => !c.applied && selected.has(c.id));
    let text = s.draftReport ?? '';
    for (const c of picked) text = replaceFirst(text, c.original, c.suggestion);
    store.setState({
      draftReport: text,
      corrections: s.corrections.flatMap((c) => (c.applied ? [c] : selected.has(c.id) ? [{ ...c, applied: true }] : [])),
    });
    setApplied(true);
  };

  const showEmpty = bottom && unapplied.length === 0 && changeCount === 0 && !applied && !showCard;

  return (
    <div className="vq-review-lower">
      {showCorrections && (
        <section className="vq-review-section vq-review-section--corrections" aria-label="校正チェック">
          <button type="button" className="vq-review-toggle" aria-expanded={correctionsOpen} onClick={openCorrections}>
            <Chevron open={correctionsOpen} />
            <span className="vq-review-toggle__label">校正チェック</span>
            <span className="vq-review-badge vq-review-badge--ai">{unapplied.length}件</span>
            {!correctionsOpen && <span className="vq-review-toggle__more">詳細を表示</span>}
          </button>
          {correctionsOpen && (
            <>
              {unapplied.length >= 3 && <p className="vq-review-note">※ 校正一覧は下の枠内でスクロールして確認できます。</p>}
              {isCheckMode && (
                <SelectAllBar
                  selected={chosen.length}
                  total={unapplied.length}
                  countSuffix="件選択"
                  onAll={() => setSelected(new Set(unapplied.map((c) => c.id)))}
                  onNone={() => setSelected(new Set())}
                  classes={SELECT_ROW_CLASSES}
                />
              )}
              <ul className="vq-review-list" aria-label="校正一覧">
                {unapplied.map((c) => (
                  <li key={c.id} className="vq-review-entry">
                    {isCheckMode ? (
                      <input
                        type="checkbox"
                        className="vq-review-entry__check"
                        aria-label={`${c.original} → ${c.suggestion}`}
                        checked={selected.has(c.id)}
                        onChange={() => toggleSelected(c.id)}
                      />
                    ) : (
                      <span className="vq-review-entry__bar vq-review-entry__bar--ai" aria-hidden="true" />
                    )}
                    <div className="vq-review-entry__body">
                      <InlineCharDiff before={c.original} after={c.suggestion} />
                      {c.reason && <span className="vq-review-entry__reason">{c.reason}</span>}
                    </div>
                    {!isCheckMode && (
                      <div className="vq-review-entry__actions">
                        <button type="button" className="vq-review-button vq-review-button--approve" onClick={() => remove(c.id)}>
                          承認
                        </button>
                        <button type="button" className="vq-review-button" onClick={() => revert(c)}>
                          元に戻す
                        </button>
                      </div>
                    )}
                  </li>
                ))}
              </ul>
              {isCheckMode && (
                <button
                  type="button"
                  className="vq-review-button vq-review-button--primary"
                  disabled={chosen.length === 0}
                  onClick={applySelection}
                >
                  ✅ {chosen.length}件の修正を承認して適用
                </button>
              )}
            </>
          )}
        </section>
      )}
      <StyleManualChangeList isCheckMode={isCheckMode} />
      {showCard && judgment && (
        <section className="vq-review-section vq-review-assessment" aria-label="臨床判定">
          <div className="vq-review-assessment__head">
            <h2 className="vq-review-heading">臨床判定</h2>
            {needsRecalculation && <span className="vq-review-badge vq-review-badge--stale">要再計算</span>}
          </div>
          {judgment.results.map((result, i) => (
            <div key={i} className="vq-review-assessment__result">
              <span className="vq-review-assessment__type">{result.type}</span>
              <span className="vq-review-assessment__class">
                {result.classification}
                {result.confidence ? ` (${result.confidence})` : ''}
              </span>
              {result.evidence.length > 0 && (
                <>
                  <button
                    type="button"
                    className="vq-review-toggle vq-review-toggle--small"
                    aria-expanded={evidenceOpen.has(i)}
                    onClick={() => toggleEvidence(i)}
                  >
                    <Chevron open={evidenceOpen.has(i)} />
                    判定根拠 {result.evidence.length}件{evidenceOpen.has(i) ? '' : ' 表示'}
                  </button>
                  {evidenceOpen.has(i) && (
                    <ul className="vq-review-evidence" aria-label="判定根拠">
                      {result.evidence.map((e, j) => (
                        <li key={j}>
                          <h3>根拠（所見）</h3>
                          <p>{e.finding}</p>
                          <h3>ルール</h3>
                          <p>{e.rule}</p>
                        </li>
                      ))}
                    </ul>
                  )}
                </>
              )}
            </div>
          ))}
          {judgment.disclaimer && <p className="vq-review-assessment__disclaimer">{judgment.disclaimer}</p>}
        </section>
      )}
      {applied && <p className="vq-review-applied">✔ 校正指摘を適用しました</p>}
      {showEmpty && (
        <div className="vq-review-empty">
          <CheckBoxIcon />
          <p className="vq-review-empty__title">指摘・変更はありません</p>
          <p className="vq-review-empty__text">レポートはそのまま使用できます</p>
        </div>
      )}
    </div>
  );
}
