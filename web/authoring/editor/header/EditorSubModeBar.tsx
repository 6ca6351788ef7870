// The top strip of the editor: the mode menu, then history and a new report at the right.
import { ClockIcon, NewDocumentIcon } from '../../../platform';
import { ToolbarButton } from '../../shared';
import { EditorModeMenu } from './EditorModeMenu';
import './header.css';

export interface EditorSubModeBarProps {
  onHistory: () => void;
  onNewReport: () => void;
}

export function EditorSubModeBar({ onHistory, onNewReport }: EditorSubModeBarProps) {
  return (
    <div className="vq-editor-bar">
      <EditorModeMenu />
      <span className="vq-editor-bar__gap" />
      <ToolbarButton icon={<ClockIcon size={13} />} label="履歴" onClick={onHistory} />
      <ToolbarButton icon={<NewDocumentIcon size={13} />} label="新規" onClick={onNewReport} />
    </div>
  );
}
