import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { API, fakeFetch, json, setupDesktop } from '../../../test/helpers';
import { defaultSettings, useSettingsStore } from '../../../platform';
import type { ReportQueueItem } from '../../service';
import { ReportHistoryDrawer, draftSourceLabel } from './ReportHistoryDrawer';

const queue = (items: unknown[]) => json(200, { items });

beforeEach(() => {
  setupDesktop();
  useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: API }, loaded: true });
});

function mount(open = true) {
  const onClose = vi.fn();
  const onLoad = vi.fn<(item: ReportQueueItem) => void>();
  const view = render(<ReportHistoryDrawer open={open} onClose={onClose} onLoad={onLoad} />);
  const reopen = (next: boolean) => view.rerender(<ReportHistoryDrawer open={next} onClose={onClose} onLoad={onLoad} />);
  return { onClose, onLoad, reopen };
}

const rows = () => screen.getAllByRole('listitem');

describe('ReportHistoryDrawer', () => {
  it('lists the queue in the service order with patient, tags, time and detail; only drafts can be loaded', async () => {
    const updated = new Date(2026, 2, 7, 9, 5).toISOString();
    fakeFetch(
      queue([
        { id: 'r1', patient_name: '山田 太郎', patient_id: 'P1', status: 'finalized', report_type: 'checkup', updated_at: updated, draft_source: 'web', part_display: '胸部CT', summary: '結節なし' },
        { id: 'r2', patient_id: 'P2', status: 'draft', updated_at: 'きのう', draft_source: 'desktop_chat', part: 'chest' },
        { id: 'r3', status: 'draft', draft_source: 'desktop_editor', summary: '要再検' },
        { id: 'r4', status: 'archived', draft_source: 'other' },
      ]),
    );
    const { onLoad } = mount();
    expect(screen.getByText('読み込み中...')).toBeInTheDocument();
    await screen.findAllByRole('listitem');
    const text = rows().map((r) => r.textContent);
    expect(text).toEqual([
      '山田 太郎確定健診3/7 09:05[Web] 胸部CT — 結節なし',
      'P2下書ききのう[対話] chest→ 読み込む',
      '—下書き—[直接入力]  — 要再検→ 読み込む',
      '—下書き—',
    ]);
    await userEvent.click(within(rows()[2]!).getByRole('button', { name: '→ 読み込む' }));
    expect(onLoad).toHaveBeenCalledWith(expect.objectContaining({ id: 'r3' }));
  });

  it.each([
    ['an empty queue', () => queue([]), '履歴がありません'],
    ['a service error', () => json(500, { detail: 'boom' }), '履歴の取得に失敗しました'],
  ])('tells %s apart', async (_name, reply, shown) => {
    fakeFetch(reply());
    mount();
    expect(await screen.findByText(shown)).toBeInTheDocument();
    expect(screen.queryByRole('listitem')).toBeNull();
  });

  it('draws nothing while closed and fetches again at every opening', async () => {
    const f = fakeFetch(queue([{ id: 'a', patient_name: 'A', status: 'draft' }]), queue([{ id: 'b', patient_name: 'B', status: 'draft' }]));
    const { reopen } = mount(false);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(f.calls).toHaveLength(0);
    reopen(true);
    expect(await screen.findByText('A')).toBeInTheDocument();
    reopen(false);
    reopen(true);
    expect(await screen.findByText('B')).toBeInTheDocument();
    expect(f.calls.map((c) => c.url)).toEqual([`${API}/api/reports/my-queue`, `${API}/api/reports/my-queue`]);
  });

  it('closes from the backdrop and from the cross', async () => {
    fakeFetch(queue([]));
    const { onClose } = mount();
    await userEvent.click(screen.getByTestId('history-backdrop'));
    await userEvent.click(screen.getByRole('button', { name: '×' }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('holds the focus while open: it moves in, Tab stays inside, Escape closes and gives it back', async () => {
    fakeFetch(queue([{ id: 'r1', patient_id: 'P1', status: 'draft' }]));
    const outside = document.createElement('button');
    document.body.append(outside);
    outside.focus();
    const onClose = vi.fn();
    const view = render(<ReportHistoryDrawer open onClose={onClose} onLoad={vi.fn()} />);
    const dialog = screen.getByRole('dialog', { name: 'レポート履歴' });
    expect(dialog).toContainElement(document.activeElement as HTMLElement);
    await screen.findByRole('button', { name: '→ 読み込む' });
    await userEvent.tab();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: '×' }));
    await userEvent.tab();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: '→ 読み込む' }));
    await userEvent.tab();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: '×' }));
    await userEvent.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledTimes(1);
    view.rerender(<ReportHistoryDrawer open={false} onClose={onClose} onLoad={vi.fn()} />);
    expect(document.activeElement).toBe(outside);
    outside.remove();
  });

  it('prefixes the draft source', () => {
    expect(['web', 'desktop_editor', 'desktop_chat', undefined, 'toString'].map(draftSourceLabel)).toEqual([
      '[Web] ',
      '[直接入力] ',
      '[対話] ',
      '',
      '',
    ]);
  });
});
