// One section of the finished report with its copy button.
import { useEffect, useRef, useState } from 'react';
import { CheckIcon, CopyIcon } from '../../../platform';
import { copyText } from '../../shared';
import './finalized.css';

/** How long "コピー済み" stays, counted from the press that first showed it. */
export const COPIED_MARK_MS = 2000;

export interface ReportSectionBlockProps {
  label: string;
  text: string;
  /** The judgment basis: set apart by a rule, its label in green. */
  isBasis?: boolean;
}

export function ReportSectionBlock({ label, text, isBasis = false }: ReportSectionBlockProps) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = null;
    };
  }, []);

  const copy = () => {
    const pressedAt = Date.now();
    copyText(text).then(
      () => {
        // A press while the mark is up copies again but leaves the mark's end where it was.
        if (!mounted.current || timer.current !== null) return;
        setCopied(true);
        timer.current = setTimeout(
          () => {
            timer.current = null;
            setCopied(false);
          },
          Math.max(0, COPIED_MARK_MS - (Date.now() - pressedAt)),
        );
      },
      () => {
        // A refused clipboard leaves the button as it was.
      },
    );
  };

  return (
    <section className={`vq-final-section${isBasis ? ' vq-final-section--basis' : ''}`} aria-label={label}>
      <div className="vq-final-section__head">
        <span className="vq-final-section__label">{label}</span>
        <button
          type="button"
          className={`vq-final-section__copy${copied ? ' vq-final-section__copy--done' : ''}`}
          onClick={copy}
        >
          {copied ? <CheckIcon /> : <CopyIcon size={12} />}
          {copied ? 'コピー済み' : 'コピー'}
        </button>
      </div>
      <div className="vq-final-section__text">{text}</div>
    </section>
  );
}
