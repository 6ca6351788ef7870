// The service side of the editor runs' headless tests: scripted streams, answers for every
// other call, a store of its own and a hand-driven clock.
import { vi } from 'vitest';
import {
  createEditorStore,
  editorRunDeps,
  parseReportSections,
  type ClinicalAssessment,
  type Correction,
  type EditorRunApi,
  type EditorRunUi,
  type EditorStore,
  type GenerateStreamEvent,
  type ProofreadStreamEvent,
} from '../authoring';
import type { Patient } from '../platform';
import { manualClock } from './chat-workflow';

const allPassed = () =>
  Object.fromEntries(['patient_context', 'typo', 'medical_term', 'inconsistency'].map((c) => [c, { status: 'pass', corrections: [], summary: '' }]));

export const REPORT = '【所見】\n右肺に結節を認める。\n\n【結論】\n肺結節。';
export const PATIENT: Patient = { id: 'P1', name: '山田 太郎', gender: 'M', age: 70, clinicalInfo: '咳' };
export const ASSESSMENT: ClinicalAssessment = {
  needed: true,
  results: [{ type: 'Lung-RADS', classification: '3', evidence: [] }],
  missing_data: [],
  disclaimer: '',
};

export const correction = (id: string, original: string, suggestion: string, applied = false): Correction => ({
  id, type: 'warning', original, suggestion, applied,
});
export const tokens = (text: string): GenerateStreamEvent[] => [...text].map((c) => ({ type: 'token', text: c }));
export const generated = (text = REPORT, extra: GenerateStreamEvent[] = []): GenerateStreamEvent[] => [
  ...tokens(text),
  ...extra,
  { type: 'complete', content: text, citations: [] },
  { type: 'done' },
];
export const categoryResult = (corrections: Correction[], extra: Partial<ProofreadStreamEvent> = {}): ProofreadStreamEvent =>
  ({ type: 'category_result', category: 'typo', status: corrections.length ? 'fail' : 'pass', corrections, summary: '', ...extra }) as ProofreadStreamEvent;

type Script<E> = E[] | ((signal?: AbortSignal) => AsyncGenerator<E>);

function scripted<E>(queue: Script<E>[], signals: (AbortSignal | undefined)[], signal?: AbortSignal): AsyncGenerator<E> {
  signals.push(signal);
  const script = queue.shift() ?? [];
  if (typeof script === 'function') return script(signal);
  return (async function* () {
    yield* script;
  })();
}

/** A stream that sends nothing until its signal aborts, as a connection that died silently. */
export async function* silent<E>(signal?: AbortSignal): AsyncGenerator<E> {
  await new Promise<void>((resolve) => signal?.addEventListener('abort', () => resolve()));
  yield* [] as E[];
}

export function fakeEditorApi(overrides: Partial<EditorRunApi> = {}) {
  const generation: Script<GenerateStreamEvent>[] = [];
  const proofreading: Script<ProofreadStreamEvent>[] = [];
  const signals: (AbortSignal | undefined)[] = [];
  const api = {
    saveReportDraft: vi.fn(async () => ({ reportId: 'd-1', updatedAt: '' })),
    generateReport: vi.fn(async () => ({ reportId: '', draft: parseReportSections(REPORT), corrections: [] as Correction[] })),
    streamGenerateReport: vi.fn((_request: unknown, options?: { signal?: AbortSignal }) => scripted(generation, signals, options?.signal)),
    // A complete check without issues: every category answered "pass".
    proofreadReport: vi.fn(async () => ({ issues: [] as Correction[], overallStatus: 'ok', categoryChecks: allPassed() })),
    streamProofread: vi.fn((_text: string, _options: unknown, stream?: { signal?: AbortSignal }) => scripted(proofreading, signals, stream?.signal)),
    fetchClinicalAssessment: vi.fn(async () => ASSESSMENT),
    finalizeReport: vi.fn(async () => 'r-1'),
    applyStyleManual: vi.fn(async ({ reportText }: { reportText: string }) => ({
      styledText: reportText.replace('認める', '認めます'),
      changes: [{ original: '認める', replacement: '認めます', rule: '敬体' }],
    })),
    fetchStyleManuals: vi.fn(async () => ({ value: [{ id: 'm1', title: '院内マニュアル', ownerLevel: 2 }], failed: false, error: null })),
    fetchReportById: vi.fn(async () => null),
    fetchFolders: vi.fn(async () => ({ value: [], failed: false, error: null })),
    writeLastSession: vi.fn(async () => {}),
    ...overrides,
  };
  const calls = api as unknown as Record<keyof EditorRunApi, ReturnType<typeof vi.fn>>;
  return { api: api as unknown as EditorRunApi, calls, generation, proofreading, signals };
}

export interface RunsKitOptions {
  api?: Partial<EditorRunApi>;
  streaming?: boolean;
  autoApply?: boolean;
  manualId?: string | null;
}

/** A store, the runs' dependencies over the fake service, the screen's state as spies, the clock. */
export function setupRuns({ api: overrides, streaming = true, autoApply = true, manualId = null }: RunsKitOptions = {}) {
  const service = fakeEditorApi(overrides);
  const clock = manualClock();
  const store: EditorStore = createEditorStore();
  const ui = {
    setBusyMessage: vi.fn(),
    setFinalizing: vi.fn(),
    setRevising: vi.fn(),
    openDateWarning: vi.fn(),
    setFolderLoadError: vi.fn(),
    clearInstruction: vi.fn(),
    caseStarted: vi.fn(),
  } satisfies EditorRunUi;
  const settings = { streamingGeneration: streaming, styleManualAutoApply: autoApply };
  const alert = vi.fn(async () => {});
  const closeSidePanels = vi.fn(async () => {});
  const analyzePastReports = vi.fn(async () => {});
  const deps = editorRunDeps({
    api: service.api,
    clock,
    ui,
    alert,
    settings: () => settings,
    selectedManualId: () => manualId,
    closeSidePanels,
    analyzePastReports,
  });
  return { ...service, clock, store, ui, settings, alert, closeSidePanels, analyzePastReports, deps, state: () => store.getState() };
}
export type RunsKit = ReturnType<typeof setupRuns>;
