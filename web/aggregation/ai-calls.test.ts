// The three aggregation calls: what they send, how they read the answers, their time-outs.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useAuthStore, useSettingsStore } from '../platform';
import { API, fakeFetch, hang, json, netError } from '../test/helpers';
import { fetchCommentStage, MALFORMED_ANSWER, requestReportDraft, summarizeCheckup } from './ai-calls';
import type { CheckupFacts, ReportDraftInput } from './member';

function signIn() {
  useSettingsStore.setState({ settings: { ...useSettingsStore.getState().settings, apiBaseUrl: API } });
  useAuthStore.getState().setAuth('tok', { id: 'u1', name: '検証 太郎' } as never);
}

const FACTS = { code: 'D', sex: '男性' } as unknown as CheckupFacts;

const INPUT: ReportDraftInput = {
  latestDate: '2025-03-01',
  items: [
    { section: '胸部ＣＴ', label: '胸部CT', judgment: 'D2', material: '右肺結節', severity: 4, dnote: '前回より変化あり', prevMaterial: { year: '2024', date: '2024-03-01', judgment: 'C12', material: '右肺結節' } },
    { section: '肝機能検査', label: '肝機能', judgment: 'D1', material: '', severity: 3, dnote: '', prevMaterial: null },
  ],
  monshin: null,
  labs: [],
};

afterEach(() => vi.useRealTimers());

describe('the aggregation calls', () => {
  it('post their camelCase bodies with the bearer token, empty texts for a missing day 2 or course', async () => {
    signIn();
    const { calls } = fakeFetch(
      json(200, { comment: '要約', profileApplied: '施設A' }),
      json(200, { stage: 'interim' }),
      json(200, { draft: '草案', warnings: [{ code: 'EMPTY_SECTION', message: 'm', exam: '肝機能' }, 'junk'], stage: 'interim', exportPolicy: 'warn' }),
    );
    expect(await summarizeCheckup({ facts: FACTS })).toEqual({ comment: '要約', profileApplied: '施設A' });
    expect(await fetchCommentStage({ day2: '2025-03-02', course: '2日ドック' })).toEqual({ stage: 'interim' });
    expect(await requestReportDraft(INPUT, { course: 'ドック' })).toEqual({
      draft: '草案',
      profileApplied: undefined,
      warnings: [{ code: 'EMPTY_SECTION', message: 'm', exam: '肝機能' }],
      stage: 'interim',
      exportPolicy: 'warn',
    });
    expect(calls.map((c) => [c.method, c.url, c.headers.authorization])).toEqual([
      ['POST', `${API}/api/aggregation/summarize`, 'Bearer tok'],
      ['POST', `${API}/api/aggregation/comment-stage`, 'Bearer tok'],
      ['POST', `${API}/api/aggregation/report-draft`, 'Bearer tok'],
    ]);
    const bodies = calls.map((c) => JSON.parse(String(c.body)) as unknown);
    expect(bodies[0]).toEqual({ facts: FACTS, day2: '', course: '' });
    expect(bodies[1]).toEqual({ day2: '2025-03-02', course: '2日ドック' });
    // Section and severity stay on the client.
    expect(bodies[2]).toEqual({
      items: [
        { label: '胸部CT', judgment: 'D2', material: '右肺結節', dnote: '前回より変化あり', prevMaterial: { year: '2024', date: '2024-03-01', judgment: 'C12', material: '右肺結節' } },
        { label: '肝機能', judgment: 'D1', material: '', dnote: '', prevMaterial: null },
      ],
      latestDate: '2025-03-01',
      monshin: null,
      labs: [],
      day2: '',
      course: 'ドック',
    });
  });

  it.each([
    ['absent', {}, 'block'],
    ['"warn"', { exportPolicy: 'warn' }, 'warn'],
    ['an unknown value', { exportPolicy: 'allow' }, 'block'],
  ])('a draft answer with the export policy %s reads as %s', async (_name, extra, policy) => {
    signIn();
    fakeFetch(json(200, { draft: 'x', ...extra }));
    expect((await requestReportDraft(INPUT)).exportPolicy).toBe(policy);
  });

  it.each([
    ['a summary without its comment', () => summarizeCheckup({ facts: FACTS }), { profileApplied: 'x' }],
    ['a summary that is a list', () => summarizeCheckup({ facts: FACTS }), ['x']],
    ['a draft without its text', () => requestReportDraft(INPUT), { draft: 3 }],
  ])('%s is a failure, not an empty text', async (_name, call, answer) => {
    signIn();
    fakeFetch(json(200, answer));
    await expect(call()).rejects.toThrow(MALFORMED_ANSWER);
  });

  it('a stage answer without a stage text holds nothing', async () => {
    signIn();
    fakeFetch(json(200, { stage: 5 }));
    expect(await fetchCommentStage({})).toEqual({ stage: undefined });
  });

  it.each([
    ['summary', () => summarizeCheckup({ facts: FACTS }), 60_000],
    ['stage', () => fetchCommentStage({}), 15_000],
    ['draft', () => requestReportDraft(INPUT), 60_000],
  ])('the %s call ends after its own time-out, without a retry', async (_name, call, timeout) => {
    signIn();
    vi.useFakeTimers();
    const { calls } = fakeFetch(hang);
    const result = call().catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(timeout - 1);
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(String(await result)).toMatch('タイムアウト');
    expect(calls).toHaveLength(1);
  });

  it('a network failure is tried again, twice at most', async () => {
    signIn();
    vi.useFakeTimers();
    const { calls } = fakeFetch(netError());
    const result = fetchCommentStage({}).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(await result).toBeInstanceOf(Error);
    expect(calls).toHaveLength(3);
  });
});
