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

/**
 * Takes the stored token off the disk (sign-out); true when no token that the next start could
 * read is left there. Where the file cannot be written (a full disk), the store removes it or
 * drops the protection key instead, which needs no space; what the disk holds then decides.
 */
export async function clearPersistedAuth(): Promise<boolean> {
  try {
    const store = await loadStore(AUTH_FILE);
    await store.delete('token');
    await store.save();
    return true;
  } catch {
    return !(await tokenLeftOnDisk());
  }
}

/** Whether the file as it is on disk now holds a token that can be read. */
async function tokenLeftOnDisk(): Promise<boolean> {
  try {
    const store = await loadStore(AUTH_FILE);
    await store.reload();
    return (await readPersistedToken()) !== null;
  } catch {
    // A file the store cannot read gives the next start no token either.
    return false;
  }
}

/**
 * Deletes the stored token only when it is `token`: a window that was refused its own (maybe
 * older) token must not sign out a newer session that another window stored meanwhile. The
 * service refused it, so one left behind signs nobody in.
 */
export async function clearPersistedAuthIf(token: string): Promise<void> {
  try {
    if ((await readPersistedToken()) !== token) return;
    await clearPersistedAuth();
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
