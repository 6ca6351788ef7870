// The five numbered sections under the summary box: each draws one part of the member
// aggregate as it stands and computes nothing of its own.
import { useEffect, useState, type ReactNode } from 'react';
import { onNextFrame } from '../../platform';
import { dateHeadParts, JUDGMENT_CLASSES, judgmentCategory, judgmentColorClass, type JudgmentCategory } from '../dataset';
import type { MemberAggregate } from '../member';

export function SectionHeading({ mark, title, hint, star }: { mark: string; title: string; hint?: string; star?: boolean }) {
  return (
    <div className="agg-section__head">
      <span className={star ? 'agg-badge agg-badge--star' : 'agg-badge'} aria-hidden="true">
        {mark}
      </span>
      <h2 className="agg-section__title">{title}</h2>
      {hint !== undefined && <span className="agg-section__hint">{hint}</span>}
    </div>
  );
}

/** The year over the month and day (the rest after the first separator). */
function DateHead({ date }: { date: string }) {
  const [year, rest] = dateHeadParts(date);
  return (
    <th scope="col" className="agg-date">
      <span className="agg-date__year">{year}</span>
      <span className="agg-date__day">{rest}</span>
    </th>
  );
}

/** A sideways-scrolling table whose head is `corner` and one date column per visit. */
function VisitTable({ corner, dates, children }: { corner: string; dates: string[]; children: ReactNode }) {
  return (
    <div className="agg-scroll">
      <table className="agg-table">
        <thead>
          <tr>
            <th scope="col">{corner}</th>
            {dates.map((d, i) => (
              <DateHead key={`${d}-${i}`} date={d} />
            ))}
          </tr>
        </thead>
        <tbody>{children}</tbody>
      </table>
    </div>
  );
}

function Section({ label, children }: { label: string; children: ReactNode }) {
  return (
    <section className="agg-section" aria-label={label}>
      {children}
    </section>
  );
}

// By the judgment's class, so that an "E1" reads as under treatment like an "E".
const ALERT_WORDS: Partial<Record<JudgmentCategory, string>> = { E: '治療中', D2: '要精密', D1: '要受診' };

export function AlertsSection({ member }: { member: MemberAggregate }) {
  const { alerts, cCount, lastDate } = member;
  return (
    <Section label="要対応・要観察サマリ">
      <SectionHeading mark="1" title="要対応・要観察サマリ" hint="直近受診の判定から自動抽出" />
      {alerts.length > 0 ? (
        <>
          <ul className="agg-alerts">
            {alerts.map((a, i) => (
              <li key={`${a.section}-${i}`} className={a.judgment === 'D2' ? 'agg-alert agg-alert--red' : 'agg-alert'}>
                <span className="agg-alert__label">{a.label}</span>
                <span className={`agg-alert__badge agg-jtext-${judgmentColorClass(a.judgment)}`}>
                  {a.judgment}・{ALERT_WORDS[judgmentCategory(a.judgment)] ?? ''}
                </span>
                <span className="agg-alert__snippet">{a.snippet || '—'}</span>
              </li>
            ))}
          </ul>
          {cCount > 0 && <p className="agg-note">このほかに経過観察(C)が{cCount}件継続中です。</p>}
        </>
      ) : (
        <p className="agg-note">
          直近受診（{lastDate}）で <strong>要精密検査(D2)・要受診(D1)・治療中(E)</strong> はありません。経過観察(C)が
          <strong>{cCount}件</strong> 継続しています。
        </p>
      )}
    </Section>
  );
}

export function JudgmentLegend() {
  return (
    <ul className="agg-legend" aria-label="判定の凡例">
      {JUDGMENT_CLASSES.filter((c) => c.legend !== null).map((c) => (
        <li key={c.cls} className="agg-legend__item">
          <span className={`agg-legend__swatch agg-j-${c.cls}`} aria-hidden="true" />
          {c.legend}
        </li>
      ))}
    </ul>
  );
}

export function MatrixSection({ member }: { member: MemberAggregate }) {
  const [expanded, setExpanded] = useState(false);
  const { matrix } = member;
  const extra = matrix.rows.filter((r) => !r.inDefault).length;
  const rows = expanded ? matrix.rows : matrix.rows.filter((r) => r.inDefault);
  return (
    <Section label="経年判定マトリクス">
      <SectionHeading mark="2" title="経年判定マトリクス" hint="記録済みの判定をそのまま経年で配置" />
      <JudgmentLegend />
      <VisitTable corner="検査項目" dates={matrix.dates}>
        {rows.map((row) => (
          <tr key={row.section} className={row.isTotal ? 'agg-row--total' : undefined}>
            <th scope="row">{row.label}</th>
            {row.cells.map((cell, i) => (
              <td key={i} className={`agg-cell agg-j-${judgmentColorClass(cell)}`}>
                {cell}
              </td>
            ))}
          </tr>
        ))}
      </VisitTable>
      {extra > 0 && (
        <button type="button" className="agg-link" onClick={() => setExpanded((e) => !e)}>
          {expanded ? '重要項目のみ表示' : `全${matrix.rows.length - 1}セクションを表示（+${extra}）`}
        </button>
      )}
    </Section>
  );
}

const MAX_DIFF_ENTRIES = 8;

function DiffColumn({
  title,
  tone,
  entries,
  emptyText,
}: {
  title: string;
  tone: 'jD1' | 'jC' | 'jA';
  entries: MemberAggregate['diff']['added'];
  emptyText: string;
}) {
  return (
    <div className="agg-diff__col" aria-label={title}>
      <h3 className={`agg-diff__title agg-jtext-${tone}`}>
        {title} <span className="agg-diff__count">{entries.length}</span>
      </h3>
      {entries.length === 0 ? (
        <p className="agg-muted">{emptyText}</p>
      ) : (
        <ul className="agg-diff__list">
          {entries.slice(0, MAX_DIFF_ENTRIES).map((e, i) => (
            <li key={i} className={e.worse ? 'agg-diff__entry agg-diff__entry--worse' : 'agg-diff__entry'}>
              <span className="agg-diff__label">{e.label}</span> {e.text}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function ChangesSection({ member }: { member: MemberAggregate }) {
  const { diff } = member;
  return (
    <Section label="経年の変化・差分">
      <SectionHeading mark="3" title="経年の変化・差分" hint="前回との所見・判定の差を自動算出" />
      {diff.hasPrev ? (
        <>
          <div className="agg-diff">
            <DiffColumn title="新規・悪化" tone="jD1" entries={diff.added} emptyText="新規の所見なし" />
            <DiffColumn title="継続(経過観察)" tone="jC" entries={diff.continued} emptyText="継続所見なし" />
            <DiffColumn title="改善・消失" tone="jA" entries={diff.improved} emptyText="改善・消失なし" />
          </div>
          <p className="agg-muted">
            直近 {diff.lastDate} と前回 {diff.prevDate} の比較（所見テキストと判定差から自動抽出）
          </p>
        </>
      ) : (
        <p className="agg-note">前回データがありません（初回受診）。</p>
      )}
    </Section>
  );
}

export function QuestionnaireSection({ member }: { member: MemberAggregate }) {
  const t = member.monshinTimeline;
  return (
    <Section label="問診サマリ（経年）">
      <SectionHeading
        mark="4"
        title="問診サマリ（経年）"
        hint="結果報告書に載らない情報（既往・生活習慣・自覚症状）を受診回ごとに表示"
      />
      <VisitTable corner="問診項目" dates={t.dates}>
        {t.rows.map((row) => (
          <tr key={row.label}>
            <th scope="row">{row.label}</th>
            {row.cells.map((cell, i) => (
              <td key={i} className={row.warnCells?.[i] ? 'agg-cell--warn' : undefined}>
                {cell}
              </td>
            ))}
          </tr>
        ))}
      </VisitTable>
      {t.newJikaku.length > 0 && (
        <p className="agg-note">
          最新回で前回から新規の自覚症状：<span className="agg-jtext-jD1">{t.newJikaku.join('・')}</span>
        </p>
      )}
      {t.dates.length === 1 && <p className="agg-muted">受診回が1回のため経年比較はできません。</p>}
    </Section>
  );
}

export function LabSection({ member }: { member: MemberAggregate }) {
  const [expanded, setExpanded] = useState(false);
  const t = member.labsTimeline;
  if (!t.hasAny) {
    return (
      <Section label="血液検査（経年）">
        <SectionHeading mark="5" title="血液検査（経年）" hint="実測値と基準範囲を併記し、基準範囲を外れた値をハイライト" />
        <p className="agg-note">血液検査数値の記録がありません。</p>
      </Section>
    );
  }
  const outRows = t.rows.filter((r) => r.cells.some((c) => c.out));
  const partial = outRows.length > 0 && outRows.length < t.rows.length;
  // With no row out of range (or every row) there is nothing to narrow: all rows show.
  const rows = partial && !expanded ? outRows : t.rows;
  return (
    <Section label="血液検査（経年）">
      <SectionHeading
        mark="5"
        title="血液検査（経年）"
        hint="実測値と基準範囲を併記。基準範囲を外れた値をハイライト（判定ではありません）"
      />
      <VisitTable corner="検査項目（基準範囲）" dates={t.dates}>
        {rows.map((row) => (
          <tr key={row.key}>
            <th scope="row">
              <span className="agg-lab__name">{row.label}</span>
              <span className="agg-lab__ref">
                {row.hasRange ? `基準 ${row.refText}` : '基準 施設値'}
                {row.tumorMarker ? '・腫瘍マーカー' : ''}
              </span>
            </th>
            {row.cells.map((cell, i) => (
              <td
                key={i}
                className={cell.out ? 'agg-cell--out' : undefined}
                title={cell.out ? `基準範囲外（基準 ${row.refText}）` : row.hasRange ? `基準 ${row.refText}` : undefined}
              >
                {cell.display}
              </td>
            ))}
          </tr>
        ))}
      </VisitTable>
      {partial && (
        <button type="button" className="agg-link" onClick={() => setExpanded((e) => !e)}>
          {expanded ? '基準範囲外の項目のみ表示' : `全${t.rows.length}項目を表示（+${t.rows.length - outRows.length}）`}
        </button>
      )}
      <p className="agg-muted">ハイライトは基準範囲外を示す事実表示です。判定（A〜E）は結果報告書の判定区分に従います。</p>
    </Section>
  );
}

// The five sections in their order.
const SECTIONS = [AlertsSection, MatrixSection, ChangesSection, QuestionnaireSection, LabSection];

/**
 * The sections come one a frame: a member drawn for the first time (code and glyphs the engine
 * meets for the first time) took a frame of up to 100 ms with them all at once, and some 75 ms
 * under a load of the machine with the two largest a frame later.
 */
export function MemberSections({ member }: { member: MemberAggregate }) {
  const [shown, setShown] = useState(1);
  useEffect(() => (shown < SECTIONS.length ? onNextFrame(() => setShown(shown + 1)) : undefined), [shown]);
  return (
    <>
      {SECTIONS.slice(0, shown).map((Part, i) => (
        <Part key={i} member={member} />
      ))}
    </>
  );
}
