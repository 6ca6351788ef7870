// The editor's patient pane: a one-line card with the current patient, or the form in which the
// doctor types, looks up, captures and imports the patient's details and past reports and starts
// the analysis with the input template. What the form confirms goes into the editor store.
import { useEffect, useRef, type DragEvent } from 'react';
import { type PastReport, type Patient, isRealEnter } from '../../../platform';
import { fetchPatient, fetchPatientReports, parseDocument, useCapabilitiesStore } from '../../service';
import { useReducerState } from '../../shared';
import { useEditor, useEditorStoreApi } from '../store';
import { openHintsFor, runPastReportGeneration } from './generation';
import { BundleItem, ReportRow, Spinner } from './past-report-parts';
import { analysisTextOf } from './intake';
import {
  allChosen as allChosenOf,
  chosenReports,
  documentBundles,
  dragHighlighted,
  initialPaneState,
  patientPaneReducer,
  reportsOf,
  rowsWithContent,
  showsGeneration,
  type Bundle,
  type PatientPaneAction,
} from './pane-state';
import { basicsSummary, emptyPatient, emptyReport, isDifferentPatient, namesPatient } from './patient-rules';
import './patient-pane.css';

export interface EditorPatientPaneProps {
  onScreenshot: () => void;
  screenshotBusy: boolean;
  onLoadPreviousPatient: () => void;
}

const DOCUMENT_KINDS = '.pdf,.txt,.docx,text/plain,application/pdf';

const isDocument = (f: File) => /\.(pdf|txt|docx)$/i.test(f.name) || f.type.startsWith('text/');

/** The bundle's name with a text file's ending: its contents are the text already read out. */
export const textFileName = (name: string) => (/\.[^./\\]+$/.test(name) ? name.replace(/\.[^./\\]+$/, '.txt') : `${name || 'document'}.txt`);

const str = (v: unknown): string => (typeof v === 'string' ? v : '');

/** `next` holds `prev` unchanged at its start and more after it: reports were appended. */
const extendsList = (prev: readonly PastReport[], next: readonly PastReport[]) =>
  next.length > prev.length && prev.every((r, i) => next[i] === r);

function PersonIcon() {
  return (
    <svg width={14} height={14} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <circle cx="12" cy="8" r="4" />
      <path d="M4 21a8 8 0 0 1 16 0" />
    </svg>
  );
}

export function EditorPatientPane({ onScreenshot, screenshotBusy, onLoadPreviousPatient }: EditorPatientPaneProps) {
  const store = useEditorStoreApi();
  const patient = useEditor((s) => s.patient);
  const pastReports = useEditor((s) => s.pastReports);
  const editOpen = useEditor((s) => s.patientEditOpen);
  const analysis = useEditor((s) => s.pastReportAnalysis);
  const checkMode = useEditor((s) => s.editorMode === 'check');

  const [pane, dispatch] = useReducerState(patientPaneReducer, () => initialPaneState(patient, pastReports));
  const { form, rows, bundles, lookupError, analysing, selecting, selection, openRows, basicsCollapsed, importing, splitting, question } = pane;
  const dragHighlight = dragHighlighted(pane);
  const fileInput = useRef<HTMLInputElement>(null);

  // The patient the working copy of reports belongs to: a look-up or intake of someone else
  // replaces the rows instead of mixing two patients' reports.
  const owner = useRef<Patient | null>(patient);
  // The list the pane itself last saved, which needs no reloading.
  const saved = useRef<readonly PastReport[] | null>(null);

  // Capabilities are asked again each time the pane is shown; a failure hides the look-up.
  useEffect(() => {
    void useCapabilitiesStore.getState().fetchCapabilities();
  }, []);
  const capabilities = useCapabilitiesStore((s) => s.capabilities);
  const capabilitiesFailed = useCapabilitiesStore((s) => s.failed);
  const lookupOffered = !capabilitiesFailed && capabilities?.has_api === true && capabilities.api_healthy === true;

  const replaceRows = (reports: readonly PastReport[], dropBundles: boolean) => dispatch({ type: 'rowsReplaced', reports, dropBundles });

  // Store to form: a new patient fills the form's empty fields (someone else replaces it); new
  // past reports appended to the same patient's list join the rows, any other list replaces them.
  const seen = useRef({ patient, pastReports });
  useEffect(() => {
    const prev = seen.current;
    seen.current = { patient, pastReports };
    const switched = patient !== prev.patient && isDifferentPatient(prev.patient, patient);
    if (patient !== prev.patient && patient) {
      dispatch({ type: 'patientArrived', patient, switched });
    }
    if (pastReports !== prev.pastReports && saved.current !== pastReports) {
      const someoneElse = switched || isDifferentPatient(owner.current, patient);
      if (!someoneElse && extendsList(prev.pastReports, pastReports)) {
        dispatch({ type: 'reportsMerged', reports: pastReports.slice(prev.pastReports.length) });
      } else {
        owner.current = patient;
        dispatch({ type: 'rowsReplaced', reports: pastReports, dropBundles: someoneElse || pastReports.length === 0 });
      }
    }
    if (patient !== prev.patient && patient && !isDifferentPatient(owner.current, patient)) owner.current = patient;
  }, [patient, pastReports, dispatch]);

  // A question left open when the pane goes keeps the findings.
  const openQuestion = useRef(question);
  useEffect(() => {
    openQuestion.current = question;
  });
  useEffect(() => () => openQuestion.current?.answer(false), []);

  const confirmReplace = () =>
    new Promise<boolean>((resolve) => {
      dispatch({
        type: 'questionAsked',
        question: {
          answer: (replace) => {
            dispatch({ type: 'questionClosed' });
            resolve(replace);
          },
        },
      });
    });

  const openFromCard = () => {
    const s = store.getState();
    dispatch({ type: 'formReplaced', form: s.patient ? { ...s.patient } : emptyPatient() });
    replaceRows(s.pastReports, false);
    owner.current = s.patient;
    s.setPatientEditOpen(true);
  };

  const save = () => {
    const s = store.getState();
    const reports = reportsOf(pane);
    const confirmed = namesPatient(form) ? { ...form } : null;
    saved.current = reports;
    owner.current = confirmed;
    // The analysis speaks of the stored patient's reports; someone else starts without it.
    if (isDifferentPatient(s.patient, confirmed)) s.setPastReportAnalysis(null);
    s.setPatient(confirmed);
    s.setPastReports(reports);
    s.setPatientEditOpen(false);
  };

  const setField = (field: keyof Patient, value: string) => dispatch({ type: 'fieldSet', field, value });
  const setAge = (value: string) => dispatch({ type: 'ageSet', value });

  const lookUp = async () => {
    const id = str(form.id).trim();
    if (!lookupOffered || id === '') return;
    dispatch({ type: 'lookupStarted' });
    let fetched: Patient;
    try {
      fetched = await fetchPatient(id);
    } catch {
      dispatch({ type: 'lookupFailed', error: '患者情報の取得に失敗しました' });
      return;
    }
    const someoneElse = isDifferentPatient(owner.current, fetched);
    owner.current = fetched;
    dispatch({ type: 'formReplaced', form: { ...emptyPatient(), ...fetched } });
    const reports = await fetchPatientReports(id);
    if (someoneElse) replaceRows(reports, true);
    else if (reports.length > 0) dispatch({ type: 'reportsMerged', reports });
  };

  // --- Rows

  const act = (action: PatientPaneAction) => () => dispatch(action);

  // --- Documents

  const importDocuments = async (list: Iterable<File> | ArrayLike<File> | null | undefined) => {
    const files = Array.from(list ?? []).filter(isDocument);
    if (files.length === 0) return;
    if (!store.getState().patientEditOpen) store.getState().setPatientEditOpen(true);
    dispatch({ type: 'importStarted' });
    try {
      for (const file of files) {
        const answer = await parseDocument(file, false);
        const text = str(answer.text);
        if (text !== '') {
          const pageCount = Number.isFinite(Number(answer.page_count)) ? Number(answer.page_count) : 0;
          dispatch({ type: 'bundleRead', fileName: file.name, pageCount, text });
        }
      }
    } catch (e) {
      console.error('[parseDocument] failed:', e);
    } finally {
      dispatch({ type: 'importEnded' });
    }
  };

  const splitBundle = async (bundle: Bundle) => {
    dispatch({ type: 'splitStarted', key: bundle.key });
    try {
      const name = textFileName(bundle.fileName);
      const file = new File([bundle.text], name, { type: 'text/plain' });
      const answer = await parseDocument(file, true, name);
      const parts = Array.isArray(answer.reports) ? answer.reports : [];
      if (parts.length > 0) {
        const reports = parts.map((p): PastReport => {
          const date = str(p?.date);
          return { reportDate: date, dateSource: date ? 'ocr' : 'manual', modality: str(p?.modality), findings: str(p?.text), impression: '', source: 'manual' };
        });
        dispatch({ type: 'bundleSplit', key: bundle.key, reports });
      }
    } catch (e) {
      console.error('[splitBundle] failed:', e);
    } finally {
      dispatch({ type: 'splitEnded' });
    }
  };

  const drag = {
    onDragEnter: (e: DragEvent) => {
      e.preventDefault();
      dispatch({ type: 'dragEntered' });
    },
    onDragOver: (e: DragEvent) => e.preventDefault(),
    onDragLeave: () => dispatch({ type: 'dragLeft' }),
    onDrop: (e: DragEvent) => {
      e.preventDefault();
      dispatch({ type: 'dropped' });
      void importDocuments(e.dataTransfer?.files);
    },
  };

  const chooseFiles = () => fileInput.current?.click();

  // --- Generation

  const withContent = rowsWithContent(pane);
  const allChosen = allChosenOf(pane);

  const generate = (keys: ReadonlySet<number>) => {
    const chosen = chosenReports(pane, keys);
    const current = { ...form };
    const kept = documentBundles(pane);
    save();
    if (analysisTextOf(chosen, kept.map((b) => b.text)).trim() === '') return;
    dispatch({ type: 'analysisStarted' });
    void runPastReportGeneration({
      store,
      form: current,
      chosen,
      bundles: kept,
      confirmReplace,
      onCallsSettled: () => dispatch({ type: 'analysisSettled' }),
    });
  };

  const startGeneration = () => {
    if (withContent.length <= 1) {
      generate(new Set(withContent.map((r) => r.key)));
      return;
    }
    dispatch({ type: 'selectionStarted' });
  };

  const openStoredAnalysis = () => {
    const s = store.getState();
    if (s.pastReportAnalysis) void openHintsFor(s.pastReportAnalysis, str(s.patient?.name), s.pastReports.length);
  };

  const screenshotButton = (
    <button
      type="button"
      className="vq-epat-button"
      title="スクリーンショットで取込"
      disabled={screenshotBusy}
      onClick={(e) => {
        e.stopPropagation();
        onScreenshot();
      }}
    >
      {screenshotBusy ? <Spinner /> : null}スクショ
    </button>
  );

  const dialog = question ? (
    <div className="vq-epat-backdrop" onClick={() => question.answer(false)}>
      <div className="vq-epat-dialog" role="alertdialog" aria-modal="true" aria-label="入力テンプレート" onClick={(e) => e.stopPropagation()}>
        <div className="vq-epat-dialog__title">入力済みの所見があります。入力テンプレートで置き換えますか？</div>
        <div className="vq-epat-dialog__buttons">
          <button type="button" className="vq-epat-button vq-epat-button--primary" onClick={() => question.answer(true)}>
            置き換える
          </button>
          <button type="button" className="vq-epat-button" onClick={() => question.answer(false)}>
            所見を残す
          </button>
        </div>
      </div>
    </div>
  ) : null;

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
        void importDocuments(files);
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
    const count = pastReports.length;
    const items: [string, string][] = patient
      ? ([
          ['患者ID', str(patient.id)],
          ['氏名', str(patient.name)],
          ['年齢', typeof patient.age === 'number' ? `${patient.age}歳` : ''],
          ['性別', str(patient.gender)],
          ['検査', str(patient.modality)],
          ['過去レポート', count > 0 ? `${count}件` : ''],
        ] as [string, string][]).filter(([, v]) => v !== '')
      : [];
    return (
      <>
        <section className={`vq-epat vq-epat-card${dragHighlight ? ' vq-epat--drag' : ''}`} data-testid="patient-card" onClick={openFromCard} {...drag}>
          <span className="vq-epat-card__icon">
            <PersonIcon />
          </span>
          <span className="vq-epat-card__body">
            {dragHighlight ? (
              'PDFをドロップして過去レポートを取込'
            ) : patient ? (
              items.map(([label, value]) => (
                <span key={label} className="vq-epat-card__item">
                  <span className="vq-epat-card__label">{label}:</span> {value}
                </span>
              ))
            ) : (
              <span className="vq-epat-card__hint">
                {checkMode
                  ? '患者情報を設定すると、より精度の高いチェックが行えます（クリックで設定）'
                  : '患者情報を設定すると、より精度の高いレポートが生成されます（クリックで設定）'}
              </span>
            )}
          </span>
          <span className="vq-epat-card__actions">
            {!patient ? (
              <button
                type="button"
                className="vq-epat-button"
                title="前回の続きから"
                onClick={(e) => {
                  e.stopPropagation();
                  onLoadPreviousPatient();
                }}
              >
                📋 前回の続き
              </button>
            ) : null}
            {analysis ? (
              <button
                type="button"
                className="vq-epat-button"
                title="過去レポート分析を別ウィンドウで表示"
                onClick={(e) => {
                  e.stopPropagation();
                  openStoredAnalysis();
                }}
              >
                📋 分析
              </button>
            ) : null}
            {screenshotButton}
          </span>
        </section>
        {dialog}
      </>
    );
  }

  const idBlank = str(form.id).trim() === '';
  const genders = ['', '男性', '女性'];
  const gender = str(form.gender);
  const showGeneration = showsGeneration(pane);

  return (
    <>
      <section className="vq-epat vq-epat-form" data-testid="patient-form">
        {fileChooser}
        <div className="vq-epat-form__head">
          <span className="vq-epat-form__title">患者情報</span>
          <span className="vq-epat-form__actions">
            {lookupOffered ? (
              <button type="button" className="vq-epat-button" disabled={idBlank} onClick={() => void lookUp()}>
                API取得
              </button>
            ) : null}
            {screenshotButton}
            <button type="button" className="vq-epat-button" onClick={() => store.getState().setPatientEditOpen(false)}>
              キャンセル
            </button>
          </span>
        </div>
        {screenshotBusy ? <div className="vq-epat-pulse">スクリーンショットを解析中...</div> : null}

        {basicsCollapsed ? (
          <button type="button" className="vq-epat-summary" onClick={act({ type: 'basicsExpanded' })}>
            {basicsSummary(form)}
          </button>
        ) : (
          <div className="vq-epat-grid">
            <label className="vq-epat-field">
              <span>患者ID</span>
              <input
                className="vq-epat-input"
                value={str(form.id)}
                placeholder="PT-123"
                onChange={(e) => setField('id', e.target.value)}
                onKeyDown={(e) => {
                  if (isRealEnter(e)) {
                    e.preventDefault();
                    void lookUp();
                  }
                }}
              />
              {lookupError ? <span className="vq-epat-error">{lookupError}</span> : null}
            </label>
            <label className="vq-epat-field">
              <span>患者名</span>
              <input className="vq-epat-input" value={str(form.name)} onChange={(e) => setField('name', e.target.value)} />
            </label>
            <label className="vq-epat-field">
              <span>年齢</span>
              <input
                className="vq-epat-input"
                type="number"
                placeholder="—"
                value={typeof form.age === 'number' ? String(form.age) : ''}
                onChange={(e) => setAge(e.target.value)}
              />
            </label>
            <label className="vq-epat-field">
              <span>性別</span>
              <select className="vq-epat-input" value={gender} onChange={(e) => setField('gender', e.target.value)}>
                {/* A value the service sent in another spelling stays visible. */}
                {(genders.includes(gender) ? genders : [...genders, gender]).map((g) => (
                  <option key={g} value={g}>
                    {g === '' ? '—' : g}
                  </option>
                ))}
              </select>
            </label>
            <label className="vq-epat-field">
              <span>検査種別</span>
              <input className="vq-epat-input" value={str(form.modality)} placeholder="CT, MRI..." onChange={(e) => setField('modality', e.target.value)} />
            </label>
            <label className="vq-epat-field">
              <span>依頼科</span>
              <input
                className="vq-epat-input"
                value={str(form.requestingDept)}
                placeholder="例: 呼吸器内科"
                onChange={(e) => setField('requestingDept', e.target.value)}
              />
            </label>
            <label className="vq-epat-field vq-epat-field--wide">
              <span>臨床情報 / 依頼理由</span>
              <input
                className="vq-epat-input"
                value={str(form.clinicalInfo)}
                placeholder="例: 咳嗽持続、肺癌疑い精査"
                onChange={(e) => setField('clinicalInfo', e.target.value)}
              />
            </label>
          </div>
        )}

        <div className={`vq-epat-reports${dragHighlight ? ' vq-epat--drag' : ''}`} data-testid="past-reports" {...drag}>
          <div className="vq-epat-reports__head">
            <span>過去レポート ({rows.length}件)</span>
            <span className="vq-epat-form__actions">
              {screenshotButton}
              <button type="button" className="vq-epat-button" disabled={importing} onClick={chooseFiles}>
                {importing ? <Spinner /> : null}PDF取込
              </button>
              <button type="button" className="vq-epat-button" onClick={() => dispatch({ type: 'reportsAdded', reports: [emptyReport()] })}>
                + 追加
              </button>
            </span>
          </div>

          {dragHighlight ? (
            <div className="vq-epat-dropzone vq-epat-dropzone--active">
              <div>ここにファイルをドロップ</div>
              <div className="vq-epat-muted">PDF / TXT / DOCX</div>
            </div>
          ) : null}

          {bundles.map((b) => (
            <BundleItem
              key={b.key}
              bundle={b}
              splitting={splitting === b.key}
              onToggle={act({ type: 'bundleToggled', key: b.key })}
              onSplit={() => void splitBundle(b)}
              onRemove={act({ type: 'bundleRemoved', key: b.key })}
            />
          ))}

          {rows.length === 0 && bundles.length === 0 && !dragHighlight ? (
            <button type="button" className="vq-epat-dropzone" onClick={chooseFiles}>
              <span>PDFをここにドロップ</span>
              <span className="vq-epat-muted">またはクリックしてファイルを選択</span>
              <span className="vq-epat-muted">スクショ・手入力でも追加可能</span>
            </button>
          ) : null}

          {rows.map((row, index) => (
            <ReportRow
              key={row.key}
              index={index}
              report={row.report}
              open={openRows.has(row.key)}
              selecting={selecting}
              chosen={selection.has(row.key)}
              onChosen={act({ type: 'chosenToggled', key: row.key })}
              onChange={(changes) => dispatch({ type: 'reportChanged', key: row.key, changes })}
              onToggle={act({ type: 'rowToggled', key: row.key })}
              onRemove={act({ type: 'rowRemoved', key: row.key })}
            />
          ))}
        </div>

        {showGeneration ? (
          <div className="vq-epat-generate">
            <div className="vq-epat-generate__line">
              <button type="button" className="vq-epat-button vq-epat-button--primary" disabled={analysing} onClick={startGeneration}>
                {analysing ? (
                  <>
                    <Spinner />
                    生成中...
                  </>
                ) : (
                  '✨ 過去レポートから生成'
                )}
              </button>
              <span className="vq-epat-muted">過去レポート分析と入力テンプレートを生成します</span>
            </div>
            {selecting && !analysing ? (
              <div className="vq-epat-generate__select">
                <label>
                  <input
                    type="checkbox"
                    checked={allChosen}
                    onChange={act({ type: 'allChosenToggled' })}
                  />
                  全選択（{selection.size}件選択中）
                </label>
                <button type="button" className="vq-epat-button vq-epat-button--primary" disabled={selection.size === 0} onClick={() => generate(selection)}>
                  選択したレポートで生成
                </button>
                <button type="button" className="vq-epat-button" onClick={act({ type: 'selectionCancelled' })}>
                  キャンセル
                </button>
              </div>
            ) : null}
          </div>
        ) : null}

        <button type="button" className="vq-epat-button vq-epat-button--primary vq-epat-save" onClick={save}>
          保存
        </button>
      </section>
      {dialog}
    </>
  );
}
