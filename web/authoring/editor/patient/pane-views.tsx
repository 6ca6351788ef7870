// The patient pane's views that take only props: the one-line card, the patient's details, the
// past reports, the generation line, the template question and the screenshot button.
import type { DragEvent, ReactNode } from 'react';
import { isRealEnter, str, type Patient } from '../../../platform';
import { BundleItem, ReportRow, Spinner } from './past-report-parts';
import type { Bundle, PatientPaneAction, PatientPaneState } from './pane-state';
import { basicsSummary } from './patient-rules';


/** The drag handlers of the card and of the reports' area. */
export interface DragHandlers {
  onDragEnter: (e: DragEvent) => void;
  onDragOver: (e: DragEvent) => void;
  onDragLeave: () => void;
  onDrop: (e: DragEvent) => void;
}

function PersonIcon() {
  return (
    <svg width={14} height={14} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <circle cx="12" cy="8" r="4" />
      <path d="M4 21a8 8 0 0 1 16 0" />
    </svg>
  );
}

export function ScreenshotButton({ busy, onClick }: { busy: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      className="vq-epat-button"
      title="スクリーンショットで取込"
      disabled={busy}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
    >
      {busy ? <Spinner /> : null}スクショ
    </button>
  );
}

/** Asked before typed findings are replaced by the input template. */
export function ReplaceDialog({ onAnswer }: { onAnswer: (replace: boolean) => void }) {
  return (
    <div className="vq-epat-backdrop" onClick={() => onAnswer(false)}>
      <div className="vq-epat-dialog" role="alertdialog" aria-modal="true" aria-label="入力テンプレート" onClick={(e) => e.stopPropagation()}>
        <div className="vq-epat-dialog__title">入力済みの所見があります。入力テンプレートで置き換えますか？</div>
        <div className="vq-epat-dialog__buttons">
          <button type="button" className="vq-epat-button vq-epat-button--primary" onClick={() => onAnswer(true)}>
            置き換える
          </button>
          <button type="button" className="vq-epat-button" onClick={() => onAnswer(false)}>
            所見を残す
          </button>
        </div>
      </div>
    </div>
  );
}

export interface PatientCardProps {
  patient: Patient | null;
  pastReportCount: number;
  checkMode: boolean;
  /** An analysis is held: its button shows. */
  analysis: boolean;
  dragHighlight: boolean;
  drag: DragHandlers;
  screenshot: ReactNode;
  onOpen: () => void;
  onLoadPrevious: () => void;
  onOpenAnalysis: () => void;
}

export function PatientCard({ patient, pastReportCount: count, checkMode, analysis, dragHighlight, drag, screenshot, onOpen, onLoadPrevious, onOpenAnalysis }: PatientCardProps) {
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
    <section className={`vq-epat vq-epat-card${dragHighlight ? ' vq-epat--drag' : ''}`} data-testid="patient-card" onClick={onOpen} {...drag}>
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
              onLoadPrevious();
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
              onOpenAnalysis();
            }}
          >
            📋 分析
          </button>
        ) : null}
        {screenshot}
      </span>
    </section>
  );
}

const GENDERS = ['', '男性', '女性'];

export interface PatientBasicsProps {
  form: Patient;
  /** Folded away while a report is open: one summary line. */
  collapsed: boolean;
  lookupError: string;
  onExpand: () => void;
  onField: (field: keyof Patient, value: string) => void;
  onAge: (value: string) => void;
  onLookUp: () => void;
}

export function PatientBasics({ form, collapsed, lookupError, onExpand, onField, onAge, onLookUp }: PatientBasicsProps) {
  if (collapsed) {
    return (
      <button type="button" className="vq-epat-summary" onClick={onExpand}>
        {basicsSummary(form)}
      </button>
    );
  }
  const gender = str(form.gender);
  return (
    <div className="vq-epat-grid">
      <label className="vq-epat-field">
        <span>患者ID</span>
        <input
          className="vq-epat-input"
          value={str(form.id)}
          placeholder="PT-123"
          onChange={(e) => onField('id', e.target.value)}
          onKeyDown={(e) => {
            if (isRealEnter(e)) {
              e.preventDefault();
              onLookUp();
            }
          }}
        />
        {lookupError ? <span className="vq-epat-error">{lookupError}</span> : null}
      </label>
      <label className="vq-epat-field">
        <span>患者名</span>
        <input className="vq-epat-input" value={str(form.name)} onChange={(e) => onField('name', e.target.value)} />
      </label>
      <label className="vq-epat-field">
        <span>年齢</span>
        <input
          className="vq-epat-input"
          type="number"
          placeholder="—"
          value={typeof form.age === 'number' ? String(form.age) : ''}
          onChange={(e) => onAge(e.target.value)}
        />
      </label>
      <label className="vq-epat-field">
        <span>性別</span>
        <select className="vq-epat-input" value={gender} onChange={(e) => onField('gender', e.target.value)}>
          {/* A value the service sent in another spelling stays visible. */}
          {(GENDERS.includes(gender) ? GENDERS : [...GENDERS, gender]).map((g) => (
            <option key={g} value={g}>
              {g === '' ? '—' : g}
            </option>
          ))}
        </select>
      </label>
      <label className="vq-epat-field">
        <span>検査種別</span>
        <input className="vq-epat-input" value={str(form.modality)} placeholder="CT, MRI..." onChange={(e) => onField('modality', e.target.value)} />
      </label>
      <label className="vq-epat-field">
        <span>依頼科</span>
        <input className="vq-epat-input" value={str(form.requestingDept)} placeholder="例: 呼吸器内科" onChange={(e) => onField('requestingDept', e.target.value)} />
      </label>
      <label className="vq-epat-field vq-epat-field--wide">
        <span>臨床情報 / 依頼理由</span>
        <input
          className="vq-epat-input"
          value={str(form.clinicalInfo)}
          placeholder="例: 咳嗽持続、肺癌疑い精査"
          onChange={(e) => onField('clinicalInfo', e.target.value)}
        />
      </label>
    </div>
  );
}

export interface GenerationLineProps {
  analysing: boolean;
  selecting: boolean;
  chosenCount: number;
  allChosen: boolean;
  onStart: () => void;
  onToggleAll: () => void;
  onGenerate: () => void;
  onCancel: () => void;
}

export function GenerationLine({ analysing, selecting, chosenCount, allChosen, onStart, onToggleAll, onGenerate, onCancel }: GenerationLineProps) {
  return (
    <div className="vq-epat-generate">
      <div className="vq-epat-generate__line">
        <button type="button" className="vq-epat-button vq-epat-button--primary" disabled={analysing} onClick={onStart}>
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
            <input type="checkbox" checked={allChosen} onChange={onToggleAll} />
            全選択（{chosenCount}件選択中）
          </label>
          <button type="button" className="vq-epat-button vq-epat-button--primary" disabled={chosenCount === 0} onClick={onGenerate}>
            選択したレポートで生成
          </button>
          <button type="button" className="vq-epat-button" onClick={onCancel}>
            キャンセル
          </button>
        </div>
      ) : null}
    </div>
  );
}

export interface PastReportsAreaProps {
  pane: PatientPaneState;
  dragHighlight: boolean;
  drag: DragHandlers;
  screenshot: ReactNode;
  onChooseFiles: () => void;
  onAdd: () => void;
  onSplit: (bundle: Bundle) => void;
  /** A row's or a bundle's own change, as the pane's reducer takes it. */
  onAction: (action: PatientPaneAction) => void;
}

/** The past reports of the form: the documents read in, the rows, and the ways to add more. */
export function PastReportsArea({ pane, dragHighlight, drag, screenshot, onChooseFiles, onAdd, onSplit, onAction }: PastReportsAreaProps) {
  const { rows, bundles, openRows, selecting, selection, importing, splitting } = pane;
  return (
    <div className={`vq-epat-reports${dragHighlight ? ' vq-epat--drag' : ''}`} data-testid="past-reports" {...drag}>
      <div className="vq-epat-reports__head">
        <span>過去レポート ({rows.length}件)</span>
        <span className="vq-epat-form__actions">
          {screenshot}
          <button type="button" className="vq-epat-button" disabled={importing} onClick={onChooseFiles}>
            {importing ? <Spinner /> : null}PDF取込
          </button>
          <button type="button" className="vq-epat-button" onClick={onAdd}>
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
          onToggle={() => onAction({ type: 'bundleToggled', key: b.key })}
          onSplit={() => onSplit(b)}
          onRemove={() => onAction({ type: 'bundleRemoved', key: b.key })}
        />
      ))}

      {rows.length === 0 && bundles.length === 0 && !dragHighlight ? (
        <button type="button" className="vq-epat-dropzone" onClick={onChooseFiles}>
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
          onChosen={() => onAction({ type: 'chosenToggled', key: row.key })}
          onChange={(changes) => onAction({ type: 'reportChanged', key: row.key, changes })}
          onToggle={() => onAction({ type: 'rowToggled', key: row.key })}
          onRemove={() => onAction({ type: 'rowRemoved', key: row.key })}
        />
      ))}
    </div>
  );
}
