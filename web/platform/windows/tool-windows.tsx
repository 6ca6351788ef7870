// The platform's own tool windows, as stand-ins until their screens are built.
import { useShellEvent } from '../hooks/use-shell-event';
import { STARTUP } from '../router/bootstrap';
import { SETTINGS_UPDATED_EVENT, useSettingsStore } from '../settings/settings-store';
import { WindowPlaceholder } from './Placeholder';

export function SettingsWindow() {
  // This window follows the other windows' saves, like the main window.
  useShellEvent(SETTINGS_UPDATED_EVENT, () => {
    useSettingsStore
      .getState()
      .load()
      .catch(() => {});
  });
  return <WindowPlaceholder name="SettingsWindow" startup={STARTUP.full} />;
}

export function MiniFloat() {
  return (
    <section className="vq-placeholder" data-placeholder="MiniFloat">
      <h1 className="vq-placeholder__name">MiniFloat</h1>
    </section>
  );
}
