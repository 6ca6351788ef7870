// The strip shown while dictation connects or streams: a pulsing dot, the state and the elapsed
// time, a stop button, and the interim text below. The chat's input and the editor's findings
// pane each style it with their own class prefix.
import { formatElapsed } from '../time';

export interface RecordingStripProps {
  /** The class prefix of the screen that shows it ("vq-chat-input", "vq-findings"). */
  block: string;
  connecting: boolean;
  elapsed: number;
  interimText: string;
  onStop: () => void;
}

export function RecordingStrip({ block, connecting, elapsed, interimText, onStop }: RecordingStripProps) {
  return (
    <div className={`${block}__recording`}>
      <div className={`${block}__recording-row`} role="status">
        <span className={`${block}__dot`} aria-hidden="true" />
        <span>{connecting ? '接続中...' : `リアルタイム認識中 ${formatElapsed(elapsed)}`}</span>
        <button type="button" onClick={onStop}>
          ■ 停止
        </button>
      </div>
      {interimText && <p className={`${block}__interim`}>{interimText}</p>}
    </div>
  );
}
