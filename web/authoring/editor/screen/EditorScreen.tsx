// The editor work mode's root: the whole case on one screen in three steps (findings, review,
// finalised report). It lays out the header and the panes and hands what the doctor does to its
// flow (`screen-flow.ts`), which starts the runs, moves between the steps, asks before work is
// lost, applies the text that side panels send and maps the SpeechMike's button actions.
import { useEffect, useRef, useState } from 'react';
import { useAuthStore, usePanelTextEvents, useSettingsStore } from '../../../platform';
import { BoilerplateSaveCard, ReportHistoryDrawer, useScreenDeviceActions } from '../../shared';
import { canEnterStep, useEditor, useEditorStoreApi } from '../store';
import type { EditorRunOverrides } from '../runs';
import { EditorSecondBar, EditorStepIndicator, EditorSubModeBar, useEmergencyTemplateSchema } from '../header';
import { EditorPatientPane, useEditorScreenshotIntake } from '../patient';
import { EditorFindingsPane } from '../findings';
import { EditorFinalizedPane } from '../finalized';
import { EditorReviewPane, useReviewSnapshotResponder, useReviewSync } from '../review';
import { BusyOverlay, UndatedReportWarning, WorkInProgressDialog, type WorkInProgressPurpose } from './dialogs';
import { StructuredInputRegion } from './StructuredInputRegion';
import { mainButtonDisabled, mainButtonLabel } from './rules';
import { useReviewWindow } from './use-review-window';
import { canRevise, screenRuns } from './screen-state';
import { createEditorScreen } from './screen-flow';
import { ConsultHandOver, ReviewWindowNote, RevisionLine } from './step-views';
import './editor-screen.css';

export { DRAFT_SAVE_FAILED, REPLACE_FINDINGS_QUESTION } from './screen-flow';

export interface EditorScreenProps {
  /** Replaces single dependencies of the runs (tests give a fake service and clock). */
  runDeps?: EditorRunOverrides;
}

export function EditorScreen({ runDeps }: EditorScreenProps = {}) {
  const store = useEditorStoreApi();
  // The dependencies are fixed for the screen's life.
  const [flow] = useState(() => createEditorScreen(store, runDeps));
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

  const screenState = flow.screen();
  const { historyOpen, finalizing, revising, saving, dateWarningOpen, pendingWork, instruction, busyMessage, structuredHeight, folderLoadError } =
    screenState;
  const { set } = flow;
  const stepArea = useRef<HTMLDivElement>(null);

  useEffect(() => flow.watch(), [flow]);
  const noPastReports = useEditor((st) => st.pastReports.length === 0);
  useEffect(() => {
    if (noPastReports) flow.pastReportsGone();
  }, [flow, noPastReports]);
  useReviewSync('main');
  useReviewSnapshotResponder();
  useEmergencyTemplateSchema(() => set({ structuredHeight: null }));
  const intake = useEditorScreenshotIntake({ onReportCapture: flow.appendReportCapture });
  const { reopen } = useReviewWindow(currentStep, editorMode === 'check');

  const runs = screenRuns(screenState);
  const label = useEditor((s) => mainButtonLabel(s, runs));
  const disabled = useEditor((s) => mainButtonDisabled(s, runs)) || saving;

  useEffect(() => {
    window.addEventListener('keydown', flow.onWindowKey, true);
    return () => window.removeEventListener('keydown', flow.onWindowKey, true);
  }, [flow]);

  // The device's actions as they read the editor now (the field edits and the mini float are common).
  useScreenDeviceActions({
    voice_stop: flow.stopVoice,
    screenshot: () => intake.startEditorScreenshot(),
    next_step: flow.pressMainButton,
    prev_step: flow.stepBack,
    report_confirm: flow.confirmReport,
    copy_report: flow.copyReport,
    tnm_panel: flow.openTnmPanel,
    boilerplate_panel: () => flow.openFindingsPanel('boilerplate'),
    candidate_panel: () => flow.openFindingsPanel('candidate'),
  });

  usePanelTextEvents(flow.panelText);

  const consult = editorMode === 'consult';
  const check = editorMode === 'check';
  const structuredShown = editorMode === 'report' && reportSubMode === 'emergency' && templateSchema !== null;
  const busy = (isGenerating || finalizing || revising || saving) && !isDraftStreaming;

  let content;
  if (consult) {
    content = <ConsultHandOver onSwitch={flow.handOverToChat} />;
  } else if (currentStep === 0) {
    content = (
      <>
        {structuredShown ? (
          <StructuredInputRegion
            schema={templateSchema}
            values={structuredFindings}
            freeText={emergencyFreeText}
            height={structuredHeight}
            onHeight={(height) => set({ structuredHeight: height })}
            area={stepArea}
            onChange={flow.storeStructured}
            onSubmit={(values, freeText) => void flow.submitStructuredInput(values, freeText)}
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
        {windowMode ? <ReviewWindowNote onReopen={reopen} onInline={flow.showReviewInline} /> : null}
        {editorMode === 'report' ? (
          <RevisionLine
            instruction={instruction}
            revising={revising}
            enabled={canRevise(screenState)}
            onChange={(text) => set({ instruction: text })}
            onRevise={flow.revise}
          />
        ) : null}
      </>
    );
  } else {
    content = (
      <>
        <EditorFinalizedPane isCheckMode={check} checkResultText={checkResultText} />
        {editorMode === 'report' && boilerplateSavePhase === 'none' ? (
          <button type="button" className="vq-button vq-editor__boilerplate" onClick={flow.prepareBoilerplateSave}>
            📝 定型文として保存
          </button>
        ) : null}
        {boilerplateSavePhase !== 'none' ? (
          <BoilerplateSaveCard
            reportText={draftReport ?? ''}
            folders={boilerplateFolders}
            saved={boilerplateSavePhase === 'saved'}
            foldersFailed={folderLoadError}
            onRetryFolders={flow.prepareBoilerplateSave}
            onSaved={flow.boilerplateSaved}
          />
        ) : null}
      </>
    );
  }

  return (
    <section className="vq-editor" aria-label="エディタ">
      <EditorSubModeBar onHistory={() => set({ historyOpen: true })} onNewReport={flow.startNewReport} />
      {consult ? null : <EditorSecondBar />}
      <EditorPatientPane
        onScreenshot={intake.startEditorScreenshot}
        screenshotBusy={intake.screenshotBusy}
        onLoadPreviousPatient={flow.loadPreviousPatient}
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
            onStepClick={flow.stepClick}
            trailing={
              <button
                type="button"
                className={`vq-button vq-button--primary vq-editor__main${isGenerating || finalizing ? ' vq-editor__main--busy' : ''}`}
                title="Shift+Enter でも実行"
                disabled={disabled}
                onClick={flow.pressMainButton}
              >
                {label}
              </button>
            }
          />
        </footer>
      )}
      <ReportHistoryDrawer open={historyOpen} onClose={() => set({ historyOpen: false })} onLoad={flow.requestDraftLoad} />
      {intake.chooser}
      {dateWarningOpen ? (
        <UndatedReportWarning
          onClose={() => set({ dateWarningOpen: false })}
          onEdit={flow.editUndated}
          onContinue={flow.continueUndated}
        />
      ) : null}
      {pendingWork ? (
        <WorkInProgressDialog
          purpose={pendingWork.purpose as WorkInProgressPurpose}
          onCancel={() => set({ pendingWork: null })}
          onDiscard={() => flow.discardWork(pendingWork)}
          onSave={() => void flow.saveThenProceed(pendingWork)}
        />
      ) : null}
    </section>
  );
}
