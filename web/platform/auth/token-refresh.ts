// Keeps the main window's token fresh: at once when it expires within 6 hours, then every
// 4 hours while a token is held.
import { useEffect, useRef } from 'react';
import { useAppStore } from '../app-store/app-store';
import { persistToken } from './auth-file';
import { refreshToken } from './auth-api';
import { useAuthStore } from './auth-store';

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
  await persistToken(result.token);
  return result.token;
}

export function useTokenRefresh(): void {
  const token = useAuthStore((s) => s.token);
  // A token this hook has just obtained is not refreshed early again: a service whose tokens
  // live under 6 hours would otherwise be asked again at once, without end.
  const refreshedInto = useRef<string | null>(null);

  useEffect(() => {
    if (!token) return;
    const expiry = readTokenExpiry(token);
    const now = Date.now();
    const early = expiry !== null && expiry > now && expiry - now < EARLY_REFRESH_WINDOW_MS;
    const track = (next: string) => {
      refreshedInto.current = next;
    };
    if (early && refreshedInto.current !== token) void refreshSession(track);
    const timer = setInterval(() => {
      if (useAuthStore.getState().token) void refreshSession(track);
    }, REFRESH_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [token]);
}
