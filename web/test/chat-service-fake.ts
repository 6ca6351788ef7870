// The service side of the chat workflow's creation and review tests: a scripted generation
// stream, answers for every other call, and the way to the findings prompt.
import { vi } from 'vitest';
import { useCapabilitiesStore, type GenerateReportRequest, type GenerateStreamEvent, type WorkflowApi } from '../authoring';
import { defaultSettings, useAppStore, useAuthStore, useSettingsStore, type Patient } from '../platform';
import type { WorkflowKit } from './chat-workflow';

// ---------------------------------------------------------------------------------------------
// A service fake: the generation stream plays scripted events; every other call answers at once.

type Script = GenerateStreamEvent[] | ((request: GenerateReportRequest, signal?: AbortSignal) => AsyncGenerator<GenerateStreamEvent>);

export function fakeService(overrides: Partial<WorkflowApi> = {}) {
  const scripts: Script[] = [];
  const requests: GenerateReportRequest[] = [];
  const signals: (AbortSignal | undefined)[] = [];
  const api = {
    writeLastSession: vi.fn(async () => {}),
    fetchPastReportHints: vi.fn(async () => ({ summary: '前回要約', readingPoints: '', fullText: '前回と比較', structuredData: null })),
    fetchCheckupCriteria: vi.fn(async () => [
      { id: 'c1', title: '人間ドック学会', owner_level: 2 },
      { id: 'c2', title: '自院基準', owner_level: 3 },
    ]),
    fetchDoctorTemplates: vi.fn(async () => [{ id: 't1', display_name: '頭部CT', version: 1, owner_level: 3 }]),
    fetchDoctorTemplateSchema: vi.fn(async () => ({
      schema: {
        template_name: '頭部CT',
        sections: [
          { title: '実質', items: [{ label: '出血', type: 'select', options: ['なし', 'あり'], default: 'なし' }, { label: '部位', type: 'text' }] },
        ],
      },
      display_name: '頭部CT',
    })),
    streamGenerateReport: vi.fn((request: GenerateReportRequest, options?: { signal?: AbortSignal }) => {
      requests.push(request);
      signals.push(options?.signal);
      const script = scripts.shift() ?? [];
      if (typeof script === 'function') return script(request, options?.signal);
      return (async function* () {
        yield* script;
      })();
    }),
    applyStyleManual: vi.fn(async ({ reportText }: { reportText: string }) => ({
      styledText: reportText.replace('認める', '認めます'),
      changes: [{ original: '認める', replacement: '認めます', rule: '敬体' }],
    })),
    triageClinicalAssessment: vi.fn(async () => ({ needed: false, assessments: [], missing_data: ['size'] })),
    fetchClinicalAssessment: vi.fn(async () => ({ needed: true, results: [], missing_data: [], disclaimer: '' })),
    finalizeReport: vi.fn(async () => 'r-100'),
    fetchFolders: vi.fn(async () => ({ value: [{ id: 'f1', name: '胸部', parent_id: null, sort_order: 0 }], failed: false, error: null })),
    generateInputTemplate: vi.fn(async () => ({ template_text: '右肺 ?? mm', complement_summary: { input_required: 1 } })),
    ...overrides,
  } as unknown as Partial<WorkflowApi>;
  return { api, scripts, requests, signals, calls: api as unknown as Record<string, ReturnType<typeof vi.fn>> };
}

export const REPORT = '【所見】\n右肺に結節を認める。\n\n【結論】\n肺結節。';
export const tokens = (text: string): GenerateStreamEvent[] => [...text].map((c) => ({ type: 'token', text: c }));
export const generated = (text = REPORT, extra: GenerateStreamEvent[] = []): GenerateStreamEvent[] => [
  ...tokens(text),
  ...extra,
  { type: 'complete', content: text, citations: [] },
  { type: 'done' },
];

export const PATIENT: Patient = { id: 'P1', name: '山田 太郎', gender: 'M', clinicalInfo: '咳<b>' };

export function setAutoApply(on: boolean) {
  useSettingsStore.setState({ settings: { ...defaultSettings(), styleManualAutoApply: on } });
}

/** The workflow at the findings prompt of a sub-mode, with the patient confirmed. */
export async function atFindings(kit: WorkflowKit, subMode: 'normal' | 'checkup' | 'emergency' = 'normal', pastReports: never[] = []) {
  await kit.wf.startChat('create', subMode);
  if (subMode === 'checkup') await kit.wf.confirmCriteria('c2');
  if (subMode === 'emergency') await kit.wf.confirmTemplate('t1');
  await kit.wf.confirmPatient(PATIENT, pastReports);
}

export const store = () => useAppStore.getState();


/** A user with both extra sub-modes, no hospital-system link, and the manual applied automatically. */
export function prepareCreation() {
  useCapabilitiesStore.setState({ capabilities: { has_api: false, has_ocr: true, adapter_type: null, api_healthy: false } });
  useAuthStore.setState({ user: { checkupModeEnabled: true, emergencyModeEnabled: true } as never });
  setAutoApply(true);
}
