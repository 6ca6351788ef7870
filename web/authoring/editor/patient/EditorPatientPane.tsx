// The editor's patient pane: a one-line card with the current patient, or the form in which the
// doctor types, looks up, captures and imports the patient's details and past reports and starts
// the analysis with the input template. What the form confirms goes into the editor store; the
// work with the service is `pane-flow.ts`'s, the views apart from this one `pane-views.tsx`'s.
import { useEffect, useRef, useState, type DragEvent } from 'react';
import { useCapabilitiesStore } from '../../service';
import { useEditor, useEditorStoreApi } from '../store';
import { Spinner } from './past-report-parts';
import { allChosen, dragHighlighted, showsGeneration, type PatientPaneAction } from './pane-state';
import { createPatientPane, lookupOfferedBy } from './pane-flow';
import { GenerationLine, PastReportsArea, PatientBasics, PatientCard, ReplaceDialog, ScreenshotButton, type DragHandlers } from './pane-views';
import './patient-pane.css';

export interface EditorPatientPaneProps {
  onScreenshot: () => void;
  screenshotBusy: boolean;
  onLoadPreviousPatient: () => void;
}

const DOCUMENT_KINDS = '.pdf,.txt,.docx,text/plain,application/pdf';

export function EditorPatientPane({ onScreenshot, screenshotBusy, onLoadPreviousPatient }: EditorPatientPaneProps) {
  const editor = useEditorStoreApi();
  const [flow] = useState(() => createPatientPane(editor));
  const patient = useEditor((s) => s.patient);
  const pastReports = useEditor((s) => s.pastReports);
  const editOpen = useEditor((s) => s.patientEditOpen);
  const analysis = useEditor((s) => s.pastReportAnalysis);
  const checkMode = useEditor((s) => s.editorMode === 'check');
  const lookupOffered = useCapabilitiesStore(lookupOfferedBy);

  const pane = flow.pane();
  const { dispatch } = flow;
  const { form, lookupError, analysing, selecting, selection, basicsCollapsed, questionOpen } = pane;
  const dragHighlight = dragHighlighted(pane);
  const fileInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    flow.shown();
    return flow.left;
  }, [flow]);
  // Store to form, by the ownership rule of the pane's state.
  useEffect(() => {
    flow.editorChanged(patient, pastReports);
  }, [flow, patient, pastReports]);

  const act = (action: PatientPaneAction) => () => dispatch(action);

  const drag: DragHandlers = {
    onDragEnter: (e: DragEvent) => {
      e.preventDefault();
      dispatch({ type: 'dragEntered' });
    },
    onDragOver: (e: DragEvent) => e.preventDefault(),
    onDragLeave: () => dispatch({ type: 'dragLeft' }),
    onDrop: (e: DragEvent) => {
      e.preventDefault();
      dispatch({ type: 'dropped' });
      void flow.importDocuments(e.dataTransfer?.files);
    },
  };

  const chooseFiles = () => fileInput.current?.click();

  const screenshotButton = <ScreenshotButton busy={screenshotBusy} onClick={onScreenshot} />;
  const dialog = questionOpen ? <ReplaceDialog onAnswer={flow.answer} /> : null;

  const fileChooser = (
    <input
      ref={fileInput}
      type="file"
      multiple
      accept={DOCUMENT_KINDS}
      className="vq-epat-file"
      data-testid="document-input"
      tabIndex={-1}
      aria-hidden="true"
      onChange={(e) => {
        const files = Array.from(e.target.files ?? []);
        // Cleared at once, so choosing the same file again is a change again.
        e.target.value = '';
        void flow.importDocuments(files);
      }}
    />
  );

  if (!editOpen) {
    if (screenshotBusy) {
      return (
        <>
          <section className="vq-epat vq-epat--busy" role="status">
            <Spinner /> スクリーンショットを解析中...
          </section>
          {dialog}
        </>
      );
    }
    return (
      <>
        <PatientCard
          patient={patient}
          pastReportCount={pastReports.length}
          checkMode={checkMode}
          analysis={analysis !== null}
          dragHighlight={dragHighlight}
          drag={drag}
          screenshot={screenshotButton}
          onOpen={flow.openFromCard}
          onLoadPrevious={onLoadPreviousPatient}
          onOpenAnalysis={flow.openStoredAnalysis}
        />
        {dialog}
      </>
    );
  }

  const idBlank = (typeof form.id === 'string' ? form.id : '').trim() === '';

  return (
    <>
      <section className="vq-epat vq-epat-form" data-testid="patient-form">
        {fileChooser}
        <div className="vq-epat-form__head">
          <span className="vq-epat-form__title">患者情報</span>
          <span className="vq-epat-form__actions">
            {lookupOffered ? (
              <button type="button" className="vq-epat-button" disabled={idBlank} onClick={() => void flow.lookUp()}>
                API取得
              </button>
            ) : null}
            {screenshotButton}
            <button type="button" className="vq-epat-button" onClick={flow.closeForm}>
              キャンセル
            </button>
          </span>
        </div>
        {screenshotBusy ? <div className="vq-epat-pulse">スクリーンショットを解析中...</div> : null}

        <PatientBasics
          form={form}
          collapsed={basicsCollapsed}
          lookupError={lookupError}
          onExpand={act({ type: 'basicsExpanded' })}
          onField={(field, value) => dispatch({ type: 'fieldSet', field, value })}
          onAge={(value) => dispatch({ type: 'ageSet', value })}
          onLookUp={() => void flow.lookUp()}
        />

        <PastReportsArea
          pane={pane}
          dragHighlight={dragHighlight}
          drag={drag}
          screenshot={screenshotButton}
          onChooseFiles={chooseFiles}
          onAdd={flow.addReport}
          onSplit={(b) => void flow.splitBundle(b)}
          onAction={dispatch}
        />

        {showsGeneration(pane) ? (
          <GenerationLine
            analysing={analysing}
            selecting={selecting}
            chosenCount={selection.size}
            allChosen={allChosen(pane)}
            onStart={flow.startGeneration}
            onToggleAll={act({ type: 'allChosenToggled' })}
            onGenerate={() => flow.generate(selection)}
            onCancel={act({ type: 'selectionCancelled' })}
          />
        ) : null}

        <button type="button" className="vq-epat-button vq-epat-button--primary vq-epat-save" onClick={flow.save}>
          保存
        </button>
      </section>
      {dialog}
    </>
  );
}
