// The editor work mode's state: one store per window page, no persistence. The main window's
// editor screen and its panes write it; the review-panel window runs its own instance and keeps
// nine fields in step with the main window's (see ../review). The chat reads `templateId` when
// it opens the candidate panel.
//
// Every update replaces what it changes with new values (lists and records are never changed in
// place): the review synchronisation tells a change by identity.
import { defineLocalStore, defineStore, type PastReport, type Patient } from '../../../platform';
import type {
  ClinicalAssessment,
  Correction,
  DoctorTemplateSchema,
  PastReportHints,
  ProofreadCategory,
  StyleManualChange,
  TokenUsage,
} from '../../service';

export type EditorMode = 'report' | 'check' | 'consult';
export type ReportSubMode = 'normal' | 'checkup' | 'emergency';
export type EditorStep = 0 | 1 | 2;
export type BoilerplateSavePhase = 'none' | 'form' | 'saved';
/** A value of the structured input form: text, a number (or '' for an empty number), or a list. */
export type StructuredFindingValue = string | number | string[];

export interface SessionTokenUsage {
  totalTokens: number;
  totalCostUsd: number;
  calls: TokenUsage[];
}

export interface EditorFields {
  editorMode: EditorMode;
  reportSubMode: ReportSubMode;
  criteriaId: string | null;
  /** The doctor template chosen for the emergency sub-mode; the candidate panel's `examTemplateId`. */
  templateId: string | null;
  templateSchema: DoctorTemplateSchema | null;
  structuredFindings: Record<string, StructuredFindingValue> | null;
  emergencyFreeText: string;
  currentStep: EditorStep;
  findingsText: string;
  patient: Patient | null;
  patientEditOpen: boolean;
  pastReports: PastReport[];
  pastReportAnalysis: PastReportHints | null;
  draftReport: string | null;
  judgmentResult: ClinicalAssessment | null;
  corrections: Correction[];
  needsRecalculation: boolean;
  isGenerating: boolean;
  isDraftStreaming: boolean;
  generationError: string | null;
  /**
   * The draft is what a failed or stalled stream left of it: not a whole report, so it is not
   * finalised until a new draft arrives or the doctor has worked on it.
   */
  draftCutOff: boolean;
  /**
   * The check categories that no check of this draft answered: all four from the start of a
   * generation or check until a check answers, then the ones it could not check. In check mode
   * the draft is confirmed (and called checked) only when this is empty; typing, a style manual
   * or a switch of mode does not empty it, a new check does.
   */
  uncheckedCategories: readonly ProofreadCategory[];
  styleManualChanges: StyleManualChange[];
  appliedManualTitle: string | null;
  styleManualApplying: boolean;
  styleManualError: string | null;
  finalizedReportId: string | null;
  reportDraftId: string | null;
  startTime: number | null;
  finalizedAt: number | null;
  checkResultText: string | null;
  aiGeneratingMessage: string | null;
  boilerplateSavePhase: BoilerplateSavePhase;
  boilerplateFolders: { id: string; name: string }[];
  sessionTokenUsage: SessionTokenUsage;
}

type Setters = {
  setEditorMode: (v: EditorMode) => void;
  setReportSubMode: (v: ReportSubMode) => void;
  setCriteriaId: (v: string | null) => void;
  setTemplateId: (v: string | null) => void;
  setTemplateSchema: (v: DoctorTemplateSchema | null) => void;
  setStructuredFindings: (v: Record<string, StructuredFindingValue> | null) => void;
  setEmergencyFreeText: (v: string) => void;
  setStep: (v: EditorStep) => void;
  setFindingsText: (v: string) => void;
  setPatient: (v: Patient | null) => void;
  setPatientEditOpen: (v: boolean) => void;
  setPastReports: (v: PastReport[]) => void;
  setPastReportAnalysis: (v: PastReportHints | null) => void;
  setDraftReport: (v: string | null) => void;
  setJudgmentResult: (v: ClinicalAssessment | null) => void;
  setCorrections: (v: Correction[]) => void;
  setNeedsRecalculation: (v: boolean) => void;
  setIsGenerating: (v: boolean) => void;
  setIsDraftStreaming: (v: boolean) => void;
  setGenerationError: (v: string | null) => void;
  setDraftCutOff: (v: boolean) => void;
  setUncheckedCategories: (v: readonly ProofreadCategory[]) => void;
  setStyleManualChanges: (v: StyleManualChange[]) => void;
  setAppliedManualTitle: (v: string | null) => void;
  setStyleManualApplying: (v: boolean) => void;
  setStyleManualError: (v: string | null) => void;
  setFinalizedReportId: (v: string | null) => void;
  setReportDraftId: (v: string | null) => void;
  setStartTime: (v: number | null) => void;
  setFinalizedAt: (v: number | null) => void;
  setCheckResultText: (v: string | null) => void;
  setAiGeneratingMessage: (v: string | null) => void;
  setBoilerplateSavePhase: (v: BoilerplateSavePhase) => void;
  setBoilerplateFolders: (v: { id: string; name: string }[]) => void;
};

export interface EditorState extends EditorFields, Setters {
  /** The draft followed by a streamed token (a null draft counts as empty). */
  appendDraftToken: (token: string) => void;
  addCorrection: (correction: Correction) => void;
  addTokenUsage: (usage: TokenUsage) => void;
  /** Every field back to its initial value. */
  reset: () => void;
}

export type EditorStore = ReturnType<typeof defineStore<EditorState>>;

export const initialEditorFields = (): EditorFields => ({
  editorMode: 'report',
  reportSubMode: 'normal',
  criteriaId: null,
  templateId: null,
  templateSchema: null,
  structuredFindings: null,
  emergencyFreeText: '',
  currentStep: 0,
  findingsText: '',
  patient: null,
  patientEditOpen: false,
  pastReports: [],
  pastReportAnalysis: null,
  draftReport: null,
  judgmentResult: null,
  corrections: [],
  needsRecalculation: false,
  isGenerating: false,
  isDraftStreaming: false,
  generationError: null,
  draftCutOff: false,
  uncheckedCategories: [],
  styleManualChanges: [],
  appliedManualTitle: null,
  styleManualApplying: false,
  styleManualError: null,
  finalizedReportId: null,
  reportDraftId: null,
  startTime: null,
  finalizedAt: null,
  checkResultText: null,
  aiGeneratingMessage: null,
  boilerplateSavePhase: 'none',
  boilerplateFolders: [],
  sessionTokenUsage: { totalTokens: 0, totalCostUsd: 0, calls: [] },
});

// A non-finite figure from the service would turn the running total into NaN for good.
const finite = (value: number): number => (Number.isFinite(value) ? value : 0);

/**
 * A fresh editor store. The window's own is `useEditorStore`; tests make two to play the main
 * window and the review panel against each other, each dropped with its test (not reset).
 */
export function createEditorStore(): EditorStore {
  return defineLocalStore(editorState);
}

const editorState: Parameters<typeof defineStore<EditorState>>[0] = (set) => {
  // One setter per field; each replaces that field alone and notifies, even with the same value.
  const field =
    <K extends keyof EditorFields>(key: K) =>
    (value: EditorFields[K]) =>
      set({ [key]: value } as unknown as Partial<EditorState>);
  return {
    ...initialEditorFields(),
    setEditorMode: field('editorMode'),
    setReportSubMode: field('reportSubMode'),
    setCriteriaId: field('criteriaId'),
    setTemplateId: field('templateId'),
    setTemplateSchema: field('templateSchema'),
    setStructuredFindings: field('structuredFindings'),
    setEmergencyFreeText: field('emergencyFreeText'),
    setStep: field('currentStep'),
    setFindingsText: field('findingsText'),
    setPatient: field('patient'),
    setPatientEditOpen: field('patientEditOpen'),
    setPastReports: field('pastReports'),
    setPastReportAnalysis: field('pastReportAnalysis'),
    setDraftReport: field('draftReport'),
    setJudgmentResult: field('judgmentResult'),
    setCorrections: field('corrections'),
    setNeedsRecalculation: field('needsRecalculation'),
    setIsGenerating: field('isGenerating'),
    setIsDraftStreaming: field('isDraftStreaming'),
    setGenerationError: field('generationError'),
    setDraftCutOff: field('draftCutOff'),
    setUncheckedCategories: field('uncheckedCategories'),
    setStyleManualChanges: field('styleManualChanges'),
    setAppliedManualTitle: field('appliedManualTitle'),
    setStyleManualApplying: field('styleManualApplying'),
    setStyleManualError: field('styleManualError'),
    setFinalizedReportId: field('finalizedReportId'),
    setReportDraftId: field('reportDraftId'),
    setStartTime: field('startTime'),
    setFinalizedAt: field('finalizedAt'),
    setCheckResultText: field('checkResultText'),
    setAiGeneratingMessage: field('aiGeneratingMessage'),
    setBoilerplateSavePhase: field('boilerplateSavePhase'),
    setBoilerplateFolders: field('boilerplateFolders'),
    // These build on the state current when they run, never on an earlier copy.
    appendDraftToken: (token) => set((s) => ({ draftReport: (s.draftReport ?? '') + token })),
    addCorrection: (correction) => set((s) => ({ corrections: [...s.corrections, correction] })),
    addTokenUsage: (usage) =>
      set((s) => ({
        sessionTokenUsage: {
          totalTokens: s.sessionTokenUsage.totalTokens + finite(usage.total_tokens),
          totalCostUsd: s.sessionTokenUsage.totalCostUsd + finite(usage.total_cost_usd),
          calls: [...s.sessionTokenUsage.calls, usage],
        },
      })),
    reset: () => set(initialEditorFields()),
  };
};

export const useEditorStore: EditorStore = defineStore(editorState);
