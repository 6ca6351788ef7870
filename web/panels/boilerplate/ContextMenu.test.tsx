// The menu component: kept inside the window, hidden and disabled items, closing.
import { fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { ContextMenu, type MenuItem } from './ContextMenu';

const items = (run = vi.fn()): MenuItem[] => [
  { symbol: '▶️', label: '使用', run },
  { symbol: '⬆️', label: '上の階層に移動', run, hidden: true },
  { symbol: '✏️', label: '編集', run, disabled: true },
];

describe('ContextMenu', () => {
  it('moves left and up to keep 4 px inside the window when it would stick out', () => {
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ width: 150, height: 100 } as DOMRect);
    render(<ContextMenu x={window.innerWidth - 20} y={window.innerHeight - 10} items={items()} onClose={() => {}} />);
    const menu = screen.getByRole('menu');
    expect(menu.style.left).toBe(`${window.innerWidth - 4 - 150}px`);
    expect(menu.style.top).toBe(`${window.innerHeight - 4 - 100}px`);
  });

  it('leaves hidden items out; a disabled item does nothing; an enabled one runs and closes; outside closes', async () => {
    const run = vi.fn();
    const onClose = vi.fn();
    render(<ContextMenu x={10} y={10} items={items(run)} onClose={onClose} />);
    expect(screen.getAllByRole('menuitem').map((i) => i.textContent)).toEqual(['▶️使用', '✏️編集']);
    const user = userEvent.setup();
    await user.click(screen.getByRole('menuitem', { name: /編集/ }));
    expect(run).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    await user.click(screen.getByRole('menuitem', { name: /使用/ }));
    expect(run).toHaveBeenCalledTimes(1);
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.mouseDown(document.body);
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('is not shown without a visible item', () => {
    render(<ContextMenu x={0} y={0} items={[{ symbol: '⬆️', label: '上へ', run: () => {}, hidden: true }]} onClose={() => {}} />);
    expect(screen.queryByRole('menu')).toBeNull();
  });
});
