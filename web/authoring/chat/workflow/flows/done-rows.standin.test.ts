// The chat's rows of the table of "done" on the chat's roads against the local stand-in: the
// streamed answers and a service without its streaming endpoints (the plain fall-back), after a
// switch of the chat's mode and after a case of the editor. Each road ends on a confirm that
// finalises the very draft shown, or on a check result that says what was not checked.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { endCase, useAppStore, useSettingsStore } from '../../../../platform';
import { DONE_TABLE, useCapabilitiesStore, type ProofreadResult } from '../../../service';
import { settle, setupWorkflow, type WorkflowKit } from '../../../../test/chat-workflow';
import { PATIENT } from '../../../../test/chat-service-fake';
import { withStandin } from '../../../../test/standin';
import { liveChoicesMessage } from '../use-chat-workflow';

const FINDINGS = '右肺上葉に10mm大の結接を認めます。スリガラス影あり。';
const app = () => useAppStore.getState();

interface StandinState {
  users: Array<{ user_id: string }>;
  reports: Map<string, { status: string; report_text?: string }>;
  reportStreamFault: string | null;
}

/** The message whose choices act as the screen draws them (live, none taken yet), and its confirm. */
function offered(k: WorkflowKit) {
  const m = k.messages().find((x) => x.id === liveChoicesMessage(k.messages()));
  if (!m || m.selectedChoice !== undefined) return { id: null, confirm: undefined };
  return { id: m.id, confirm: m.choices!.find((c) => c.action === 'confirm_draft')?.label };
}

/** Runs a paced check to its end: the clock moves while the answer comes over the network. */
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

async function toDraft(k: WorkflowKit) {
  await k.wf.startChat('create', 'normal');
  await k.wf.confirmPatient(PATIENT, []);
  await k.wf.handleSend(FINDINGS);
  expect(app().chatPhase).toBe('draft_review');
  return k.last();
}

/** Confirms from the newest offer and expects the report finalised at the service as shown. */
async function confirmFinalises(k: WorkflowKit, state: StandinState, label: string) {
  const offer = offered(k);
  expect(offer.confirm).toBe(label);
  if (!offer.id) return;
  const before = [...state.reports.values()].filter((r) => r.status === 'finalized').length;
  await k.wf.handleChoice(offer.id, 'confirm_draft');
  expect(app().chatPhase).toBe('report_confirmed');
  expect(k.last().content).toMatch(/^レポートを確定しました（所要時間: /);
  const finalised = [...state.reports.values()].filter((r) => r.status === 'finalized');
  expect(finalised).toHaveLength(before + 1);
  // The card shows what the service holds as final.
  const shown = k.last().copyableSections!.map((s) => s.text);
  for (const text of shown) expect(finalised.at(-1)!.report_text).toContain(text);
}

it('the table names the chat rows these roads test', () => {
  const ids = DONE_TABLE.map((r) => r.id);
  expect(ids).toEqual(expect.arrayContaining(['report-finalized', 'chat-draft-confirm-again', 'check-final-card', 'finalized-once']));
});

describe.each([
  ['streamed', {}, true],
  ['without the streaming endpoints', { noReportStreams: true }, false],
])('the chat against the stand-in, %s', (_name, options, streamed) => {
  const standin = withStandin(options);
  const state = () => standin.current.state as unknown as StandinState;
  beforeEach(() => {
    // The manual is applied by the doctor's choice; the stand-in's address stays.
    useSettingsStore.setState({ settings: { ...useSettingsStore.getState().settings, styleManualAutoApply: false } });
    useCapabilitiesStore.setState({ capabilities: { has_api: false, has_ocr: true, adapter_type: null, api_healthy: false } });
  });
  afterEach(() => {
    state().reportStreamFault = null;
  });

  it('a style manual, then a revision asked for: each ends on a confirm that finalises the draft shown', async () => {
    const k = setupWorkflow();
    useAppStore.setState({ selectedManualId: `sm-personal-${state().users[0]!.user_id}` });
    const card = await toDraft(k);
    await k.wf.handleChoice(card.id, 'apply_manual');
    expect(k.last().content).toBe('スタイルマニュアルを適用しました。');
    await confirmFinalises(k, state(), '校正を確認して確定する');
    expect(k.messages().some((m) => m.draftEditable)).toBe(false);

    // The next report, in the same window.
    await k.wf.handleChoice(k.last().id, 'next_report');
    await k.wf.confirmPatient(PATIENT, []);
    await k.wf.handleSend(FINDINGS);
    await k.wf.handleChoice(k.last().id, 'regenerate_draft');
    // The draft's own confirm: its proofreading notes are still to be looked at.
    await confirmFinalises(k, state(), '校正を確認して確定する');
  });

  it.runIf(streamed)('a revision cut off: the earlier complete draft is the one finalised', async () => {
    const k = setupWorkflow();
    const card = await toDraft(k);
    const earlier = app().draft!;
    await k.wf.handleChoice(card.id, 'regenerate_draft');
    state().reportStreamFault = 'one-token';
    await k.wf.handleSend('簡潔に');
    expect(k.last().content).toContain('前の草案はそのまま確定できます。');
    state().reportStreamFault = null;
    await confirmFinalises(k, state(), '前の草案で確定する');
    expect(app().draft?.findings).toBe(earlier.findings);
  });

  it('a check after a switch from report creation, and again after an editor case: the final card says what was not checked', async () => {
    const k = setupWorkflow();
    await toDraft(k);
    // The work-mode menu's pick: the draft in hand is given up.
    await k.wf.goHomeFromToolbar({ mode: 'check' });
    await k.wf.handleChoice(k.last().id, 'discard_and_home');
    for (const round of ['after the chat\'s switch', 'after an editor case'] as const) {
      if (round === 'after an editor case') {
        endCase('start-over', 'editor');
        await k.wf.startChat('check');
      }
      await k.wf.handleChoice(k.last().id, 'skip_patient');
      // The check's last category fails to check, streamed and in the plain answer alike.
      state().reportStreamFault = 'error';
      await until(k, k.wf.handleSend(FINDINGS));
      state().reportStreamFault = null;
      const result = k.last().proofread as ProofreadResult;
      await k.wf.handleCheckApproval(k.last().id, result.issues.map((c) => c.id));
      const end = k.last();
      expect(end.copyableSections?.[0]?.text).not.toContain('結接');
      expect(end.uncheckedCategories).toEqual(['inconsistency']);
      expect(end.content).toContain('※チェックを完了できなかった項目: 所見/結論の齟齬');
    }
  });
});
