// Every store of the front end is made here, so each one registers how to go back to the state
// of a fresh window: tests reset them all after each case, and a new store cannot leak state
// from one test into the next. (The lint forbids zustand's `create` anywhere else.)
import { create, type StateCreator, type StoreApi, type UseBoundStore } from 'zustand';

const resets: Array<() => void> = [];

/** A zustand store whose first state is restored by `resetAllStores()`. */
export function defineStore<T>(initializer: StateCreator<T, [], []>): UseBoundStore<StoreApi<T>> {
  const useStore = create<T>()(initializer);
  const initial = useStore.getState();
  resets.push(() => useStore.setState(initial, true));
  return useStore;
}

/** Module state outside a store that a fresh window would not have (a one-time flag, say). */
export function registerReset(reset: () => void): void {
  resets.push(reset);
}

/** Every store and registered module state back to a fresh window's (tests). */
export function resetAllStores(): void {
  for (const reset of resets) reset();
}
