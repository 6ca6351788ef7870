// Every store of the front end is made here, so each one registers how to go back to the state
// of a fresh window: tests reset them all after each case, and a new store cannot leak state
// from one test into the next. (The lint forbids zustand's `create` anywhere else.)
import { createStore, useStore, type StateCreator, type StoreApi, type UseBoundStore } from 'zustand';
import { redux } from 'zustand/middleware';

const resets: Array<() => void> = [];

/** A zustand store whose first state is restored by `resetAllStores()`. */
export function defineStore<T>(initializer: StateCreator<T, [], []>): UseBoundStore<StoreApi<T>> {
  const store = defineLocalStore(initializer);
  const initial = store.getState();
  resets.push(() => store.setState(initial, true));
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

/** A store over a pure reducer: `dispatch` an action, the state as it is now by `getState()`. */
export type ReducerStore<S, A> = UseBoundStore<StoreApi<S & { dispatch: (action: A) => A }>>;

/**
 * A screen's state held one way everywhere: zustand's `redux` middleware over the screen's pure
 * reducer, made per mounted screen (like `defineLocalStore`), so the screen's asynchronous work
 * can be plain functions given the store, and handlers read the state as it is now.
 */
export function defineReducerStore<S, A extends { type: string }>(reducer: (state: S, action: A) => S, initial: S): ReducerStore<S, A> {
  return defineLocalStore(redux(reducer, initial) as unknown as StateCreator<S & { dispatch: (action: A) => A }, [], []>);
}

/** Module state outside a store that a fresh window would not have (a one-time flag, say). */
export function registerReset(reset: () => void): void {
  resets.push(reset);
}

/** Every store and registered module state back to a fresh window's (tests). */
export function resetAllStores(): void {
  for (const reset of resets) reset();
}
