// The start-up every window but the main one, the mini float and the overlay runs once: init
// data, session, settings, theme. Windows differ in how much of it they run.
import { useEffect, useState } from 'react';
import { TOKEN_REFRESHED_EVENT, useAuthStore } from '../auth/auth-store';
import { listen } from '../shell';
import type { User } from '../auth/user';
import { useSettingsStore } from '../settings/settings-store';
import { applyTheme } from '../theme/theme';
import { readInitData, type PanelInitData } from './init-data';
import { isRecord } from '../wire/wire';

export interface StartupProfile {
  /** Take `token` and `user` from the init data (all but the hints panel). */
  session: boolean;
  /** "await": load, then theme, then ready; "background": ready at once, load and theme after; "none". */
  settings: 'await' | 'background' | 'none';
  /**
   * A theme that the window always uses (the template editor's "light"): the settings it loads
   * then serve only the service address, their theme and accent are not applied.
   */
  fixedTheme?: string;
  /** Resolve a theme "system" by the operating system's colour-scheme preference (the key-image panel). */
  systemTheme?: boolean;
}

export const STARTUP: Record<'full' | 'keyImage' | 'templateEditor' | 'hints', StartupProfile> = {
  full: { session: true, settings: 'await' },
  keyImage: { session: true, settings: 'background', systemTheme: true },
  templateEditor: { session: true, settings: 'await', fixedTheme: 'light' },
  hints: { session: false, settings: 'none' },
};

const prefersDark = () =>
  typeof window.matchMedia === 'function' && window.matchMedia('(prefers-color-scheme: dark)').matches;

/** "system" as the operating system's preference; any other theme as it is. */
export const resolveSystemTheme = (theme: string): string =>
  theme === 'system' ? (prefersDark() ? 'dark' : 'light') : theme;

/** Loads the settings and applies their theme and accent (a failed load keeps the defaults). */
export async function loadSettingsAndTheme(options: { systemTheme?: boolean } = {}): Promise<void> {
  await useSettingsStore.getState().load();
  const { theme, accentColor } = useSettingsStore.getState().settings;
  applyTheme(options.systemTheme ? resolveSystemTheme(theme) : theme, accentColor);
}

/**
 * Only the main window refreshes the session; a tool window open longer than a token lives takes
 * each new one, or its calls would meet a 401 and end the doctor's work there. A window whose
 * session has ended (sign-out, a 401) stays ended.
 */
function followTokenRefreshes(): void {
  void listen<{ token?: unknown } | null>(TOKEN_REFRESHED_EVENT, (payload) => {
    const next = payload?.token;
    const { token, user, setAuth } = useAuthStore.getState();
    if (typeof next === 'string' && next && token && user) setAuth(next, user);
  }).catch(() => {});
}

/**
 * Runs the start-up; resolves with the init data (null when absent or unreadable) once the
 * window may show itself. The window's own fields are the caller's to take from the result.
 */
export async function bootstrapPanelWindow(profile: StartupProfile, hash?: string): Promise<PanelInitData | null> {
  const data = readInitData(hash);
  if (profile.session && data && typeof data.token === 'string' && data.token && isRecord(data.user)) {
    useAuthStore.getState().setAuth(data.token, data.user as User);
  }
  if (profile.session) followTokenRefreshes();
  if (profile.fixedTheme) document.documentElement.setAttribute('data-theme', profile.fixedTheme);
  const load = profile.fixedTheme
    ? () => useSettingsStore.getState().load()
    : () => loadSettingsAndTheme({ systemTheme: profile.systemTheme });
  if (profile.settings === 'await') await load();
  else if (profile.settings === 'background') void load();
  return data;
}

/** The start-up as a hook: `ready` turns true once, with the init data beside it. */
export function usePanelBootstrap(profile: StartupProfile): { ready: boolean; initData: PanelInitData | null } {
  const [state, setState] = useState<{ ready: boolean; initData: PanelInitData | null }>({ ready: false, initData: null });
  useEffect(() => {
    let live = true;
    void bootstrapPanelWindow(profile).then((initData) => {
      if (live) setState({ ready: true, initData });
    });
    return () => {
      live = false;
    };
    // Once per mount: the profile is a constant of each window.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return state;
}
