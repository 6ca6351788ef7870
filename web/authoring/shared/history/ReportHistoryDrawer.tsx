// The report-history drawer: the personal report queue, finalised reports and drafts, with a way
// back into a draft. It only lists and hands over; the caller restores the draft its own way.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { fetchReportQueueResult, type ReportQueueItem } from '../../service';
import { formatMonthDayTime } from '../time';
import './history.css';
import { str } from '../../../platform';

export interface ReportHistoryDrawerProps {
  open: boolean;
  onClose: () => void;
  onLoad: (item: ReportQueueItem) => void;
}

const SOURCE_PREFIX: Record<string, string> = {
  web: '[Web] ',
  desktop_editor: '[直接入力] ',
  desktop_chat: '[対話] ',
};

/** The prefix that tells where a draft was written; nothing for an unknown source. */
export const draftSourceLabel = (source: string | undefined): string =>
  (source !== undefined && Object.hasOwn(SOURCE_PREFIX, source) ? SOURCE_PREFIX[source] : '') ?? '';

export function ReportStatusTag({ status }: { status: string | undefined }) {
  const finalized = status === 'finalized';
  return (
    <span className={`vq-history__tag ${finalized ? 'vq-history__tag--final' : 'vq-history__tag--draft'}`}>
      {finalized ? '確定' : '下書き'}
    </span>
  );
}

function HistoryRow({ item, onLoad }: { item: ReportQueueItem; onLoad: (item: ReportQueueItem) => void }) {
  const who = str(item.patient_name) || str(item.patient_id) || '—';
  const part = str(item.part_display) || str(item.part);
  const summary = str(item.summary);
  return (
    <li className="vq-history__row">
      <div className="vq-history__line">
        <span className="vq-history__patient">{who}</span>
        <ReportStatusTag status={item.status} />
        {item.report_type === 'checkup' ? <span className="vq-history__tag vq-history__tag--checkup">健診</span> : null}
        <span className="vq-history__time">{formatMonthDayTime(item.updated_at)}</span>
      </div>
      <div className="vq-history__detail">
        {draftSourceLabel(item.draft_source)}
        {part}
        {summary ? ` — ${summary}` : ''}
      </div>
      {item.status === 'draft' ? (
        <button type="button" className="vq-history__load" onClick={() => onLoad(item)}>
          → 読み込む
        </button>
      ) : null}
    </li>
  );
}

type Listing = { loading: boolean; items: ReportQueueItem[]; failed: boolean };

export function ReportHistoryDrawer({ open, onClose, onLoad }: ReportHistoryDrawerProps) {
  const [listing, setListing] = useState<Listing>({ loading: false, items: [], failed: false });

  // Each opening fetches afresh; an answer that arrives after the drawer closed (or reopened)
  // is dropped, so an older answer never replaces a newer one.
  useEffect(() => {
    if (!open) return;
    let live = true;
    setListing((l) => ({ ...l, loading: true }));
    void fetchReportQueueResult().then((result) => {
      if (live) setListing({ loading: false, items: result.value, failed: result.failed });
    });
    return () => {
      live = false;
      setListing((l) => ({ ...l, loading: false }));
    };
  }, [open]);

  // While open the drawer holds the focus: it moves in, Tab stays inside, Escape closes, and the
  // focus goes back where it was.
  const panel = useRef<HTMLElement>(null);
  useEffect(() => {
    if (!open) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    panel.current?.focus();
    return () => {
      if (before?.isConnected) before.focus();
    };
  }, [open]);

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.stopPropagation();
      onClose();
      return;
    }
    if (e.key !== 'Tab' || !panel.current) return;
    const stops = [...panel.current.querySelectorAll<HTMLElement>('button:not([disabled]), [href], [tabindex]:not([tabindex="-1"])')];
    const first = stops[0];
    const last = stops[stops.length - 1];
    if (!first || !last) return;
    const at = document.activeElement;
    if (e.shiftKey && (at === first || at === panel.current)) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && at === last) {
      e.preventDefault();
      first.focus();
    }
  };

  if (!open) return null;

  let body;
  if (listing.loading) {
    body = (
      <div className="vq-history__state" aria-busy="true">
        <span className="vq-loading-ring" role="status" aria-label="読み込み中" />
        読み込み中...
      </div>
    );
  } else if (listing.failed) {
    // A failure must not read as an empty queue: the doctor would think the drafts were gone.
    body = (
      <div className="vq-history__state vq-history__state--error" role="alert">
        履歴の取得に失敗しました
      </div>
    );
  } else if (listing.items.length === 0) {
    body = <div className="vq-history__state">履歴がありません</div>;
  } else {
    body = (
      <ul className="vq-history__list">
        {listing.items.map((item, i) => (
          <HistoryRow key={item.id || `row-${i}`} item={item} onLoad={onLoad} />
        ))}
      </ul>
    );
  }

  return (
    <div className="vq-history" role="dialog" aria-modal="true" aria-label="レポート履歴" onKeyDown={onKeyDown}>
      <div className="vq-history__backdrop" data-testid="history-backdrop" onClick={onClose} />
      <aside className="vq-history__panel" ref={panel} tabIndex={-1}>
        <header className="vq-history__header">
          <h2 className="vq-history__title">レポート履歴</h2>
          <button type="button" className="vq-history__close" title="閉じる" onClick={onClose}>
            ×
          </button>
        </header>
        <div className="vq-history__body">{body}</div>
      </aside>
    </div>
  );
}
