// The review-panel window beside a main window whose editor holds the case.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { encodeInitData } from '../../../platform';
import { setShellImplementation } from '../../../platform/testing';
import { setupDesktop } from '../../../test/helpers';
import type { Correction } from '../../service';
import { createEditorStore, EditorStoreProvider, type EditorStore } from '../store';
import { ReviewPanel } from './ReviewPanel';
import { useReviewSnapshotResponder, useReviewSync } from './review-sync';

const SESSION = { token: 'panel.tok.en', user: { id: 'u1', name: '検証 太郎' } };
const correction = (id: string, original: string, suggestion: string): Correction => ({
  id,
  type: 'warning',
  original,
  suggestion,
  applied: false,
});

function MainSide() {
  useReviewSync('main');
  useReviewSnapshotResponder();
  return null;
}

function open(init: Record<string, unknown>, seed?: (main: EditorStore) => void) {
  const desktop = setupDesktop(['main', 'review-panel']);
  const main = createEditorStore();
  seed?.(main);
  render(
    <EditorStoreProvider value={main}>
      <MainSide />
    </EditorStoreProvider>,
  );
  setShellImplementation(desktop.window('review-panel'));
  window.location.hash = `#review-panel?d=${encodeInitData(init)}`;
  const panel = createEditorStore();
  render(
    <EditorStoreProvider value={panel}>
      <ReviewPanel />
    </EditorStoreProvider>,
  );
  return { desktop, main, panel };
}

const seedCase = (s: EditorStore) =>
  s.setState({
    draftReport: '右肺に小結節。',
    corrections: [correction('c1', '小さな結節', '小結節'), correction('c2', '右肺', '右肺野')],
    styleManualChanges: [{ original: '認めます', replacement: '認める', rule: '' }],
  });

describe('the review panel', () => {
  it.each([
    ['a boolean true', true, '校正チェック'],
    ['the string "true"', 'true', '校正・レビュー'],
    ['nothing', undefined, '校正・レビュー'],
  ])('with isCheckMode as %s is titled accordingly, after its start-up', async (_name, isCheckMode, title) => {
    open({ ...SESSION, isCheckMode });
    expect(screen.getByRole('status', { name: '読み込み中' })).toBeInTheDocument();
    expect(await screen.findByRole('heading', { name: title })).toBeInTheDocument();
  });

  it('fills from the main window, counts in its header, and shows only the lower half', async () => {
    open({ ...SESSION, isCheckMode: false }, seedCase);
    const header = (await screen.findByRole('heading', { name: '校正・レビュー' })).closest('header')!;
    expect(await within(header).findByTitle('校正チェック')).toHaveTextContent('校正 2件');
    expect(within(header).getByTitle('マニュアル適用')).toHaveTextContent('マニュアル 1件');
    expect(screen.getAllByRole('button', { name: '元に戻す' })).toHaveLength(2);
    expect(screen.queryByRole('textbox')).toBeNull();
  });

  it('an empty main window leaves the empty state, which the first findings replace', async () => {
    const { main } = open(SESSION);
    expect(await screen.findByText('指摘・変更はありません')).toBeInTheDocument();
    act(() => seedCase(main));
    expect(await screen.findByRole('region', { name: '校正チェック' })).toHaveTextContent('2件');
    expect(screen.queryByText('指摘・変更はありません')).toBeNull();
  });

  it('follows the main window into check mode while it stays open', async () => {
    const { main } = open({ ...SESSION, isCheckMode: false }, seedCase);
    await screen.findAllByRole('button', { name: '元に戻す' });
    act(() => main.getState().setEditorMode('check'));
    expect(await screen.findByRole('heading', { name: '校正チェック' })).toBeInTheDocument();
    expect(screen.getAllByRole('checkbox')).toHaveLength(2);
  });

  it('its cross closes its own window through the shell', async () => {
    const { desktop } = open(SESSION);
    fireEvent.click(await screen.findByRole('button', { name: '閉じる' }));
    await vi.waitFor(() => expect(desktop.callsTo('close_side_panel').map((c) => c.args)).toEqual([{ label: 'review-panel' }]));
  });
});
