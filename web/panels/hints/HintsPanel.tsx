// The past-report hints panel: shows the analysis the main window obtained, read-only. It takes
// no session, loads no settings and calls no service.
import { useEffect, useState } from 'react';
import { BookIcon, ChevronDownIcon, PanelHeader, PanelWindow, STARTUP, readHintsInitData } from '../../platform';
import {
  dateLine,
  normaliseAnalysis,
  priorityStyle,
  regionColour,
  resolveAnalysis,
  simpleTextBlocks,
  type StructuredAnalysis,
  type TimelineChip,
} from './analysis';
import './hints.css';

export const NO_TIMELINE = 'タイムラインデータがありません';
export const NO_POINTS = '読影ポイントがありません';

/** The window root of `hints-panel`. */
export function HintsPanel() {
  return <PanelWindow startup={STARTUP.hints}>{() => <HintsView />}</PanelWindow>;
}

function HintsView() {
  // The address does not change while the window lives, so one reading serves every drawing.
  const [data] = useState(() => readHintsInitData());
  const resolved = resolveAnalysis(data.structuredData, data.fullText, data.summary);

  useEffect(() => {
    // Lengths and keys only: the analysis is patient text and stays out of the log.
    console.info(
      '[HintsPanel] data:',
      JSON.stringify({
        hasInitStructured: data.structuredData !== null,
        hasResolved: resolved !== null,
        resolvedKeys: resolved ? Object.keys(resolved) : null,
        summaryLen: data.summary.length,
        fullTextLen: data.fullText.length,
      }),
    );
  });

  let body;
  if (resolved) body = <AnalysisTabs analysis={normaliseAnalysis(resolved)} />;
  else if (data.summary || data.readingPoints || data.fullText) {
    body = data.summary || data.readingPoints ? (
      <>
        {data.summary && <TextSection title="過去レポート要約" text={data.summary} />}
        {data.readingPoints && <TextSection title="今回の読影ポイント" text={data.readingPoints} />}
      </>
    ) : (
      <SimpleText text={data.fullText} />
    );
  } else {
    body = (
      <p className="vq-hints__empty">
        過去レポート分析がありません。
        <br />
        患者情報画面で「過去レポートから生成」を実行してください。
      </p>
    );
  }

  return (
    <div className="vq-hints">
      <PanelHeader icon={<BookIcon />} title="過去レポート分析" label="hints-panel">
        {data.patientName && <span className="vq-hints__patient">{data.patientName}</span>}
        {data.pastReportCount > 0 && <span className="vq-hints__count">（過去{data.pastReportCount}件）</span>}
      </PanelHeader>
      <main className="vq-hints__body">{body}</main>
      <footer className="vq-hints__footer">過去レポートからAIが生成した分析結果です。所見入力の参考にご活用ください。</footer>
    </div>
  );
}

function TextSection({ title, text }: { title: string; text: string }) {
  return (
    <section className="vq-hints__section" aria-label={title}>
      <h2 className="vq-hints__section-title">{title}</h2>
      <SimpleText text={text} />
    </section>
  );
}

/** Outside text drawn as text only, never as markup. */
export function SimpleText({ text }: { text: string }) {
  return (
    <div className="vq-hints__text">
      {simpleTextBlocks(text).map((b, i) =>
        b.kind === 'heading' ? (
          <h3 key={i} className="vq-hints__heading">
            {b.text}
          </h3>
        ) : b.kind === 'list' ? (
          <ul key={i} className="vq-hints__bullets">
            {b.items.map((item, j) => (
              <li key={j}>
                <span aria-hidden="true">•</span> {item}
              </li>
            ))}
          </ul>
        ) : (
          <p key={i}>{b.text}</p>
        ),
      )}
    </div>
  );
}

type Tab = 'summary' | 'points';

function AnalysisTabs({ analysis }: { analysis: StructuredAnalysis }) {
  const [tab, setTab] = useState<Tab>('summary');
  return (
    <>
      <div className="vq-hints__tabs" role="tablist">
        {(
          [
            ['summary', '過去レポート要約'],
            ['points', '今回の読影ポイント'],
          ] as const
        ).map(([key, label]) => (
          <button
            key={key}
            type="button"
            role="tab"
            aria-selected={tab === key}
            className="vq-hints__tab"
            onClick={() => setTab(key)}
          >
            {label}
          </button>
        ))}
      </div>
      {/* Keyed by tab: switching shows the other tab fully expanded again. */}
      <div role="tabpanel" key={tab}>
        {tab === 'summary' ? <Timelines analysis={analysis} /> : <PointCards analysis={analysis} />}
      </div>
    </>
  );
}

/** Which positions are collapsed; all start expanded. */
function useCollapsed() {
  const [collapsed, setCollapsed] = useState<ReadonlySet<number>>(new Set());
  const toggle = (i: number) =>
    setCollapsed((prev) => {
      const next = new Set(prev);
      if (!next.delete(i)) next.add(i);
      return next;
    });
  return [collapsed, toggle] as const;
}

function GroupHeader({ open, onToggle, children }: { open: boolean; onToggle: () => void; children: React.ReactNode }) {
  return (
    <button type="button" className="vq-hints__group-header" aria-expanded={open} onClick={onToggle}>
      <span className={`vq-hints__arrow${open ? ' vq-hints__arrow--open' : ''}`}>
        <ChevronDownIcon />
      </span>
      {children}
    </button>
  );
}

const Dot = ({ colour }: { colour: string }) => <span className="vq-hints__dot" style={{ background: colour }} aria-hidden="true" />;

function Timelines({ analysis }: { analysis: StructuredAnalysis }) {
  const [collapsed, toggle] = useCollapsed();
  if (analysis.summaryTimelines.length === 0) return <p className="vq-hints__empty">{NO_TIMELINE}</p>;
  return (
    <div className="vq-hints__groups">
      {analysis.summaryTimelines.map((region, i) => {
        const open = !collapsed.has(i);
        return (
          <section key={i} className="vq-hints__group">
            <GroupHeader open={open} onToggle={() => toggle(i)}>
              <Dot colour={region.dotColor} />
              <span className="vq-hints__region">{region.regionLabel}</span>
              {!open && <span className="vq-hints__n">{region.items.length}件</span>}
            </GroupHeader>
            {open && (
              <ol className="vq-hints__timeline">
                {region.items.map((item, j) => (
                  <li key={j} className="vq-hints__item">
                    <div className="vq-hints__date">{dateLine(item)}</div>
                    <div className={`vq-hints__card${item.isCurrent ? ' vq-hints__card--current' : ''}`}>
                      {item.isCurrent && <span className="vq-hints__current">今回確認対象</span>}
                      <p className="vq-hints__finding">{item.finding}</p>
                      {item.chips.length > 0 && (
                        <div className="vq-hints__chips">
                          {item.chips.map((chip, k) => (
                            <Chip key={k} chip={chip} />
                          ))}
                        </div>
                      )}
                    </div>
                  </li>
                ))}
              </ol>
            )}
          </section>
        );
      })}
    </div>
  );
}

const KNOWN_TRENDS = new Set(['up', 'down', 'stable', 'new', 'current']);

function Chip({ chip }: { chip: TimelineChip }) {
  const trend = KNOWN_TRENDS.has(chip.trend) ? chip.trend : 'stable';
  return <span className={`vq-hints__chip vq-hints__chip--${trend}`}>{chip.label}</span>;
}

function PointCards({ analysis }: { analysis: StructuredAnalysis }) {
  const [collapsed, toggle] = useCollapsed();
  if (analysis.readingPoints.length === 0) return <p className="vq-hints__empty">{NO_POINTS}</p>;
  return (
    <div className="vq-hints__groups">
      {analysis.readingPoints.map((card, i) => {
        const open = !collapsed.has(i);
        const badge = priorityStyle(card.priority);
        return (
          <section key={i} className="vq-hints__group">
            <GroupHeader open={open} onToggle={() => toggle(i)}>
              <Dot colour={regionColour(card.regionLabel)} />
              <span className="vq-hints__region">{card.regionLabel}</span>
              {badge && (
                <span className="vq-hints__badge" style={{ background: badge.background, color: badge.text }}>
                  {badge.label}
                </span>
              )}
            </GroupHeader>
            {open && (
              <ul className="vq-hints__points">
                {card.points.map((point, j) => (
                  <li key={j}>
                    <Dot colour={priorityStyle(point.priority)?.dot ?? '#5F5E5A'} />
                    <span>{point.text}</span>
                  </li>
                ))}
              </ul>
            )}
          </section>
        );
      })}
    </div>
  );
}
