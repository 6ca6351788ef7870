// The doctor's settings: one copy per window, loaded from settings.json over the defaults.
import { defineStore } from '../stores/define-store';
import { emit, loadStore, storeAtStart } from '../shell';

/** Where the service lives by default; no address of a real host is built in. */
export const PRODUCTION_API_BASE_URL = 'https://api.velquist.invalid';
/** Stored by older builds; loads as the production address. */
export const STAGING_API_BASE_URL = 'https://staging-api.velquist.invalid';
export const DEFAULT_UPDATE_ENDPOINT =
  'https://raw.updates.velquist.invalid/ordwell/velquist-desktop/updater-production/latest.json';

export const SETTINGS_FILE = 'settings.json';
export const SETTINGS_UPDATED_EVENT = 'settings-updated';

export type Theme = 'light' | 'gray' | 'dark';
export type WorkMode = 'chat' | 'editor';
export type ReviewPanelMode = 'inline' | 'window';

export interface Settings {
  apiBaseUrl: string;
  autoUpdate: boolean;
  alwaysOnTopDefault: boolean;
  updateEndpoint: string;
  hasSeenWelcome: boolean;
  hasSeenTooltips: boolean;
  hotkey: string;
  boilerplateHotkey: string;
  pttHotkey: string;
  theme: Theme;
  workMode: WorkMode;
  autoLogin: boolean;
  keyImageSelectedModels: string[];
  enableMultiModel: boolean;
  styleManualAutoApply: boolean;
  defaultStyleManualId: string | null;
  speechMikeAutoConnect: boolean;
  /** SpeechMike button name → action name; a button it lacks has no action. */
  speechMikeButtonMap: Record<string, string>;
  reviewPanelMode: ReviewPanelMode;
  accentColor: string;
  streamingGeneration: boolean;
  checkupCsvPath: string | null;
}

/** The shell command that moves each global shortcut from one key to another. */
export const HOTKEY_COMMANDS = {
  hotkey: 'update_hotkey',
  boilerplateHotkey: 'update_boilerplate_hotkey',
  pttHotkey: 'update_ptt_hotkey',
} as const;
export type HotkeySetting = keyof typeof HOTKEY_COMMANDS;

export const DEFAULT_BUTTON_MAP: Readonly<Record<string, string>> = Object.freeze({
  record: 'voice_toggle',
  stop: 'voice_stop',
  play: 'newline',
  forward: 'next_step',
  rewind: 'backspace',
  f1: 'screenshot',
  f2: 'tnm_panel',
  f3: 'boilerplate_panel',
  eol_prio: 'report_confirm',
});

/** Every key with its default, in the order the file is read. */
export function defaultSettings(): Settings {
  return {
    apiBaseUrl: PRODUCTION_API_BASE_URL,
    autoUpdate: true,
    alwaysOnTopDefault: true,
    updateEndpoint: DEFAULT_UPDATE_ENDPOINT,
    hasSeenWelcome: false,
    hasSeenTooltips: false,
    hotkey: 'Ctrl+Shift+R',
    boilerplateHotkey: 'Ctrl+Shift+B',
    pttHotkey: 'F8',
    theme: 'light',
    workMode: 'chat',
    autoLogin: true,
    keyImageSelectedModels: [],
    enableMultiModel: false,
    styleManualAutoApply: true,
    defaultStyleManualId: null,
    speechMikeAutoConnect: true,
    speechMikeButtonMap: { ...DEFAULT_BUTTON_MAP },
    reviewPanelMode: 'inline',
    accentColor: '#0B1B3A',
    streamingGeneration: false,
    checkupCsvPath: null,
  };
}

export const SETTINGS_KEYS = Object.keys(defaultSettings()) as (keyof Settings)[];

/** A key whose text is one of a fixed list. */
interface Choice {
  readonly choices: readonly string[];
}

type Kind = 'boolean' | 'text' | 'text-or-null' | 'text-list' | 'text-map' | Choice;

// "system" is a stored theme too: the key-image panel resolves it by the web view's colour-scheme
// preference, and every other window draws it as before.
const THEMES: Choice = { choices: [...(['light', 'gray', 'dark'] satisfies Theme[]), 'system'] };
const WORK_MODES: Choice = { choices: ['chat', 'editor'] satisfies WorkMode[] };
const REVIEW_PANEL_MODES: Choice = { choices: ['inline', 'window'] satisfies ReviewPanelMode[] };

const KINDS: Record<keyof Settings, Kind> = {
  apiBaseUrl: 'text',
  autoUpdate: 'boolean',
  alwaysOnTopDefault: 'boolean',
  updateEndpoint: 'text',
  hasSeenWelcome: 'boolean',
  hasSeenTooltips: 'boolean',
  hotkey: 'text',
  boilerplateHotkey: 'text',
  pttHotkey: 'text',
  theme: THEMES,
  workMode: WORK_MODES,
  autoLogin: 'boolean',
  keyImageSelectedModels: 'text-list',
  enableMultiModel: 'boolean',
  styleManualAutoApply: 'boolean',
  defaultStyleManualId: 'text-or-null',
  speechMikeAutoConnect: 'boolean',
  speechMikeButtonMap: 'text-map',
  reviewPanelMode: REVIEW_PANEL_MODES,
  accentColor: 'text',
  streamingGeneration: 'boolean',
  checkupCsvPath: 'text-or-null',
};

// A value of the wrong JSON type, or a text outside a key's list (a hand-edited or damaged
// file), keeps the default instead of reaching code that would fail on it or read it as
// something else ("purple" as a theme is no theme: the page would draw none).
function fits(kind: Kind, value: unknown): boolean {
  if (typeof kind === 'object') return typeof value === 'string' && kind.choices.includes(value);
  switch (kind) {
    case 'boolean':
      return typeof value === 'boolean';
    case 'text':
    case 'text-or-null':
      return typeof value === 'string';
    case 'text-list':
      return Array.isArray(value) && value.every((v) => typeof v === 'string');
    case 'text-map':
      return (
        typeof value === 'object' &&
        value !== null &&
        !Array.isArray(value) &&
        Object.values(value).every((v) => typeof v === 'string')
      );
  }
}

/** The settings a file's stored values give, over the defaults. */
export function settingsFromStored(stored: Partial<Record<keyof Settings, unknown>>): Settings {
  const out = defaultSettings() as unknown as Record<string, unknown>;
  for (const key of SETTINGS_KEYS) {
    const value = stored[key];
    if (value === null || value === undefined || !fits(KINDS[key], value)) continue;
    out[key] = value;
  }
  const settings = out as unknown as Settings;
  if (settings.apiBaseUrl === STAGING_API_BASE_URL) settings.apiBaseUrl = PRODUCTION_API_BASE_URL;
  return settings;
}

export interface SettingsState {
  settings: Settings;
  loaded: boolean;
  load(): Promise<void>;
  /**
   * Takes the settings the shell handed this page at document start, so the first screen needs
   * no round trip; false when it handed none (then `load` reads them).
   */
  takeFromStart(): boolean;
  save(changes: Partial<Settings>): Promise<void>;
  reset(): Promise<void>;
}

export const useSettingsStore = defineStore<SettingsState>((set, get) => ({
  settings: defaultSettings(),
  loaded: false,

  async load() {
    try {
      const store = await loadStore(SETTINGS_FILE);
      const values = await Promise.all(SETTINGS_KEYS.map((k) => store.get<unknown>(k)));
      const stored: Partial<Record<keyof Settings, unknown>> = {};
      SETTINGS_KEYS.forEach((k, i) => (stored[k] = values[i]));
      set({ settings: settingsFromStored(stored), loaded: true });
    } catch {
      set({ loaded: true });
    }
  },

  takeFromStart() {
    const entries = storeAtStart(SETTINGS_FILE)?.entries;
    if (!entries) return false;
    set({ settings: settingsFromStored(entries), loaded: true });
    return true;
  },

  async save(changes) {
    set({ settings: { ...get().settings, ...changes } });
    try {
      const store = await loadStore(SETTINGS_FILE);
      for (const [key, value] of Object.entries(changes)) {
        if (value !== undefined) await store.set(key, value);
      }
      await store.save();
    } catch {
      // Kept in this window until the next start; no event, since nothing reached the file.
      return;
    }
    await emit(SETTINGS_UPDATED_EVENT, null).catch(() => {});
  },

  async reset() {
    set({ settings: defaultSettings() });
    try {
      const store = await loadStore(SETTINGS_FILE);
      await store.clear();
      await store.save();
    } catch {
      // Nothing to tell the doctor; the defaults hold in this window.
    }
  },
}));
