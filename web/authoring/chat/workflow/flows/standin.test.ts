// The check and the consultation against the local stand-in over loopback: the real stream
// reader, the plain fall-back and the consultation's quota as the service keeps it.
import { describe, expect, it, vi } from 'vitest';
import { useAppStore } from '../../../../platform';
import { useConsultStore, type ProofreadResult } from '../../../service';
import { settle, setupWorkflow, type WorkflowKit } from '../../../../test/chat-workflow';
import { withStandin } from '../../../../test/standin';

const FINDINGS = '右肺上葉に10mm大の結接を認めます。スリガラス影あり。';
const app = () => useAppStore.getState();

/** Runs the paced check to its end: the clock moves while the answer comes over the network. */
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

async function checkFindings(k: WorkflowKit) {
  await k.wf.startChat('check');
  await k.wf.handleChoice(k.last().id, 'skip_patient');
  await until(k, k.wf.handleSend(FINDINGS));
}

describe.each([
  ['streamed', {}],
  ['without the streaming endpoint', { noReportStreams: true }],
])('a check against the stand-in, %s', (_name, options) => {
  withStandin(options);

  it('shows every category, and the approved corrections give the corrected text', async () => {
    const k = setupWorkflow();
    await checkFindings(k);
    const result = k.last().proofread as ProofreadResult;
    expect(Object.values(result.categoryChecks).map((c) => c.status)).not.toContain('checking');
    expect(result.issues.length).toBeGreaterThan(0);
    expect(app().chatPhase).toBe('check_approval');

    await k.wf.handleCheckApproval(k.last().id, result.issues.map((c) => c.id));
    const corrected = k.last().copyableSections?.[0]?.text ?? '';
    expect(corrected).toContain('結節');
    expect(corrected).not.toContain('結接');
    expect(app().chatPhase).toBe('check_result');
  });
});

describe('a consultation against the stand-in', () => {
  withStandin();

  it('counts the quota down with each answer and keeps one session', async () => {
    const k = setupWorkflow();
    await k.wf.startChat('consult');
    expect(app().chatPhase).toBe('consult_chat');
    const before = useConsultStore.getState().remaining;
    await k.wf.handleSend('CTで肺に結節があります。鑑別は？');
    const session = useConsultStore.getState().sessionId;
    await k.wf.handleSend('造影MRIは必要ですか');
    expect(k.last().content).toContain('造影MRIは必要ですか');
    expect(k.last().content).toContain('※本情報は');
    expect(useConsultStore.getState().sessionId).toBe(session);
    expect(session).toMatch(/^cs-/);
    expect([useConsultStore.getState().monthlyQuota, useConsultStore.getState().remaining]).toEqual([50, before - 2]);
  });
});
