// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { createEditorStore, initialEditorFields } from './editor-store';
import type { Correction, TokenUsage } from '../../service';

const correction = (id: string): Correction =>
  ({ id, type: 'warning', category: 'typo', original: 'a', suggestion: 'b', reason: '', applied: false }) as Correction;
const usage = (total: number, cost: number): TokenUsage => ({
  model: 'm',
  prompt_tokens: 1,
  completion_tokens: 2,
  total_tokens: total,
  total_cost_usd: cost,
});

describe('editor store', () => {
  it('appends tokens to a null draft and to each other', () => {
    const store = createEditorStore();
    store.getState().appendDraftToken('所');
    expect(store.getState().draftReport).toBe('所');
    store.getState().appendDraftToken('見');
    expect(store.getState().draftReport).toBe('所見');
  });

  it('builds new lists and records, so identity tells a change', () => {
    const store = createEditorStore();
    const before = store.getState();
    store.getState().addCorrection(correction('c1'));
    store.getState().addTokenUsage(usage(10, 0.5));
    const after = store.getState();
    expect(after.corrections).not.toBe(before.corrections);
    expect(after.sessionTokenUsage).not.toBe(before.sessionTokenUsage);
    expect(before.corrections).toEqual([]);
    expect(after.sessionTokenUsage).toMatchObject({ totalTokens: 10, totalCostUsd: 0.5 });
  });

  it('never lets a bad figure make the totals NaN', () => {
    const store = createEditorStore();
    store.getState().addTokenUsage(usage(Number.NaN, Number.POSITIVE_INFINITY));
    store.getState().addTokenUsage(usage(5, 0.25));
    expect(store.getState().sessionTokenUsage).toMatchObject({ totalTokens: 5, totalCostUsd: 0.25 });
    expect(store.getState().sessionTokenUsage.calls).toHaveLength(2);
  });

  it('notifies on a same-value update and resets every field', () => {
    const store = createEditorStore();
    const listener = vi.fn();
    store.subscribe(listener);
    store.getState().setFindingsText('');
    expect(listener).toHaveBeenCalledTimes(1);
    store.getState().setEditorMode('check');
    store.getState().setFindingsText('肝S8に腫瘤');
    store.getState().addTokenUsage(usage(100, 0.01));
    store.getState().setStep(2);
    store.getState().reset();
    const { ...fields } = store.getState();
    for (const [key, value] of Object.entries(initialEditorFields())) {
      expect(fields[key as keyof typeof fields], key).toEqual(value);
    }
  });

  it('keeps the case when the mode switches', () => {
    const store = createEditorStore();
    const s = store.getState();
    s.setFindingsText('所見');
    s.setPatient({ id: 'P1', name: '山田' });
    s.setPastReports([{ reportDate: '2024/01/05', findings: 'f', impression: '', source: 'manual' }]);
    s.setDraftReport('【所見】\nf');
    s.setEditorMode('check');
    expect(store.getState()).toMatchObject({
      findingsText: '所見',
      patient: { id: 'P1' },
      draftReport: '【所見】\nf',
    });
    expect(store.getState().pastReports).toHaveLength(1);
  });

  it('two stores are independent', () => {
    const a = createEditorStore();
    const b = createEditorStore();
    a.getState().setFindingsText('x');
    expect(b.getState().findingsText).toBe('');
  });
});
