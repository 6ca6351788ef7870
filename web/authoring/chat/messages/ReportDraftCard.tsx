import { useEffect, useState, type ChangeEvent } from 'react';
import { GrowingText, useStickToBottomContext } from '../../../platform';
import { FINDINGS_HEADING, IMPRESSION_HEADING, JUDGMENT_HEADING, type ReportDraft } from '../../service';
import { useTypewriter } from './use-typewriter';

export interface ReportDraftCardProps {
  draft: Partial<ReportDraft>;
  editable?: boolean;
  streaming?: boolean;
  /** The edited draft (the chat calls `saveDraftEdit`). */
  onSave?: (draft: ReportDraft) => void;
}

/** The draft as the doctor saved it: both headings always, the basis only when written. */
export function editedDraft(findings: string, impression: string, basis: string): ReportDraft {
  const f = findings.trim();
  const i = impression.trim();
  const b = basis.trim();
  let raw = `${FINDINGS_HEADING}\n${f}\n\n${IMPRESSION_HEADING}\n${i}`;
  if (b) raw += `\n\n${JUDGMENT_HEADING}\n${b}`;
  const draft: ReportDraft = { raw, findings: f, impression: i };
  if (b) draft.judgmentBasis = b;
  return draft;
}

interface Fields {
  findings: string;
  impression: string;
  basis: string;
}

function StreamingBody({ raw }: { raw: string }) {
  const shown = useTypewriter(raw, true);
  // The end follows the text while the doctor stays at the bottom; scrolled up, the view stays.
  // (Run in the frame that revealed the text, so that frame paints it at the end.)
  const follow = useStickToBottomContext();
  useEffect(() => follow.toEnd(), [shown, follow]);
  return <GrowingText className="vq-draft__raw" text={shown} after={<span className="vq-draft__caret" aria-hidden="true" />} />;
}

// The finished draft replaces the streamed one at once: laid out by blocks, only what is in view
// costs that frame.
function DraftSection({ label, text }: { label: string; text: string }) {
  return (
    <div className="vq-draft__section">
      <div className="vq-draft__label">{label}</div>
      <GrowingText className="vq-draft__text" text={text} lazy />
    </div>
  );
}

export function ReportDraftCard({ draft, editable = false, streaming = false, onSave }: ReportDraftCardProps) {
  const [fields, setFields] = useState<Fields | null>(null);
  // The basis field stays for the whole edit once shown, so clearing it does not pull it away
  // from under the cursor.
  const [basisShown, setBasisShown] = useState(false);
  const raw = draft.raw ?? '';
  const findings = draft.findings ?? '';
  const impression = draft.impression ?? '';
  const basis = draft.judgmentBasis ?? '';
  const editing = fields !== null && !streaming;

  // The fields are taken from the draft as it is when editing opens, so they follow every
  // change of the message's draft until then.
  const startEditing = () => {
    setFields({ findings: findings || raw, impression, basis });
    setBasisShown(basis !== '');
  };
  const save = () => {
    if (!fields) return;
    onSave?.(editedDraft(fields.findings, fields.impression, fields.basis));
    setFields(null);
  };
  const set = (key: keyof Fields) => (e: ChangeEvent<HTMLTextAreaElement>) =>
    setFields((f) => (f ? { ...f, [key]: e.target.value } : f));

  return (
    <div className="vq-card vq-draft">
      <div className="vq-card__head">
        <span className="vq-card__icon" aria-hidden="true">
          📄
        </span>
        <span className="vq-card__title">レポート草案</span>
        {streaming ? <span className="vq-badge vq-badge--pulse">生成中…</span> : null}
        {editing ? <span className="vq-badge">編集中</span> : null}
        {!streaming && !editing && editable ? (
          <button type="button" className="vq-link vq-card__action" onClick={startEditing}>
            ✏️ 編集
          </button>
        ) : null}
      </div>
      {streaming ? (
        <StreamingBody raw={raw} />
      ) : editing && fields ? (
        <div className="vq-draft__edit">
          <label className="vq-field">
            <span className="vq-field__label">所見</span>
            <textarea rows={5} value={fields.findings} onChange={set('findings')} />
          </label>
          <label className="vq-field">
            <span className="vq-field__label">結論</span>
            <textarea rows={4} value={fields.impression} onChange={set('impression')} />
          </label>
          {basisShown || fields.basis !== '' ? (
            <label className="vq-field">
              <span className="vq-field__label">判定根拠</span>
              <textarea rows={4} value={fields.basis} onChange={set('basis')} />
            </label>
          ) : null}
          <div className="vq-row">
            <button type="button" className="vq-button vq-button--primary" onClick={save}>
              保存
            </button>
            <button type="button" className="vq-button" onClick={() => setFields(null)}>
              キャンセル
            </button>
          </div>
        </div>
      ) : findings || impression ? (
        <div className="vq-draft__body">
          {findings ? <DraftSection label="所見" text={findings} /> : null}
          {impression ? <DraftSection label="結論" text={impression} /> : null}
          {basis ? (
            <div className="vq-draft__basis">
              <div className="vq-draft__basis-label">☑️ 判定根拠</div>
              <div className="vq-draft__text">{basis}</div>
            </div>
          ) : null}
        </div>
      ) : (
        <div className="vq-draft__raw">{raw}</div>
      )}
    </div>
  );
}
