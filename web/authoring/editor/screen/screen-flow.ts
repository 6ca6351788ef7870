// The editor screen's work around its reducer, as plain functions over its store and the editor
// store: the main button and its keys, the new report and the draft load with the question
// before work is lost, the draft save, the text side panels send, the structured input, the
// device's actions and the hand-over to the chat. One per mounted screen (`createEditorScreen`),
// which keeps the draft saves' numbers; the runs themselves are `../runs`'.
import {
  currentCase,
  openPanelWindow,
  removePanelText,
  shell,
  takeKeyPress,
  useAppStore,
  useAuthStore,
  useSettingsStore,
  defineReducerStore,
  isRealEnter,
  type ReducerStore,
} from '../../../platform';
import { copyText, type StructuredValues } from '../../shared';
import { useTemplateFillStore, type ReportQueueItem } from '../../service';
import { canEnterStep, type EditorStep, type EditorStore, type StructuredFindingValue } from '../store';
import {
  draftSaveFields,
  editorRunDeps,
  loadEditorDraft,
  prepareBoilerplateSave,
  runEditorFinalization,
  runEditorGeneration,
  runEditorRevision,
  startNewEditorCase,
  watchEditorCase,
  type EditorRunOverrides,
} from '../runs';
import { analyzePastReportsQuietly, loadPreviousPatient } from '../patient';
import { SPEECHMIKE_VOICE_STOP_EVENT, appendReportCapture, openFindingsPanel } from '../findings';
import { hasUnsavedWork, insertedText, mainButtonDisabled, structuredInputText } from './rules';
import {
  canRevise,
  editorScreenReducer,
  initialScreenState,
  screenAsks,
  screenRuns,
  type EditorScreenAction,
  type EditorScreenState,
  type PendingWork,
  type ScreenFields,
} from './screen-state';

export const DRAFT_SAVE_FAILED = '下書きの保存に失敗しました';
export const REPLACE_FINDINGS_QUESTION = '入力済みの所見を構造化入力の内容で置き換えますか？';

export type ScreenStore = ReducerStore<EditorScreenState, EditorScreenAction>;

/** What the screen does outside the stores and the runs: the native dialog, the panels, the settings. */
export interface EditorScreenServices {
  ask: (text: string) => Promise<boolean>;
  /** Stops this window's dictation only: a panel's own dictation is not the editor's. */
  stopVoice: () => Promise<void>;
  copyText: (text: string) => Promise<void>;
  /** The TNM reference, while signed in. */
  openTnmPanel: () => Promise<void>;
  openFindingsPanel: typeof openFindingsPanel;
  /** A check's screenshot read as text after the findings. */
  appendReportCapture: typeof appendReportCapture;
  saveSettings: (changes: { workMode?: 'chat'; reviewPanelMode?: 'inline' }) => Promise<unknown>;
  /** The app in the chat's consultation, with an empty chat. */
  switchToChat: () => void;
  /** An input template belongs to the past reports it came from: without them, template mode ends. */
  endTemplateMode: () => void;
  loadPreviousPatient: typeof loadPreviousPatient;
}

export const editorScreenServices: EditorScreenServices = {
  ask: (text) => shell.ask(text, { title: '構造化入力', kind: 'warning' }).catch(() => false),
  stopVoice: () => shell.emitTo(shell.currentLabel(), SPEECHMIKE_VOICE_STOP_EVENT).catch(() => {}),
  copyText: (text) => copyText(text).catch(() => {}),
  openTnmPanel: async () => {
    if (useAuthStore.getState().token) await openPanelWindow('open_tnm_ref_panel');
  },
  openFindingsPanel,
  appendReportCapture,
  saveSettings: (changes) => useSettingsStore.getState().save(changes),
  switchToChat: () => {
    const app = useAppStore.getState();
    app.setMode('consult');
    app.clearChat();
  },
  endTemplateMode: () => useTemplateFillStore.getState().reset(),
  loadPreviousPatient,
};

export type EditorScreenFlow = ReturnType<typeof createEditorScreen>;

/** `runDeps` replaces single dependencies of the runs (tests give a fake service and clock). */
export function createEditorScreen(editor: EditorStore, runDeps?: EditorRunOverrides, services: EditorScreenServices = editorScreenServices) {
  const screen: ScreenStore = defineReducerStore(editorScreenReducer, initialScreenState());
  const dispatch = (action: EditorScreenAction) => void screen.getState().dispatch(action);
  const set = (changes: Partial<ScreenFields>) => dispatch({ type: 'set', changes });
  // Numbers the draft saves, so that one that ends late leaves a later one's busy state alone.
  let saves = 0;

  const dropScreenCase = () => dispatch({ type: 'caseDropped' });
  const deps = editorRunDeps({
    analyzePastReports: analyzePastReportsQuietly,
    ...runDeps,
    ui: {
      setBusyMessage: (busyMessage) => set({ busyMessage }),
      setFinalizing: (finalizing) => set({ finalizing }),
      setRevising: (revising) => set({ revising }),
      openDateWarning: () => set({ dateWarningOpen: true }),
      setFolderLoadError: (folderLoadError) => set({ folderLoadError }),
      clearInstruction: () => set({ instruction: '' }),
      caseStarted: dropScreenCase,
      ...runDeps?.ui,
    },
  });

  // --- New report, draft load and the work-in-progress question

  const beginNewCase = () => {
    startNewEditorCase(editor);
    dropScreenCase();
    void deps.closeSidePanels().catch(() => {});
  };

  const startNewReport = () => {
    if (hasUnsavedWork(editor.getState())) set({ pendingWork: { purpose: 'new' } });
    else beginNewCase();
  };

  const proceed = (work: PendingWork) => {
    if (work.purpose === 'new') beginNewCase();
    else void loadEditorDraft(editor, deps, work.item);
  };

  const discardWork = (work: PendingWork) => {
    set({ pendingWork: null });
    proceed(work);
  };

  const saveThenProceed = async (work: PendingWork) => {
    const s = editor.getState();
    // The save belongs to this case: once it has ended (a discard after a second "新規", a
    // sign-out, a 401), its answer neither resets nor loads over the next one.
    const ticket = currentCase();
    const seq = ++saves;
    dispatch({ type: 'draftSaveStarted', seq });
    try {
      await deps.api.saveReportDraft({
        ...draftSaveFields(s),
        aiDraft: s.draftReport ?? '',
        status: 'draft',
        reportMode: s.editorMode === 'check' ? 'check' : 'create',
      });
    } catch {
      // The case stays, so nothing is lost; the doctor may try again or discard it.
      if (ticket.live()) s.setGenerationError(DRAFT_SAVE_FAILED);
      return;
    } finally {
      dispatch({ type: 'draftSaveEnded', seq, live: ticket.live() });
    }
    if (ticket.live()) proceed(work);
  };

  const requestDraftLoad = (item: ReportQueueItem) => {
    set({ historyOpen: false });
    if (hasUnsavedWork(editor.getState())) set({ pendingWork: { purpose: 'load', item } });
    else void loadEditorDraft(editor, deps, item);
  };

  // --- The main button, Shift+Enter and the steps

  const pressMainButton = () => {
    const s = editor.getState();
    const now = screen.getState();
    if (now.saving || mainButtonDisabled(s, screenRuns(now))) return;
    if (s.currentStep === 0) void runEditorGeneration(editor, deps);
    else if (s.currentStep === 1) void runEditorFinalization(editor, deps);
    else startNewReport();
  };

  /** Shift+Enter anywhere in the window (outside the consultation) presses the main button. */
  const onWindowKey = (e: KeyboardEvent) => {
    if (!isRealEnter(e) || !e.shiftKey) return;
    if (editor.getState().editorMode === 'consult') return;
    // Taken from the focused field: no line break is typed.
    e.preventDefault();
    e.stopPropagation();
    // Held down, the key presses once: a failed run leaves the step as it was for the next press.
    if (!screenAsks(screen.getState()) && takeKeyPress(e)) pressMainButton();
  };

  const stepClick = (step: EditorStep) => {
    if (canEnterStep(editor.getState(), step)) editor.getState().setStep(step);
  };

  const stepBack = () => {
    const s = editor.getState();
    const back = (s.currentStep - 1) as EditorStep;
    if (s.currentStep > 0 && canEnterStep(s, back)) s.setStep(back);
  };

  const confirmReport = () => {
    const s = editor.getState();
    // Finalisation guards itself: it does nothing while one runs or a draft streams.
    if (s.currentStep === 1 && s.draftReport) void runEditorFinalization(editor, deps);
    else pressMainButton();
  };

  const copyReport = () => {
    const s = editor.getState();
    const text = s.draftReport ?? s.findingsText;
    if (text !== '') void services.copyText(text);
  };

  const revise = () => {
    const now = screen.getState();
    if (!canRevise(now)) return;
    void runEditorRevision(editor, deps, now.instruction);
  };

  const continueUndated = () => {
    set({ dateWarningOpen: false });
    void runEditorGeneration(editor, deps, { skipDateWarning: true });
  };

  const editUndated = () => {
    set({ dateWarningOpen: false });
    editor.getState().setPatientEditOpen(true);
  };

  // --- Text from side panels, at every step

  const panelText = {
    onInsert: (text: string) => {
      const s = editor.getState();
      s.setFindingsText(insertedText(s.findingsText, text));
    },
    onReplace: (text: string) => editor.getState().setFindingsText(text),
    onRemove: (text: string) => {
      const s = editor.getState();
      s.setFindingsText(removePanelText(s.findingsText, text));
    },
  };

  // --- Structured input

  const storeStructured = (values: StructuredValues, freeText: string) => {
    const s = editor.getState();
    s.setStructuredFindings(values as Record<string, StructuredFindingValue>);
    s.setEmergencyFreeText(freeText);
  };

  const submitStructuredInput = async (values: StructuredValues, freeText: string) => {
    storeStructured(values, freeText);
    const schema = editor.getState().templateSchema;
    if (!schema) return;
    const text = structuredInputText(schema, values as Record<string, StructuredFindingValue>, freeText);
    const typed = editor.getState().findingsText;
    // Findings typed or dictated are replaced only when the doctor says so.
    if (typed.trim() !== '' && typed !== text && !(await services.ask(REPLACE_FINDINGS_QUESTION))) return;
    editor.getState().setFindingsText(text);
  };

  // --- Settings, panels and the chat

  const handOverToChat = () => {
    services.switchToChat();
    void services.saveSettings({ workMode: 'chat' });
  };

  return {
    screen,
    deps,
    set,
    /** Watches the editor's case while the screen is shown; answers the unsubscribe. */
    watch: () => watchEditorCase(editor),
    pastReportsGone: services.endTemplateMode,
    startNewReport,
    discardWork,
    saveThenProceed,
    requestDraftLoad,
    pressMainButton,
    onWindowKey,
    stepClick,
    stepBack,
    confirmReport,
    copyReport,
    revise,
    continueUndated,
    editUndated,
    panelText,
    storeStructured,
    submitStructuredInput,
    handOverToChat,
    showReviewInline: () => void services.saveSettings({ reviewPanelMode: 'inline' }),
    prepareBoilerplateSave: () => void prepareBoilerplateSave(editor, deps),
    boilerplateSaved: () => editor.getState().setBoilerplateSavePhase('saved'),
    loadPreviousPatient: () => void services.loadPreviousPatient(editor),
    stopVoice: () => void services.stopVoice(),
    openTnmPanel: () => void services.openTnmPanel(),
    openFindingsPanel: (panel: 'boilerplate' | 'candidate') => void services.openFindingsPanel(panel, editor),
    appendReportCapture: (imageBase64: string) => services.appendReportCapture(editor, imageBase64),
  };
}
