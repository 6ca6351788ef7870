import { useEffect, useRef } from 'react';
import type { OcrCategory } from './patient-moves';
import './cards.css';
import { isImeKey } from '../../../platform';

export const OCR_CATEGORIES: readonly { id: OcrCategory; key: string; label: string; note?: string }[] = [
  { id: 'auto', key: '1', label: '自動識別', note: 'AI自動判定' },
  { id: 'patient_info', key: '2', label: '患者情報' },
  { id: 'exam_purpose', key: '3', label: '検査目的' },
  { id: 'past_report', key: '4', label: '過去レポート' },
];

export interface OcrCategorySelectProps {
  selected?: OcrCategory;
  cancelled?: boolean;
  /** `selectCategory` */
  onSelect?: (category: OcrCategory) => void;
  /** `cancelCategory` */
  onCancel?: () => void;
}

/** A key typed into a text box is the doctor's text, not an answer to this card. */
function typedIntoTextBox(target: EventTarget | null): boolean {
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement;
}

export function OcrCategorySelect({ selected, cancelled, onSelect, onCancel }: OcrCategorySelectProps) {
  const undecided = selected === undefined && !cancelled;
  // The listener is added once per undecided spell and always reaches the current callbacks.
  const callbacks = useRef({ onSelect, onCancel });
  useEffect(() => {
    callbacks.current = { onSelect, onCancel };
  });

  useEffect(() => {
    if (!undecided) return;
    const onKey = (e: KeyboardEvent) => {
      if (typedIntoTextBox(e.target) || e.ctrlKey || e.altKey || e.metaKey) return;
      // Enter that confirms an input method's conversion is not ours.
      if (isImeKey(e)) return;
      const byKey = OCR_CATEGORIES.find((c) => c.key === e.key);
      if (byKey) {
        e.preventDefault();
        callbacks.current.onSelect?.(byKey.id);
      } else if (e.key === 'Enter') {
        e.preventDefault();
        callbacks.current.onSelect?.('auto');
      } else if (e.key === 'Escape') {
        e.preventDefault();
        callbacks.current.onCancel?.();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [undecided]);

  if (cancelled) return <div className="vq-ocr-cancelled">キャンセルしました</div>;
  return (
    <div className="vq-card vq-ocr">
      <div className="vq-ocr__buttons">
        {OCR_CATEGORIES.map((c) => (
          <button
            key={c.id}
            type="button"
            className={`vq-ocr__button${undecided ? '' : c.id === selected ? ' vq-ocr__button--chosen' : ' vq-ocr__button--dimmed'}`}
            disabled={!undecided}
            onClick={() => onSelect?.(c.id)}
          >
            <span className="vq-key">{c.key}</span>
            <span>{c.label}</span>
            {c.note ? <span className="vq-ocr__note">{c.note}</span> : null}
          </button>
        ))}
      </div>
      {undecided ? <div className="vq-hint">数字キー 1〜4 / Enter / Esc でも操作できます</div> : null}
    </div>
  );
}
