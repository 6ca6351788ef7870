// The window's session, in memory. Each window holds its own copy.
import { endCase } from '../case/case-owner';
import { defineStore } from '../stores/define-store';
import { message } from '../shell';
import { clearPersistedAuth, clearPersistedAuthIf } from './auth-file';
import type { AuthState, User } from './user';

/** What the sign-in screen tells a doctor whose session the service refused. */
export const SESSION_REFUSED = 'ログインの有効期限が切れたため、ログアウトしました。作業中の内容は閉じられています。もう一度ログインしてください。';

export interface AuthStore extends AuthState {
  /** Why the last session ended without the doctor signing out; null after a sign-in or a sign-out. */
  endedReason: string | null;
  setAuth(token: string, user: User): void;
  /**
   * Ends the session and deletes the stored token (sign-out). False when a token that the next
   * start could read is still on the disk (see `tellTokenLeftBehind`).
   */
  clearAuth(): Promise<boolean>;
  /**
   * Ends the session after the service refused `token`. The stored token goes only when it is
   * that same token; the session stays when the window already holds another token.
   */
  dropRefusedToken(token: string): Promise<void>;
}

export const useAuthStore = defineStore<AuthStore>((set, get) => ({
  token: null,
  user: null,
  endedReason: null,
  setAuth: (token, user) => set({ token, user, endedReason: null }),
  async clearAuth() {
    set({ token: null, user: null, endedReason: null });
    return clearPersistedAuth();
  },
  async dropRefusedToken(token) {
    if (get().token === token) {
      set({ token: null, user: null, endedReason: SESSION_REFUSED });
      // The refused doctor's case ends with the session: the next one to sign in starts clean.
      endCase('unauthorized');
    }
    await clearPersistedAuthIf(token);
  },
}));

/** What the doctor is told when a sign-out could not take the stored session off the disk. */
export const TOKEN_LEFT_BEHIND =
  'ログアウトしましたが、保存されたログイン情報を削除できませんでした。次回の起動時に自動でログインされるおそれがあります。';

/** Tells the doctor that the sign-out left a readable token behind. */
export async function tellTokenLeftBehind(): Promise<void> {
  await message(TOKEN_LEFT_BEHIND, { kind: 'warning' }).catch(() => {});
}

/** Told to every window when the main window obtained a new token: tool windows take it over. */
export const TOKEN_REFRESHED_EVENT = 'auth-token-refreshed';

export const getAuthToken = (): string | null => useAuthStore.getState().token;
