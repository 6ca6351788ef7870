import { useEffect, useState } from 'react';
import { copyText, transferText, useOneTransfer, type CopyableSectionData } from '../../shared';

export const COPIED_MS = 1500;

export function CopyableSection({ label, text }: CopyableSectionData) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  if (text === '') return null;
  const copy = () => {
    // A refused copy leaves the button as it was.
    copyText(text).then(
      () => setCopied(true),
      () => {},
    );
  };
  return (
    <div className={`vq-section${copied ? ' vq-section--copied' : ''}`}>
      <div className="vq-section__head">
        <span className="vq-section__label">{label}</span>
        <button type="button" className={`vq-copy${copied ? ' vq-copy--done' : ''}`} onClick={copy}>
          {copied ? (
            '✓ コピー済み'
          ) : (
            <>
              <span aria-hidden="true">📋</span> コピー
            </>
          )}
        </button>
      </div>
      <div className="vq-section__text">{text}</div>
    </div>
  );
}

export function ReportDisclaimer() {
  return (
    <div className="vq-disclaimer-box" role="note">
      <span aria-hidden="true">⚠️</span>
      <span>本レポートはAI（Velquist）によるレポート作成支援の結果です。最終的な診断・判定の判断は、必ず担当医師が行ってください。</span>
    </div>
  );
}

export interface FinalReportProps {
  messageId: string;
  sections: readonly CopyableSectionData[];
  transferSuccess?: boolean;
  /** Why the last transfer failed. */
  transferError?: string;
  /** The report text to paste into the reporting system (the screen invokes the transfer). */
  onTransfer?: (messageId: string, text: string) => Promise<void> | void;
  /** The check categories that gave no answer, named for the doctor ("誤字・脱字、…"). */
  notChecked?: string;
}

export function FinalReport({ messageId, sections, transferSuccess, transferError, onTransfer, notChecked }: FinalReportProps) {
  const [sending, press] = useOneTransfer();
  return (
    <div className="vq-card vq-final">
      <div className="vq-card__head">
        <span className="vq-card__title">確定レポート</span>
      </div>
      {sections.map((s, i) => (
        <CopyableSection key={i} label={s.label} text={s.text} />
      ))}
      {notChecked ? (
        <p className="vq-final__unchecked" role="note">
          ※チェックを完了できなかった項目: {notChecked}。これらの項目は確認されていません。
        </p>
      ) : null}
      <ReportDisclaimer />
      {transferSuccess ? null : (
        <button
          type="button"
          className="vq-button vq-button--primary vq-button--wide vq-transfer"
          disabled={sending}
          onClick={() => press(() => onTransfer?.(messageId, transferText(sections)))}
        >
          <span aria-hidden="true">📥</span> レポートシステムへ転送
        </button>
      )}
      {!transferSuccess && transferError ? (
        <p className="vq-transfer-error" role="alert">
          {transferError}
        </p>
      ) : null}
    </div>
  );
}

export function TransferDone() {
  return (
    <div className="vq-transfer-done" role="status">
      <span aria-hidden="true">✅</span> レポートシステムへの転送が完了しました
    </div>
  );
}
