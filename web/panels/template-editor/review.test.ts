// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { categoryLabel, scoreVerdict, severityCounts, toReviewResult } from './review';

describe('review result', () => {
  it('a missing list counts as empty, unreadable entries are left out, empty optional fields are absent', () => {
    expect(toReviewResult({ overall_score: 55, summary: 's' })).toEqual({ overall_score: 55, summary: 's', issues: [] });
    expect(toReviewResult(null)).toEqual({ overall_score: 0, summary: '', issues: [] });
    const r = toReviewResult({ overall_score: 'high', issues: ['x', { severity: 'error', message: 'm', section: '', item: 'i' }] });
    expect(r.overall_score).toBe(0);
    expect(r.issues).toEqual([{ id: 'issue-0', severity: 'error', category: '', message: 'm', item: 'i' }]);
  });

  it.each([
    [100, '良好'],
    [80, '良好'],
    [79, '要改善'],
    [60, '要改善'],
    [59.5, '要大幅修正'],
    [0, '要大幅修正'],
  ])('score %d reads %s', (score, verdict) => {
    expect(scoreVerdict(score).text).toBe(verdict);
  });

  it('labels the known categories and shows others as they come; unknown severities count as info', () => {
    expect(['completeness', 'options', 'logic', 'consistency', 'redundancy', 'structure', 'style', 'constructor'].map(categoryLabel)).toEqual(
      ['網羅性', '選択肢', '条件分岐', '整合性', '重複', '構造', 'style', 'constructor'],
    );
    const issue = (severity: string) => ({ id: severity, severity, category: '', message: '' });
    expect(severityCounts([issue('error'), issue('warning'), issue('info'), issue('critical')])).toEqual({ error: 1, warning: 1, info: 2 });
  });
});
