// Work started for one case and answered after that case ended: for each kind of work, and each
// way a case ends, nothing lands in the next case and the work's stream is closed at once.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, settle, setupWorkflow, type WorkflowKit } from '../test/chat-workflow';
import { PATIENT, atFindings, fakeService, prepareCreation } from '../test/chat-service-fake';
import { setupRuns, type RunsKit } from '../test/editor-runs-fake';
import { fakeFetch, json, type FetchCall } from '../test/helpers';
import { apiGet, currentCase, endCase, useAppStore, useAuthStore, type Patient } from '../platform';
import { endDoctorSession } from './chat/workflow/frame';
import { runPastReportGeneration } from './editor/patient/generation';
import { readCapture } from './editor/patient/use-screenshot-intake';
import { runEditorFinalization, runEditorGeneration, startNewEditorCase } from './editor/runs';
import { useTemplateFillStore, type GenerateStreamEvent } from './service';
import { useEditorStore } from './editor/store';

const TOKEN = 'tok-doctor-a';
const OLD: Patient = { id: 'OLD-1', name: '旧 患者', gender: 'F', clinicalInfo: '' };

interface World {
  chat: WorkflowKit;
  runs: RunsKit;
  /** Answers of the service rows the work waits for, by path; everything else answers at once. */
  held: Map<string, ReturnType<typeof deferred<Response>>>;
  fetched: FetchCall[];
}

function world(): World {
  prepareCreation();
  useAuthStore.getState().setAuth(TOKEN, { id: 'u-a', name: '甲' } as never);
  const chat = setupWorkflow({ api: fakeService().api, windows: ['hints-panel'] });
  const runs = setupRuns();
  const held = new Map<string, ReturnType<typeof deferred<Response>>>();
  const { calls } = fakeFetch((call) => {
    const path = new URL(call.url).pathname;
    if (path === '/api/who') return json(401, { detail: 'expired' });
    const gate = held.get(path);
    return gate ? gate.promise : json(200, {});
  });
  return { chat, runs, held, fetched: calls };
}

/** A stream that waits for its signal; records when it was aborted. */
function openStream(aborted: { at: number | null }, opened: { at: number | null }) {
  return async function* (_request: unknown, signal?: AbortSignal): AsyncGenerator<GenerateStreamEvent> {
    const closed = new Promise<void>((resolve) => signal?.addEventListener('abort', () => resolve(), { once: true }));
    signal?.addEventListener('abort', () => (aborted.at = Date.now()), { once: true });
    opened.at = Date.now();
    yield { type: 'token', text: '【所見】旧患者の' };
    await closed;
    yield { type: 'token', text: '続き' };
    yield { type: 'complete', content: '【所見】旧患者の続き', citations: [] };
  };
}

// ------------------------------------------------------------------------------------------
// The ways a case ends.

type Ender = { name: string; end: (w: World, screen: 'chat' | 'editor') => Promise<void> };
const ENDERS: Ender[] = [
  {
    name: 'start over',
    end: async (w, screen) => {
      if (screen === 'chat') await w.chat.wf.startChat();
      else startNewEditorCase(w.runs.store);
    },
  },
  {
    // The chat's mode menu starts over in the picked mode; the editor's carries the case over
    // and ends only the work bound to the mode.
    name: 'mode change',
    end: async (w, screen) => {
      if (screen === 'chat') await w.chat.wf.startChat('check');
      else w.runs.store.getState().setEditorMode('check');
    },
  },
  { name: 'sign-out', end: async () => void (await endDoctorSession()) },
  { name: '401', end: async () => void (await apiGet('/api/who').catch(() => {})) },
];

// ------------------------------------------------------------------------------------------
// The kinds of work: each starts, the case ends, then the work's answer comes.

interface Kind {
  name: string;
  screen: 'chat' | 'editor';
  /** Starts the work; gives what releases its answer. */
  start(w: World): Promise<() => Promise<void>>;
  /** What the work would change; the same before and after its late answer. */
  snapshot(w: World): unknown;
  /** Nothing of the work is in the new case. */
  check?(w: World): void;
  /** Bound to the editor's mode: the editor's mode menu (which carries the case over) drops it too. */
  modeBound?: boolean;
}

const KINDS: Kind[] = [
  {
    name: 'chat generation stream',
    screen: 'chat',
    async start(w) {
      const aborted = { at: null as number | null };
      const opened = { at: null as number | null };
      const api = w.chat.rt.api as unknown as { streamGenerateReport: ReturnType<typeof vi.fn> };
      await atFindings(w.chat);
      api.streamGenerateReport.mockImplementationOnce((request: unknown, options?: { signal?: AbortSignal }) =>
        openStream(aborted, opened)(request, options?.signal),
      );
      const run = w.chat.wf.handleSend('旧患者の所見');
      await vi.waitFor(() => expect(opened.at).not.toBeNull());
      return async () => {
        // Closed by the end itself, before anything else happens.
        expect(aborted.at).not.toBeNull();
        await run;
      };
    },
    snapshot: () => [useAppStore.getState().draft, useAppStore.getState().messages],
    check() {
      expect(useAppStore.getState().draft).toBeNull();
    },
  },
  {
    name: 'chat screenshot reading',
    screen: 'chat',
    async start(w) {
      const reading = deferred<unknown>();
      Object.assign(w.chat.rt.api, { runOcr: vi.fn(() => reading.promise) });
      await w.chat.wf.startChat('create', 'normal');
      await w.chat.wf.handleChoice(w.chat.last().id, 'normal');
      useAppStore.getState().setChatPhase('patient_method');
      const run = w.chat.wf.processScreenshot('data:image/png;base64,AAAA');
      await settle();
      return async () => {
        reading.resolve({ patient: OLD, reports: [{ findings: '旧所見', impression: '' }] });
        await run;
      };
    },
    snapshot: () => [useAppStore.getState().patient, useAppStore.getState().messages],
    check() {
      expect(useAppStore.getState().patient).toBeNull();
      expect(JSON.stringify(useAppStore.getState().messages)).not.toContain('旧');
    },
  },
  {
    name: 'editor generation stream',
    screen: 'editor',
    async start(w) {
      const aborted = { at: null as number | null };
      w.runs.store.getState().setPatient(OLD);
      w.runs.store.getState().setFindingsText('旧患者の所見');
      const opened = { at: null as number | null };
      w.runs.generation.push((signal) => openStream(aborted, opened)(null, signal));
      const run = runEditorGeneration(w.runs.store, w.runs.deps);
      await vi.waitFor(() => expect(opened.at).not.toBeNull());
      return async () => {
        expect(aborted.at).not.toBeNull();
        await run;
      };
    },
    modeBound: true,
    snapshot: (w) => [w.runs.state().draftReport, w.runs.state().corrections, w.runs.state().judgmentResult],
    check(w) {
      expect(w.runs.state().draftReport ?? '').not.toContain('続き');
    },
  },
  {
    name: 'editor finalisation (a save)',
    screen: 'editor',
    async start(w) {
      const answer = deferred<string>();
      w.runs.calls.finalizeReport.mockImplementationOnce(() => answer.promise);
      w.runs.store.getState().setPatient(OLD);
      w.runs.store.getState().setDraftReport('【所見】\n旧患者の所見');
      const run = runEditorFinalization(w.runs.store, w.runs.deps);
      await settle();
      return async () => {
        answer.resolve('r-old');
        await run;
      };
    },
    snapshot: (w) => [w.runs.state().finalizedReportId, w.runs.state().currentStep],
    check(w) {
      expect(w.runs.state().finalizedReportId).toBeNull();
      expect(w.runs.calls.writeLastSession).not.toHaveBeenCalled();
    },
  },
  {
    name: 'editor generation from past reports',
    screen: 'editor',
    async start(w) {
      const hints = deferred<Response>();
      const template = deferred<Response>();
      w.held.set('/api/patient/past-report-hints', hints);
      w.held.set('/api/generate-input-template', template);
      const run = runPastReportGeneration({
        store: w.runs.store,
        form: OLD,
        chosen: [{ reportDate: '2025-01-01', modality: 'CT', findings: '旧所見', impression: '旧印象' } as never],
        bundles: [],
        confirmReplace: async () => true,
      });
      await settle();
      return async () => {
        hints.resolve(json(200, { summary: '旧患者の要約', reading_points: '', full_text: '旧', structured_data: null }));
        template.resolve(json(200, { template_text: '旧患者のテンプレ ??', complement_summary: {} }));
        await run;
        await settle();
      };
    },
    snapshot: (w) => [w.runs.state().findingsText, w.runs.state().pastReportAnalysis, useTemplateFillStore.getState().isTemplateMode],
    check(w) {
      expect(w.runs.state().findingsText).toBe('');
      expect(w.runs.state().pastReportAnalysis).toBeNull();
      expect(useTemplateFillStore.getState().isTemplateMode).toBe(false);
      expect(w.chat.desktop.callsTo('open_hints_panel')).toEqual([]);
    },
  },
  {
    name: 'editor screenshot reading',
    screen: 'editor',
    async start(w) {
      const reading = deferred<never>();
      const run = readCapture(w.runs.store, 'data:image/png;base64,AAAA', 'auto', async () => {}, () => reading.promise);
      await settle();
      return async () => {
        reading.resolve({ patient: OLD, reports: [{ findings: '旧所見', impression: '' }] } as never);
        await run;
      };
    },
    snapshot: (w) => [w.runs.state().patient, w.runs.state().pastReports],
    check(w) {
      expect(w.runs.state().patient).toBeNull();
      expect(w.runs.state().pastReports).toEqual([]);
    },
  },
];

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

describe.each(KINDS)('$name', (kind) => {
  const enders = ENDERS.filter((e) => kind.screen === 'chat' || e.name !== 'mode change' || kind.modeBound);
  it.each(enders)('answered after $name: dropped', async (ender) => {
    const w = world();
    const release = await kind.start(w);
    const started = currentCase();
    await ender.end(w, kind.screen);
    if (kind.screen === 'chat' || ender.name !== 'mode change') {
      expect(started.live()).toBe(false);
      expect(started.signal.aborted).toBe(true);
    }
    await settle();
    const before = structuredClone(kind.snapshot(w));
    const requestsAtEnd = w.fetched.length;
    await release();
    await settle();
    expect(kind.snapshot(w)).toEqual(before);
    if (ender.name === 'start over' || ender.name === 'mode change') kind.check?.(w);
    // The late answer starts nothing more at the service.
    expect(w.fetched.slice(requestsAtEnd).map((c) => new URL(c.url).pathname)).toEqual([]);
  });
});

it('the same work on a live case still lands (the table above is not passing by doing nothing)', async () => {
  const w = world();
  const reading = deferred<never>();
  const run = readCapture(w.runs.store, 'img', 'auto', async () => {}, () => reading.promise);
  reading.resolve({ patient: { ...PATIENT }, reports: [] } as never);
  await run;
  expect(w.runs.state().patient).toMatchObject({ id: 'P1' });
});

describe("the window's editor data goes with a case ended elsewhere", () => {
  it.each([
    ['a 401', () => void endCase('unauthorized'), true],
    ['a sign-out', () => void endCase('sign-out'), true],
    ["the chat's start over", () => void endCase('start-over', 'chat'), true],
    ["the editor's own new report (it resets the store itself)", () => void endCase('start-over', 'editor'), false],
  ])('%s', (_name, end, cleared) => {
    useEditorStore.getState().setPatient(OLD);
    useEditorStore.getState().setFindingsText('旧患者の所見');
    end();
    expect(useEditorStore.getState().patient).toEqual(cleared ? null : OLD);
    expect(useEditorStore.getState().findingsText).toBe(cleared ? '' : '旧患者の所見');
  });
});
