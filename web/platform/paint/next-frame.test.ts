import { act, createElement, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { onNextFrame, pageTurn } from './next-frame';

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

  it('commits what a frame’s callbacks change before the frame’s callback returns, once, so that frame paints it', () => {
    const queue: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', vi.fn((cb: FrameRequestCallback) => queue.push(cb)));
    const host = document.createElement('div');
    const root = createRoot(host);
    let renders = 0;
    let setText: (t: string) => void = () => {};
    let setCount: (n: number) => void = () => {};
    function View() {
      const [text, set] = useState('');
      const [count, setN] = useState(0);
      setText = set;
      setCount = setN;
      useEffect(() => {
        renders += 1;
      });
      return createElement('p', null, `${text}:${count}`);
    }
    const env = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
    env.IS_REACT_ACT_ENVIRONMENT = true;
    act(() => root.render(createElement(View)));
    renders = 0;
    // Outside any act(): the page's frame as the browser runs it, two writers in it.
    env.IS_REACT_ACT_ENVIRONMENT = false;
    try {
      onNextFrame(() => setText('右肺'));
      onNextFrame(() => setCount(8));
      queue.shift()!(16);
      expect(host.textContent).toBe('右肺:8');
      expect(renders).toBe(1);
    } finally {
      env.IS_REACT_ACT_ENVIRONMENT = true;
      act(() => root.unmount());
      delete env.IS_REACT_ACT_ENVIRONMENT;
    }
  });
});

describe('pageTurn', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('is a task while frames come; once none has been drawn for a frame’s time, it waits for the next frame, and at most 100 ms', async () => {
    const queue: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => queue.push(cb));
    let clock = performance.now() + 1000;
    vi.spyOn(performance, 'now').mockImplementation(() => clock);
    const turned = () => {
      let done = false;
      void pageTurn().then(() => (done = true));
      return () => done;
    };
    const settle = () => new Promise((resolve) => setTimeout(resolve, 5));

    // No frame drawn yet: the turn waits for one, and comes in a task after it.
    const first = turned();
    await settle();
    expect(first()).toBe(false);
    queue.shift()!(0);
    await settle();
    expect(first()).toBe(true);

    // A frame was just drawn: a task alone.
    clock += 10;
    const soon = turned();
    await settle();
    expect(soon()).toBe(true);
    expect(queue).toHaveLength(0);

    // A frame's time later with none drawn: the frame again, which here never comes; the turn's
    // own timer, due in 100 ms, gives it then.
    clock += 20;
    const timers = vi.spyOn(globalThis, 'setTimeout');
    const late = turned();
    const fallback = timers.mock.calls.find(([, ms]) => ms === 100);
    timers.mockRestore();
    await settle();
    expect(late()).toBe(false);
    expect(queue).toHaveLength(1);
    expect(fallback).toBeDefined();
    (fallback![0] as () => void)();
    await settle();
    expect(late()).toBe(true);
  });
});
