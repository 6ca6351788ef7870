// The settings window: six tabs over the settings store. Every change is saved at once; the save
// broadcasts `settings-updated`, which the main window and this one follow.
import { useState, type ComponentType, type MouseEvent, type ReactNode } from 'react';
import { useShellEvent } from '../../shell/use-shell-event';
import { useHotkeyFailureEvents } from '../../hotkeys/registration-failures';
import { loadSettingsAndTheme, STARTUP, usePanelBootstrap } from '../../window-frame/bootstrap';
import { SETTINGS_UPDATED_EVENT } from '../../settings/settings-store';
import { invoke, startDragging } from '../../shell';
import { AccountTab } from './AccountTab';
import { AiTab } from './AiTab';
import { DisplayTab } from './DisplayTab';
import { HotkeyTab } from './HotkeyTab';
import { InfoTab } from './InfoTab';
import { MicTab } from './MicTab';
import './settings-window.css';
import { CloseIcon, GearIcon, InfoIcon, KeyboardIcon, MicIcon, PaletteIcon, SparklesIcon, UserIcon } from '../../ui/icons';

export type SettingsTabId = 'account' | 'display' | 'hotkey' | 'mic' | 'ai' | 'info';

export const SETTINGS_TABS: readonly { id: SettingsTabId; label: string; icon: ReactNode }[] = [
  { id: 'account', label: 'アカウント', icon: <UserIcon /> },
  { id: 'display', label: '表示', icon: <PaletteIcon /> },
  { id: 'hotkey', label: 'ホットキー', icon: <KeyboardIcon /> },
  { id: 'mic', label: 'マイク', icon: <MicIcon /> },
  { id: 'ai', label: 'AI', icon: <SparklesIcon /> },
  { id: 'info', label: '情報', icon: <InfoIcon /> },
];

const TAB_CONTENT: Record<SettingsTabId, ComponentType> = {
  account: AccountTab,
  display: DisplayTab,
  hotkey: HotkeyTab,
  mic: MicTab,
  ai: AiTab,
  info: InfoTab,
};

const closeWindow = () => void invoke('close_settings_window').catch(() => {});

export function SettingsWindow() {
  const { ready } = usePanelBootstrap(STARTUP.full);
  const [tab, setTab] = useState<SettingsTabId>('account');

  // Every save, this window's own included, comes back as this event: the theme follows it here.
  useShellEvent(SETTINGS_UPDATED_EVENT, () => void loadSettingsAndTheme());
  useHotkeyFailureEvents();

  if (!ready) {
    return (
      <div className="vq-settings-loading" aria-busy="true">
        <span className="vq-loading-ring" aria-label="読み込み中" role="status" />
      </div>
    );
  }

  const dragHeader = (e: MouseEvent<HTMLElement>) => {
    if (e.button !== 0 || (e.target as HTMLElement).closest('button')) return;
    void startDragging().catch(() => {});
  };

  const Content = TAB_CONTENT[tab];
  return (
    <div className="vq-settings">
      <header className="vq-settings__header" onMouseDown={dragHeader}>
        <span className="vq-settings__gear" aria-hidden="true">
          <GearIcon />
        </span>
        <h1 className="vq-settings__title">設定</h1>
        <button type="button" className="vq-settings__close" aria-label="閉じる" onClick={closeWindow}>
          <CloseIcon />
        </button>
      </header>
      <div className="vq-settings__body">
        <nav className="vq-settings__nav" role="tablist" aria-orientation="vertical">
          {SETTINGS_TABS.map((t) => (
            <button
              key={t.id}
              type="button"
              role="tab"
              id={`vq-settings-tab-${t.id}`}
              aria-selected={t.id === tab}
              aria-controls="vq-settings-panel"
              className={`vq-settings__tab${t.id === tab ? ' vq-settings__tab--selected' : ''}`}
              onClick={() => setTab(t.id)}
            >
              <span className="vq-settings__tab-icon" aria-hidden="true">
                {t.icon}
              </span>
              {t.label}
            </button>
          ))}
        </nav>
        <main
          className="vq-settings__content"
          role="tabpanel"
          id="vq-settings-panel"
          aria-labelledby={`vq-settings-tab-${tab}`}
        >
          <Content />
        </main>
      </div>
    </div>
  );
}
