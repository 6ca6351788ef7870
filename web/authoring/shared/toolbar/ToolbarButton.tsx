// A button of the chat's and the editor's top bars: an icon and a short label.
import type { ReactNode } from 'react';
import './toolbar.css';

export function ToolbarButton({ icon, label, onClick }: { icon: ReactNode; label: string; onClick: () => void }) {
  return (
    <button type="button" className="vq-toolbar__button" onClick={onClick}>
      {icon}
      <span>{label}</span>
    </button>
  );
}
