// auth.json: the session token (always written sealed at rest) and the last e-mail typed.
// Every operation swallows its failures: a token that cannot be kept is simply not kept.
import { loadStore, storeAtStart } from '../shell';

export const AUTH_FILE = 'auth.json';

/** The stored token (unsealed by the store), or null; a value that cannot be unsealed is null. */
export async function readPersistedToken(): Promise<string | null> {
  const store = await loadStore(AUTH_FILE);
  const token = await store.get<unknown>('token');
  return typeof token === 'string' && token !== '' ? token : null;
}

/**
 * Whether a token was stored as this page started, as the shell handed it over (the token
 * itself is read with `readPersistedToken`); null when the shell handed nothing.
 */
export function tokenStoredAtStart(): boolean | null {
  const present = storeAtStart(AUTH_FILE)?.present;
  return present ? present.includes('token') : null;
}

async function writeToken(token: string, extra?: Record<string, string>): Promise<void> {
  const store = await loadStore(AUTH_FILE);
  try {
    await store.set('token', token, { protect: true });
  } catch {
    // Never fall back to a plain write, and do not leave an older token behind either.
    await store.delete('token').catch(() => false);
  }
  for (const [key, value] of Object.entries(extra ?? {})) await store.set(key, value);
  await store.save();
}

export async function persistToken(token: string): Promise<void> {
  await writeToken(token).catch(() => {});
}

/** After a completed sign-in: the token and the e-mail as typed. */
export async function persistSignIn(token: string, email: string): Promise<void> {
  await writeToken(token, { email }).catch(() => {});
}

export async function clearPersistedAuth(): Promise<void> {
  try {
    const store = await loadStore(AUTH_FILE);
    await store.delete('token');
    await store.save();
  } catch {
    // A token left behind is refused by the service at the next start.
  }
}

/**
 * Deletes the stored token only when it is `token`: a window that was refused its own (maybe
 * older) token must not sign out a newer session that another window stored meanwhile.
 */
export async function clearPersistedAuthIf(token: string): Promise<void> {
  try {
    if ((await readPersistedToken()) !== token) return;
    const store = await loadStore(AUTH_FILE);
    await store.delete('token');
    await store.save();
  } catch {
    // As above.
  }
}

export async function getPersistedEmail(): Promise<string | null> {
  try {
    const store = await loadStore(AUTH_FILE);
    const email = await store.get<unknown>('email');
    return typeof email === 'string' ? email : null;
  } catch {
    return null;
  }
}
