import { useRef, useState } from 'react';
import type { Patient, PastReport } from '../../../platform';
import {
  ALLOWED_MOVES,
  CATEGORY_LABELS,
  movePatientToPurpose,
  movePurposeToPatient,
  movePurposeToReport,
  moveReportToPurpose,
  type BlockCategory,
  type OcrCategory,
  type PatientWork,
} from './patient-moves';
import { normalizeReportDate } from '../../shared';
import './cards.css';

export interface PatientCardProps {
  patient: Patient;
  pastReports: readonly PastReport[];
  confirmed: boolean;
  processing?: boolean;
  /** PNG images in Base64. */
  screenshots?: readonly string[];
  ocrCategory?: OcrCategory;
  /** `confirmPatient` with the edited copies. */
  onConfirm?: (patient: Patient, pastReports: PastReport[]) => void;
  /** `startScreenshotWithCategory`; without it there is no screenshot button. */
  onScreenshot?: () => void;
}

const FIELDS: readonly [keyof Patient, string][] = [
  ['id', '患者ID'],
  ['name', '氏名'],
  ['birthDate', '生年月日'],
  ['gender', '性別'],
  ['studyDate', '検査日'],
  ['modality', 'モダリティ'],
  ['bodyPart', '部位'],
];

/** Reports longer than this get the fade and the "すべて表示" toggle. */
const LONG_REPORT_CHARS = 80;

const same = (a: unknown, b: unknown) => a === b || JSON.stringify(a) === JSON.stringify(b);
const copyReports = (reports: readonly PastReport[]) => reports.map((r) => ({ ...r }));
const homeChips = (count: number): BlockCategory[] => Array.from({ length: count }, () => 'past_report');
const text = (v: unknown) => (typeof v === 'string' ? v : v === undefined || v === null ? '' : String(v));

type Block = 'patient' | 'purpose' | number;

interface Chips {
  patient: BlockCategory;
  purpose: BlockCategory;
  reports: BlockCategory[];
}

function CategoryChip({
  current,
  allowed,
  open,
  onOpen,
  onPick,
}: {
  current: BlockCategory;
  allowed: readonly BlockCategory[];
  open: boolean;
  onOpen: () => void;
  onPick: (c: BlockCategory) => void;
}) {
  return (
    <span className="vq-chip-wrap">
      <button type="button" className={`vq-chip vq-chip--${current}`} aria-haspopup="menu" aria-expanded={open} onClick={onOpen}>
        {CATEGORY_LABELS[current]} ▼
      </button>
      {open ? (
        <span className="vq-chip-menu" role="menu">
          {allowed.map((c) => (
            <button
              key={c}
              type="button"
              role="menuitem"
              className={`vq-chip-menu__item${c === current ? ' vq-chip-menu__item--current' : ''}`}
              onClick={() => onPick(c)}
            >
              {CATEGORY_LABELS[c]}
            </button>
          ))}
        </span>
      ) : null}
    </span>
  );
}

export function PatientCard({
  patient,
  pastReports,
  confirmed,
  processing = false,
  screenshots = [],
  ocrCategory,
  onConfirm,
  onScreenshot,
}: PatientCardProps) {
  const [work, setWork] = useState<PatientWork>(() => ({ patient: { ...patient }, pastReports: copyReports(pastReports) }));
  const [editing, setEditing] = useState(false);
  const [expanded, setExpanded] = useState<ReadonlySet<number>>(new Set());
  const [chips, setChips] = useState<Chips>(() => ({ patient: 'patient_info', purpose: 'exam_purpose', reports: homeChips(pastReports.length) }));
  const [menu, setMenu] = useState<Block | null>(null);
  const [seen, setSeen] = useState({ patient, pastReports });
  const datePicker = useRef<HTMLInputElement>(null);
  const pickingFor = useRef<number | null>(null);

  // The working copies follow the inputs (a further capture fills the card): the patient only
  // while the doctor is not editing it; the past reports always, back in their own category.
  if (seen.patient !== patient || seen.pastReports !== pastReports) {
    if (seen.patient !== patient && !editing && !same(seen.patient, patient)) {
      setWork((w) => ({ ...w, patient: { ...patient } }));
    }
    if (seen.pastReports !== pastReports && !same(seen.pastReports, pastReports)) {
      setWork((w) => ({ ...w, pastReports: copyReports(pastReports) }));
      setChips((c) => ({ ...c, reports: homeChips(pastReports.length) }));
    }
    setSeen({ patient, pastReports });
  }

  if (processing) {
    return (
      <div className="vq-card vq-patient vq-patient--processing" role="status">
        <span className="vq-spinner" aria-hidden="true" /> OCR解析中...
      </div>
    );
  }

  const p = work.patient;
  const open = !confirmed;
  const canEdit = editing && open;
  const chipsOn = ocrCategory === 'auto' && open;

  const setField = (field: keyof Patient, value: string) => setWork((w) => ({ ...w, patient: { ...w.patient, [field]: value } }));
  const setReport = (index: number, changes: Partial<PastReport>) =>
    setWork((w) => ({ ...w, pastReports: w.pastReports.map((r, i) => (i === index ? { ...r, ...changes } : r)) }));
  const dropPosition = (index: number) => {
    setChips((c) => ({ ...c, reports: c.reports.filter((_, i) => i !== index) }));
    setExpanded((e) => new Set([...e].filter((i) => i !== index).map((i) => (i > index ? i - 1 : i))));
  };
  const removeReport = (index: number) => {
    setWork((w) => ({ ...w, pastReports: w.pastReports.filter((_, i) => i !== index) }));
    dropPosition(index);
  };

  const pick = (block: Block, to: BlockCategory) => {
    setMenu(null);
    if (block === 'patient') {
      if (to === 'exam_purpose') setWork(movePatientToPurpose(work));
      else setChips((c) => ({ ...c, patient: to }));
    } else if (block === 'purpose') {
      const hasPurpose = text(p.clinicalInfo) !== '';
      if (to === 'past_report' && hasPurpose) {
        setWork(movePurposeToReport(work));
        setChips((c) => ({ ...c, reports: [...c.reports, 'past_report'] }));
      } else if (to === 'patient_info' && hasPurpose) {
        // With a name already there the purpose stays where it is (see movePurposeToPatient).
        setWork(movePurposeToPatient(work));
      } else {
        setChips((c) => ({ ...c, purpose: to }));
      }
    } else if (to === 'exam_purpose') {
      setWork(moveReportToPurpose(work, block));
      dropPosition(block);
    } else {
      setChips((c) => ({ ...c, reports: c.reports.map((x, i) => (i === block ? to : x)) }));
    }
  };

  const chip = (block: Block, current: BlockCategory, allowed: readonly BlockCategory[]) => (
    <CategoryChip
      current={current}
      allowed={allowed}
      open={menu === block}
      onOpen={() => setMenu(menu === block ? null : block)}
      onPick={(c) => pick(block, c)}
    />
  );

  const confirm = () => {
    setEditing(false);
    onConfirm?.({ ...work.patient }, copyReports(work.pastReports));
  };

  const openCalendar = (index: number) => {
    const input = datePicker.current;
    if (!input) return;
    pickingFor.current = index;
    input.value = '';
    try {
      if (typeof input.showPicker === 'function') input.showPicker();
      else input.click();
    } catch {
      input.click();
    }
  };

  const fields = FIELDS.filter(([f]) => !confirmed || text(p[f]) !== '');
  const purpose = text(p.clinicalInfo);

  return (
    <div className="vq-card vq-patient">
      {screenshots.length > 0 ? (
        <div className="vq-thumbs">
          {screenshots.map((s, i) => (
            <img key={i} className="vq-thumb" src={`data:image/png;base64,${s}`} alt="" />
          ))}
        </div>
      ) : null}

      <div className="vq-patient__block">
        <div className="vq-patient__title">
          {chipsOn ? chip('patient', chips.patient, ALLOWED_MOVES.patient) : '患者情報'}
        </div>
        <dl className="vq-patient__fields">
          {fields.map(([f, label]) => (
            <div key={f} className="vq-patient__field">
              <dt>{label}</dt>
              <dd>
                {canEdit ? (
                  <input type="text" className="vq-input" aria-label={label} value={text(p[f])} onChange={(e) => setField(f, e.target.value)} />
                ) : (
                  text(p[f]) || '—'
                )}
              </dd>
            </div>
          ))}
        </dl>
      </div>

      {purpose !== '' || canEdit ? (
        <div className="vq-patient__block">
          <div className="vq-patient__title">{chipsOn ? chip('purpose', chips.purpose, ALLOWED_MOVES.purpose) : '検査目的'}</div>
          {canEdit ? (
            <textarea rows={2} className="vq-input" aria-label="検査目的" value={purpose} onChange={(e) => setField('clinicalInfo', e.target.value)} />
          ) : (
            <div className="vq-patient__purpose">{purpose || '—'}</div>
          )}
        </div>
      ) : null}

      {work.pastReports.length > 0 ? (
        <div className="vq-patient__reports">
          <div className="vq-patient__heading">過去レポート ({work.pastReports.length}件)</div>
          {work.pastReports.map((r, index) => {
            const findings = text(r.findings);
            const impression = text(r.impression);
            const long = findings.length + impression.length > LONG_REPORT_CHARS;
            const isExpanded = expanded.has(index);
            const missingDate = text(r.reportDate) === '' && open;
            return (
              <div key={index} className="vq-report" data-testid="past-report">
                <div className="vq-report__top">
                  {chipsOn ? (
                    chip(index, chips.reports[index] ?? 'past_report', ALLOWED_MOVES.report)
                  ) : (
                    <span className="vq-report__name">レポート {index + 1}</span>
                  )}
                  {open ? (
                    <button type="button" className="vq-button vq-button--small vq-button--danger" onClick={() => removeReport(index)}>
                      削除
                    </button>
                  ) : null}
                </div>
                <div className="vq-report__date">
                  <span>検査日</span>
                  <input
                    type="text"
                    className={`vq-input${missingDate ? ' vq-input--warn' : ''}`}
                    aria-label="検査日"
                    placeholder="例: 2025/11/18"
                    value={text(r.reportDate)}
                    disabled={confirmed}
                    onChange={(e) => setReport(index, { reportDate: e.target.value, dateSource: 'manual' })}
                    onBlur={(e) => {
                      const normal = normalizeReportDate(e.target.value);
                      if (normal) setReport(index, { reportDate: normal });
                    }}
                  />
                  {open ? (
                    <button type="button" className="vq-button vq-button--small" title="カレンダーで入力" onClick={() => openCalendar(index)}>
                      📅
                    </button>
                  ) : null}
                </div>
                {missingDate ? <div className="vq-amber">⚠ 日付を入力してください</div> : null}
                <div className={`vq-report__text${isExpanded ? '' : ' vq-report__text--cut'}${long && !isExpanded ? ' vq-report__text--fade' : ''}`}>
                  {findings ? <div>所見: {findings}</div> : null}
                  {impression ? <div>印象: {impression}</div> : null}
                  {!findings && !impression ? <div className="vq-muted">内容なし</div> : null}
                </div>
                {long ? (
                  <button
                    type="button"
                    className="vq-link"
                    onClick={() =>
                      setExpanded((e) => {
                        const next = new Set(e);
                        if (next.has(index)) next.delete(index);
                        else next.add(index);
                        return next;
                      })
                    }
                  >
                    {isExpanded ? '折りたたむ ▲' : 'すべて表示 ▼'}
                  </button>
                ) : null}
              </div>
            );
          })}
          <input
            ref={datePicker}
            type="date"
            className="vq-date-picker"
            tabIndex={-1}
            aria-hidden="true"
            onChange={(e) => {
              const index = pickingFor.current;
              if (index === null || !e.target.value) return;
              setReport(index, { reportDate: e.target.value.replace(/-/g, '/'), dateSource: 'manual' });
            }}
          />
        </div>
      ) : null}

      {open ? (
        <div className="vq-patient__buttons">
          {onScreenshot ? (
            <button type="button" className="vq-button vq-button--wide" onClick={onScreenshot}>
              📷 スクショ追加
            </button>
          ) : null}
          {editing ? (
            <button type="button" className="vq-button vq-button--primary" onClick={confirm}>
              ✅ 確定
            </button>
          ) : (
            <>
              <button type="button" className="vq-button" onClick={() => setEditing(true)}>
                ✏️ 修正
              </button>
              <button type="button" className="vq-button vq-button--primary" onClick={confirm}>
                ✅ 確認OK
              </button>
            </>
          )}
        </div>
      ) : null}
    </div>
  );
}
