// The strips at the top of the chat: the toolbar, and the step progress or the consultation quota.
import { BookIcon, ClockIcon, LayersIcon, NewDocumentIcon, openPanelWindow, SearchIcon, useAuthStore } from '../../../platform';
import { useConsultStore } from '../../service';
import { StyleManualPicker, ToolbarButton, WorkModeMenu, type ModeChange } from '../../shared';
import './toolbar.css';

type Opener = Parameters<typeof openPanelWindow>[0];
// The tool windows take the session alone; a failure to open one is ignored.
const openWithSession = (command: Opener) => void openPanelWindow(command);

export interface ChatToolbarProps {
  onModeChange: ModeChange;
  onHistory: () => void;
  onNewReport: () => void;
}

export function ChatToolbar({ onModeChange, onHistory, onNewReport }: ChatToolbarProps) {
  const user = useAuthStore((s) => s.user);
  return (
    <div className="vq-toolbar">
      <WorkModeMenu onModeChange={onModeChange} />
      {user?.searchQaEnabled ? <ToolbarButton icon={<SearchIcon size={13} />} label="AI検索" onClick={() => openWithSession('open_search_qa_panel')} /> : null}
      {user?.aggregationEnabled ? <ToolbarButton icon={<LayersIcon size={13} />} label="集約" onClick={() => openWithSession('open_aggregation_view')} /> : null}
      <StyleManualPicker />
      {/* Kept at the right, also when the narrow window wraps the row. */}
      <span className="vq-toolbar__end">
        {user?.tnmReferenceEnabled ? <ToolbarButton icon={<BookIcon />} label="TNM" onClick={() => openWithSession('open_tnm_ref_panel')} /> : null}
        <ToolbarButton icon={<ClockIcon size={13} />} label="履歴" onClick={onHistory} />
        <ToolbarButton icon={<NewDocumentIcon size={13} />} label="新規" onClick={onNewReport} />
      </span>
    </div>
  );
}

export const STEP_TOTAL = 5;

export function StepProgressBar({ currentStep, stepLabel, total = STEP_TOTAL }: { currentStep: number; stepLabel: string; total?: number }) {
  if (currentStep <= 0 && stepLabel === '') return null;
  const dots = Array.from({ length: total }, (_, i) => {
    const state = i < currentStep - 1 ? 'done' : i === currentStep - 1 ? 'current' : 'todo';
    return <span key={i} className={`vq-steps__dot vq-steps__dot--${state}`} data-state={state} />;
  });
  return (
    <div className="vq-steps" aria-label={`ステップ ${currentStep}/${total}`}>
      <span className="vq-steps__dots">{dots}</span>
      {stepLabel ? <span className="vq-steps__label">{stepLabel}</span> : null}
    </div>
  );
}

/** The remaining count's tone: red at 0 or below, amber at 3 or below, dim otherwise. */
export const quotaTone = (remaining: number): 'danger' | 'warning' | 'dim' =>
  remaining <= 0 ? 'danger' : remaining <= 3 ? 'warning' : 'dim';

export function ConsultQuotaBar() {
  const remaining = useConsultStore((s) => s.remaining);
  const limit = useConsultStore((s) => s.monthlyQuota);
  return (
    <div className="vq-quota">
      <span className="vq-quota__title">💬 診断相談</span>
      {limit > 0 ? (
        <span className={`vq-quota__count vq-quota__count--${quotaTone(remaining)}`} data-tone={quotaTone(remaining)}>
          残り {remaining}/{limit} 回
        </span>
      ) : null}
    </div>
  );
}
