// The table of "done", row check-complete, on every road to it against the local stand-in: the
// chat and the editor; streamed, plain (the editor's `streamingGeneration` off), and the
// streaming row answering 404; a service whose checks all ran, whose last one failed, or whose
// answer stopped after two categories. "校正チェック完了" and its confirm are reached only when
// every category was checked.
import { describe, expect, it, vi } from 'vitest';
import { defaultSettings, useAppStore, useSettingsStore } from '../platform';
import { settle, setupWorkflow, type WorkflowKit } from '../test/chat-workflow';
import { withStandin } from '../test/standin';
import { checkComplete, type ProofreadCategory, type ProofreadResult } from './service';
import { createEditorStore, editorDraftState } from './editor/store';
import { editorRunDeps, runEditorFinalization, runEditorGeneration } from './editor/runs';
import { draftConfirmable } from './service';

// Typos the stand-in flags, so that the check has corrections to apply.
const FINDINGS = '右肺上葉に10mm大の結接を認めます。スリガラス影あり。';

/** Runs the chat's paced check to its end: its clock moves while the answer comes over the network. */
async function until(k: WorkflowKit, running: Promise<void>) {
  let finished = false;
  void running.then(() => (finished = true));
  await vi.waitFor(
    async () => {
      await settle();
      await k.clock.advance(400);
      expect(finished).toBe(true);
    },
    { timeout: 15_000, interval: 10 },
  );
}

// Short real waits: the paced corrections go quickly, and the silence watch never fires in a test.
const quickClock = { now: () => Date.now(), sleep: (ms: number) => new Promise<void>((r) => setTimeout(r, Math.min(ms, 5))) };

const faults: [string, string | null, ProofreadCategory[]][] = [
  ['every check ran', null, []],
  ['the last check failed', 'error', ['inconsistency']],
  ['the answer stopped after two categories', 'partial', ['medical_term', 'inconsistency']],
];

describe.each([
  ['streamed', { noReportStreams: false }],
  ['the streaming row answering 404', { noReportStreams: true }],
])('a check, %s', (_road, options) => {
  const standin = withStandin(options);
  const setFault = async (fault: string | null) => {
    await fetch(`${standin.current.url}/__standin/settings`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ reportStreamFault: fault }),
    });
  };

  it.each(faults)('chat, %s: done only when every category was checked', async (_name, fault, unchecked) => {
    await setFault(fault);
    const k = setupWorkflow();
    await k.wf.startChat('check');
    await k.wf.handleChoice(k.last().id, 'skip_patient');
    await until(k, k.wf.handleSend(FINDINGS));
    const message = k.messages().find((m) => m.proofread !== undefined)!;
    const result = message.proofread as ProofreadResult;
    expect(checkComplete(result)).toBe(unchecked.length === 0);
    expect(Object.entries(result.categoryChecks).flatMap(([c, v]) => (v.status === 'error' ? [c] : []))).toEqual(unchecked);
    // The issues found wait for approval in every case; an incomplete check says so with them.
    expect(useAppStore.getState().chatPhase).toBe('check_approval');
    expect(message.content.includes('チェックを完了できなかった項目')).toBe(unchecked.length > 0);
    await setFault(null);
  });

  it.each(
    faults.flatMap(([name, fault, unchecked]) => [
      { name, fault, unchecked, streaming: true },
      { name, fault, unchecked, streaming: false },
    ]),
  )('editor ($streaming streaming), $name: confirmed as checked only when every category was', async ({ fault, unchecked, streaming }) => {
    await setFault(fault);
    useSettingsStore.setState({ settings: { ...useSettingsStore.getState().settings, ...defaultSettings(), apiBaseUrl: standin.current.url, streamingGeneration: streaming } });
    const store = createEditorStore();
    store.setState({ editorMode: 'check', findingsText: FINDINGS });
    const deps = editorRunDeps({ clock: quickClock, alert: async () => {}, closeSidePanels: async () => {} });
    await runEditorGeneration(store, deps);
    const s = store.getState();
    expect(s.currentStep).toBe(1);
    expect(s.corrections.length).toBeGreaterThan(0);
    expect(s.uncheckedCategories).toEqual(unchecked);
    expect(draftConfirmable(editorDraftState(s))).toBe(unchecked.length === 0);
    await runEditorFinalization(store, deps);
    // Step 2 of a check is "校正チェック完了".
    expect(store.getState().currentStep).toBe(unchecked.length === 0 ? 2 : 1);
    await setFault(null);
  });
});
