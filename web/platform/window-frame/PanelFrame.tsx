// What every panel window draws around its own content: the loading ring until its start-up has
// run, and the header bar (panel windows are frameless).
import type { ReactNode } from 'react';
import { CloseIcon } from '../ui/icons';
import { dragWindowFromBar } from '../ui/drag-region';
import { usePanelBootstrap, type StartupProfile } from './bootstrap';
import type { PanelInitData } from './init-data';
import { closePanelWindow, type SidePanelLabel } from './panel-text';
import './panel-frame.css';

/** The small spinning ring in the middle of the page background. */
export function PanelLoading() {
  return (
    <div className="vq-panel-loading" aria-busy="true">
      <span className="vq-loading-ring" role="status" aria-label="読み込み中" />
    </div>
  );
}

export interface PanelWindowProps {
  startup: StartupProfile;
  /** The panel, drawn once the window is ready, with the init data it was opened with. */
  children: (initData: PanelInitData | null) => ReactNode;
}

/** Runs the window's start-up once and shows only the ring until it is done. */
export function PanelWindow({ startup, children }: PanelWindowProps) {
  const { ready, initData } = usePanelBootstrap(startup);
  return ready ? <>{children(initData)}</> : <PanelLoading />;
}

export interface PanelHeaderProps {
  /** The panel's icon (its own symbol or line icon) and title, at the left. */
  icon?: ReactNode;
  /** A text, or a text with marks of the window's state beside it. */
  title: ReactNode;
  /** The panel whose window the cross closes (default: this window). */
  label?: SidePanelLabel;
  /**
   * Instead of the plain close: a panel that must stop work first (and then closes itself), or
   * a window that closes through its own command.
   */
  onClose?: () => void;
  /** Further controls, between the title and the cross. */
  children?: ReactNode;
}

/** The window's drag region: icon and title at the left, the close cross at the right. */
export function PanelHeader({ icon, title, label, onClose, children }: PanelHeaderProps) {
  const close = onClose ?? (() => void closePanelWindow(label));
  return (
    <header className="vq-panel-header" data-drag-region onMouseDown={dragWindowFromBar}>
      <div className="vq-panel-header__title">
        {icon !== undefined && (
          <span className="vq-panel-header__icon" aria-hidden="true">
            {icon}
          </span>
        )}
        <h1 className="vq-panel-header__name">{title}</h1>
      </div>
      <div className="vq-panel-header__controls">
        {children}
        <button type="button" className="vq-panel-header__close" title="閉じる" aria-label="閉じる" onClick={close}>
          <CloseIcon />
        </button>
      </div>
    </header>
  );
}
