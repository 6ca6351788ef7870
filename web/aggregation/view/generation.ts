// The comment stage, the hold-back it decides, and the runs of the summary and the report draft
// with their caches and the local fallback. Each run carries a cancel mark: when the member,
// its input or the hold-back state change (or the draft dialog closes) a late answer is dropped
// with its cache write and its loading flag.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { isUnauthorizedError, registerReset, useAuthStore } from '../../platform';
import { fetchCommentStage, requestReportDraft, summarizeCheckup, type DraftWarning, type ExportPolicy } from '../ai-calls';
import { LOCAL_DRAFT_PROFILE, LOCAL_SUMMARY_PROFILE, renderLocalReportDraft, renderLocalSummary } from '../local-texts';
import { buildReportDraftInput, type MemberAggregate } from '../member';
import type { CheckupMember } from '../dataset';
import { useAggregationStore } from './view-store';

export const FALLBACK_LOG = '[aggregation] backend生成に失敗→ローカル生成にフォールバック:';

interface CachedSummary {
  text: string;
  applied: string;
}

interface CachedDraft {
  draft: string;
  applied: string;
  warnings: DraftWarning[];
  stage: string | undefined;
  exportPolicy: ExportPolicy;
}

// Only the service's answers are kept, for the page's lifetime; local texts never are.
const SUMMARY_CACHE = new Map<string, CachedSummary>();
const DRAFT_CACHE = new Map<string, CachedDraft>();
registerReset(() => {
  SUMMARY_CACHE.clear();
  DRAFT_CACHE.clear();
});

/**
 * The key of a member's comment stage. It holds everything the stage call sends besides the
 * member and date, so a second day filled in later is asked about again.
 */
export const stageKey = (m: Pick<MemberAggregate, 'code' | 'lastDate' | 'latestDay2' | 'latestCourse'>): string =>
  JSON.stringify([m.code, m.lastDate, m.latestDay2, m.latestCourse]);

const needsConfirmation = (stage: string | undefined) => stage === 'interim' || stage === 'unknown';

export interface HoldBack {
  key: string;
  /** The stored stage of the key, if any. */
  stage: string | undefined;
  checking: boolean;
  needsConfirm: boolean;
  held: boolean;
  /** Whether the stage is known or the doctor confirmed (false only with the interim flag on). */
  settledForCopy: boolean;
}

/** The stage call for the shown member and what it holds back (nothing with the flag off). */
export function useCommentStage(member: MemberAggregate | null): HoldBack | null {
  const enabled = useAuthStore((s) => s.user?.interimCommentEnabled === true);
  const settled = useAggregationStore((s) => s.stageSettledKeys);
  const stages = useAggregationStore((s) => s.stageByKey);
  const confirmed = useAggregationStore((s) => s.confirmedKeys);
  const failed = useAggregationStore((s) => s.stageFailedKeys);
  const pending = useAggregationStore((s) => s.pendingConfirm);
  const dismissed = useAggregationStore((s) => s.dismissedKeys);
  const key = member ? stageKey(member) : null;
  const day2 = member?.latestDay2 ?? '';
  const course = member?.latestCourse ?? '';
  const isSettled = key !== null && settled.has(key);

  useEffect(() => {
    if (!enabled || key === null || isSettled) return;
    let live = true;
    const store = useAggregationStore.getState();
    fetchCommentStage({ day2, course }).then(
      (answer) => {
        if (!live) return;
        if (answer.stage !== undefined) store.set({ stageByKey: new Map([...useAggregationStore.getState().stageByKey, [key, answer.stage]]) });
        store.addKey('stageSettledKeys', key);
      },
      (e: unknown) => {
        if (!live) return;
        if (isUnauthorizedError(e)) store.set({ sessionExpired: true });
        store.addKey('stageFailedKeys', key);
        store.addKey('stageSettledKeys', key);
      },
    );
    // A result for a member no longer shown is dropped and its key stays unsettled.
    return () => {
      live = false;
    };
  }, [enabled, key, isSettled, day2, course]);

  const stage = key !== null ? stages.get(key) : undefined;
  const isConfirmed = key !== null && confirmed.has(key);
  const checking = enabled && !isSettled && !isConfirmed;
  const needsConfirm = enabled && needsConfirmation(stage) && !isConfirmed;

  // The confirmation opens by itself once per key, unless the doctor cancelled it.
  useEffect(() => {
    if (key === null || !needsConfirm || pending !== null || dismissed.has(key)) return;
    useAggregationStore.getState().set({ pendingConfirm: { key, stage: stage!, intent: 'summary' } });
  }, [key, needsConfirm, pending, dismissed, stage]);

  if (key === null) return null;
  const knownOrConfirmed = isConfirmed || (isSettled && !failed.has(key));
  return {
    key,
    stage: enabled ? stage : undefined,
    checking,
    needsConfirm,
    held: checking || needsConfirm,
    settledForCopy: !enabled || knownOrConfirmed,
  };
}

export type GenerationState =
  | { kind: 'idle' }
  | { kind: 'held' }
  | { kind: 'generating' }
  | { kind: 'expired' }
  | { kind: 'text'; text: string; applied: string; local: boolean };

function onServiceFailure(e: unknown): 'expired' | 'local' {
  if (isUnauthorizedError(e)) {
    useAggregationStore.getState().set({ sessionExpired: true });
    return 'expired';
  }
  console.warn(FALLBACK_LOG, e);
  return 'local';
}

/** A run counter and a regeneration request: `regenerate` runs again without the cache. */
function useRuns() {
  const [tick, setTick] = useState(0);
  const regen = useRef(false);
  const regenerate = useCallback(() => {
    regen.current = true;
    setTick((t) => t + 1);
  }, []);
  const takeRegen = () => {
    const r = regen.current;
    regen.current = false;
    return r;
  };
  return { tick, regenerate, takeRegen };
}

export function useSummary(member: MemberAggregate | null, hold: HoldBack | null) {
  const [state, setState] = useState<GenerationState>({ kind: 'idle' });
  const { tick, regenerate, takeRegen } = useRuns();
  const held = hold?.held ?? false;
  // Everything the call sends is in the key, so another day-2 or course is another entry.
  const key = member ? JSON.stringify({ facts: member.facts, day2: member.latestDay2, course: member.latestCourse }) : null;

  useEffect(() => {
    if (!member || key === null) {
      setState({ kind: 'idle' });
      return;
    }
    if (held) {
      takeRegen();
      setState({ kind: 'held' });
      return;
    }
    const regenerating = takeRegen();
    if (regenerating) SUMMARY_CACHE.delete(key);
    const cached = regenerating ? undefined : SUMMARY_CACHE.get(key);
    if (cached) {
      setState({ kind: 'text', text: cached.text, applied: cached.applied, local: false });
      return;
    }
    let live = true;
    setState({ kind: 'generating' });
    summarizeCheckup({ facts: member.facts, day2: member.latestDay2, course: member.latestCourse }).then(
      (answer) => {
        if (!live) return;
        const entry = { text: answer.comment, applied: answer.profileApplied ?? LOCAL_SUMMARY_PROFILE };
        SUMMARY_CACHE.set(key, entry);
        setState({ kind: 'text', ...entry, local: false });
      },
      (e: unknown) => {
        if (!live) return;
        if (onServiceFailure(e) === 'expired') setState({ kind: 'expired' });
        else setState({ kind: 'text', text: renderLocalSummary(member.facts), applied: LOCAL_SUMMARY_PROFILE, local: true });
      },
    );
    return () => {
      live = false;
    };
    // The member object is rebuilt on every query; its key stands for what is sent.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, held, tick]);

  return { state, regenerate };
}

export type DraftState =
  | { kind: 'idle' }
  | { kind: 'generating' }
  | { kind: 'expired' }
  | { kind: 'text'; draft: string; applied: string; warnings: DraftWarning[]; stage: string | undefined; exportPolicy: ExportPolicy; local: boolean };

/** The report draft of `member` (its dataset member), while `open`. */
export function useReportDraft(checkupMember: CheckupMember | null, open: boolean) {
  const [state, setState] = useState<DraftState>({ kind: 'idle' });
  const { tick, regenerate, takeRegen } = useRuns();
  const input = useMemo(() => (checkupMember ? buildReportDraftInput(checkupMember) : null), [checkupMember]);
  const latest = checkupMember?.years[checkupMember.years.length - 1];
  const day2 = latest?.day2 ?? '';
  const course = latest?.course ?? '';
  const key =
    checkupMember && input
      ? JSON.stringify({ code: checkupMember.code, latestDate: input.latestDate, items: input.items, monshin: input.monshin, labs: input.labs, day2, course })
      : null;

  useEffect(() => {
    if (!open || !input || key === null) {
      takeRegen();
      setState({ kind: 'idle' });
      return;
    }
    const regenerating = takeRegen();
    if (regenerating) DRAFT_CACHE.delete(key);
    const cached = regenerating ? undefined : DRAFT_CACHE.get(key);
    if (cached) {
      setState({ kind: 'text', ...cached, local: false });
      return;
    }
    let live = true;
    setState({ kind: 'generating' });
    requestReportDraft(input, { day2, course }).then(
      (answer) => {
        if (!live) return;
        const entry: CachedDraft = {
          draft: answer.draft,
          applied: answer.profileApplied ?? LOCAL_SUMMARY_PROFILE,
          warnings: answer.warnings,
          stage: answer.stage,
          exportPolicy: answer.exportPolicy,
        };
        DRAFT_CACHE.set(key, entry);
        setState({ kind: 'text', ...entry, local: false });
      },
      (e: unknown) => {
        if (!live) return;
        if (onServiceFailure(e) === 'expired') setState({ kind: 'expired' });
        else
          setState({
            kind: 'text',
            draft: renderLocalReportDraft(input),
            applied: LOCAL_DRAFT_PROFILE,
            warnings: [],
            stage: undefined,
            exportPolicy: 'block',
            local: true,
          });
      },
    );
    return () => {
      live = false;
    };
    // The input is rebuilt on every render; its key stands for what is sent.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, open, tick]);

  return { state, regenerate };
}
