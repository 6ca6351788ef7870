// The answer of a list call that never fails. An unreachable service and an empty library
// both give no items; `failed` tells the two apart, so a caller can say "could not load"
// instead of "nothing there" and try again later. The items keep the service's shapes.
export interface ListResult<T> {
  items: T[];
  failed: boolean;
}

/** The list that `load` answers; an error or an answer that is no list gives `failed`. */
export async function loadList<T>(load: () => Promise<unknown>): Promise<ListResult<T>> {
  try {
    const answer = await load();
    return Array.isArray(answer) ? { items: answer as T[], failed: false } : { items: [], failed: true };
  } catch {
    return { items: [], failed: true };
  }
}
