// Two lines: the text before, with what went struck through on red, and the text after, in
// bold, with what came on green. The runs are the shared character diff.
import { useMemo } from 'react';
import { correctionDiff } from '../../shared';

export function InlineCharDiff({ before, after }: { before: string; after: string }) {
  const runs = useMemo(() => correctionDiff(before, after), [before, after]);
  return (
    <div className="vq-char-diff">
      <div className="vq-char-diff__before">
        {runs.original.map((r, i) =>
          r.changed ? (
            <del key={i} className="vq-char-diff__removed">
              {r.text}
            </del>
          ) : (
            <span key={i}>{r.text}</span>
          ),
        )}
      </div>
      <div className="vq-char-diff__after">
        {runs.suggestion.map((r, i) =>
          r.changed ? (
            <ins key={i} className="vq-char-diff__added">
              {r.text}
            </ins>
          ) : (
            <span key={i}>{r.text}</span>
          ),
        )}
      </div>
    </div>
  );
}
