// The judgment side of a member's history: alerts of the latest visit, the matrix over the years
// and the changes since the previous visit.
import type { CheckupVisit } from '../dataset';
import { isComparableJudgment, judgmentCategory, judgmentRank, sectionLabel } from '../dataset';
import type { ChangeDiff, ChangeEntry, CheckupAlert, JudgmentMatrix, JudgmentMatrixRow } from './records';

/** A findings text as lines: split at runs of line breaks, trimmed, empty pieces dropped. */
export function findingsLines(text: string | undefined): string[] {
  if (!text) return [];
  return text
    .split(/\n+/)
    .map((line) => line.trim())
    .filter((line) => line !== '');
}

const ALERT_ORDER: ReadonlyMap<string, number> = new Map([
  ['D2', 0],
  ['D1', 1],
  ['E', 2],
]);

/** The latest visit's D2, D1 and treatment judgments, D2 first, stored order within each. */
export function buildAlerts(latest: CheckupVisit): CheckupAlert[] {
  const alerts: CheckupAlert[] = [];
  for (const [section, judgment] of latest.judg) {
    if (!ALERT_ORDER.has(judgmentCategory(judgment))) continue;
    alerts.push({
      section,
      label: sectionLabel(section),
      judgment,
      snippet: findingsLines(latest.shoken.get(section)).slice(0, 3).join('／'),
    });
  }
  const order = (a: CheckupAlert) => ALERT_ORDER.get(judgmentCategory(a.judgment))!;
  return alerts.sort((a, b) => order(a) - order(b));
}

/** Sections of the visit judged C (any C grade). */
export function countObservations(visit: CheckupVisit): number {
  let n = 0;
  for (const judgment of visit.judg.values()) if (judgmentCategory(judgment) === 'C') n++;
  return n;
}

export const TOTAL_SECTION = '__total__';

export function buildJudgmentMatrix(visits: readonly CheckupVisit[], sections: readonly string[]): JudgmentMatrix {
  const row = (section: string, inDefault: boolean): JudgmentMatrixRow => ({
    label: sectionLabel(section),
    section,
    cells: visits.map((v) => v.judg.get(section) ?? ''),
    inDefault,
  });
  const rows: JudgmentMatrixRow[] = [
    { label: '総合判定', section: TOTAL_SECTION, cells: visits.map((v) => v.sougou), inDefault: true, isTotal: true },
    ...sections.map((section) => row(section, true)),
  ];
  const seen = new Set(sections);
  for (const visit of visits) {
    for (const section of visit.judg.keys()) {
      if (seen.has(section)) continue;
      seen.add(section);
      rows.push(row(section, false));
    }
  }
  return { dates: visits.map((v) => v.date), rows };
}

/** Whether the visit holds the examination at all: a judgment, findings or a comment. */
function hasExam(visit: CheckupVisit, section: string): boolean {
  return visit.judg.has(section) || visit.shoken.has(section) || visit.sougouComments.has(section);
}

export function buildChangeDiff(visits: readonly CheckupVisit[], sections: readonly string[]): ChangeDiff {
  const latest = visits[visits.length - 1]!;
  const prev = visits.length > 1 ? visits[visits.length - 2]! : null;
  const diff: ChangeDiff = {
    hasPrev: prev !== null,
    lastDate: latest.date,
    prevDate: prev?.date ?? null,
    added: [],
    continued: [],
    improved: [],
  };
  if (!prev) return diff;

  for (const section of sections) {
    // An examination left out of one of the two visits is no change: its findings did not
    // appear or vanish, they were not looked for.
    if (!hasExam(latest, section) || !hasExam(prev, section)) continue;
    const label = sectionLabel(section);
    const entry = (text: string, worse = false): ChangeEntry => ({ label, section, text, worse });
    const now = findingsLines(latest.shoken.get(section));
    const before = findingsLines(prev.shoken.get(section));
    for (const line of now) (before.includes(line) ? diff.continued : diff.added).push(entry(line));
    for (const line of before) if (!now.includes(line)) diff.improved.push(entry(line));

    const was = prev.judg.get(section);
    const is = latest.judg.get(section);
    if (was === undefined || is === undefined || !isComparableJudgment(was) || !isComparableJudgment(is)) continue;
    const change = judgmentRank(is) - judgmentRank(was);
    if (change < 0) diff.improved.push(entry(`判定改善 ${was}→${is}`));
    else if (change > 0) diff.added.unshift(entry(`判定悪化 ${was}→${is}`, true));
  }

  const kept = new Set<string>();
  diff.continued = diff.continued.filter((e) => {
    const key = JSON.stringify([e.section, e.text]);
    if (kept.has(key)) return false;
    kept.add(key);
    return true;
  });
  return diff;
}
