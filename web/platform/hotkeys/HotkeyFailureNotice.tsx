// The main window's notice of each global shortcut the shell could not have, until the doctor
// closes it or the setting moves to another key.
import { useSettingsStore } from '../settings/settings-store';
import { CloseIcon, KeyboardIcon } from '../ui/icons';
import { currentFailures, failureMessage, useHotkeyFailures } from './registration-failures';
import './hotkey-failure.css';

export function HotkeyFailureNotice() {
  const failures = useHotkeyFailures((s) => s.failures);
  const dismissed = useHotkeyFailures((s) => s.dismissed);
  const loaded = useSettingsStore((s) => s.loaded);
  const settings = useSettingsStore((s) => s.settings);
  // Before the load the stored keys are not known, and a key the doctor has replaced since
  // would be reported for nothing.
  if (!loaded) return null;
  const shown = currentFailures(failures, settings, dismissed);
  if (shown.length === 0) return null;
  return (
    <div className="vq-hotkey-failures">
      {shown.map((f) => (
        <div key={`${f.setting ?? ''}|${f.key}`} className="vq-hotkey-failure" role="alert">
          <span className="vq-hotkey-failure__icon" aria-hidden="true">
            <KeyboardIcon />
          </span>
          <span className="vq-hotkey-failure__text">{failureMessage(f)}</span>
          <button
            type="button"
            className="vq-hotkey-failure__close"
            aria-label={`ホットキー「${f.key}」の通知を閉じる`}
            title="閉じる"
            onClick={() => useHotkeyFailures.getState().dismiss(f)}
          >
            <CloseIcon />
          </button>
        </div>
      ))}
    </div>
  );
}
