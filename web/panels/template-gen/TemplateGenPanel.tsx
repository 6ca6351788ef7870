// The template generation panel: the service writes a findings template for an examination
// purpose; its choice groups and blanks become fields; the filled lines go to the findings.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import {
  str,
  DocumentIcon,
  PANEL_INSERT_TEXT_EVENT,
  PanelHeader,
  PanelWindow,
  STARTUP,
  apiPost,
  closePanelWindow,
  emitPanelText,
  failureText,
  type PanelInitData,
  isRealEnter,
} from '../../platform';
import { PanelError } from '../panel-kit';
import { assembleTemplateText, fieldCounts, segmentTemplateText, type TemplateSegment } from './template-text';

export const MODALITIES = ['CT', 'MRI', 'X線', 'US', 'PET-CT', 'マンモグラフィ', '核医学', 'その他'] as const;
export const GENERATION_FAILED = '生成に失敗しました';
export const PURPOSE_MISSING = '検査目的を入力してください';
const TEMPLATE_TIMEOUT_MS = 60_000;
const FOCUS_DELAY_MS = 100;

/** POST /api/generate-report-template; the template text, or a failure when the answer has none. */
export async function generateReportTemplate(examPurpose: string, modality: string | null): Promise<string> {
  const body: Record<string, string> = { exam_purpose: examPurpose };
  if (modality) body.modality = modality;
  const answer = await apiPost<{ template_text?: unknown }>('/api/generate-report-template', body, TEMPLATE_TIMEOUT_MS);
  const text = typeof answer === 'object' && answer !== null ? answer.template_text : undefined;
  if (typeof text !== 'string') throw new Error(GENERATION_FAILED);
  return text;
}

/** Purpose and modality from the init data; a modality is taken only when it is one of the choices. */
export function templateGenInputs(data: PanelInitData | null): { purpose: string; modality: string | null } {
  const record = (data ?? {}) as Record<string, unknown>;
  const patient = (typeof record.patient === 'object' && record.patient !== null ? record.patient : {}) as Record<string, unknown>;
  const modality = str(record.modality) || str(patient.modality);
  return {
    purpose: str(record.examPurpose) || str(patient.clinicalInfo),
    modality: (MODALITIES as readonly string[]).includes(modality) ? modality : null,
  };
}

/** The window root of `template-gen-panel`. */
export function TemplateGenPanel() {
  return <PanelWindow startup={STARTUP.full}>{(data) => <TemplateGeneration {...templateGenInputs(data)} />}</PanelWindow>;
}

type Step = 'input' | 'generating' | 'editing';

function Choice({ segment, onSelect }: { segment: Extract<TemplateSegment, { type: 'select' }>; onSelect: (option: string) => void }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    if (!open) return;
    const outside = (e: MouseEvent) => {
      if (!box.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', outside);
    return () => document.removeEventListener('mousedown', outside);
  }, [open]);
  return (
    <span className="vq-tg-choice" ref={box}>
      <button
        type="button"
        className={`vq-tg-chip ${segment.selected === null ? 'vq-tg-chip--open' : 'vq-tg-chip--set'}`}
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        {segment.selected ?? segment.options.join('／')}
      </button>
      {open && (
        <span className="vq-tg-options" role="listbox" aria-label={segment.options.join('／')}>
          {segment.options.map((o, i) => (
            <span
              key={i}
              role="option"
              tabIndex={0}
              aria-selected={o === segment.selected}
              className="vq-tg-option"
              onClick={() => {
                onSelect(o);
                setOpen(false);
              }}
              onKeyDown={(e) => {
                if (!isRealEnter(e) && e.key !== ' ') return;
                e.preventDefault();
                onSelect(o);
                setOpen(false);
              }}
            >
              {o}
            </span>
          ))}
        </span>
      )}
    </span>
  );
}

export function TemplateGeneration(initial: { purpose: string; modality: string | null }) {
  const [step, setStep] = useState<Step>('input');
  const [purpose, setPurpose] = useState(initial.purpose);
  const [modality, setModality] = useState<string | null>(initial.modality);
  const [error, setError] = useState('');
  const [segments, setSegments] = useState<TemplateSegment[]>([]);
  const purposeField = useRef<HTMLInputElement>(null);

  useEffect(() => {
    const timer = setTimeout(() => purposeField.current?.focus(), FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);

  const generate = async () => {
    const trimmed = purpose.trim();
    if (trimmed === '') {
      setError(PURPOSE_MISSING);
      return;
    }
    setError('');
    setStep('generating');
    try {
      setSegments(segmentTemplateText(await generateReportTemplate(trimmed, modality)));
      setStep('editing');
    } catch (e) {
      setError(failureText(e, GENERATION_FAILED));
      setStep('input');
    }
  };

  const onPurposeKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (!isRealEnter(e)) return;
    e.preventDefault();
    void generate();
  };

  const update = (id: string, change: Partial<{ selected: string; value: string }>) =>
    setSegments((list) => list.map((s) => (s.type !== 'text' && s.id === id ? ({ ...s, ...change } as TemplateSegment) : s)));

  const { filled, unfilled } = fieldCounts(segments);
  const insert = () => {
    const text = assembleTemplateText(segments);
    if (text) void emitPanelText(PANEL_INSERT_TEXT_EVENT, text);
  };

  return (
    <div className="vq-sp">
      <PanelHeader icon={<DocumentIcon />} title="テンプレート生成" label="template-gen-panel" />
      {step === 'input' && (
        <div className="vq-sp-body">
          <label className="vq-tg-field">
            <span>検査目的 *</span>
            <input
              ref={purposeField}
              type="text"
              placeholder="例: 子宮体癌 術前評価"
              value={purpose}
              onChange={(e) => setPurpose(e.target.value)}
              onKeyDown={onPurposeKey}
            />
          </label>
          <div className="vq-tg-field" role="group" aria-label="モダリティ（任意）">
            <span>モダリティ（任意）</span>
            <div className="vq-tg-modalities">
              {MODALITIES.map((m) => (
                <button
                  key={m}
                  type="button"
                  className="vq-tg-modality"
                  aria-pressed={modality === m}
                  onClick={() => setModality((current) => (current === m ? null : m))}
                >
                  {m}
                </button>
              ))}
            </div>
          </div>
          <PanelError text={error} />
          <button type="button" className="vq-sp-button vq-sp-button--primary" disabled={purpose.trim() === ''} onClick={() => void generate()}>
            テンプレートを生成
          </button>
        </div>
      )}
      {step === 'generating' && (
        <div className="vq-sp-body">
          <div className="vq-sp-center" aria-busy="true">
            <span className="vq-sp-spinner" />
            <p>テンプレートを生成中...</p>
            <p>
              {purpose.trim()}
              {modality && ` (${modality})`}
            </p>
          </div>
        </div>
      )}
      {step === 'editing' && (
        <>
          <div className="vq-sp-bar" role="status">
            <span>{unfilled > 0 ? `未入力 ${unfilled}件 — クリックして選択・入力` : '全項目入力済み'}</span>
            <button
              type="button"
              className="vq-sp-button vq-sp-button--small"
              onClick={() => {
                setSegments([]);
                setStep('input');
              }}
            >
              再生成
            </button>
          </div>
          <div className="vq-sp-body">
            <div className="vq-tg-template" aria-label="テンプレート">
              {segments.map((s, i) =>
                s.type === 'text' ? (
                  <span key={i}>{s.content}</span>
                ) : s.type === 'select' ? (
                  <Choice key={s.id} segment={s} onSelect={(o) => update(s.id, { selected: o })} />
                ) : (
                  <input
                    key={s.id}
                    type="text"
                    className="vq-tg-blank"
                    aria-label={`入力欄 ${Number(s.id.slice(1)) + 1}`}
                    placeholder="〇〇"
                    value={s.value}
                    onChange={(e) => update(s.id, { value: e.target.value })}
                  />
                ),
              )}
            </div>
          </div>
          <footer className="vq-sp-footer">
            {filled === 0 && (
              <p className="vq-sp-hint">
                💡 上の <b>黄色の選択肢</b> をクリックして選択／入力欄に値を入力してください。選択済みの行のみが所見欄に挿入されます。
              </p>
            )}
            <button type="button" className="vq-sp-button" onClick={() => void closePanelWindow('template-gen-panel')}>
              閉じる
            </button>
            <button
              type="button"
              className="vq-sp-button vq-sp-button--primary"
              disabled={filled === 0}
              title={filled === 0 ? '上の黄色の選択肢をクリックするか入力欄に値を入れると有効になります' : '選択・入力済みの行のみが挿入されます'}
              onClick={insert}
            >
              {filled === 0 ? '↓ 選択した内容を挿入' : `✓ 選択した内容を挿入（${filled}件）`}
            </button>
          </footer>
        </>
      )}
    </div>
  );
}
