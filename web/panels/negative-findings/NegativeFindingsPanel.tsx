// The negative findings panel: asks the service for sentences that state the absence of what is
// worth reporting for this examination, and appends the ones the doctor keeps to the findings.
import { useEffect, useRef, useState } from 'react';
import {
  str,
  CheckIcon,
  PANEL_INSERT_TEXT_EVENT,
  PanelHeader,
  PanelWindow,
  STARTUP,
  closePanelWindow,
  emitPanelText,
  failureText,
  type PanelInitData,
} from '../../platform';
import { generateNegativeFindings } from '../../authoring/service';
import { PanelError } from '../panel-kit';

export const GENERATION_FAILED = '生成に失敗しました';
const PURPOSE_SHOWN = 40;
const SUB_MODES = ['normal', 'checkup', 'emergency'];

export interface NegativeFindingsInputs {
  examPurpose: string;
  modality: string;
  bodyPart: string;
  currentFindings: string;
  subMode?: string;
}

/**
 * The panel's inputs from its init data. From the editor the patient has three fields only, so
 * nothing else of it is read. A sub-mode the service does not know is left out rather than sent.
 */
export function negativeFindingsInputs(data: PanelInitData | null): NegativeFindingsInputs {
  const record = (data ?? {}) as Record<string, unknown>;
  const patient = (typeof record.patient === 'object' && record.patient !== null ? record.patient : {}) as Record<string, unknown>;
  const subMode = SUB_MODES.includes(record.subMode as string) ? (record.subMode as string) : undefined;
  return {
    examPurpose: str(record.examPurpose) || str(patient.clinicalInfo),
    modality: str(patient.modality),
    bodyPart: str(patient.bodyPart),
    currentFindings: str(record.currentFindings),
    subMode,
  };
}

/** The window root of `negative-findings-panel`. */
export function NegativeFindingsPanel() {
  return <PanelWindow startup={STARTUP.full}>{(data) => <NegativeFindings inputs={negativeFindingsInputs(data)} />}</PanelWindow>;
}

type Phase = 'idle' | 'generating' | 'ready' | 'empty';

function ContextRow({ inputs }: { inputs: NegativeFindingsInputs }) {
  const { examPurpose, modality, bodyPart, currentFindings } = inputs;
  if (!examPurpose && !modality && !bodyPart && !currentFindings) {
    return <div className="vq-sp-context vq-sp-context--none">条件情報なし — 生成精度が低下する可能性があります</div>;
  }
  const purpose = [...examPurpose];
  return (
    <div className="vq-sp-context">
      {examPurpose && <span>目的: {purpose.length > PURPOSE_SHOWN ? `${purpose.slice(0, PURPOSE_SHOWN).join('')}…` : examPurpose}</span>}
      {modality && <span>{modality}</span>}
      {bodyPart && <span>{bodyPart}</span>}
      {currentFindings && <span>既入力 {[...currentFindings].length}文字</span>}
    </div>
  );
}

export function NegativeFindings({ inputs }: { inputs: NegativeFindingsInputs }) {
  const [phase, setPhase] = useState<Phase>('idle');
  const [error, setError] = useState('');
  const [candidates, setCandidates] = useState<string[]>([]);
  const [selected, setSelected] = useState<ReadonlySet<number>>(new Set());
  const started = useRef(false);

  const generate = async () => {
    // A failed regenerate keeps what the doctor had: the earlier candidates and their ticks stay,
    // with the error above them, instead of an empty panel.
    const earlier = phase === 'ready' && candidates.length > 0;
    setError('');
    setPhase('generating');
    try {
      const answer = await generateNegativeFindings({ ...inputs });
      setCandidates(answer);
      setSelected(new Set(answer.map((_, i) => i)));
      setPhase(answer.length === 0 ? 'empty' : 'ready');
    } catch (e) {
      setError(failureText(e, GENERATION_FAILED));
      setPhase(earlier ? 'ready' : 'idle');
    }
  };

  useEffect(() => {
    // Once per window, even when the effect runs twice.
    if (started.current) return;
    started.current = true;
    const { examPurpose, modality, bodyPart, currentFindings } = inputs;
    if ([examPurpose, modality, bodyPart, currentFindings].some((v) => v.trim() !== '')) void generate();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const toggle = (i: number) =>
    setSelected((s) => {
      const next = new Set(s);
      if (!next.delete(i)) next.add(i);
      return next;
    });

  const insert = () => {
    const text = candidates.filter((_, i) => selected.has(i)).join('\n');
    if (text) void emitPanelText(PANEL_INSERT_TEXT_EVENT, text);
  };

  return (
    <div className="vq-sp">
      <PanelHeader icon={<CheckIcon />} title="陰性所見追加" label="negative-findings-panel" />
      <ContextRow inputs={inputs} />
      {phase === 'ready' && (
        <div className="vq-sp-bar" role="status">
          <span>
            候補 {candidates.length} 件 — {selected.size} 件選択中
          </span>
          <span className="vq-sp-bar__actions">
            <button type="button" className="vq-sp-button vq-sp-button--small" onClick={() => setSelected(new Set(candidates.map((_, i) => i)))}>
              全選択
            </button>
            <button type="button" className="vq-sp-button vq-sp-button--small" onClick={() => setSelected(new Set())}>
              全解除
            </button>
            <button type="button" className="vq-sp-button vq-sp-button--small" onClick={() => void generate()}>
              再生成
            </button>
          </span>
        </div>
      )}
      {phase === 'empty' && (
        <div className="vq-sp-bar" role="status">
          <span>候補が生成されませんでした</span>
          <button type="button" className="vq-sp-button vq-sp-button--small" onClick={() => void generate()}>
            再生成
          </button>
        </div>
      )}
      <div className="vq-sp-body">
        {phase === 'generating' && (
          <div className="vq-sp-center" aria-busy="true">
            <span className="vq-sp-spinner" />
            <p>陰性所見を生成中...</p>
            <p>既入力の所見を踏まえて重複を除外しています</p>
          </div>
        )}
        {phase === 'idle' && (
          <div className="vq-sp-center">
            <span aria-hidden="true">
              <CheckIcon />
            </span>
            <p>検査目的・モダリティ・既入力所見を踏まえて</p>
            <p>報告すべき陰性所見を生成します</p>
            <PanelError text={error} />
            <button type="button" className="vq-sp-button vq-sp-button--primary" onClick={() => void generate()}>
              生成開始
            </button>
          </div>
        )}
        {phase === 'ready' && <PanelError text={error} />}
        {phase === 'ready' && (
          <ul className="vq-sp-list" aria-label="陰性所見の候補">
            {candidates.map((c, i) => (
              <li key={i}>
                <button type="button" role="checkbox" aria-checked={selected.has(i)} className="vq-sp-row" onClick={() => toggle(i)}>
                  <span className="vq-sp-box" aria-hidden="true">
                    {selected.has(i) && <CheckIcon />}
                  </span>
                  <span>{c}</span>
                </button>
              </li>
            ))}
          </ul>
        )}
        {phase === 'empty' && (
          <div className="vq-sp-center">
            <p>既入力の所見で十分にカバーされている可能性があります</p>
            <p>検査目的やモダリティを追加して再生成してみてください</p>
          </div>
        )}
      </div>
      {(phase === 'ready' || phase === 'empty') && (
        <footer className="vq-sp-footer">
          <button type="button" className="vq-sp-button" onClick={() => void closePanelWindow('negative-findings-panel')}>
            閉じる
          </button>
          <button
            type="button"
            className="vq-sp-button vq-sp-button--primary"
            title="選択した陰性所見を所見欄に追記します"
            disabled={selected.size === 0}
            onClick={insert}
          >
            選択を追加{selected.size > 0 && `（${selected.size}件）`}
          </button>
        </footer>
      )}
    </div>
  );
}
