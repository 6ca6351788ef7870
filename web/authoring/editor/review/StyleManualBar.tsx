// The review pane's line about the style manual: offer it, report what it did, or its failure.
import { useEditor } from '../store';
import { useStyleManualApply } from './style-manual-apply';
import './review.css';

export function StyleManualBar({ isCheckMode }: { isCheckMode: boolean }) {
  const hasDraft = useEditor((s) => !!s.draftReport);
  const changeCount = useEditor((s) => s.styleManualChanges.length);
  const { canApply, handleApply, selectedManualId, appliedManualTitle, styleManualApplying, styleManualError } =
    useStyleManualApply();
  if (isCheckMode || !hasDraft) return null;
  if (!appliedManualTitle && !selectedManualId && !styleManualError && !styleManualApplying) return null;
  const apply = () => void handleApply();

  if (styleManualError) {
    return (
      <div className="vq-manual-bar vq-manual-bar--error" role="alert">
        <strong>マニュアル適用エラー</strong>
        <span className="vq-manual-bar__text">{styleManualError}</span>
        {canApply && (
          <button type="button" className="vq-review-button" onClick={apply}>
            再試行
          </button>
        )}
      </div>
    );
  }
  if (appliedManualTitle) {
    return (
      <div className="vq-manual-bar vq-manual-bar--applied">
        <span className="vq-manual-bar__text">マニュアル適用済み: {appliedManualTitle}</span>
        <span className="vq-review-badge">{changeCount}件</span>
        {canApply && (
          <button
            type="button"
            className="vq-review-button"
            title="マニュアルを再適用（草案を編集した後など）"
            onClick={apply}
          >
            🔄 再適用
          </button>
        )}
      </div>
    );
  }
  return (
    <div className="vq-manual-bar">
      <span className="vq-manual-bar__text">スタイルマニュアルを適用しますか？</span>
      <button type="button" className="vq-review-button" disabled={styleManualApplying || !canApply} onClick={apply}>
        {styleManualApplying ? '適用中...' : '📋 適用'}
      </button>
    </div>
  );
}
