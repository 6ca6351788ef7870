// The follow rule of a scrolling box: the end is shown while the doctor stays there, with one
// plain write and no layout read after it; the doctor's own moves up stop it.
import { act, fireEvent, render } from '@testing-library/react';
import { useRef } from 'react';
import { describe, expect, it } from 'vitest';
import { useStickToBottom, type StickToBottom } from './stick-to-bottom';

/** A box 300 px high over 1,000 px, recording every read and write of its scroll geometry. */
function mountBox() {
  let follow: StickToBottom | null = null;
  function Box() {
    const ref = useRef<HTMLDivElement>(null);
    follow = useStickToBottom(ref);
    return <div ref={ref} data-testid="box" />;
  }
  const view = render(<Box />);
  const el = view.getByTestId('box');
  const log: string[] = [];
  let top = 700;
  const read = (name: string, value: () => number) =>
    Object.defineProperty(el, name, { configurable: true, get: () => (log.push(`read ${name}`), value()) });
  read('scrollHeight', () => 1000);
  read('clientHeight', () => 300);
  Object.defineProperty(el, 'scrollTop', {
    configurable: true,
    get: () => (log.push('read scrollTop'), top),
    set: (v: number) => {
      log.push(`write scrollTop ${v}`);
      top = Math.min(v, 700);
    },
  });
  /** The doctor's (or the web view's) scroll to `to`, as its scroll event reports it. */
  const scrollTo = (to: number) => {
    top = to;
    fireEvent.scroll(el);
  };
  /** A commit's effect asking for the end. */
  const commit = () => act(() => follow!.toEnd());
  return { el, log, scrollTo, commit, follow: () => follow! };
}

describe('useStickToBottom', () => {
  it('shows the end with one read and one write, nothing read after it, and again on the next ask', async () => {
    const box = mountBox();
    box.commit();
    expect(box.log).toEqual(['read scrollHeight', 'write scrollTop 1000']);
    box.log.length = 0;
    box.commit();
    expect(box.log).toEqual(['read scrollHeight', 'write scrollTop 1000']);
  });

  it.each([
    ['the wheel upwards', (b: ReturnType<typeof mountBox>) => fireEvent.wheel(b.el, { deltaY: -120 })],
    ['a key upwards', (b: ReturnType<typeof mountBox>) => fireEvent.keyDown(b.el, { key: 'PageUp' })],
    [
      'the scroll bar dragged off the end',
      (b: ReturnType<typeof mountBox>) => {
        fireEvent.pointerDown(b.el);
        b.scrollTo(400);
        fireEvent.pointerUp(window);
      },
    ],
  ])('stops following after %s until the box is at its end again', (_, leave) => {
    const box = mountBox();
    leave(box);
    box.scrollTo(400);
    box.log.length = 0;
    box.commit();
    expect(box.log.filter((l) => l.startsWith('write'))).toEqual([]);
    expect(box.follow().atEnd()).toBe(false);
    // A scroll that does not reach the end changes nothing; reaching it follows again.
    box.scrollTo(650);
    box.commit();
    expect(box.log.filter((l) => l.startsWith('write'))).toEqual([]);
    box.scrollTo(698);
    box.log.length = 0;
    box.commit();
    expect(box.log).toEqual(['read scrollHeight', 'write scrollTop 1000']);
  });

  it('follows again when pinned (the doctor sent a message), and the wheel downwards never stops it', () => {
    const box = mountBox();
    fireEvent.wheel(box.el, { deltaY: 120 });
    expect(box.follow().atEnd()).toBe(true);
    fireEvent.wheel(box.el, { deltaY: -1 });
    box.follow().pin();
    box.log.length = 0;
    box.commit();
    expect(box.log).toEqual(['read scrollHeight', 'write scrollTop 1000']);
  });
});
