// Hotkey tab: the three global shortcuts. The native side registers the new key and drops the
// old one; when it refuses, it keeps the old key, so the setting goes back to the old key too.
import { useState, type ReactNode } from 'react';
import { HOTKEY_COMMANDS, useSettingsStore, type HotkeySetting, type Settings } from '../../settings/settings-store';
import {
  currentFailures,
  HOTKEY_LABELS,
  readHotkeyFailure,
  rowFailureMessage,
  useHotkeyFailures,
} from '../../hotkeys/registration-failures';
import { errorText } from '../../doctor-text/doctor-text';
import { invoke } from '../../shell';
import { Card, Row, Section, Select, type Choice } from './controls';
import { BellIcon, ClipboardIcon, MicIcon } from '../../ui/icons';

interface HotkeyRow {
  setting: HotkeySetting;
  label: string;
  description: string;
  icon: ReactNode;
  choices: readonly Choice[];
}

const plain = (...keys: string[]): Choice[] => keys.map((k) => ({ value: k, label: k }));

export const HOTKEY_ROWS: readonly HotkeyRow[] = [
  {
    setting: 'hotkey',
    label: HOTKEY_LABELS.hotkey,
    description: 'バックグラウンドからメイン画面を呼び出す',
    icon: <BellIcon />,
    choices: plain('Ctrl+Shift+R', 'Ctrl+Shift+A', 'Ctrl+Alt+R', 'F12'),
  },
  {
    setting: 'boilerplateHotkey',
    label: HOTKEY_LABELS.boilerplateHotkey,
    description: '定型文パネルを開く',
    icon: <ClipboardIcon />,
    choices: plain('Ctrl+Shift+B', 'Ctrl+Shift+T', 'Ctrl+Alt+B', 'Ctrl+Alt+T'),
  },
  {
    setting: 'pttHotkey',
    label: HOTKEY_LABELS.pttHotkey,
    description: '押している間だけ録音',
    icon: <MicIcon />,
    choices: [
      ...plain('F8', 'F7', 'F9', 'F6'),
      { value: 'NumAdd', label: 'NumKey+' },
      { value: 'RightControl', label: 'Ctrl（右）' },
    ],
  },
];

const stored = (setting: HotkeySetting) => useSettingsStore.getState().settings[setting];
const saveKey = (setting: HotkeySetting, value: string) =>
  useSettingsStore.getState().save({ [setting]: value } as Partial<Settings>);

export function HotkeyTab() {
  const settings = useSettingsStore((s) => s.settings);
  const [errors, setErrors] = useState<Partial<Record<HotkeySetting, string>>>({});
  const failures = useHotkeyFailures((s) => s.failures);
  // A key the shell could not have, while the row still holds it.
  const failureNote = (setting: HotkeySetting) => {
    const f = currentFailures(failures, settings).find((o) => o.setting === setting);
    return f ? rowFailureMessage(f) : undefined;
  };

  const choose = async (row: HotkeyRow, newKey: string) => {
    const oldKey = stored(row.setting);
    if (newKey === oldKey) return;
    await saveKey(row.setting, newKey);
    try {
      await invoke(HOTKEY_COMMANDS[row.setting], { oldKey, newKey });
      setErrors((e) => ({ ...e, [row.setting]: '' }));
    } catch (e) {
      // The shell's reason is its own English ("hotkey already in use by another program: F12"):
      // the row says it as the start-up failures are said, the reason itself goes to the log.
      const reason = errorText(e);
      console.warn(`[hotkeys] ${newKey} refused:`, reason);
      const failure = readHotkeyFailure({ setting: row.setting, key: newKey, reason });
      setErrors((prev) => ({ ...prev, [row.setting]: failure ? rowFailureMessage(failure) : '' }));
      // Only while no later choice has replaced this one: that choice has its own outcome.
      if (stored(row.setting) === newKey) await saveKey(row.setting, oldKey);
    }
  };

  return (
    <Section title="ホットキー">
      <Card>
        {HOTKEY_ROWS.map((row) => (
          <Row
            key={row.setting}
            icon={row.icon}
            label={row.label}
            description={row.description}
            error={errors[row.setting] || failureNote(row.setting)}
          >
            <Select
              label={row.label}
              value={settings[row.setting]}
              choices={row.choices}
              onChange={(v) => void choose(row, v)}
            />
          </Row>
        ))}
      </Card>
    </Section>
  );
}
