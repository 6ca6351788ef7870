// The main window's and the review panel's editor stores kept in step over the multi-window
// fake: two stores, two windows, a fake clock.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setShellImplementation, type FakeDesktop } from '../../../platform/testing';
import { setupDesktop } from '../../../test/helpers';
import type { Correction } from '../../service';
import { createEditorStore, EditorStoreProvider, type EditorStore } from '../store';
import { EditorReviewPane } from './EditorReviewPane';
import { useReviewSnapshotRequest, useReviewSnapshotResponder, useReviewSync } from './review-sync';
import {
  REVIEW_SYNC_FROM_MAIN,
  REVIEW_SYNC_FROM_PANEL,
  REVIEW_SYNC_REQUEST_SNAPSHOT,
  rebaseTextEdit,
  reviewSnapshotOf,
  sameReviewSnapshot,
} from './snapshot';

const correction = (id: string, original: string, suggestion: string): Correction => ({
  id,
  type: 'warning',
  original,
  suggestion,
  reason: `${id}の理由`,
  applied: false,
});

function MainSide({ pane }: { pane?: boolean }) {
  useReviewSync('main');
  useReviewSnapshotResponder();
  return pane ? <EditorReviewPane isCheckMode={false} layout="top" /> : null;
}

function PanelSide({ pane }: { pane?: boolean }) {
  useReviewSync('panel');
  useReviewSnapshotRequest();
  return pane ? <EditorReviewPane isCheckMode={false} layout="bottom" /> : null;
}

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));

interface Pair {
  desktop: FakeDesktop;
  main: EditorStore;
  panel: EditorStore;
  mainView: HTMLElement;
  panelView: HTMLElement;
  /** The events broadcast so far with the given name, their payloads in order. */
  sent(event: string): Record<string, unknown>[];
}

/** The main window's side (always) and the panel's (unless `withPanel` is false), each in its window. */
async function mount({
  withMain = true,
  withPanel = true,
  panes = false,
  seed,
}: { withMain?: boolean; withPanel?: boolean; panes?: boolean; seed?: (s: EditorStore) => void } = {}): Promise<Pair> {
  const desktop = setupDesktop(['main', 'review-panel']);
  const main = createEditorStore();
  const panel = createEditorStore();
  seed?.(main);
  const mainView = withMain
    ? render(
        <EditorStoreProvider value={main}>
          <MainSide pane={panes} />
        </EditorStoreProvider>,
      ).container
    : document.createElement('div');
  let panelView: HTMLElement = document.createElement('div');
  if (withPanel) {
    // The panel's listeners belong to its own window.
    setShellImplementation(desktop.window('review-panel'));
    panelView = render(
      <EditorStoreProvider value={panel}>
        <PanelSide pane={panes} />
      </EditorStoreProvider>,
    ).container;
  }
  await flush();
  const sent = (event: string) =>
    desktop
      .callsTo('plugin:event|emit')
      .filter((c) => c.args.event === event)
      .map((c) => (c.args.payload ?? {}) as Record<string, unknown>);
  return { desktop, main, panel, mainView, panelView, sent };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('snapshots', () => {
  it('are the same only when every field holds the very same value', () => {
    const store = createEditorStore();
    const a = reviewSnapshotOf(store.getState());
    expect(sameReviewSnapshot(a, reviewSnapshotOf(store.getState()))).toBe(true);
    expect(sameReviewSnapshot(a, { ...a, corrections: [] })).toBe(false); // an equal list, another instance
    expect(sameReviewSnapshot(a, { ...a, needsRecalculation: true })).toBe(false);
    expect(Object.keys(a)).toHaveLength(9);
  });

  it.each([
    ['only theirs edited', '所見ABC', '所見ABC', '所見AXC', '所見AXC'],
    ['only mine edited', '所見ABC', '所見ABCD', '所見ABC', '所見ABCD'],
    ['theirs before mine', '肺野に結節。肝に嚢胞。', '肺野に結節。肝に嚢胞あり。', '肺野に小結節。肝に嚢胞。', '肺野に小結節。肝に嚢胞あり。'],
    ['mine before theirs', '肺野に結節。肝に嚢胞。', '右肺野に結節。肝に嚢胞。', '肺野に結節。肝に小嚢胞。', '右肺野に結節。肝に小嚢胞。'],
    ['two insertions at one place', '肺野に結節。', '肺野に微小結節。', '肺野に小結節。', null],
    ['overlapping edits', '肺野に小結節。', '肺野に結節。', '肺野に小さな結節。', null],
  ])('a text edited on both sides: %s', (_name, base, mine, theirs, merged) => {
    expect(rebaseTextEdit(base, mine, theirs)).toBe(merged);
  });
});

describe('sending and receiving', () => {
  it('a change on either side reaches the other once and is not sent back', async () => {
    const { main, panel, sent } = await mount();
    act(() => main.getState().setFindingsText('肺野に結節'));
    await flush();
    expect(panel.getState().findingsText).toBe('肺野に結節');
    expect(sent(REVIEW_SYNC_FROM_MAIN)).toHaveLength(1);
    expect(sent(REVIEW_SYNC_FROM_PANEL)).toHaveLength(0);

    act(() => panel.getState().setCorrections([correction('c1', 'A', 'B')]));
    await flush();
    expect(main.getState().corrections).toEqual([correction('c1', 'A', 'B')]);
    expect(sent(REVIEW_SYNC_FROM_PANEL)).toHaveLength(1);
    expect(sent(REVIEW_SYNC_FROM_MAIN)).toHaveLength(1);
    // Exactly the nine fields travel, with the keys that order them.
    expect(Object.keys(sent(REVIEW_SYNC_FROM_PANEL)[0]!).sort()).toEqual(
      [...Object.keys(reviewSnapshotOf(main.getState())), 'reviewSyncSeen', 'reviewSyncSeq'].sort(),
    );
  });

  it('an update of a field outside the nine sends nothing, and leaves the other store alone', async () => {
    const { main, panel, sent } = await mount();
    act(() => {
      main.getState().setIsGenerating(true);
      main.getState().setPatient({ name: '山田 花子' });
      main.getState().setStep(1);
    });
    await flush();
    expect(sent(REVIEW_SYNC_FROM_MAIN)).toEqual([]);
    expect(panel.getState().isGenerating).toBe(false);
  });

  it('a snapshot missing a field or carrying one of the wrong kind is not applied', async () => {
    const { desktop, panel } = await mount();
    const good = { ...reviewSnapshotOf(createEditorStore().getState()), findingsText: '届いた所見' };
    const { corrections: _dropped, ...missing } = good;
    await act(() => desktop.window('main').shell.emit(REVIEW_SYNC_FROM_MAIN, missing));
    await act(() => desktop.window('main').shell.emit(REVIEW_SYNC_FROM_MAIN, { ...good, draftReport: 12 }));
    await act(() => desktop.window('main').shell.emit(REVIEW_SYNC_FROM_MAIN, { ...good, corrections: [{ id: 'c1' }] }));
    await act(() => desktop.window('main').shell.emit(REVIEW_SYNC_FROM_MAIN, 'not a snapshot'));
    await flush();
    expect(panel.getState().findingsText).toBe('');
    await act(() => desktop.window('main').shell.emit(REVIEW_SYNC_FROM_MAIN, good));
    await flush();
    expect(panel.getState().findingsText).toBe('届いた所見');
  });

  it('the panel follows the main window\'s check mode without sending anything back', async () => {
    const { main, panel, sent } = await mount();
    act(() => main.getState().setEditorMode('check'));
    await flush();
    expect(panel.getState().editorMode).toBe('check');
    expect(sent(REVIEW_SYNC_FROM_MAIN).map((p) => p.isCheckMode)).toEqual([true]);
    act(() => main.getState().setEditorMode('report'));
    await flush();
    expect(panel.getState().editorMode).toBe('report');
    expect(sent(REVIEW_SYNC_FROM_PANEL)).toEqual([]);
  });
});

describe('a draft growing at its end', () => {
  type Sent = Record<string, unknown> & { draftAppend?: { from: number; text: string } };
  const kinds = (messages: Sent[]) => messages.map((m) => (m.draftAppend ? `+${m.draftAppend.from}:${m.draftAppend.text}` : 'whole'));

  it.each<[string, string, (s: EditorStore) => void]>([
    ['text added at the end', '+8:結節', (s) => s.getState().appendDraftToken('結節')],
    ['a keystroke at the end', '+8:。', (s) => s.getState().setDraftReport('【所見】\n右肺に。')],
    ['text replaced', 'whole', (s) => s.getState().setDraftReport('【所見】\n左肺に')],
    ['text shortened', 'whole', (s) => s.getState().setDraftReport('【所見】\n右肺')],
    ['a new stream begun', 'whole', (s) => s.getState().setDraftReport('')],
    ['text added with another field changed', 'whole', (s) => s.setState({ draftReport: '【所見】\n右肺に結節', needsRecalculation: true })],
    ['text added with the mode changed', 'whole', (s) => s.setState({ draftReport: '【所見】\n右肺に結節', editorMode: 'check' })],
  ])('%s: %s, and the panel then holds the same fields', async (_name, kind, change) => {
    const pair = await mount({ seed: (s) => s.getState().setFindingsText('所見') });
    act(() => pair.main.getState().setDraftReport('【所見】\n右肺に'));
    await flush();
    const before = pair.sent(REVIEW_SYNC_FROM_MAIN).length;
    act(() => change(pair.main));
    await flush();
    expect(kinds(pair.sent(REVIEW_SYNC_FROM_MAIN).slice(before))).toEqual([kind]);
    expect(reviewSnapshotOf(pair.panel.getState())).toEqual(reviewSnapshotOf(pair.main.getState()));
    expect(pair.sent(REVIEW_SYNC_REQUEST_SNAPSHOT)).toEqual([]);
    expect(pair.sent(REVIEW_SYNC_FROM_PANEL)).toEqual([]);
  });

  it('a streamed draft travels as tails after one whole snapshot, and the last tail lands', async () => {
    const pair = await mount();
    const tokens = ['【所見】', '\n右肺上葉に', '8mm大の', '結節を認めます。', '\n【結論】', '肺結節。'];
    act(() => pair.main.getState().setDraftReport(''));
    for (const token of tokens) {
      act(() => pair.main.getState().appendDraftToken(token));
      await flush();
    }
    const messages = pair.sent(REVIEW_SYNC_FROM_MAIN);
    expect(kinds(messages)).toEqual(['whole', ...tokens.map((t, i) => `+${tokens.slice(0, i).join('').length}:${t}`)]);
    // An append carries nothing of the draft before it.
    expect(Object.keys(messages.at(-1)!).sort()).toEqual(['draftAppend', 'reviewSyncSeen', 'reviewSyncSeq']);
    expect(pair.panel.getState().draftReport).toBe(tokens.join(''));
  });

  it('a panel opened mid-stream asks once for the case, takes the whole snapshot, then the tails', async () => {
    const pair = await mount({ withPanel: false });
    act(() => pair.main.getState().setDraftReport('【所見】'));
    act(() => pair.main.getState().appendDraftToken('\n右肺に'));
    await flush();
    // The panel's window starts now; the next tail does not fit its empty store.
    setShellImplementation(pair.desktop.window('review-panel'));
    render(
      <EditorStoreProvider value={pair.panel}>
        <PanelSide />
      </EditorStoreProvider>,
    );
    await flush();
    act(() => pair.main.getState().appendDraftToken('結節'));
    await flush();
    act(() => pair.main.getState().appendDraftToken('を認める。'));
    await flush();
    expect(pair.sent(REVIEW_SYNC_REQUEST_SNAPSHOT)).toHaveLength(1);
    expect(kinds(pair.sent(REVIEW_SYNC_FROM_MAIN)).slice(-3)).toEqual(['+8:結節', 'whole', '+10:を認める。']);
    expect(pair.panel.getState().draftReport).toBe('【所見】\n右肺に結節を認める。');
    // Nothing more to ask for: the panel's first look finds the case.
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(pair.sent(REVIEW_SYNC_REQUEST_SNAPSHOT)).toHaveLength(1);
  });

  it.each<[string, (seq: number, length: number) => Record<string, unknown>]>([
    ['a message missed', (seq, length) => ({ draftAppend: { from: length, text: '抜け' }, reviewSyncSeq: seq + 2, reviewSyncSeen: 0 })],
    ['another length', (seq, length) => ({ draftAppend: { from: length + 3, text: '違い' }, reviewSyncSeq: seq + 1, reviewSyncSeen: 0 })],
  ])('an append out of step (%s) is not applied: the panel asks, and the answer sets it right', async (_name, stray) => {
    const pair = await mount();
    act(() => pair.main.getState().setDraftReport('【所見】\n右肺に'));
    await flush();
    const seq = pair.sent(REVIEW_SYNC_FROM_MAIN).at(-1)!.reviewSyncSeq as number;
    // Not from the main window's synchronisation: its own next message follows `seq`.
    await act(() => pair.desktop.window('main').shell.emit(REVIEW_SYNC_FROM_MAIN, stray(seq, 8)));
    await flush();
    expect(pair.sent(REVIEW_SYNC_REQUEST_SNAPSHOT)).toHaveLength(1);
    expect(kinds(pair.sent(REVIEW_SYNC_FROM_MAIN)).at(-1)).toBe('whole');
    expect(pair.panel.getState().draftReport).toBe('【所見】\n右肺に');
    act(() => pair.main.getState().appendDraftToken('結節'));
    await flush();
    expect(kinds(pair.sent(REVIEW_SYNC_FROM_MAIN)).at(-1)).toBe('+8:結節');
    expect(pair.panel.getState().draftReport).toBe('【所見】\n右肺に結節');
  });

  it('a panel out of step with no answer asks again only after half a second', async () => {
    const pair = await mount({ withMain: false });
    // A case of its own already: the panel's first look asks for nothing.
    act(() => pair.panel.setState({ findingsText: '所見', draftReport: '【所見】' }));
    const stray = (n: number) => ({ draftAppend: { from: 9, text: '結節' }, reviewSyncSeq: n, reviewSyncSeen: 0 });
    const requests = () => pair.sent(REVIEW_SYNC_REQUEST_SNAPSHOT).length;
    const main = pair.desktop.window('main').shell;
    await act(() => main.emit(REVIEW_SYNC_FROM_MAIN, stray(1)));
    await act(() => main.emit(REVIEW_SYNC_FROM_MAIN, stray(2)));
    await act(() => vi.advanceTimersByTimeAsync(499));
    await act(() => main.emit(REVIEW_SYNC_FROM_MAIN, stray(3)));
    expect(requests()).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    await act(() => main.emit(REVIEW_SYNC_FROM_MAIN, stray(4)));
    expect(requests()).toBe(2);
    expect(pair.panel.getState().draftReport).toBe('【所見】');
  });

  it('after the panel\'s own change the main window sends the whole snapshot, and the windows agree', async () => {
    const seedCase = (s: EditorStore) => s.setState({ draftReport: '【所見】\n右肺に小さな結節', corrections: [correction('c1', '小さな結節', '小結節')] });
    const pair = await mount({ seed: seedCase });
    await act(() => vi.advanceTimersByTimeAsync(200));
    await flush();
    act(() => pair.panel.getState().setCorrections([]));
    await flush();
    const before = pair.sent(REVIEW_SYNC_FROM_MAIN).length;
    act(() => pair.main.getState().appendDraftToken('を認める。'));
    await flush();
    expect(kinds(pair.sent(REVIEW_SYNC_FROM_MAIN).slice(before))).toEqual(['whole']);
    expect(reviewSnapshotOf(pair.panel.getState())).toEqual(reviewSnapshotOf(pair.main.getState()));
    act(() => pair.main.getState().appendDraftToken('\n【結論】'));
    await flush();
    expect(kinds(pair.sent(REVIEW_SYNC_FROM_MAIN).slice(before))).toEqual(['whole', '+18:\n【結論】']);
    expect(pair.panel.getState().draftReport).toBe(pair.main.getState().draftReport);
  });
});

describe('asking for the case', () => {
  const requestTimes = async (pair: Pair, until: number) => {
    const times: number[] = [];
    const start = Date.now();
    await pair.desktop.window('main').shell.listen(REVIEW_SYNC_REQUEST_SNAPSHOT, () => times.push(Date.now() - start));
    await act(() => vi.advanceTimersByTimeAsync(until));
    return times;
  };

  it('a panel without an answer asks six times on its schedule, then waits; the first findings fill it', async () => {
    // The main window's editor holds no case yet: its answers fill nothing.
    const pair = await mount();
    const times = await requestTimes(pair, 10_000);
    expect(times).toEqual([200, 500, 1100, 2000, 3200, 4700]);
    expect(pair.panel.getState().findingsText).toBe('');
    act(() => pair.main.getState().setFindingsText('右肺に結節'));
    await flush();
    expect(pair.panel.getState().findingsText).toBe('右肺に結節');
  });

  it('a request from a panel when the main window is not in the editor gets no answer', async () => {
    const pair = await mount({ withMain: false });
    expect(await requestTimes(pair, 10_000)).toEqual([200, 500, 1100, 2000, 3200, 4700]);
    expect(pair.sent(REVIEW_SYNC_FROM_MAIN)).toEqual([]);
    expect(pair.panel.getState().draftReport).toBeNull();
  });

  it('a panel opened at the review step fills from the first answer and stops asking', async () => {
    const pair = await mount({
      seed: (s) => s.setState({ findingsText: '所見', draftReport: '【所見】\n結節あり', corrections: [correction('c1', 'A', 'B')] }),
    });
    await act(() => vi.advanceTimersByTimeAsync(199));
    expect(pair.panel.getState().draftReport).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1));
    await flush();
    expect(pair.panel.getState().draftReport).toBe('【所見】\n結節あり');
    expect(pair.panel.getState().corrections).toEqual([correction('c1', 'A', 'B')]);
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(pair.sent(REVIEW_SYNC_REQUEST_SNAPSHOT)).toHaveLength(1);
    // Applying the answer sent nothing back.
    expect(pair.sent(REVIEW_SYNC_FROM_PANEL)).toEqual([]);
  });

  it('the main window answers every request with its current fields, even unchanged ones', async () => {
    const pair = await mount({ withPanel: false, seed: (s) => s.getState().setFindingsText('所見') });
    await act(() => pair.desktop.window('review-panel').shell.emit(REVIEW_SYNC_REQUEST_SNAPSHOT));
    await act(() => pair.desktop.window('review-panel').shell.emit(REVIEW_SYNC_REQUEST_SNAPSHOT));
    const answers = pair.sent(REVIEW_SYNC_FROM_MAIN);
    expect(answers.map((a) => a.findingsText)).toEqual(['所見', '所見']);
  });
});

describe('the review pane in two windows', () => {
  const DRAFT = '【所見】\n右肺に小結節を認めます。肝臓に嚢胞を認めます。';
  const seed = (s: EditorStore) =>
    s.setState({
      draftReport: DRAFT,
      corrections: [correction('c1', '小さな結節', '小結節'), correction('c2', 'のう胞', '嚢胞')],
    });

  async function pair() {
    const p = await mount({ panes: true, seed });
    await act(() => vi.advanceTimersByTimeAsync(200));
    await flush();
    return p;
  }

  it('reverting in the panel changes the main window\'s draft and removes the correction in both', async () => {
    const { main, panel, mainView, panelView } = await pair();
    const entry = within(within(panelView).getByRole('list', { name: '校正一覧' })).getAllByRole('listitem')[0]!;
    fireEvent.click(within(entry).getByRole('button', { name: '元に戻す' }));
    await flush();
    expect(within(mainView).getByRole('textbox', { name: '生成レポート' })).toHaveValue(
      '【所見】\n右肺に小さな結節を認めます。肝臓に嚢胞を認めます。',
    );
    expect(main.getState().corrections.map((c) => c.id)).toEqual(['c2']);
    expect(panel.getState().corrections.map((c) => c.id)).toEqual(['c2']);
  });

  it('crossing edits keep the doctor\'s keystrokes and the panel\'s revert, and the windows agree', async () => {
    const { main, panel, mainView, panelView } = await pair();
    const field = within(mainView).getByRole('textbox', { name: '生成レポート' });
    const entry = within(within(panelView).getByRole('list', { name: '校正一覧' })).getAllByRole('listitem')[0]!;
    // Both before either window has heard of the other's change.
    act(() => {
      fireEvent.change(field, { target: { value: `${DRAFT}\n【結論】` } });
      fireEvent.click(within(entry).getByRole('button', { name: '元に戻す' }));
    });
    await flush();
    await flush();
    const expected = '【所見】\n右肺に小さな結節を認めます。肝臓に嚢胞を認めます。\n【結論】';
    expect(main.getState().draftReport).toBe(expected);
    expect(panel.getState().draftReport).toBe(expected);
    expect(field).toHaveValue(expected);
    expect(main.getState().corrections.map((c) => c.id)).toEqual(['c2']);
    expect(panel.getState().corrections.map((c) => c.id)).toEqual(['c2']);
    expect(panel.getState().needsRecalculation).toBe(true);
  });

  it('keystrokes that touch the text the panel reverted stand, and both windows show them', async () => {
    const { main, panel, mainView, panelView } = await pair();
    const field = within(mainView).getByRole('textbox', { name: '生成レポート' });
    const entry = within(within(panelView).getByRole('list', { name: '校正一覧' })).getAllByRole('listitem')[0]!;
    const typed = DRAFT.replace('小結節', '結節');
    act(() => {
      fireEvent.change(field, { target: { value: typed } });
      fireEvent.click(within(entry).getByRole('button', { name: '元に戻す' }));
    });
    await flush();
    await flush();
    expect(main.getState().draftReport).toBe(typed);
    expect(panel.getState().draftReport).toBe(typed);
    // The correction is settled in the panel either way.
    expect(panel.getState().corrections.map((c) => c.id)).toEqual(['c2']);
  });

  it('a correction streamed in while the panel approves another is kept in both', async () => {
    const { main, panel, panelView } = await pair();
    const entry = within(within(panelView).getByRole('list', { name: '校正一覧' })).getAllByRole('listitem')[1]!;
    act(() => {
      main.getState().addCorrection(correction('c3', '認めます', '認める'));
      fireEvent.click(within(entry).getByRole('button', { name: '承認' }));
    });
    await flush();
    await flush();
    expect(main.getState().corrections.map((c) => c.id)).toEqual(['c1', 'c3']);
    expect(panel.getState().corrections.map((c) => c.id)).toEqual(['c1', 'c3']);
    expect(screen.getAllByText('c3の理由')).toHaveLength(1); // listed in the panel's pane
  });
});
