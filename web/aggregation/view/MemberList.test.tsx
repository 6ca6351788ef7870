import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { MemberSummary } from '../dataset';
import { MEMBER_ROW_HEIGHT, MemberList } from './MemberList';

const members: MemberSummary[] = Array.from({ length: 10_000 }, (_, i) => ({
  code: `M${String(i).padStart(5, '0')}`,
  sex: i % 2 ? '女' : '男',
  visitCount: 3,
  span: '2023-2025',
}));

function Harness({ initial = null }: { initial?: string | null }) {
  const [selected, setSelected] = useState<string | null>(initial);
  return (
    <>
      <button type="button" onClick={() => setSelected('M09000')}>
        select far
      </button>
      <MemberList members={members} selectedCode={selected} onSelect={setSelected} />
    </>
  );
}

const rows = () => within(screen.getByRole('list')).getAllByRole('button');
const names = () => rows().map((b) => b.querySelector('.agg-member__badge')!.textContent);

describe('MemberList', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('puts only the rows in view and a few more in the document, at their place in a full-height list', () => {
    render(<Harness />);
    const list = screen.getByRole('list');
    expect(list).toHaveStyle({ height: `${10_000 * MEMBER_ROW_HEIGHT}px` });
    expect(rows().length).toBeGreaterThanOrEqual(20);
    expect(rows().length).toBeLessThan(40);
    expect(names()[0]).toBe('M00000');
    expect(screen.queryByRole('button', { name: /受診者 M05000/ })).toBeNull();
    const item = screen.getByRole('button', { name: /受診者 M00003/ }).closest('li')!;
    expect(item).toHaveAttribute('aria-posinset', '4');
    expect(item).toHaveAttribute('aria-setsize', '10000');
  });

  it('shows later members on scroll, rendering once per animation frame', () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb));
    render(<Harness />);
    const scroller = screen.getByRole('list').parentElement!;
    fireEvent.scroll(scroller, { target: { scrollTop: 1000 * MEMBER_ROW_HEIGHT } });
    fireEvent.scroll(scroller, { target: { scrollTop: 5000 * MEMBER_ROW_HEIGHT } });
    expect(frames).toHaveLength(1);
    expect(screen.queryByRole('button', { name: /受診者 M05000/ })).toBeNull();
    act(() => frames.shift()!(0));
    expect(screen.getByRole('button', { name: /受診者 M05000/ })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /受診者 M05019/ })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /受診者 M00000/ })).toBeNull();
    expect(screen.getByRole('button', { name: /受診者 M05000/ }).closest('li')).toHaveStyle({
      top: `${5000 * MEMBER_ROW_HEIGHT}px`,
    });
  });

  it('scrolls the selected member into view, and keeps it in the document when scrolled away', () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb));
    render(<Harness initial="M07000" />);
    const scroller = screen.getByRole('list').parentElement!;
    expect(screen.getByRole('button', { name: /受診者 M07000/ })).toHaveAttribute('aria-pressed', 'true');
    expect(scroller.scrollTop).toBeGreaterThan(6980 * MEMBER_ROW_HEIGHT);

    fireEvent.click(screen.getByRole('button', { name: 'select far' }));
    expect(screen.getByRole('button', { name: /受診者 M09000/ })).toHaveAttribute('aria-pressed', 'true');
    expect(screen.queryByRole('button', { name: /受診者 M07000/ })).toBeNull();

    fireEvent.scroll(scroller, { target: { scrollTop: 0 } });
    act(() => frames.shift()!(0));
    expect(names()[0]).toBe('M00000');
    expect(screen.getByRole('button', { name: /受診者 M09000/ })).toHaveAttribute('aria-pressed', 'true');

    fireEvent.click(screen.getByRole('button', { name: /受診者 M00002/ }));
    expect(screen.getByRole('button', { name: /受診者 M00002/ })).toHaveAttribute('aria-pressed', 'true');
    expect(screen.queryByRole('button', { name: /受診者 M09000/ })).toBeNull();
  });
});
