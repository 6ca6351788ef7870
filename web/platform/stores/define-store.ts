// Every store of the front end is made here, so each one registers how to go back to the state
// of a fresh window: tests reset them all after each case, and a new store cannot leak state
// from one test into the next. (The lint forbids zustand's `create` anywhere else.)
import { createStore, useStore, type StateCreator, type StoreApi, type UseBoundStore } from 'zustand';

const resets: Array<() => void> = [];

/** A zustand store whose first state is restored by `resetAllStores()`. */
export function defineStore<T>(initializer: StateCreator<T, [], []>): UseBoundStore<StoreApi<T>> {
  const store = defineLocalStore(initializer);
  const initial = store.getState();
  resets.push(() => void store.setState(initial, true));
  return store;
}

/**
 * A store made for one owner (a test's pair of windows, say) and dropped with it: no reset is
 * registered, so making one per test does not grow the list that every test's end walks, nor
 * keep each dropped store alive through it.
 */
export function defineLocalStore<T>(initializer: StateCreator<T, [], []>): UseBoundStore<StoreApi<T>> {
  const api = createStore<T>()(initializer);
  // While React takes over the page's drawn first screen (index.html) it reads each store's
  // "server" snapshot, which zustand makes the store's first state. Nothing here is rendered on
  // a server: the page drew the screen from the state as it is now, so that is the snapshot.
  const read: StoreApi<T> = { ...api, getInitialState: api.getState };
  const useBound = ((selector?: (state: T) => unknown) => useStore(read, selector as (state: T) => T)) as UseBoundStore<StoreApi<T>>;
  Object.assign(useBound, api);
  return useBound;
}

/** Module state outside a store that a fresh window would not have (a one-time flag, say). */
export function registerReset(reset: () => void): void {
  resets.push(reset);
}

/** Every store and registered module state back to a fresh window's (tests). */
export function resetAllStores(): void {
  for (const reset of resets) reset();
}
