// The main window's state: its screen, the pin, and the chat work mode's whole state (the
// chat fields are report authoring's; this module only holds them).
import { onSessionRefused } from '../api/rest';
import { defineStore } from '../stores/define-store';
import type {
  AuthoringRecord,
  ChatMessage,
  Patient,
  PastReport,
  ReportDraft,
  SessionReportEntry,
} from './records';

export type Screen = 'login' | 'welcome' | 'chat';
export type ChatMode = 'create' | 'check' | 'consult';
export type SubMode = 'normal' | 'checkup' | 'emergency';

export interface AppData {
  screen: Screen;
  alwaysOnTop: boolean;
  mode: ChatMode;
  isConsultMode: boolean;
  messages: ChatMessage[];
  chatPhase: string;
  currentStep: number;
  stepLabel: string;
  isLoading: boolean;
  subMode: SubMode;
  patient: Patient | null;
  pastReports: PastReport[];
  pastReportSummary: string | null;
  findingsInput: string;
  proofreadResult: AuthoringRecord | null;
  draft: ReportDraft | null;
  reportId: string | null;
  criteriaSourceId: string | null;
  selectedManualId: string | null;
  emergencyTemplateId: string | null;
  emergencyTemplateSchema: AuthoringRecord | null;
  /** A number item's answer stays a number. */
  structuredFindings: Record<string, string | number | string[]>;
  emergencyFreeText: string;
  assessmentResult: AuthoringRecord | null;
  checkInputText: string;
  checkResult: AuthoringRecord | null;
  reportStartTime: number | null;
  sessionReports: SessionReportEntry[];
}

type Setter<K extends keyof AppData> = (value: AppData[K]) => void;

export interface AppActions {
  goTo(screen: Screen): void;
  setAlwaysOnTop: Setter<'alwaysOnTop'>;
  setMode: Setter<'mode'>;
  setConsultMode: Setter<'isConsultMode'>;
  setMessages: Setter<'messages'>;
  setChatPhase: Setter<'chatPhase'>;
  setIsLoading: Setter<'isLoading'>;
  setSubMode: Setter<'subMode'>;
  setPatient: Setter<'patient'>;
  setPastReports: Setter<'pastReports'>;
  setPastReportSummary: Setter<'pastReportSummary'>;
  setFindingsInput: Setter<'findingsInput'>;
  setProofreadResult: Setter<'proofreadResult'>;
  setDraft: Setter<'draft'>;
  setReportId: Setter<'reportId'>;
  setCriteriaSourceId: Setter<'criteriaSourceId'>;
  setSelectedManualId: Setter<'selectedManualId'>;
  setEmergencyTemplateId: Setter<'emergencyTemplateId'>;
  setEmergencyTemplateSchema: Setter<'emergencyTemplateSchema'>;
  setStructuredFindings: Setter<'structuredFindings'>;
  setEmergencyFreeText: Setter<'emergencyFreeText'>;
  setAssessmentResult: Setter<'assessmentResult'>;
  setCheckInputText: Setter<'checkInputText'>;
  setCheckResult: Setter<'checkResult'>;
  setReportStartTime: Setter<'reportStartTime'>;
  setStep(step: number, label: string): void;
  addMessage(message: ChatMessage): void;
  updateMessage(id: string, changes: Partial<ChatMessage>): void;
  appendStreamToken(id: string, token: string): void;
  addPastReport(report: PastReport): void;
  addSessionReport(entry: SessionReportEntry): void;
  clearChat(): void;
  resetReportData(): void;
  resetCheckData(): void;
  resetAll(): void;
}

export type AppState = AppData & AppActions;

/** A fresh copy each time, so no two states share a list or map. */
export function initialAppData(): AppData {
  return {
    screen: 'login',
    alwaysOnTop: true,
    mode: 'create',
    isConsultMode: false,
    messages: [],
    chatPhase: 'mode_select',
    currentStep: 0,
    stepLabel: '',
    isLoading: false,
    subMode: 'normal',
    patient: null,
    pastReports: [],
    pastReportSummary: null,
    findingsInput: '',
    proofreadResult: null,
    draft: null,
    reportId: null,
    criteriaSourceId: null,
    selectedManualId: null,
    emergencyTemplateId: null,
    emergencyTemplateSchema: null,
    structuredFindings: {},
    emergencyFreeText: '',
    assessmentResult: null,
    checkInputText: '',
    checkResult: null,
    reportStartTime: null,
    sessionReports: [],
  };
}

const REPORT_FIELDS = [
  'subMode',
  'patient',
  'pastReports',
  'pastReportSummary',
  'findingsInput',
  'proofreadResult',
  'draft',
  'reportId',
  'reportStartTime',
  'criteriaSourceId',
  'emergencyTemplateId',
  'emergencyTemplateSchema',
  'structuredFindings',
  'emergencyFreeText',
  'assessmentResult',
] as const satisfies readonly (keyof AppData)[];

const CHECK_FIELDS = [
  'checkInputText',
  'checkResult',
  'patient',
  'pastReports',
  'pastReportSummary',
] as const satisfies readonly (keyof AppData)[];

function pick<K extends keyof AppData>(keys: readonly K[]): Pick<AppData, K> {
  const fresh = initialAppData();
  const out = {} as Pick<AppData, K>;
  for (const k of keys) out[k] = fresh[k];
  return out;
}

export const useAppStore = defineStore<AppState>((set) => {
  const setter =
    <K extends keyof AppData>(key: K): Setter<K> =>
    (value) =>
      set({ [key]: value } as unknown as Partial<AppState>);
  return {
    ...initialAppData(),
    goTo: setter('screen'),
    setAlwaysOnTop: setter('alwaysOnTop'),
    setMode: setter('mode'),
    setConsultMode: setter('isConsultMode'),
    setMessages: setter('messages'),
    setChatPhase: setter('chatPhase'),
    setIsLoading: setter('isLoading'),
    setSubMode: setter('subMode'),
    setPatient: setter('patient'),
    setPastReports: setter('pastReports'),
    setPastReportSummary: setter('pastReportSummary'),
    setFindingsInput: setter('findingsInput'),
    setProofreadResult: setter('proofreadResult'),
    setDraft: setter('draft'),
    setReportId: setter('reportId'),
    setCriteriaSourceId: setter('criteriaSourceId'),
    setSelectedManualId: setter('selectedManualId'),
    setEmergencyTemplateId: setter('emergencyTemplateId'),
    setEmergencyTemplateSchema: setter('emergencyTemplateSchema'),
    setStructuredFindings: setter('structuredFindings'),
    setEmergencyFreeText: setter('emergencyFreeText'),
    setAssessmentResult: setter('assessmentResult'),
    setCheckInputText: setter('checkInputText'),
    setCheckResult: setter('checkResult'),
    setReportStartTime: setter('reportStartTime'),
    setStep: (step, label) => set({ currentStep: step, stepLabel: label }),
    addMessage: (message) => set((s) => ({ messages: [...s.messages, message] })),
    updateMessage: (id, changes) =>
      set((s) => {
        if (!s.messages.some((m) => m.id === id)) return s;
        return { messages: s.messages.map((m) => (m.id === id ? { ...m, ...changes } : m)) };
      }),
    appendStreamToken: (id, token) =>
      set((s) => {
        const target = s.messages.find((m) => m.id === id);
        if (!target?.reportDraft) return s;
        return {
          messages: s.messages.map((m) =>
            m === target ? { ...m, reportDraft: { ...target.reportDraft, raw: (target.reportDraft?.raw ?? '') + token } } : m,
          ),
        };
      }),
    addPastReport: (report) => set((s) => ({ pastReports: [...s.pastReports, report] })),
    addSessionReport: (entry) => set((s) => ({ sessionReports: [...s.sessionReports, entry] })),
    clearChat: () => set({ messages: [], chatPhase: 'mode_select', currentStep: 0, stepLabel: '', isLoading: false }),
    resetReportData: () => set(pick(REPORT_FIELDS)),
    resetCheckData: () => set(pick(CHECK_FIELDS)),
    resetAll: () => {
      const { screen: _screen, alwaysOnTop: _pin, ...rest } = initialAppData();
      set(rest);
    },
  };
});

// A session the service refuses (a 401) puts the main window on its sign-in screen at once.
onSessionRefused(() => useAppStore.getState().goTo('login'));
