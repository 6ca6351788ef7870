// What the editor's runs need from outside the store: the service calls, a clock, the native
// message dialog, the settings, the side panels and the screen's own state. The screen hands
// in the real ones; tests hand in fakes and run everything headless.
import { shell, useAppStore, useSettingsStore } from '../../../platform';
import {
  STREAM_STALL_MS,
  applyStyleManual,
  fetchClinicalAssessment,
  fetchFolders,
  fetchReportById,
  fetchStyleManuals,
  finalizeReport,
  generateReport,
  proofreadReport,
  saveReportDraft,
  streamGenerateReport,
  streamProofread,
  writeLastSession,
} from '../../service';
import { closeAllSidePanels } from '../../shared';
import type { EditorStore } from '../store';

export const DEFAULT_EDITOR_API = {
  saveReportDraft,
  generateReport,
  streamGenerateReport,
  proofreadReport,
  streamProofread,
  fetchClinicalAssessment,
  finalizeReport,
  applyStyleManual,
  fetchStyleManuals,
  fetchReportById,
  fetchFolders,
  writeLastSession,
};
export type EditorRunApi = typeof DEFAULT_EDITOR_API;

/** Time as the runs see it: paced corrections, the folder retry and the stall watch. */
export interface EditorClock {
  now(): number;
  sleep(ms: number): Promise<void>;
}

export const realEditorClock: EditorClock = {
  now: () => Date.now(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

/** The screen's own state that the runs drive (none of it is in the store). */
export interface EditorRunUi {
  setBusyMessage(text: string): void;
  setFinalizing(on: boolean): void;
  setRevising(on: boolean): void;
  /** Opens the undated-report warning of step 0. */
  openDateWarning(): void;
  setFolderLoadError(on: boolean): void;
  clearInstruction(): void;
  /** A new case began in the store (a draft was loaded): the screen drops its own state. */
  caseStarted(): void;
}

export interface EditorRunDeps {
  api: EditorRunApi;
  clock: EditorClock;
  ui: EditorRunUi;
  /** The native message dialog. */
  alert(text: string): Promise<void>;
  /** The two settings the runs follow, read when a run starts. */
  settings(): { streamingGeneration: boolean; styleManualAutoApply: boolean };
  /** The style manual chosen in the app store (shared with the chat). */
  selectedManualId(): string | null;
  closeSidePanels(): Promise<void>;
  /** The patient pane's quiet analysis, started before a generation; never throws. */
  analyzePastReports(store: EditorStore): Promise<void>;
  /** A stream that sends nothing for this long is given up. */
  stallMs: number;
}

export { STREAM_STALL_MS };

const noUi: EditorRunUi = {
  setBusyMessage: () => {},
  setFinalizing: () => {},
  setRevising: () => {},
  openDateWarning: () => {},
  setFolderLoadError: () => {},
  clearInstruction: () => {},
  caseStarted: () => {},
};

export type EditorRunOverrides = Partial<Omit<EditorRunDeps, 'api' | 'ui'>> & {
  api?: Partial<EditorRunApi>;
  ui?: Partial<EditorRunUi>;
};

/** The real dependencies, with single ones replaced. */
export function editorRunDeps(overrides: EditorRunOverrides = {}): EditorRunDeps {
  const { api, ui, ...rest } = overrides;
  return {
    clock: realEditorClock,
    alert: async (text) => {
      await shell.message(text).catch(() => {});
    },
    settings: () => {
      const { streamingGeneration, styleManualAutoApply } = useSettingsStore.getState().settings;
      return { streamingGeneration, styleManualAutoApply };
    },
    selectedManualId: () => useAppStore.getState().selectedManualId,
    closeSidePanels: closeAllSidePanels,
    analyzePastReports: async () => {},
    stallMs: STREAM_STALL_MS,
    ...rest,
    api: { ...DEFAULT_EDITOR_API, ...api },
    ui: { ...noUi, ...ui },
  };
}
