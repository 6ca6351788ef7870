// Step 2 of the editor: the finished report by sections (or the corrected text of a check), its
// copy buttons and the transfer into the reporting system.
import { useState } from 'react';
import { CheckIcon, WarningIcon } from '../../../platform';
import { formatDuration } from '../../shared';
import { JUDGMENT_HEADING, headedReportText, splitHeadedReport } from '../../service';
import { useEditor } from '../store';
import { ReportSectionBlock } from './ReportSectionBlock';
import { TransferButton } from './TransferButton';
import './finalized.css';

export interface EditorFinalizedPaneProps {
  isCheckMode: boolean;
  /** The corrected text that the check's confirmation produced. */
  checkResultText: string | null;
}

export const AI_DISCLAIMER =
  '本レポートはAI（Velquist）によるレポート作成支援の結果です。最終的な診断・判定の判断は、必ず担当医師が行ってください。';

function Completed({ title }: { title: string }) {
  const startTime = useEditor((s) => s.startTime);
  const finalizedAt = useEditor((s) => s.finalizedAt);
  const elapsed = startTime !== null && finalizedAt !== null ? formatDuration(finalizedAt - startTime) : null;
  return (
    <div className="vq-final-done">
      <span className="vq-final-done__mark" aria-hidden="true">
        <CheckIcon />
      </span>
      <h2 className="vq-final-done__title">{title}</h2>
      {elapsed !== null && <p className="vq-final-done__time">所要時間: {elapsed}</p>}
    </div>
  );
}

/**
 * The draft as it was when it was finalised. A write that lands afterwards (a style manual's
 * late answer, a review-panel message still under way) must neither change what the doctor
 * reads here nor what the transfer pastes; a new finalisation takes the draft anew.
 */
function useFinalizedDraft(): string {
  const finalizedAt = useEditor((s) => s.finalizedAt);
  const draft = useEditor((s) => s.draftReport) ?? '';
  const [held, setHeld] = useState({ finalizedAt, draft });
  if (held.finalizedAt !== finalizedAt) {
    setHeld({ finalizedAt, draft });
    return draft;
  }
  return held.draft;
}

function FinalizedReport() {
  const blocks = splitHeadedReport(useFinalizedDraft());
  const transfer = headedReportText(blocks);
  return (
    <>
      <Completed title="レポート確定完了" />
      <div className="vq-final-box">
        <h3 className="vq-final-box__head">確定レポート</h3>
        {blocks.map((b, i) => (
          <ReportSectionBlock key={i} label={b.label} text={b.text} isBasis={b.heading === JUDGMENT_HEADING} />
        ))}
        <div className="vq-final-disclaimer" role="note">
          <WarningIcon />
          <span>{AI_DISCLAIMER}</span>
        </div>
      </div>
      {transfer !== '' && <TransferButton text={transfer} />}
    </>
  );
}

function CheckedReport({ text }: { text: string }) {
  return (
    <>
      <Completed title="校正チェック完了" />
      {text.trim() !== '' && (
        <>
          <div className="vq-final-box">
            <h3 className="vq-final-box__head">修正済みレポート</h3>
            <ReportSectionBlock label="レポート全文" text={text} />
          </div>
          <TransferButton text={text} />
        </>
      )}
    </>
  );
}

export function EditorFinalizedPane({ isCheckMode, checkResultText }: EditorFinalizedPaneProps) {
  return (
    <div className="vq-final">
      {isCheckMode ? <CheckedReport text={checkResultText ?? ''} /> : <FinalizedReport />}
    </div>
  );
}
