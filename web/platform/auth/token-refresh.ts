// Keeps the main window's token fresh: at once when it expires within 6 hours, then before each
// token's own expiry, and at least every 4 hours while a token is held.
import { useEffect, useRef } from 'react';
import { useAppStore } from '../app-store/app-store';
import { emit } from '../shell';
import { persistToken } from './auth-file';
import { refreshToken } from './auth-api';
import { TOKEN_REFRESHED_EVENT, useAuthStore } from './auth-store';

export const REFRESH_INTERVAL_MS = 14_400_000;

export const EARLY_REFRESH_WINDOW_MS = 21_600_000;

/** The `exp` of a JSON Web Token in milliseconds, or null for anything else. */
export function readTokenExpiry(token: string): number | null {
  const parts = token.split('.');
  if (parts.length !== 3) return null;
  try {
    const b64 = parts[1]!.replace(/-/g, '+').replace(/_/g, '/');
    const padded = b64 + '='.repeat((4 - (b64.length % 4)) % 4);
    const bytes = Uint8Array.from(atob(padded), (c) => c.charCodeAt(0));
    const exp = (JSON.parse(new TextDecoder().decode(bytes)) as { exp?: unknown }).exp;
    return typeof exp === 'number' && Number.isFinite(exp) ? exp * 1000 : null;
  } catch {
    return null;
  }
}

/**
 * One refresh of the token the store holds. Its answer is used only while the store still
 * holds that token (a sign-out or a newer sign-in meanwhile wins). Only a 401 ends the session;
 * any other failure keeps the token and the screen, and the next REST call tells.
 */
export async function refreshSession(onNewToken?: (token: string) => void): Promise<string | null> {
  const token = useAuthStore.getState().token;
  if (!token) return null;
  const result = await refreshToken(token);
  const auth = useAuthStore.getState();
  if (auth.token !== token) return null;
  if (!result.ok) {
    if (result.refused) {
      useAppStore.getState().goTo('login');
      await auth.dropRefusedToken(token);
    }
    return null;
  }
  onNewToken?.(result.token);
  if (auth.user) auth.setAuth(result.token, auth.user);
  await emit(TOKEN_REFRESHED_EVENT, { token: result.token }).catch(() => {});
  await persistToken(result.token);
  return result.token;
}

/** How long before its expiry a token is refreshed, at most: time for a slow answer and a retry. */
export const REFRESH_MARGIN_MS = 300_000;
/** The shortest wait between two refreshes, whatever the token says: never a tight loop. */
export const MIN_REFRESH_DELAY_MS = 30_000;

/**
 * When to refresh `token`, in ms from `now`. A token found near its end (within the early
 * window) is refreshed at once, unless this hook has just obtained or tried it; otherwise a
 * token is refreshed before its own expiry by the margin (a fifth of what is left, for short
 * ones), and at the latest after the regular interval. A token without a known future expiry
 * waits for the interval: an expired one would be refused anyway.
 */
export function nextRefreshDelay(token: string, now: number, atOnceAllowed: boolean): number {
  const expiry = readTokenExpiry(token);
  if (expiry === null || expiry <= now) return REFRESH_INTERVAL_MS;
  const left = expiry - now;
  if (atOnceAllowed && left < EARLY_REFRESH_WINDOW_MS) return 0;
  const beforeExpiry = left - Math.min(REFRESH_MARGIN_MS, left / 5);
  return Math.min(REFRESH_INTERVAL_MS, Math.max(MIN_REFRESH_DELAY_MS, beforeExpiry));
}

export function useTokenRefresh(): void {
  const token = useAuthStore((s) => s.token);
  // A token this hook has just obtained is not refreshed at once again: a service whose tokens
  // live under 6 hours would otherwise be asked again at once, without end.
  const refreshedInto = useRef<string | null>(null);

  useEffect(() => {
    if (!token) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let live = true;
    const track = (next: string) => {
      refreshedInto.current = next;
    };
    const schedule = (delay: number) => {
      timer = setTimeout(() => void run(), delay);
    };
    // A new token in the store re-runs this effect; while the store keeps this one (a failed
    // refresh, or no user to set it on) the next attempt is planned from it again.
    const run = async () => {
      if (useAuthStore.getState().token !== token) return;
      await refreshSession(track);
      if (live && useAuthStore.getState().token === token) schedule(nextRefreshDelay(token, Date.now(), false));
    };
    schedule(nextRefreshDelay(token, Date.now(), refreshedInto.current !== token));
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [token]);
}
