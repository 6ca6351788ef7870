// The outcome of a call that never fails, shared by every such call of the service layer.

/**
 * The outcome of a call that never fails: the value it answers (its fallback after a failure)
 * and whether it could be loaded. The plain functions keep the documented shape (a list, null
 * or the failure record); screens that must tell "none" from "could not be loaded" use the
 * `…Result` form of the same call.
 */
export interface Loaded<T> {
  value: T;
  failed: boolean;
  /** The failure's message, null after success. */
  error: string | null;
}

export async function loaded<T>(run: () => Promise<T>, fallback: () => T): Promise<Loaded<T>> {
  try {
    return { value: await run(), failed: false, error: null };
  } catch (e) {
    return { value: fallback(), failed: true, error: e instanceof Error ? e.message : String(e) };
  }
}


/**
 * A list call: the list `load` answers, entries `keep` rejects dropped; an error, or an answer
 * that is no list, gives an empty list marked as failed.
 */
export async function loadList<T>(load: () => Promise<unknown>, keep?: (entry: unknown) => boolean): Promise<Loaded<T[]>> {
  const result = await loaded<T[]>(async () => {
    const answer = await load();
    if (!Array.isArray(answer)) throw new Error('not a list');
    return (keep ? answer.filter(keep) : answer) as T[];
  }, () => []);
  return result;
}
