// Global shortcuts the shell could not have. The shell sends one `hotkey-registration-failed`
// per key and keeps it, so a window that starts listening later still learns of it. Each window
// records what it hears here; the main window tells the doctor, the settings window marks the row.
import { useShellEvent } from '../shell/use-shell-event';
import { defaultSettings, HOTKEY_COMMANDS, type HotkeySetting } from '../settings/settings-store';
import { isDoctorText } from '../doctor-text/doctor-text';
import { defineStore } from '../stores/define-store';

export const HOTKEY_REGISTRATION_FAILED_EVENT = 'hotkey-registration-failed';

/** What each shortcut is for, as the doctor reads it in the settings window. */
export const HOTKEY_LABELS: Readonly<Record<HotkeySetting, string>> = {
  hotkey: '呼び出しホットキー',
  boilerplateHotkey: '定型文ホットキー',
  pttHotkey: '音声入力 (PTT) キー',
};

/** Why the key is missing: another program holds it, this program holds it already, or else. */
export type FailureCause = 'held-elsewhere' | 'held-here' | 'other';

export interface HotkeyFailure {
  /** null when the shell named a key that is no default and gave no setting. */
  setting: HotkeySetting | null;
  key: string;
  /** The shell's own (English) text; empty when it gave none. */
  reason: string;
  cause: FailureCause;
}

const isSetting = (v: unknown): v is HotkeySetting => typeof v === 'string' && Object.hasOwn(HOTKEY_COMMANDS, v);

function causeOf(reason: string): FailureCause {
  const r = reason.toLowerCase();
  // Older shells send only the key, and only for a key another program holds.
  if (r === '' || r.includes('in use by another program')) return 'held-elsewhere';
  if (r.includes('already registered')) return 'held-here';
  return 'other';
}

/**
 * The failure a payload describes: `{setting, key, reason}`, or the bare key text that older
 * shells send for a default key. Anything without a key text gives null.
 */
export function readHotkeyFailure(payload: unknown): HotkeyFailure | null {
  let setting: HotkeySetting | null = null;
  let key: string;
  let reason = '';
  if (typeof payload === 'string') {
    key = payload.trim();
    const defaults = defaultSettings();
    setting = (Object.keys(HOTKEY_COMMANDS) as HotkeySetting[]).find((s) => defaults[s] === key) ?? null;
  } else if (typeof payload === 'object' && payload !== null) {
    const p = payload as Record<string, unknown>;
    key = typeof p.key === 'string' ? p.key.trim() : '';
    if (isSetting(p.setting)) setting = p.setting;
    if (typeof p.reason === 'string') reason = p.reason.trim();
  } else {
    return null;
  }
  if (key === '') return null;
  return { setting, key, reason, cause: causeOf(reason) };
}

const CAUSE_TEXT: Record<FailureCause, string> = {
  'held-elsewhere': '別のプログラムが使用しています。',
  'held-here': 'このプログラムの別のホットキーと重なっています。',
  other: '',
};

// The shell's own reason stays in its log unless it was written for the doctor.
const otherReason = (f: HotkeyFailure) => (isDoctorText(f.reason) ? `（${f.reason}）` : '');

/** The main window's sentence for the doctor. */
export function failureMessage(f: HotkeyFailure): string {
  const what = f.setting ? `（${HOTKEY_LABELS[f.setting]}）` : '';
  const why = f.cause === 'other' ? otherReason(f) : CAUSE_TEXT[f.cause];
  return `ホットキー「${f.key}」${what}を登録できませんでした。${why}`;
}

/** The settings window's short note under the row. */
export function rowFailureMessage(f: HotkeyFailure): string {
  const why = f.cause === 'other' ? otherReason(f) : CAUSE_TEXT[f.cause];
  return `「${f.key}」は登録されていません。${why}`;
}

const sameFailure = (a: HotkeyFailure, b: HotkeyFailure) => a.setting === b.setting && a.key === b.key;

interface HotkeyFailureStore {
  failures: HotkeyFailure[];
  /** Failures the doctor has closed in this window. */
  dismissed: HotkeyFailure[];
  record(f: HotkeyFailure): void;
  dismiss(f: HotkeyFailure): void;
}

export const useHotkeyFailures = defineStore<HotkeyFailureStore>((set, get) => ({
  failures: [],
  dismissed: [],
  // The shell replays its kept events to every listen, so the same failure can come again.
  record(f) {
    const rest = get().failures.filter((o) => !sameFailure(o, f));
    set({ failures: [...rest, f] });
  },
  dismiss(f) {
    if (!get().dismissed.some((o) => sameFailure(o, f))) set({ dismissed: [...get().dismissed, f] });
  },
}));

/** Records every failure the shell reports; mount once per window root. */
export function useHotkeyFailureEvents(): void {
  useShellEvent(HOTKEY_REGISTRATION_FAILED_EVENT, (payload: unknown) => {
    const f = readHotkeyFailure(payload);
    if (f) useHotkeyFailures.getState().record(f);
  });
}

/**
 * The failures that still concern the doctor: only while the setting holds that key (a key
 * chosen since is another matter) and, for the notice, not yet closed.
 */
export function currentFailures(
  failures: readonly HotkeyFailure[],
  values: Readonly<Record<HotkeySetting, string>>,
  dismissed: readonly HotkeyFailure[] = [],
): HotkeyFailure[] {
  return failures.filter(
    (f) => (f.setting === null || values[f.setting] === f.key) && !dismissed.some((d) => sameFailure(d, f)),
  );
}
