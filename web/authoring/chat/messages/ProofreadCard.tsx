import { PROOFREAD_CATEGORIES, type CategoryCheck, type ProofreadCategory, type ProofreadResult } from '../../service';
import { SelectAllBar } from '../../shared';
import { CorrectionDiff } from './CorrectionDiff';
import { listedIssues, tickedIds } from './ticks';

export interface ProofreadCardProps {
  messageId: string;
  result: ProofreadResult;
  /** Issues may be ticked (`proofreadEditable` and the ticks not yet final). */
  editable: boolean;
  /** The ticks are final (`proofreadApplied`): the card shows what was applied. */
  ticksFinal?: boolean;
  /** The issues the doctor unticked (`proofreadUnticked`): the ticks live in the store. */
  unticked?: readonly string[];
  /** A checked report awaiting approval: nothing is reported until "修正内容を確定". */
  confirmFirst: boolean;
  /** A tick changed: the ids now unticked, for the store. */
  onTicks?: (messageId: string, untickedIds: string[]) => void;
  onApproval?: (messageId: string, approvedIds: string[]) => void;
}

const CATEGORY_LOOK: Record<ProofreadCategory, { icon: string; label: string }> = {
  patient_context: { icon: '🚨', label: '患者整合性' },
  typo: { icon: '✏️', label: '誤字・脱字' },
  medical_term: { icon: '🏥', label: '医学用語の妥当性' },
  inconsistency: { icon: '🔗', label: '所見/結論の齟齬' },
};

type CategoryChecks = Partial<Record<ProofreadCategory, CategoryCheck>>;

/** Nothing is called fine until every category has answered fine. */
const PROOF_BULK_CLASSES = { row: 'vq-proof__bulk', button: 'vq-button vq-button--small', count: 'vq-proof__count' };

export function answeredFine(result: ProofreadResult, n: number): boolean {
  if (n > 0 || result.overallStatus !== 'ok') return false;
  const checks = categoryChecksOf(result);
  return checks === null || PROOFREAD_CATEGORIES.every((c) => checks[c]?.status === 'pass');
}

const categoryChecksOf = (result: ProofreadResult): CategoryChecks | null =>
  result.categoryChecks && typeof result.categoryChecks === 'object' ? result.categoryChecks : null;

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

export function ProofreadCard({
  messageId,
  result,
  editable,
  ticksFinal = false,
  unticked = [],
  confirmFirst,
  onTicks,
  onApproval,
}: ProofreadCardProps) {
  const issues = listedIssues(result);
  const n = issues.length;
  const selection = tickedIds(issues, unticked, ticksFinal);
  const ordered = (ids: ReadonlySet<string>) => issues.filter((i) => ids.has(i.id)).map((i) => i.id);

  // Unticked ids of issues not listed (yet) are kept: the doctor's choice stands.
  const change = (next: ReadonlySet<string>) =>
    onTicks?.(messageId, [...unticked.filter((id) => !issues.some((i) => i.id === id)), ...issues.filter((i) => !next.has(i.id)).map((i) => i.id)]);
  const toggle = (id: string) => {
    const next = new Set(selection);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    change(next);
  };

  if (answeredFine(result, n)) {
    return <div className="vq-proof-ok">✓ 校正チェック：問題なし</div>;
  }

  const checks = categoryChecksOf(result);
  const running = checks !== null && PROOFREAD_CATEGORIES.some((c) => (checks[c]?.status ?? 'checking') === 'checking');
  const selectedCount = issues.filter((i) => selection.has(i.id)).length;
  return (
    <div className="vq-card vq-proof">
      <div className="vq-card__head">
        <span className="vq-card__title">校正チェック結果</span>
        {n > 0 ? (
          <span className="vq-proof__status vq-proof__status--found">{n}件検出</span>
        ) : running ? (
          <span className="vq-proof__status vq-proof__status--running">チェック中...</span>
        ) : (
          <span className="vq-proof__status vq-proof__status--incomplete">未完了</span>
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
        <SelectAllBar
          selected={selectedCount}
          total={n}
          countSuffix="件 選択中"
          onAll={() => change(new Set(issues.map((i) => i.id)))}
          onNone={() => change(new Set())}
          classes={PROOF_BULK_CLASSES}
        />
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
    </div>
  );
}
