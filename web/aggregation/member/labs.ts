// Laboratory values of a member over the years: the timeline table and the highlights (values
// out of range, or with a notable steady trend) that the texts mention.
import type { CheckupVisit } from '../dataset';
import { LAB_KEYS, isLabOutOfRange, labRefText, labRowFor } from '../dataset';
import type { LabDirection, LabHighlight, LabTimeline, LabTimelineCell, LabTimelineRow } from './records';

export function buildLabTimeline(visits: readonly CheckupVisit[], sex: string): LabTimeline {
  const rows: LabTimelineRow[] = [];
  for (const first of LAB_KEYS) {
    const row = labRowFor(first.key, sex);
    const cells = visits.map((v): LabTimelineCell => {
      const value = v.labs[first.key];
      if (typeof value === 'number') return { value, display: String(value), out: isLabOutOfRange(value, row) };
      const raw = v.labsRaw?.[first.key];
      return raw === undefined ? { value: null, display: '—', out: false } : { value: null, raw, display: raw, out: false };
    });
    if (cells.every((c) => c.value === null && c.raw === undefined)) continue;
    rows.push({
      key: first.key,
      label: first.name,
      unit: first.unit,
      refText: labRefText(row),
      hasRange: row?.hasRange ?? false,
      tumorMarker: first.tumorMarker,
      cells,
    });
  }
  return { dates: visits.map((v) => v.date), rows, hasAny: rows.length > 0 };
}

export function trendDirection(series: readonly number[]): LabDirection {
  if (series.length < 2) return 'flat';
  const steps = series.slice(1).map((value, i) => value - series[i]!);
  if (steps.every((d) => d > 0)) return 'up';
  if (steps.every((d) => d < 0)) return 'down';
  return 'flat';
}

/** |last − first| / max(1e-9, |first|); 0 with fewer than two values. */
export function relativeChange(series: readonly number[]): number {
  if (series.length < 2) return 0;
  const first = series[0]!;
  return Math.abs(series[series.length - 1]! - first) / Math.max(1e-9, Math.abs(first));
}

// A change of 15 % or more is notable. Decimal values do not divide exactly in binary (2 → 2.3
// gives 0.1499999…), so the comparison allows for that last-digit error.
const NOTABLE_CHANGE = 0.15;
const ROUNDING_SLACK = 1e-9;

export function buildLabHighlights(visits: readonly CheckupVisit[], sex: string): LabHighlight[] {
  const latest = visits[visits.length - 1];
  if (!latest) return [];
  const out: LabHighlight[] = [];
  for (const first of LAB_KEYS) {
    const key = first.key;
    const series = visits.map((v) => v.labs[key]).filter((v): v is number => typeof v === 'number');
    const latestValue = latest.labs[key] ?? null;
    const latestRaw = latest.labsRaw?.[key];
    if (latestValue === null && latestRaw === undefined && series.length === 0) continue;
    const row = labRowFor(key, sex);
    const direction = trendDirection(series);
    const notable =
      direction !== 'flat' && (series.length >= 3 || relativeChange(series) >= NOTABLE_CHANGE - ROUNDING_SLACK);
    const isOut = latestValue !== null && isLabOutOfRange(latestValue, row);
    if (!isOut && !notable) continue;
    out.push({
      key,
      label: first.name,
      unit: first.unit,
      latestDisplay: latestValue !== null ? String(latestValue) : (latestRaw ?? '—'),
      trend: series.length >= 2 ? series.join('→') : '',
      direction,
      refText: labRefText(row),
      out: isOut,
      tumorMarker: first.tumorMarker,
    });
  }
  return out;
}
