// Apart from `define-store.ts`, so that only the windows whose screens hold one load the middleware.
import type { StateCreator, StoreApi, UseBoundStore } from 'zustand';
import { redux } from 'zustand/middleware';
import { defineLocalStore } from './define-store';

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
