// The members of the query as a windowed list: a 50 MB export lists some 60,000 members, and
// laying them all out at once costs the window seconds, so only the rows in view (plus a few
// either side) are in the document.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { onNextFrame } from '../../platform';
import type { MemberSummary } from '../dataset';

/** One row's pitch in CSS px; `.agg-members__row` fixes the row to it (42 px button, 2 px gaps). */
export const MEMBER_ROW_HEIGHT = 46;
/** Rows assumed in view when the page has no layout to ask (before the first measure, jsdom). */
const FALLBACK_ROWS = 20;
const OVERSCAN = 6;

export function MemberList({
  members,
  selectedCode,
  onSelect,
}: {
  members: MemberSummary[];
  selectedCode: string | null;
  onSelect: (code: string) => void;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewHeight, setViewHeight] = useState(FALLBACK_ROWS * MEMBER_ROW_HEIGHT);
  const pendingFrame = useRef<(() => void) | null>(null);
  const total = members.length * MEMBER_ROW_HEIGHT;

  // scrollTop and clientHeight are read in the scroller's own pixels, which a zoom on an ancestor
  // may scale against the rows' CSS px; the list's scrollHeight against its known height gives
  // the factor, so the slice never drifts on a long list.
  const scale = useCallback(() => {
    const el = scroller.current;
    return el && el.scrollHeight > 0 && total > 0 ? el.scrollHeight / total : 1;
  }, [total]);

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => {
      const h = el.clientHeight / scale();
      if (h > 0) setViewHeight(h);
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [scale]);

  useEffect(() => () => pendingFrame.current?.(), []);

  // One render per frame however many scroll events the frame brings.
  const onScroll = () => {
    if (pendingFrame.current) return;
    pendingFrame.current = onNextFrame(() => {
      pendingFrame.current = null;
      const el = scroller.current;
      if (el) setScrollTop(el.scrollTop / scale());
    });
  };

  // The member shown stays in view when the selection (or the list under it) changes.
  const selectedIndex = selectedCode === null ? -1 : members.findIndex((m) => m.code === selectedCode);
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el || selectedIndex < 0) return;
    const f = scale();
    const top = el.scrollTop / f;
    const rowTop = selectedIndex * MEMBER_ROW_HEIGHT;
    let next = top;
    if (rowTop < top) next = rowTop;
    else if (rowTop + MEMBER_ROW_HEIGHT > top + viewHeight) next = rowTop + MEMBER_ROW_HEIGHT - viewHeight;
    if (next !== top) el.scrollTop = next * f;
    setScrollTop(next);
    // viewHeight is left out on purpose: a resize must not pull the user back to the selection.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectedIndex, members, scale]);

  // A shorter list than the last scroll position reached is shown from its end.
  const top = Math.max(0, Math.min(scrollTop, total - viewHeight));
  const first = Math.max(0, Math.floor(top / MEMBER_ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(members.length, Math.ceil((top + viewHeight) / MEMBER_ROW_HEIGHT) + OVERSCAN);
  const indexes: number[] = [];
  // The selected row stays in the document when scrolled away, so its button keeps the focus.
  if (selectedIndex >= 0 && selectedIndex < first) indexes.push(selectedIndex);
  for (let i = first; i < last; i++) indexes.push(i);
  if (selectedIndex >= last) indexes.push(selectedIndex);

  return (
    <div className="agg-members-scroll" ref={scroller} onScroll={onScroll}>
      <ul className="agg-members" style={{ height: total }}>
        {indexes.map((i) => {
          const m = members[i]!;
          const selected = m.code === selectedCode;
          return (
            <li
              key={m.code}
              className="agg-members__row"
              style={{ top: i * MEMBER_ROW_HEIGHT, height: MEMBER_ROW_HEIGHT }}
              aria-posinset={i + 1}
              aria-setsize={members.length}
            >
              <button
                type="button"
                className={selected ? 'agg-member agg-member--selected' : 'agg-member'}
                aria-pressed={selected}
                onClick={() => onSelect(m.code)}
              >
                <span className="agg-member__badge">{m.code}</span>
                <span className="agg-member__name">受診者 {m.code}</span>
                <span className="agg-member__meta">
                  {m.sex}・{m.visitCount}回 {m.span}
                </span>
              </button>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
