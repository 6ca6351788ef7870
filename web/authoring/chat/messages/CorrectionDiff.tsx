import { useMemo } from 'react';
import { correctionDiff } from '../../shared';

export function CorrectionDiff({ original, suggestion }: { original: string; suggestion: string }) {
  const runs = useMemo(() => correctionDiff(original, suggestion), [original, suggestion]);
  return (
    <span className="vq-diff">
      <del className="vq-diff__original">
        {runs.original.map((r, i) => (
          <span key={i} className={r.changed ? 'vq-diff__removed' : 'vq-diff__kept'}>
            {r.text}
          </span>
        ))}
      </del>
      {' → '}
      <span className="vq-diff__suggestion">
        {runs.suggestion.map((r, i) =>
          r.changed ? (
            <ins key={i} className="vq-diff__added">
              {r.text}
            </ins>
          ) : (
            <span key={i}>{r.text}</span>
          ),
        )}
      </span>
    </span>
  );
}
