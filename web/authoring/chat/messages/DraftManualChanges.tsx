import type { StyleManualChange } from '../../service';

export function DraftManualChanges({ changes }: { changes: readonly StyleManualChange[] }) {
  if (changes.length === 0) return null;
  return (
    <div className="vq-manual-changes">
      <div className="vq-manual-changes__head">
        <span aria-hidden="true">📘</span> マニュアル適用: {changes.length}件の変更
      </div>
      {changes.map((c, i) => (
        <div key={i} className="vq-manual-change">
          <div className="vq-manual-change__pair">
            <del className="vq-manual-change__original">{c.original}</del>
            <span aria-hidden="true"> → </span>
            <ins className="vq-manual-change__replacement">{c.replacement}</ins>
          </div>
          {c.rule ? <div className="vq-manual-change__rule">{c.rule}</div> : null}
        </div>
      ))}
    </div>
  );
}
