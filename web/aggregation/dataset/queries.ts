// How the view narrows the dataset: by period, by member codes, and the member list.
import type { CheckupDataset, CheckupMember, MemberSummary } from './records';
import { sexLabel } from './tables';
import { derivedMember, visitDates } from './stored-member';
import { dateYear } from './text';

/**
 * Visits within the years (inclusive); members left without visits are dropped. Decided on the
 * visit dates alone: a member's visits are read only when it is shown.
 */
export function filterByPeriod(dataset: CheckupDataset, from: number | null, to: number | null): CheckupDataset {
  if (from === null && to === null) return dataset;
  const within = (date: string) => {
    const year = dateYear(date);
    // A date that does not begin with a year cannot be placed, so it is kept.
    if (year === null) return true;
    return (from === null || year >= from) && (to === null || year <= to);
  };
  const members = new Map<string, CheckupMember>();
  for (const [code, member] of dataset.members) {
    const dates = visitDates(member);
    const kept = dates.filter(within);
    if (kept.length === 0) continue;
    members.set(
      code,
      kept.length === dates.length ? member : derivedMember(code, member.sex, kept, () => member.years.filter((visit) => within(visit.date))),
    );
  }
  return { sections: dataset.sections, members };
}

/** The trimmed text read as a decimal integer from its start ("2023年" → 2023); else null. */
export function parseYearInput(text: string): number | null {
  const m = /^[+-]?\d+/.exec(text.trim());
  if (!m) return null;
  const n = Number(m[0]);
  return Number.isSafeInteger(n) ? n : null;
}

const CODE_SEPARATORS = /[\s,、]+/;

/** The codes typed that exist, each once, in the order typed; every member when none does. */
export function selectMemberCodes(dataset: CheckupDataset, filter: string): string[] {
  const trimmed = filter.trim();
  const every = () => [...dataset.members.keys()];
  if (trimmed === '' || trimmed === '*') return every();
  const picked: string[] = [];
  for (const code of trimmed.split(CODE_SEPARATORS)) {
    if (code !== '' && dataset.members.has(code) && !picked.includes(code)) picked.push(code);
  }
  return picked.length > 0 ? picked : every();
}

/** First visit's year, an en dash, the last visit's year (from the dates alone). */
export function visitSpan(member: CheckupMember): string {
  return spanOf(visitDates(member));
}

function spanOf(dates: readonly string[]): string {
  let first = dates[0]!;
  let last = first;
  for (const date of dates) {
    if (date < first) first = date;
    if (date > last) last = date;
  }
  return `${first.slice(0, 4)}–${last.slice(0, 4)}`;
}

export function memberSummary(member: CheckupMember): MemberSummary {
  const dates = visitDates(member);
  return { code: member.code, sex: sexLabel(member.sex), visitCount: dates.length, span: spanOf(dates) };
}

// The whole list of a large dataset takes longer than a frame to work out, and every query
// without a period asks for it: the loader works it out between frames (rememberMemberSummaries)
// and the list is taken from here, by the dataset's identity.
const summaries = new WeakMap<CheckupDataset, readonly MemberSummary[]>();

/** Keeps `list` (memberSummaries of `dataset`, in its order) for the queries that follow. */
export function rememberMemberSummaries(dataset: CheckupDataset, list: readonly MemberSummary[]): void {
  summaries.set(dataset, list);
}

export function memberSummaries(dataset: CheckupDataset): MemberSummary[] {
  const known = summaries.get(dataset);
  if (known) return [...known];
  return [...dataset.members.values()].map(memberSummary);
}
