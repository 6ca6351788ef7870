// The query: from the three fields to the working dataset, the member list and the shown member.
import { useMemo } from 'react';
import {
  filterByPeriod,
  memberSummaries,
  parseYearInput,
  selectMemberCodes,
  type CheckupDataset,
  type CheckupMember,
  type MemberSummary,
} from '../dataset';
import { buildMemberAggregate, type MemberAggregate } from '../member';
import { useAggregationStore } from './view-store';

/** Takes the fields as the query; without a dataset (or while one loads) nothing happens. */
export function runQuery(): void {
  const s = useAggregationStore.getState();
  if (!s.loaded || s.csvLoading) return;
  s.set({ activeQuery: { trigger: s.codeFilter, from: parseYearInput(s.yearFrom), to: parseYearInput(s.yearTo) } });
}

export interface QueryView {
  members: MemberSummary[];
  /** The shown member's dataset record; null when the query leaves no member. */
  member: CheckupMember | null;
  /** The dataset narrowed to the query's period, which the member's aggregate is worked out of. */
  working: CheckupDataset;
}

export function useQueryView(): QueryView | null {
  const loaded = useAggregationStore((s) => s.loaded);
  const query = useAggregationStore((s) => s.activeQuery);
  const selectedCode = useAggregationStore((s) => s.selectedCode);
  const listed = useMemo(() => {
    if (!loaded || !query) return null;
    const working = filterByPeriod(loaded.dataset, query.from, query.to);
    const codes = selectMemberCodes(working, query.trigger);
    // The codes are distinct members of the working dataset: as many as it has means all of them.
    if (codes.length === working.members.size) return { working, codes, members: memberSummaries(working) };
    const wanted = new Set(codes);
    return { working, codes, members: memberSummaries(working).filter((m) => wanted.has(m.code)) };
  }, [loaded, query]);
  return useMemo(() => {
    if (!listed) return null;
    // A selection the query no longer lists gives way to the first code typed.
    const code = selectedCode !== null && listed.codes.includes(selectedCode) ? selectedCode : (listed.codes[0] ?? null);
    const member = code !== null ? (listed.working.members.get(code) ?? null) : null;
    return { members: listed.members, member, working: listed.working };
  }, [listed, selectedCode]);
}

/** The shown member's aggregate, worked out once per query view. */
export function useMemberAggregate(view: QueryView | null): MemberAggregate | null {
  return useMemo(() => (view?.member ? buildMemberAggregate(view.working, view.member.code) : null), [view]);
}
