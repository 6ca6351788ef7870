// The changes of the last style-manual application, in the review pane's lower half.
import { useState } from 'react';
import { BookIcon, ChevronDownIcon } from '../../../platform';
import { useEditor } from '../store';
import { InlineCharDiff } from './InlineCharDiff';
import './review.css';

export function StyleManualChangeList({ isCheckMode }: { isCheckMode: boolean }) {
  const changes = useEditor((s) => s.styleManualChanges);
  const title = useEditor((s) => s.appliedManualTitle);
  const [open, setOpen] = useState(true);
  if (isCheckMode || changes.length === 0) return null;
  return (
    <section className="vq-review-section vq-review-section--manual" aria-label="マニュアル適用">
      <button type="button" className="vq-review-toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span className={open ? 'vq-review-chevron vq-review-chevron--open' : 'vq-review-chevron'} aria-hidden="true">
          <ChevronDownIcon />
        </span>
        <BookIcon />
        <span className="vq-review-toggle__label">マニュアル適用</span>
        {title && <span className="vq-review-toggle__title">{title}</span>}
        <span className="vq-review-badge vq-review-badge--manual">{changes.length}件</span>
        {!open && <span className="vq-review-toggle__more">詳細を表示</span>}
      </button>
      {open && (
        <>
          {changes.length >= 3 && <p className="vq-review-note">※ 変更一覧は下の枠内でスクロールして確認できます。</p>}
          <ul className="vq-review-list" aria-label="マニュアル変更一覧">
            {changes.map((change, i) => (
              <li key={i} className="vq-review-entry">
                <span className="vq-review-entry__bar vq-review-entry__bar--manual" aria-hidden="true" />
                <div className="vq-review-entry__body">
                  <InlineCharDiff before={change.original} after={change.replacement} />
                  {change.rule && (
                    <span className="vq-review-rule">
                      <span className="vq-review-rule__tag">ルール</span> {change.rule}
                    </span>
                  )}
                </div>
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}
