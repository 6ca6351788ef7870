// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { resetAllStores } from '../testing';
import { defineStore, registerReset } from './define-store';

describe('defineStore', () => {
  it('puts every store and registered module state back to a fresh window', () => {
    const useCounter = defineStore<{ n: number; items: string[]; bump(): void }>((set) => ({
      n: 0,
      items: [],
      bump: () => set((s) => ({ n: s.n + 1, items: [...s.items, 'x'] })),
    }));
    let flag = false;
    registerReset(() => {
      flag = false;
    });
    useCounter.getState().bump();
    useCounter.setState({ extra: true } as never);
    flag = true;

    resetAllStores();

    expect(useCounter.getState()).toEqual({ n: 0, items: [], bump: expect.any(Function) });
    expect(flag).toBe(false);
    useCounter.getState().bump();
    expect(useCounter.getState().n).toBe(1);
  });
});
