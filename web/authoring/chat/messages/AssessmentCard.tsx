import { useState } from 'react';
import type { ClinicalAssessment } from '../../service';

/** Whether the assessment is shown at all (and so widens its message). */
export const assessmentShown = (a: Partial<ClinicalAssessment> | null | undefined): boolean =>
  !!a && a.needed === true && Array.isArray(a.results) && a.results.length > 0;

export function AssessmentLoading() {
  return (
    <div className="vq-assessment-loading" role="status" aria-live="polite" aria-busy="true">
      <span className="vq-spinner" aria-hidden="true" />
      臨床判定を取得しています…
    </div>
  );
}

export function AssessmentCard({ assessment }: { assessment: ClinicalAssessment }) {
  // Open rows by index; a new assessment starts with every row closed.
  const [open, setOpen] = useState<{ of: ClinicalAssessment; rows: ReadonlySet<number> }>({ of: assessment, rows: new Set() });
  const rows = open.of === assessment ? open.rows : new Set<number>();
  const toggle = (index: number) => {
    const next = new Set(rows);
    if (next.has(index)) next.delete(index);
    else next.add(index);
    setOpen({ of: assessment, rows: next });
  };
  if (!assessmentShown(assessment)) return null;
  return (
    <div className="vq-card vq-assessment">
      <div className="vq-card__head">
        <span aria-hidden="true">🩺</span>
        <span className="vq-card__title">臨床判定</span>
      </div>
      {assessment.results.map((r, index) => {
        const evidence = Array.isArray(r.evidence) ? r.evidence : [];
        const isOpen = rows.has(index);
        return (
          <div key={index} className="vq-assessment__result">
            <div className="vq-assessment__row">
              <span className="vq-assessment__type">{r.type}</span>
              <span className="vq-assessment__class">
                {r.classification}
                {r.confidence ? ` (${r.confidence})` : ''}
              </span>
            </div>
            {evidence.length > 0 ? (
              <>
                <button type="button" className="vq-assessment__toggle" aria-expanded={isOpen} onClick={() => toggle(index)}>
                  <span className={`vq-chevron${isOpen ? ' vq-chevron--open' : ''}`} aria-hidden="true">
                    ▸
                  </span>
                  判定根拠 {evidence.length}件
                </button>
                {isOpen ? (
                  <div className="vq-assessment__evidence">
                    {evidence.map((e, i) => (
                      <dl key={i} className="vq-assessment__item">
                        <dt>根拠（所見）</dt>
                        <dd>{e.finding}</dd>
                        <dt>ルール</dt>
                        <dd>{e.rule}</dd>
                      </dl>
                    ))}
                  </div>
                ) : null}
              </>
            ) : null}
          </div>
        );
      })}
      {assessment.disclaimer ? <div className="vq-assessment__disclaimer">{assessment.disclaimer}</div> : null}
    </div>
  );
}
