// The record a window is opened with: "#<label>?d=" + encodeURIComponent(JSON).
import { useAuthStore } from '../auth/auth-store';
import type { User } from '../auth/user';
import { invoke, type WindowOpenerCommand } from '../shell';

export interface PanelInitData {
  token?: string | null;
  user?: User | null;
  [field: string]: unknown;
}

/** The init data of `hash` (default: this window's), or null when absent or unreadable. */
export function readInitData(hash: string = window.location.hash): PanelInitData | null {
  const m = /\?d=(.+)$/.exec(hash);
  if (!m) return null;
  try {
    const value = JSON.parse(decodeURIComponent(m[1]!)) as unknown;
    return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as PanelInitData) : null;
  } catch {
    return null;
  }
}

export const encodeInitData = (data: PanelInitData): string => encodeURIComponent(JSON.stringify(data));

/** Opens a window with this window's session plus `fields`; a failure of the command is ignored. */
export async function openPanelWindow(command: WindowOpenerCommand, fields: Record<string, unknown> = {}): Promise<void> {
  const { token, user } = useAuthStore.getState();
  try {
    await invoke(command, { initData: encodeInitData({ token, user, ...fields }) });
  } catch {
    // Opening windows is best effort; nothing is shown for it.
  }
}
