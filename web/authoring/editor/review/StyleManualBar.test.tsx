// Applying the style manual by hand from the review pane: the bar's states, the changes it
// stores, and a draft the doctor edits while the service works.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { defaultSettings, useAppStore, useSettingsStore } from '../../../platform';
import { API, fakeFetch, json, setupDesktop, type FetchReply } from '../../../test/helpers';
import { DETECTED_RULE } from '../../service';
import { createEditorStore, EditorStoreProvider, type EditorFields, type EditorStore } from '../store';
import { StyleManualBar } from './StyleManualBar';
import { StyleManualChangeList } from './StyleManualChangeList';
import { STYLE_MANUAL_DRAFT_EDITED, STYLE_MANUAL_FAILED, applyStyleManualByHand } from './style-manual-apply';

const APPLY = `${API}/api/style-manuals/apply`;
const MANUALS = [{ id: 'sm-1', title: '病院標準', ownerLevel: 2 }];
const DRAFT = '【所見】\n結節を認めます。\n\n【結論】\n経過観察';

beforeEach(() => {
  setupDesktop(['main']);
  useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: API }, loaded: true });
});

/** Replies by address: the application's answer(s) in turn, the manual list always. */
function service(applyReplies: FetchReply[], list: FetchReply = json(200, MANUALS)) {
  const queue = [...applyReplies];
  return fakeFetch((call) => (call.url === APPLY ? (queue.length > 1 ? queue.shift()! : queue[0]!) : list) as never);
}

function mount(fields: Partial<EditorFields>, { isCheckMode = false, manual = 'sm-1' as string | null } = {}) {
  useAppStore.getState().setSelectedManualId(manual);
  const store: EditorStore = createEditorStore();
  store.setState(fields);
  render(
    <EditorStoreProvider value={store}>
      <StyleManualBar isCheckMode={isCheckMode} />
      <StyleManualChangeList isCheckMode={isCheckMode} />
    </EditorStoreProvider>,
  );
  return store;
}

describe('the bar', () => {
  it.each<[string, Partial<EditorFields>, { isCheckMode?: boolean; manual?: string | null }]>([
    ['in check mode', { draftReport: DRAFT }, { isCheckMode: true }],
    ['without a draft', { draftReport: null, appliedManualTitle: '病院標準' }, {}],
    ['with nothing selected, applied or failed', { draftReport: DRAFT }, { manual: null }],
  ])('shows nothing %s', (_name, fields, options) => {
    mount({ ...fields, styleManualChanges: options.isCheckMode ? [{ original: 'a', replacement: 'b', rule: '' }] : [] }, options);
    expect(screen.queryByText(/マニュアル/)).toBeNull();
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('asks, applies, and then reports the manual with its change count', async () => {
    const f = service([json(200, { styled_text: DRAFT.replace('認めます', '認める'), changes: [{ original: '認めます', replacement: '認める', rule: '常体' }] })]);
    const store = mount({ draftReport: DRAFT });
    expect(screen.getByText('スタイルマニュアルを適用しますか？')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '📋 適用' }));
    expect(screen.getByRole('button', { name: '適用中...' })).toBeDisabled();
    expect(await screen.findByText('マニュアル適用済み: 病院標準')).toBeInTheDocument();
    expect(store.getState()).toMatchObject({
      draftReport: '【所見】\n結節を認める。\n\n【結論】\n経過観察',
      styleManualChanges: [{ original: '認めます', replacement: '認める', rule: '常体' }],
      appliedManualTitle: '病院標準',
      styleManualApplying: false,
      styleManualError: null,
    });
    expect(JSON.parse(String(f.calls[0]!.body))).toEqual({ report_text: DRAFT, manual_id: 'sm-1' });
    expect(screen.getByRole('button', { name: '🔄 再適用' })).toHaveAttribute('title', 'マニュアルを再適用（草案を編集した後など）');
    const list = screen.getByRole('region', { name: 'マニュアル適用' });
    expect(within(list).getByText('1件')).toBeInTheDocument();
    expect(within(list).getByText('常体')).toBeInTheDocument();
  });

  it('a failure shows the red box with a retry, and keeps the draft, the changes and the title', async () => {
    service([json(503, { detail: 'down' }), json(200, { styled_text: 'X', changes: [] })]);
    const earlier = [{ original: 'a', replacement: 'b', rule: '' }];
    const store = mount({ draftReport: DRAFT, styleManualChanges: earlier, appliedManualTitle: '前回' });
    fireEvent.click(screen.getByRole('button', { name: '🔄 再適用' }));
    expect(await screen.findByText('マニュアル適用エラー')).toBeInTheDocument();
    expect(screen.getByText(STYLE_MANUAL_FAILED)).toBeInTheDocument();
    expect(store.getState()).toMatchObject({ draftReport: DRAFT, styleManualChanges: earlier, appliedManualTitle: '前回' });
    fireEvent.click(screen.getByRole('button', { name: '再試行' }));
    expect(await screen.findByText('マニュアル適用済み: 病院標準')).toBeInTheDocument();
    expect(store.getState().draftReport).toBe('X');
  });

  it('an answer without changes counts as a failure', async () => {
    service([json(200, { styled_text: 'X' })]);
    const store = mount({ draftReport: DRAFT });
    await act(() => applyStyleManualByHand(store, 'sm-1'));
    expect(store.getState()).toMatchObject({ draftReport: DRAFT, styleManualError: STYLE_MANUAL_FAILED, styleManualApplying: false });
  });

  it('a title that cannot be looked up leaves the bar asking rather than reporting', async () => {
    service([json(200, { styled_text: 'X', changes: [] })], json(500, {}));
    const store = mount({ draftReport: DRAFT });
    await act(() => applyStyleManualByHand(store, 'sm-1'));
    expect(store.getState().appliedManualTitle).toBeNull();
    expect(screen.getByText('スタイルマニュアルを適用しますか？')).toBeInTheDocument();
  });
});

describe('the changes of an application', () => {
  it.each([
    ['differs only at its ends', `\n${DRAFT}  \n`, []],
    ['differs inside', DRAFT.replace('経過観察', '要精査'), [{ original: '経過観察', replacement: '要精査', rule: DETECTED_RULE }]],
  ])('a styled text without listed changes that %s', async (_name, styled, changes) => {
    service([json(200, { styled_text: styled, changes: [] })]);
    const store = mount({ draftReport: DRAFT });
    await act(() => applyStyleManualByHand(store, 'sm-1'));
    expect(store.getState().styleManualChanges).toEqual(changes);
    expect(store.getState().draftReport).toBe(styled);
  });

  it('a draft edited while the service worked is kept, and the bar says why nothing was applied', async () => {
    let answer!: (r: Response) => void;
    fakeFetch((call) =>
      call.url === APPLY ? new Promise<Response>((resolve) => (answer = resolve)) : json(200, MANUALS),
    );
    const store = mount({ draftReport: DRAFT });
    fireEvent.click(screen.getByRole('button', { name: '📋 適用' }));
    await act(async () => {});
    const edited = `${DRAFT}。追記`;
    act(() => store.getState().setDraftReport(edited));
    await act(async () => answer(json(200, { styled_text: 'スタイル済み', changes: [{ original: 'a', replacement: 'b', rule: '' }] })));
    expect(await screen.findByText(STYLE_MANUAL_DRAFT_EDITED)).toBeInTheDocument();
    expect(store.getState()).toMatchObject({
      draftReport: edited,
      styleManualChanges: [],
      appliedManualTitle: null,
      styleManualApplying: false,
    });
    expect(screen.getByRole('button', { name: '再試行' })).toBeEnabled();
  });

  it('the change list: the scroll note from three on, closing it, and nothing in check mode', () => {
    const changes = [1, 2, 3].map((n) => ({ original: `旧${n}`, replacement: `新${n}`, rule: n === 1 ? '' : `規則${n}` }));
    mount({ draftReport: DRAFT, styleManualChanges: changes, appliedManualTitle: '病院標準' });
    expect(screen.getByText('※ 変更一覧は下の枠内でスクロールして確認できます。')).toBeInTheDocument();
    expect(screen.getAllByText('ルール')).toHaveLength(2);
    fireEvent.click(screen.getByRole('button', { name: /マニュアル適用/ }));
    expect(screen.getByText('詳細を表示')).toBeInTheDocument();
    expect(screen.queryByRole('list', { name: 'マニュアル変更一覧' })).toBeNull();
  });
});
