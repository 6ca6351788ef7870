// The right half's review tab: the score, the counts, the summary and one card per issue.
import { CheckIcon } from '../../platform';
import {
  SEVERITY_ICONS,
  categoryLabel,
  scoreVerdict,
  severityCounts,
  severityOf,
  type TemplateReviewResult,
} from './review';

export function ReviewPane({ reviewing, result }: { reviewing: boolean; result: TemplateReviewResult | null }) {
  if (reviewing) {
    return (
      <div className="vq-te-review__waiting" aria-busy="true">
        <span className="vq-te-spinner" aria-hidden="true" />
        <p>AIがテンプレートをレビュー中...</p>
      </div>
    );
  }
  if (!result) {
    return (
      <div className="vq-te-review__none">
        <span className="vq-te-review__none-icon" aria-hidden="true">
          <CheckIcon />
        </span>
        <p>ツールバーの「AIレビュー」ボタンを押すと</p>
        <p>テンプレートの品質チェックが行われます</p>
      </div>
    );
  }
  const verdict = scoreVerdict(result.overall_score);
  const counts = severityCounts(result.issues);
  return (
    <div className="vq-te-review" data-testid="review-result">
      <div className={`vq-te-score vq-te-score--${verdict.tone}`} data-testid="review-score">
        <span className="vq-te-score__value">{result.overall_score}</span>
        <span className="vq-te-score__verdict">{`/100 (${verdict.text})`}</span>
      </div>
      <div className="vq-te-review__counts">
        {counts.error > 0 && <span>{`❌ ${counts.error}`}</span>}
        {counts.warning > 0 && <span>{`⚠️ ${counts.warning}`}</span>}
        {counts.info > 0 && <span>{`ℹ️ ${counts.info}`}</span>}
      </div>
      <p className="vq-te-review__summary">{result.summary}</p>
      {result.issues.length === 0 ? (
        <p className="vq-te-review__clean">✅ 問題は検出されませんでした</p>
      ) : (
        <>
          <h3 className="vq-te-review__heading">{`指摘事項 (${result.issues.length}件)`}</h3>
          {result.issues.map((issue, i) => {
            const severity = severityOf(issue.severity);
            return (
              <article key={`${i}:${issue.id}`} className={`vq-te-issue vq-te-issue--${severity}`} data-testid="review-issue">
                <div className="vq-te-issue__message">
                  <span aria-hidden="true">{SEVERITY_ICONS[severity]}</span> {issue.message}
                </div>
                <div className="vq-te-issue__where">
                  <span className="vq-te-chip">{categoryLabel(issue.category)}</span>
                  {issue.section !== undefined && <span>{`📁 ${issue.section}`}</span>}
                  {issue.item !== undefined && <span>{`📋 ${issue.item}`}</span>}
                </div>
                {issue.suggestion !== undefined && (
                  <div className="vq-te-issue__suggestion">
                    <div className="vq-te-issue__suggestion-head">💡 修正提案:</div>
                    <div className="vq-te-issue__suggestion-text">{issue.suggestion}</div>
                  </div>
                )}
              </article>
            );
          })}
        </>
      )}
    </div>
  );
}
