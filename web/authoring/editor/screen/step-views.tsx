// The editor screen's views that take only props: the consultation's hand-over, the note of the
// review window, and the revision's instruction line.
import { isRealEnter, takeKeyPress } from '../../../platform';

export function ConsultHandOver({ onSwitch }: { onSwitch: () => void }) {
  return (
    <div className="vq-editor__consult">
      <p>診断相談は対話モードで行います</p>
      <button type="button" className="vq-button vq-button--primary" onClick={onSwitch}>
        対話モードに切り替え
      </button>
    </div>
  );
}

/** The review's panels are in a window of their own: shown again, or back inline. */
export function ReviewWindowNote({ onReopen, onInline }: { onReopen: () => void; onInline: () => void }) {
  return (
    <div className="vq-editor__window-note">
      <span>校正チェック・マニュアル変更・臨床判定は別ウィンドウ表示中</span>
      <button type="button" className="vq-button vq-button--small" title="別ウィンドウを再表示" onClick={onReopen}>
        再表示
      </button>
      <button type="button" className="vq-button vq-button--small" title="インライン表示に戻す" onClick={onInline}>
        インライン
      </button>
    </div>
  );
}

export interface RevisionLineProps {
  instruction: string;
  revising: boolean;
  /** An instruction is typed and no revision runs. */
  enabled: boolean;
  onChange: (instruction: string) => void;
  onRevise: () => void;
}

export function RevisionLine({ instruction, revising, enabled, onChange, onRevise }: RevisionLineProps) {
  return (
    <div className="vq-editor__revise">
      <input
        type="text"
        className="vq-input"
        aria-label="修正指示"
        placeholder="修正指示を入力（例: 結論を簡潔にして）"
        value={instruction}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={(e) => {
          if (!isRealEnter(e) || e.shiftKey) return;
          e.preventDefault();
          if (takeKeyPress(e.nativeEvent)) onRevise();
        }}
      />
      <button type="button" className="vq-button" disabled={!enabled} onClick={onRevise}>
        {revising ? '再生成中...' : '再生成'}
      </button>
    </div>
  );
}
