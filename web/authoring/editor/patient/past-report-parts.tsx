// One past-report row and one document bundle of the patient form.
import type { PastReport } from '../../../platform';
import type { DocumentBundle } from './generation';
import { hasContent, isWellFormedDate, reportPreview, reportText } from './patient-rules';

const BUNDLE_PREVIEW_CHARS = 2_000;

export const Spinner = () => <span className="vq-epat-spinner" aria-hidden="true" />;

export interface ReportRowProps {
  /** From 0; shown from 1. */
  index: number;
  report: PastReport;
  open: boolean;
  selecting: boolean;
  chosen: boolean;
  onChosen: () => void;
  onChange: (changes: Partial<PastReport>) => void;
  onToggle: () => void;
  onRemove: () => void;
}

export function ReportRow({ index, report, open, selecting, chosen, onChosen, onChange, onToggle, onRemove }: ReportRowProps) {
  const content = hasContent(report);
  const date = typeof report.reportDate === 'string' ? report.reportDate : '';
  return (
    <div className="vq-epat-row" data-testid="past-report-row">
      <div className="vq-epat-row__line">
        {selecting ? (
          <input type="checkbox" aria-label={`レポート${index + 1}を選択`} checked={chosen} disabled={!content} onChange={onChosen} />
        ) : (
          <span className="vq-epat-row__number">#{index + 1}</span>
        )}
        <input
          className="vq-epat-input vq-epat-row__date"
          value={date}
          placeholder="日付 (YYYY/MM/DD)"
          onChange={(e) => onChange({ reportDate: e.target.value, dateSource: 'manual' })}
        />
        {date !== '' && !isWellFormedDate(date) ? (
          <span className="vq-epat-warn" role="img" aria-label="日付の形式が正しくありません">
            ⚠
          </span>
        ) : null}
        {open ? (
          <button type="button" className="vq-epat-link" onClick={onToggle}>
            ▲ 閉じる
          </button>
        ) : content ? (
          <button type="button" className="vq-epat-link vq-epat-row__preview" title="クリックで詳細表示" onClick={onToggle}>
            {reportPreview(report)}
          </button>
        ) : (
          <button type="button" className="vq-epat-link" onClick={onToggle}>
            過去レポートを入力
          </button>
        )}
        <button type="button" className="vq-epat-icon-button" title="削除" onClick={onRemove}>
          ✕
        </button>
      </div>
      {open ? (
        <textarea
          className="vq-epat-input vq-epat-row__text"
          rows={6}
          value={reportText(report)}
          placeholder="過去レポートの本文（所見・印象など）"
          onChange={(e) => onChange({ findings: e.target.value, impression: '' })}
        />
      ) : null}
    </div>
  );
}

export interface BundleItemProps {
  bundle: DocumentBundle;
  splitting: boolean;
  onToggle: () => void;
  onSplit: () => void;
  onRemove: () => void;
}

export function BundleItem({ bundle, splitting, onToggle, onSplit, onRemove }: BundleItemProps) {
  const { fileName, pageCount, text, expanded } = bundle;
  return (
    <div className="vq-epat-bundle" data-testid="bundle">
      <div className="vq-epat-bundle__line">
        <button type="button" className="vq-epat-link" title={fileName} onClick={onToggle}>
          📎 PDF取込（まとめ）— {fileName}（{pageCount}ページ）
        </button>
        <button type="button" className="vq-epat-button" title="LLMでレポートを個別に分割" disabled={splitting} onClick={onSplit}>
          {splitting ? <Spinner /> : null}分割
        </button>
        <button type="button" className="vq-epat-icon-button" title="削除" onClick={onRemove}>
          ✕
        </button>
      </div>
      <div className="vq-epat-muted">分析にはこのまま使用できます。個別管理が必要な場合のみ「分割」を実行してください</div>
      {expanded ? (
        <pre className="vq-epat-bundle__text">{text.length > BUNDLE_PREVIEW_CHARS ? `${text.slice(0, BUNDLE_PREVIEW_CHARS)}...` : text}</pre>
      ) : null}
    </div>
  );
}
