// The main window's own title bar (the window has no system frame): work mode, settings, pin,
// mini float and hide. It also puts the window back where the doctor left it.
import { useEffect } from 'react';
import { useAppStore } from '../app-store/app-store';
import { openPanelWindow } from '../window-frame/init-data';
import { useSettingsStore, type WorkMode } from '../settings/settings-store';
import { registerReset } from '../stores/define-store';
import { hide, invoke } from '../shell';
import { dragWindowFromBar } from '../ui/drag-region';
import { BubbleIcon, CloseIcon, GearIcon, MinusIcon, PencilIcon, PinIcon } from '../ui/icons';
import {
  MAIN_POSITION_KEYS,
  MINI_FLOAT_POSITION_KEYS,
  noteMainWindowPlaced,
  positionArgs,
  readSavedPosition,
  saveMainWindowPosition,
} from './positions';
import './title-bar.css';

// Once per load of the page: a title bar mounted again (after the error boundary's retry)
// must not move a window the doctor has placed since.
let placement: Promise<void> | null = null;

// A fresh page load has not placed the window yet.
registerReset(() => {
  placement = null;
});

/** Settles once the window placed at this page load has come to rest (at once before it is placed). */
export const mainWindowPlaced = (): Promise<void> => placement ?? Promise.resolve();

async function restoreMainWindowPosition() {
  const saved = await readSavedPosition(...MAIN_POSITION_KEYS);
  await invoke('position_main_window', positionArgs(saved, 'savedX', 'savedY')).catch(() => {});
  await noteMainWindowPlaced();
}

async function togglePin() {
  const next = !useAppStore.getState().alwaysOnTop;
  try {
    await invoke('set_always_on_top', { enabled: next });
  } catch {
    return; // the pin shows what the window really does
  }
  useAppStore.getState().setAlwaysOnTop(next);
}

async function foldIntoMiniFloat() {
  await saveMainWindowPosition();
  const saved = await readSavedPosition(...MINI_FLOAT_POSITION_KEYS);
  await invoke('open_mini_float', positionArgs(saved, 'posX', 'posY')).catch(() => {});
}

async function hideMainWindow() {
  await saveMainWindowPosition();
  await hide().catch(() => {});
}

function chooseWorkMode(mode: WorkMode) {
  const { settings, save } = useSettingsStore.getState();
  if (settings.workMode !== mode) void save({ workMode: mode });
}

export function TitleBar() {
  const workMode = useSettingsStore((s) => s.settings.workMode);
  const pinned = useAppStore((s) => s.alwaysOnTop);

  useEffect(() => {
    placement ??= restoreMainWindowPosition();
  }, []);

  const editor = workMode === 'editor';
  const pill = (active: boolean) => `vq-titlebar__pill${active ? ' vq-titlebar__pill--active' : ''}`;
  return (
    <header className="vq-titlebar" data-drag-region onMouseDown={dragWindowFromBar}>
      <div className="vq-titlebar__brand">
        <img src="/velquist-logo.png" alt="" width={22} height={22} draggable={false} />
        <span className="vq-titlebar__name">Velquist</span>
      </div>
      <div className="vq-titlebar__controls">
        <div className="vq-titlebar__modes" role="group" aria-label="作業モード">
          <button type="button" className={pill(editor)} aria-pressed={editor} onClick={() => chooseWorkMode('editor')}>
            <PencilIcon />
            直接入力
          </button>
          <button type="button" className={pill(!editor)} aria-pressed={!editor} onClick={() => chooseWorkMode('chat')}>
            <BubbleIcon />
            AI対話
          </button>
        </div>
        <span className="vq-titlebar__separator" aria-hidden="true" />
        <button
          type="button"
          className="vq-titlebar__button"
          title="設定"
          aria-label="設定"
          onClick={() => void openPanelWindow('open_settings_window')}
        >
          <GearIcon />
        </button>
        <button
          type="button"
          className={`vq-titlebar__button${pinned ? ' vq-titlebar__button--on' : ''}`}
          title={pinned ? '常前面: ON' : '常前面: OFF'}
          aria-label={pinned ? '常前面: ON' : '常前面: OFF'}
          aria-pressed={pinned}
          onClick={() => void togglePin()}
        >
          <PinIcon />
        </button>
        <button
          type="button"
          className="vq-titlebar__button"
          title="トレイに収納"
          aria-label="トレイに収納"
          onClick={() => void foldIntoMiniFloat()}
        >
          <MinusIcon />
        </button>
        <button
          type="button"
          className="vq-titlebar__button vq-titlebar__button--hide"
          title="閉じる（トレイに退避）"
          aria-label="閉じる（トレイに退避）"
          onClick={() => void hideMainWindow()}
        >
          <CloseIcon />
        </button>
      </div>
    </header>
  );
}
