// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { frameBatch } from './frame-batch';

/** Frames run by hand: the callbacks asked for since the last run. */
function manualFrames() {
  let queue: Array<() => void> = [];
  const nextFrame = vi.fn((fn: () => void) => {
    queue.push(fn);
    return () => {
      queue = queue.filter((f) => f !== fn);
    };
  });
  const run = () => {
    const now = queue;
    queue = [];
    for (const fn of now) fn();
  };
  return { nextFrame, run, pending: () => queue.length };
}

describe('frameBatch', () => {
  it('writes a frame’s pushes once, joined, when the frame runs; flush writes at once and the frame then writes nothing', () => {
    const frames = manualFrames();
    const write = vi.fn();
    const batch = frameBatch(write, frames.nextFrame);
    batch.push('右');
    batch.push('');
    batch.push('肺');
    batch.push('上葉');
    expect(write).not.toHaveBeenCalled();
    expect(frames.nextFrame).toHaveBeenCalledTimes(1);
    frames.run();
    expect(write.mock.calls).toEqual([['右肺上葉']]);

    batch.push('に');
    batch.push('結節');
    batch.flush();
    expect(write.mock.calls.at(-1)).toEqual(['に結節']);
    expect(frames.pending()).toBe(0);
    frames.run();
    batch.flush();
    expect(write).toHaveBeenCalledTimes(2);
  });

  it('drops what waits: written neither then nor at the frame, and the next push asks for a frame again', () => {
    const frames = manualFrames();
    const write = vi.fn();
    const batch = frameBatch(write, frames.nextFrame);
    batch.push('右肺');
    batch.drop();
    expect(frames.pending()).toBe(0);
    frames.run();
    batch.flush();
    expect(write).not.toHaveBeenCalled();
    batch.push('上葉');
    frames.run();
    expect(write.mock.calls).toEqual([['上葉']]);
  });

  it('asks for no frame for empty text', () => {
    const frames = manualFrames();
    const write = vi.fn();
    frameBatch(write, frames.nextFrame).push('');
    expect(frames.nextFrame).not.toHaveBeenCalled();
  });
});
