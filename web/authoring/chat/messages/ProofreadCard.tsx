import { useEffect, useRef, useState } from 'react';
import { PROOFREAD_CATEGORIES, type CategoryCheck, type Correction, type ProofreadCategory, type ProofreadResult } from '../../service';
import { CorrectionDiff } from './CorrectionDiff';

export interface ProofreadCardProps {
  messageId: string;
  result: ProofreadResult;
  /** Issues may be ticked (`proofreadEditable` and the ticks not yet final). */
  editable: boolean;
  /** The ticks are final (`proofreadApplied`): the card shows what was applied. */
  ticksFinal?: boolean;
  /** A checked report awaiting approval: nothing is reported until "修正内容を確定". */
  confirmFirst: boolean;
  onApproval?: (messageId: string, approvedIds: string[]) => void;
}

const CATEGORY_LOOK: Record<ProofreadCategory, { icon: string; label: string }> = {
  patient_context: { icon: '🚨', label: '患者整合性' },
  typo: { icon: '✏️', label: '誤字・脱字' },
  medical_term: { icon: '🏥', label: '医学用語の妥当性' },
  inconsistency: { icon: '🔗', label: '所見/結論の齟齬' },
};

export const listedIssues = (result: ProofreadResult): Correction[] =>
  (Array.isArray(result.issues) ? result.issues : []).filter((i) => (i.type as string) !== 'ok');

/**
 * The ticks the card starts from. Issues arrive with every `applied` flag false, and then all of
 * them are ticked. Once the ticks were written back into the message (a draft's ticks as they
 * changed, a check's on approval), the card starts from those flags, so a chat shown again
 * neither re-ticks what the doctor left out nor shows an approved check as all applied.
 */
export function initialSelection(issues: readonly Correction[], ticksFinal: boolean, among: readonly Correction[] = issues): Set<string> {
  const fromFlags = ticksFinal || issues.some((i) => i.applied === true);
  return new Set(among.filter((i) => !fromFlags || i.applied === true).map((i) => i.id));
}

/** The result with each issue's `applied` flag set exactly when the doctor ticked it. */
export function withTicks(result: ProofreadResult, approvedIds: readonly string[]): ProofreadResult {
  const ticked = new Set(approvedIds);
  return { ...result, issues: (Array.isArray(result.issues) ? result.issues : []).map((i) => ({ ...i, applied: ticked.has(i.id) })) };
}

function CategoryTile({ category, check }: { category: ProofreadCategory; check: CategoryCheck | undefined }) {
  const look = CATEGORY_LOOK[category];
  const status = check?.status ?? 'pending';
  const count = Array.isArray(check?.corrections) ? check.corrections.length : 0;
  const [mark, text] =
    status === 'checking'
      ? [<span key="s" className="vq-spinner" aria-hidden="true" />, 'チェック中...']
      : status === 'pass'
        ? ['✔', '問題なし']
        : status === 'fail'
          ? ['✗', `${count}件の指摘`]
          : status === 'error'
            ? ['⚠', 'エラー']
            : ['○', '待機中'];
  const known = ['checking', 'pass', 'fail', 'error'].includes(status) ? status : 'pending';
  return (
    <div className={`vq-tile vq-tile--${known} vq-tile--${category}`} data-category={category}>
      <span className="vq-tile__mark">{mark}</span>
      <span className="vq-tile__icon" aria-hidden="true">
        {look.icon}
      </span>
      <span className="vq-tile__label">{look.label}</span>
      <span className="vq-tile__status">{text}</span>
    </div>
  );
}

export function ProofreadCard({ messageId, result, editable, ticksFinal = false, confirmFirst, onApproval }: ProofreadCardProps) {
  const issues = listedIssues(result);
  const n = issues.length;
  // Each issue enters the selection when the card first lists it: a check shows its card
  // before the categories' results arrive, and its issues are ticked as they come like a
  // draft's. After that the selection is the doctor's for the card's life.
  const [ticks, setTicks] = useState(() => ({
    known: new Set(issues.map((i) => i.id)) as ReadonlySet<string>,
    selection: initialSelection(issues, ticksFinal) as ReadonlySet<string>,
  }));
  const unseen = issues.filter((i) => !ticks.known.has(i.id));
  let selection = ticks.selection;
  if (unseen.length > 0) {
    const known = new Set([...ticks.known, ...unseen.map((i) => i.id)]);
    selection = new Set([...ticks.selection, ...initialSelection(issues, ticksFinal, unseen)]);
    setTicks({ known, selection });
  }
  const reportsAtOnce = editable && !confirmFirst;
  const reported = useRef<ReadonlySet<string> | null>(null);
  const ordered = (ids: ReadonlySet<string>) => issues.filter((i) => ids.has(i.id)).map((i) => i.id);

  // A draft under review reports its ticks when the card is first shown and after every change,
  // so the screen always holds them.
  useEffect(() => {
    if (!reportsAtOnce || reported.current === ticks.selection) return;
    reported.current = ticks.selection;
    onApproval?.(messageId, issues.filter((i) => ticks.selection.has(i.id)).map((i) => i.id));
  }, [reportsAtOnce, ticks.selection, onApproval, messageId, issues]);

  const change = (next: ReadonlySet<string>) => setTicks((t) => ({ ...t, selection: next }));
  const toggle = (id: string) => {
    const next = new Set(selection);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    change(next);
  };

  if (n === 0 && result.overallStatus === 'ok') {
    return <div className="vq-proof-ok">✓ 校正チェック：問題なし</div>;
  }

  const checks = result.categoryChecks && typeof result.categoryChecks === 'object' ? result.categoryChecks : null;
  const selectedCount = issues.filter((i) => selection.has(i.id)).length;
  return (
    <div className="vq-card vq-proof">
      <div className="vq-card__head">
        <span className="vq-card__title">校正チェック結果</span>
        {result.overallStatus === 'ok' ? (
          <span className="vq-proof__status vq-proof__status--ok">✓ 問題なし</span>
        ) : (
          <span className="vq-proof__status vq-proof__status--found">{n}件検出</span>
        )}
      </div>
      {checks ? (
        <div className="vq-tiles">
          {PROOFREAD_CATEGORIES.map((c) => (
            <CategoryTile key={c} category={c} check={checks[c]} />
          ))}
        </div>
      ) : null}
      {editable && n > 0 ? (
        <div className="vq-proof__bulk">
          <button type="button" className="vq-button vq-button--small" onClick={() => change(new Set(issues.map((i) => i.id)))}>
            ✅ 全件承認
          </button>
          <button type="button" className="vq-button vq-button--small" onClick={() => change(new Set())}>
            ⬜ 全件除外
          </button>
          <span className="vq-proof__count">
            {selectedCount}/{n}件 選択中
          </span>
        </div>
      ) : null}
      <div className="vq-proof__issues">
        {issues.map((issue, index) => {
          const selected = selection.has(issue.id);
          const error = issue.type === 'error';
          return (
            <div
              key={issue.id}
              className={`vq-issue${!editable && !selected ? ' vq-issue--excluded' : ''}`}
              style={{ animationDelay: `${index * 120}ms` }}
              data-testid="proofread-issue"
            >
              {editable ? (
                <input
                  type="checkbox"
                  className="vq-issue__tick"
                  checked={selected}
                  aria-label={`${issue.original} → ${issue.suggestion}`}
                  onChange={() => toggle(issue.id)}
                />
              ) : selected ? (
                <span className="vq-issue__applied">✔ 適用</span>
              ) : (
                <span className="vq-issue__excluded">— 除外</span>
              )}
              <span className={`vq-issue__type vq-issue__type--${error ? 'error' : 'warning'}`}>
                {error ? '❌ 誤字' : '⚠️ 提案'}
              </span>
              <CorrectionDiff original={issue.original} suggestion={issue.suggestion} />
              {issue.reason ? <div className="vq-issue__reason">{issue.reason}</div> : null}
            </div>
          );
        })}
      </div>
      {editable && n > 0 && confirmFirst ? (
        <button type="button" className="vq-button vq-button--primary vq-button--wide" onClick={() => onApproval?.(messageId, ordered(selection))}>
          修正内容を確定
        </button>
      ) : null}
      {editable && n > 0 ? (
        <div className="vq-note">
          {confirmFirst
            ? '※ 承認する修正にチェックを入れ、「修正内容を確定」で適用します'
            : '※ 確定ボタンを押すと、チェック済みの修正提案が草案に自動適用されます'}
        </div>
      ) : null}
      {result.overallStatus === 'ok' && !checks ? <div className="vq-proof-ok">✓ 誤字・用語・整合性、すべて問題ありません</div> : null}
    </div>
  );
}
