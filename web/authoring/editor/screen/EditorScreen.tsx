// The editor work mode's root: the whole case on one screen in three steps (findings, review,
// finalised report). It lays out the header and the panes, starts the runs, moves between the
// steps, asks before work is lost, keeps the review-panel window and the review sync, applies
// the text that side panels send and maps the SpeechMike's button actions.
import { useCallback, useEffect, useMemo, useRef } from 'react';
import {
  currentCase,
  openPanelWindow,
  removePanelText,
  shell,
  takeKeyPress,
  useAppStore,
  useAuthStore,
  usePanelTextEvents,
  useSettingsStore,
  isRealEnter,
} from '../../../platform';
import { BoilerplateSaveCard, ReportHistoryDrawer, copyText, useReducerState, useScreenDeviceActions, type StructuredValues } from '../../shared';
import { useTemplateFillStore, type ReportQueueItem } from '../../service';
import {
  canEnterStep,
  useEditor,
  useEditorStoreApi,
  type EditorStep,
  type StructuredFindingValue,
} from '../store';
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
import { EditorSecondBar, EditorStepIndicator, EditorSubModeBar, useEmergencyTemplateSchema } from '../header';
import { EditorPatientPane, analyzePastReportsQuietly, loadPreviousPatient, useEditorScreenshotIntake } from '../patient';
import { EditorFindingsPane, SPEECHMIKE_VOICE_STOP_EVENT, appendReportCapture, openFindingsPanel } from '../findings';
import { EditorFinalizedPane } from '../finalized';
import { EditorReviewPane, useReviewSnapshotResponder, useReviewSync } from '../review';
import { BusyOverlay, UndatedReportWarning, WorkInProgressDialog, type WorkInProgressPurpose } from './dialogs';
import { StructuredInputRegion } from './StructuredInputRegion';
import { hasUnsavedWork, insertedText, mainButtonDisabled, mainButtonLabel, structuredInputText } from './rules';
import { useReviewWindow } from './use-review-window';
import { canRevise, editorScreenReducer, initialScreenState, screenAsks, screenRuns, type PendingWork } from './screen-state';
import './editor-screen.css';

export const DRAFT_SAVE_FAILED = '下書きの保存に失敗しました';
export const REPLACE_FINDINGS_QUESTION = '入力済みの所見を構造化入力の内容で置き換えますか？';

export interface EditorScreenProps {
  /** Replaces single dependencies of the runs (tests give a fake service and clock). */
  runDeps?: EditorRunOverrides;
}

export function EditorScreen({ runDeps }: EditorScreenProps = {}) {
  const store = useEditorStoreApi();
  const editorMode = useEditor((s) => s.editorMode);
  const reportSubMode = useEditor((s) => s.reportSubMode);
  const currentStep = useEditor((s) => s.currentStep);
  const templateSchema = useEditor((s) => s.templateSchema);
  const structuredFindings = useEditor((s) => s.structuredFindings);
  const emergencyFreeText = useEditor((s) => s.emergencyFreeText);
  const generationError = useEditor((s) => s.generationError);
  const isGenerating = useEditor((s) => s.isGenerating);
  const isDraftStreaming = useEditor((s) => s.isDraftStreaming);
  const checkResultText = useEditor((s) => s.checkResultText);
  const boilerplateSavePhase = useEditor((s) => s.boilerplateSavePhase);
  const boilerplateFolders = useEditor((s) => s.boilerplateFolders);
  // The draft itself only while the save card shows, else whether the steps may be entered: a
  // streamed draft would render the whole screen each frame.
  const draftReport = useEditor((s) => (s.boilerplateSavePhase === 'none' ? null : s.draftReport));
  const reviewEnterable = useEditor((s) => canEnterStep(s, 1));
  const finalEnterable = useEditor((s) => canEnterStep(s, 2));
  const reviewPanelMode = useSettingsStore((s) => s.settings.reviewPanelMode);
  const keyImage = useAuthStore((s) => s.user?.keyImageFindingsEnabled === true);

  // The screen's own state; handlers between renders read it as it is now (`screenNow`).
  const [screenState, dispatch, screenNow] = useReducerState(editorScreenReducer, initialScreenState);
  const { historyOpen, finalizing, revising, saving, dateWarningOpen, pendingWork, instruction, busyMessage, structuredHeight, folderLoadError } =
    screenState;
  const stepArea = useRef<HTMLDivElement>(null);
  // Numbers the draft saves, so that one that ends late leaves a later one's busy state alone.
  const saves = useRef(0);

  const dropScreenCase = useCallback(() => dispatch({ type: 'caseDropped' }), [dispatch]);

  const deps = useMemo(
    () =>
      editorRunDeps({
        analyzePastReports: analyzePastReportsQuietly,
        ...runDeps,
        ui: {
          setBusyMessage: (text) => dispatch({ type: 'busyMessageSet', text }),
          setFinalizing: (on) => dispatch({ type: 'finalizingSet', on }),
          setRevising: (on) => dispatch({ type: 'revisingSet', on }),
          openDateWarning: () => dispatch({ type: 'dateWarningOpened' }),
          setFolderLoadError: (failed) => dispatch({ type: 'folderLoadErrorSet', failed }),
          clearInstruction: () => dispatch({ type: 'instructionChanged', text: '' }),
          caseStarted: dropScreenCase,
          ...runDeps?.ui,
        },
      }),
    // The dependencies are fixed for the screen's life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  useEffect(() => watchEditorCase(store), [store]);
  // An input template belongs to the past reports it came from: without them, template mode ends.
  const noPastReports = useEditor((st) => st.pastReports.length === 0);
  useEffect(() => {
    if (noPastReports) useTemplateFillStore.getState().reset();
  }, [noPastReports]);
  useReviewSync('main');
  useReviewSnapshotResponder();
  useEmergencyTemplateSchema(() => dispatch({ type: 'structuredHeightSet', height: null }));
  const intake = useEditorScreenshotIntake({ onReportCapture: (image) => appendReportCapture(store, image) });
  const { reopen } = useReviewWindow(currentStep, editorMode === 'check');

  // ---------------------------------------------------------------------------------------
  // New report, draft load and the work-in-progress dialog

  const beginNewCase = useCallback(() => {
    startNewEditorCase(store);
    dropScreenCase();
    void deps.closeSidePanels().catch(() => {});
  }, [store, deps, dropScreenCase]);

  const startNewEditorReport = useCallback(() => {
    if (hasUnsavedWork(store.getState())) dispatch({ type: 'workHeldBack', work: { purpose: 'new' } });
    else beginNewCase();
  }, [store, beginNewCase, dispatch]);

  const proceed = (work: PendingWork) => {
    if (work.purpose === 'new') beginNewCase();
    else void loadEditorDraft(store, deps, work.item);
  };

  const saveThenProceed = async (work: PendingWork) => {
    const s = store.getState();
    // The save belongs to this case: once it has ended (a discard after a second "新規", a
    // sign-out, a 401), its answer neither resets nor loads over the next one.
    const ticket = currentCase();
    const seq = ++saves.current;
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
    dispatch({ type: 'historyClosed' });
    if (hasUnsavedWork(store.getState())) dispatch({ type: 'workHeldBack', work: { purpose: 'load', item } });
    else void loadEditorDraft(store, deps, item);
  };

  // ---------------------------------------------------------------------------------------
  // The main button, Shift+Enter and the device's step actions

  const runs = screenRuns(screenState);
  const label = useEditor((s) => mainButtonLabel(s, runs));
  const disabled = useEditor((s) => mainButtonDisabled(s, runs)) || saving;

  const pressMainButton = () => {
    const s = store.getState();
    const now = screenNow();
    if (now.saving || mainButtonDisabled(s, screenRuns(now))) return;
    if (s.currentStep === 0) void runEditorGeneration(store, deps);
    else if (s.currentStep === 1) void runEditorFinalization(store, deps);
    else startNewEditorReport();
  };
  const press = useRef(pressMainButton);
  useEffect(() => {
    press.current = pressMainButton;
  });

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!isRealEnter(e) || !e.shiftKey) return;
      if (store.getState().editorMode === 'consult') return;
      // Taken from the focused field: no line break is typed.
      e.preventDefault();
      e.stopPropagation();
      // Held down, the key presses once: a failed run leaves the step as it was for the next press.
      if (!screenAsks(screenNow()) && takeKeyPress(e)) press.current();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [store, screenNow]);

  const stepClick = (step: EditorStep) => {
    if (canEnterStep(store.getState(), step)) store.getState().setStep(step);
  };

  // The device's actions as they read the editor now (the field edits and the mini float are common).
  useScreenDeviceActions({
    // Only this window's dictation stops: a panel's own dictation is not the editor's.
    voice_stop: () => void shell.emitTo(shell.currentLabel(), SPEECHMIKE_VOICE_STOP_EVENT).catch(() => {}),
    screenshot: () => intake.startEditorScreenshot(),
    next_step: () => press.current(),
    prev_step: () => {
      const s = store.getState();
      const back = (s.currentStep - 1) as EditorStep;
      if (s.currentStep > 0 && canEnterStep(s, back)) s.setStep(back);
    },
    report_confirm: () => {
      const s = store.getState();
      // Finalisation guards itself: it does nothing while one runs or a draft streams.
      if (s.currentStep === 1 && s.draftReport) void runEditorFinalization(store, deps);
      else press.current();
    },
    copy_report: () => {
      const s = store.getState();
      const text = s.draftReport ?? s.findingsText;
      if (text !== '') void copyText(text).catch(() => {});
    },
    tnm_panel: () => {
      if (useAuthStore.getState().token) void openPanelWindow('open_tnm_ref_panel');
    },
    boilerplate_panel: () => void openFindingsPanel('boilerplate', store),
    candidate_panel: () => void openFindingsPanel('candidate', store),
  });

  // ---------------------------------------------------------------------------------------
  // Text from side panels, at every step

  usePanelTextEvents({
    onInsert: (text) => {
      const s = store.getState();
      s.setFindingsText(insertedText(s.findingsText, text));
    },
    onReplace: (text) => store.getState().setFindingsText(text),
    onRemove: (text) => {
      const s = store.getState();
      s.setFindingsText(removePanelText(s.findingsText, text));
    },
  });

  // ---------------------------------------------------------------------------------------
  // Structured input

  const storeStructured = (values: StructuredValues, freeText: string) => {
    const s = store.getState();
    s.setStructuredFindings(values as Record<string, StructuredFindingValue>);
    s.setEmergencyFreeText(freeText);
  };

  const submitStructuredInput = async (values: StructuredValues, freeText: string) => {
    storeStructured(values, freeText);
    const schema = store.getState().templateSchema;
    if (!schema) return;
    const text = structuredInputText(schema, values as Record<string, StructuredFindingValue>, freeText);
    const typed = store.getState().findingsText;
    // Findings typed or dictated are replaced only when the doctor says so.
    if (typed.trim() !== '' && typed !== text) {
      const replace = await shell.ask(REPLACE_FINDINGS_QUESTION, { title: '構造化入力', kind: 'warning' }).catch(() => false);
      if (!replace) return;
    }
    store.getState().setFindingsText(text);
  };

  // ---------------------------------------------------------------------------------------
  // Layout

  const consult = editorMode === 'consult';
  const check = editorMode === 'check';
  const structuredShown = editorMode === 'report' && reportSubMode === 'emergency' && templateSchema !== null;
  const busy = (isGenerating || finalizing || revising || saving) && !isDraftStreaming;

  const handOverToChat = () => {
    const app = useAppStore.getState();
    app.setMode('consult');
    app.clearChat();
    void useSettingsStore.getState().save({ workMode: 'chat' });
  };

  const revise = () => {
    const now = screenNow();
    if (!canRevise(now)) return;
    void runEditorRevision(store, deps, now.instruction);
  };

  let content;
  if (consult) {
    content = (
      <div className="vq-editor__consult">
        <p>診断相談は対話モードで行います</p>
        <button type="button" className="vq-button vq-button--primary" onClick={handOverToChat}>
          対話モードに切り替え
        </button>
      </div>
    );
  } else if (currentStep === 0) {
    content = (
      <>
        {structuredShown ? (
          <StructuredInputRegion
            schema={templateSchema}
            values={structuredFindings}
            freeText={emergencyFreeText}
            height={structuredHeight}
            onHeight={(height) => dispatch({ type: 'structuredHeightSet', height })}
            area={stepArea}
            onChange={storeStructured}
            onSubmit={(values, freeText) => void submitStructuredInput(values, freeText)}
          />
        ) : null}
        <EditorFindingsPane
          compact={structuredShown}
          showScreenshot={check}
          onScreenshot={intake.startEditorScreenshot}
          screenshotBusy={intake.screenshotBusy}
          keyImage={keyImage}
        />
      </>
    );
  } else if (currentStep === 1) {
    const windowMode = reviewPanelMode === 'window';
    content = (
      <>
        <EditorReviewPane isCheckMode={check} layout={windowMode ? 'top' : 'full'} />
        {windowMode ? (
          <div className="vq-editor__window-note">
            <span>校正チェック・マニュアル変更・臨床判定は別ウィンドウ表示中</span>
            <button type="button" className="vq-button vq-button--small" title="別ウィンドウを再表示" onClick={reopen}>
              再表示
            </button>
            <button
              type="button"
              className="vq-button vq-button--small"
              title="インライン表示に戻す"
              onClick={() => void useSettingsStore.getState().save({ reviewPanelMode: 'inline' })}
            >
              インライン
            </button>
          </div>
        ) : null}
        {editorMode === 'report' ? (
          <div className="vq-editor__revise">
            <input
              type="text"
              className="vq-input"
              aria-label="修正指示"
              placeholder="修正指示を入力（例: 結論を簡潔にして）"
              value={instruction}
              onChange={(e) => dispatch({ type: 'instructionChanged', text: e.target.value })}
              onKeyDown={(e) => {
                if (!isRealEnter(e) || e.shiftKey) return;
                e.preventDefault();
                if (takeKeyPress(e.nativeEvent)) revise();
              }}
            />
            <button type="button" className="vq-button" disabled={!canRevise(screenState)} onClick={revise}>
              {revising ? '再生成中...' : '再生成'}
            </button>
          </div>
        ) : null}
      </>
    );
  } else {
    content = (
      <>
        <EditorFinalizedPane isCheckMode={check} checkResultText={checkResultText} />
        {editorMode === 'report' && boilerplateSavePhase === 'none' ? (
          <button type="button" className="vq-button vq-editor__boilerplate" onClick={() => void prepareBoilerplateSave(store, deps)}>
            📝 定型文として保存
          </button>
        ) : null}
        {boilerplateSavePhase !== 'none' ? (
          <BoilerplateSaveCard
            reportText={draftReport ?? ''}
            folders={boilerplateFolders}
            saved={boilerplateSavePhase === 'saved'}
            foldersFailed={folderLoadError}
            onRetryFolders={() => void prepareBoilerplateSave(store, deps)}
            onSaved={() => store.getState().setBoilerplateSavePhase('saved')}
          />
        ) : null}
      </>
    );
  }

  return (
    <section className="vq-editor" aria-label="エディタ">
      <EditorSubModeBar onHistory={() => dispatch({ type: 'historyOpened' })} onNewReport={startNewEditorReport} />
      {consult ? null : <EditorSecondBar />}
      <EditorPatientPane
        onScreenshot={intake.startEditorScreenshot}
        screenshotBusy={intake.screenshotBusy}
        onLoadPreviousPatient={() => void loadPreviousPatient(store)}
      />
      <div className="vq-editor__content" ref={stepArea} data-testid="editor-content">
        <div className="vq-editor__step">{content}</div>
        {generationError ? (
          <div className="vq-editor__error" role="alert">
            {generationError}
          </div>
        ) : null}
        {busy ? <BusyOverlay message={busyMessage} /> : null}
      </div>
      {consult ? null : (
        <footer className="vq-editor__footer">
          <EditorStepIndicator
            currentStep={currentStep}
            canEnter={(step) => step === 0 || (step === 1 ? reviewEnterable : finalEnterable)}
            onStepClick={stepClick}
            trailing={
              <button
                type="button"
                className={`vq-button vq-button--primary vq-editor__main${isGenerating || finalizing ? ' vq-editor__main--busy' : ''}`}
                title="Shift+Enter でも実行"
                disabled={disabled}
                onClick={pressMainButton}
              >
                {label}
              </button>
            }
          />
        </footer>
      )}
      <ReportHistoryDrawer open={historyOpen} onClose={() => dispatch({ type: 'historyClosed' })} onLoad={requestDraftLoad} />
      {intake.chooser}
      {dateWarningOpen ? (
        <UndatedReportWarning
          onClose={() => dispatch({ type: 'dateWarningClosed' })}
          onEdit={() => {
            dispatch({ type: 'dateWarningClosed' });
            store.getState().setPatientEditOpen(true);
          }}
          onContinue={() => {
            dispatch({ type: 'dateWarningClosed' });
            void runEditorGeneration(store, deps, { skipDateWarning: true });
          }}
        />
      ) : null}
      {pendingWork ? (
        <WorkInProgressDialog
          purpose={pendingWork.purpose as WorkInProgressPurpose}
          onCancel={() => dispatch({ type: 'workQuestionClosed' })}
          onDiscard={() => {
            dispatch({ type: 'workQuestionClosed' });
            proceed(pendingWork);
          }}
          onSave={() => void saveThenProceed(pendingWork)}
        />
      ) : null}
    </section>
  );
}
