// The answer of a list call that never fails. An unreachable service and an empty library
// both give no items; `failed` tells the two apart, so a caller can say "could not load"
// instead of "nothing there" and try again later. The items keep the service's shapes.
export interface ListResult<T> {
  items: T[];
  failed: boolean;
}

/**
 * The list that `load` answers; an error or an answer that is no list gives `failed`.
 * `keep` drops entries the caller could not show.
 */
export async function loadList<T>(load: () => Promise<unknown>, keep?: (entry: unknown) => boolean): Promise<ListResult<T>> {
  try {
    const answer = await load();
    if (!Array.isArray(answer)) return { items: [], failed: true };
    return { items: (keep ? answer.filter(keep) : answer) as T[], failed: false };
  } catch {
    return { items: [], failed: true };
  }
}
