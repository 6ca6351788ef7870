import { afterEach, describe, expect, it, vi } from 'vitest';
import { onNextFrame } from './next-frame';

describe('onNextFrame', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('runs every callback of a frame in one animation-frame callback; a cancelled or failing one costs the others nothing', () => {
    const queue: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', vi.fn((cb: FrameRequestCallback) => queue.push(cb)));
    const thrown: unknown[] = [];
    vi.stubGlobal('queueMicrotask', (fn: () => void) => {
      try {
        fn();
      } catch (e) {
        thrown.push(e);
      }
    });
    const ran: string[] = [];
    onNextFrame(() => ran.push('store'));
    const cancel = onNextFrame(() => ran.push('cancelled'));
    onNextFrame(() => {
      throw new Error('writer fault');
    });
    onNextFrame(() => ran.push('typewriter'));
    cancel();
    expect(requestAnimationFrame).toHaveBeenCalledTimes(1);

    queue.shift()!(0);
    expect(ran).toEqual(['store', 'typewriter']);
    expect(thrown).toEqual([new Error('writer fault')]);

    // What a callback asks for while its frame runs waits for the next frame.
    onNextFrame(() => onNextFrame(() => ran.push('next')));
    queue.shift()!(0);
    expect(ran).toHaveLength(2);
    queue.shift()!(0);
    expect(ran.at(-1)).toBe('next');
  });
});
