// The review pane over an editor store of its own: the corrections, the marks under the draft,
// the character diff, the assessment card and the empty state.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { manualFrames } from '../../../test/helpers';
import type { ClinicalAssessment, Correction, StyleManualChange } from '../../service';
import { createEditorStore, EditorStoreProvider, type EditorFields, type EditorStore } from '../store';
import { EditorReviewPane, type ReviewPaneLayout } from './EditorReviewPane';
import { buildDraftHighlights, replaceFirst } from './highlights';
import { InlineCharDiff } from './InlineCharDiff';
import { watchEditorCase } from '../runs';
import { CHECK_INCOMPLETE_LABEL, mainButtonDisabled, mainButtonLabel } from '../screen/rules';

const correction = (id: string, original: string, suggestion: string, applied = false): Correction => ({
  id,
  type: 'warning',
  original,
  suggestion,
  reason: `${id}の理由`,
  applied,
});
const change = (original: string, replacement: string, rule = ''): StyleManualChange => ({ original, replacement, rule });

function mount(fields: Partial<EditorFields>, { isCheckMode = false, layout = 'full' as ReviewPaneLayout } = {}) {
  const store: EditorStore = createEditorStore();
  store.setState(fields);
  const view = render(
    <EditorStoreProvider value={store}>
      <EditorReviewPane isCheckMode={isCheckMode} layout={layout} />
    </EditorStoreProvider>,
  );
  return { store, ...view };
}

const list = () => screen.getByRole('list', { name: '校正一覧' });
const entries = () => within(list()).getAllByRole('listitem');
const ids = (store: EditorStore) => store.getState().corrections.map((c) => c.id);

describe('buildDraftHighlights', () => {
  const marked = (text: string, corrections: Correction[], changes: StyleManualChange[] = []) =>
    buildDraftHighlights(text, corrections, changes).map((r) => (r.kind ? `[${r.kind}:${r.text}]` : r.text)).join('');

  it.each<[string, string, Correction[], StyleManualChange[], string]>([
    ['the first occurrence of a suggestion only', '嚢胞と嚢胞', [correction('a', 'のう胞', '嚢胞')], [], '[ai:嚢胞]と嚢胞'],
    ['every occurrence of a replacement', '認める。認める。認める。', [], [change('認めます', '認める')], '[manual:認める]。[manual:認める]。[manual:認める]。'],
    ['overlapping runs: the earlier-starting one', '右肺小結節影', [correction('a', 'x', '肺小結節'), correction('b', 'y', '結節影')], [], '右[ai:肺小結節]影'],
    ['runs at one place: the correction first', '結節影あり', [correction('a', 'x', '結節')], [change('y', '結節影')], '[ai:結節]影あり'],
    ['empty suggestions and replacements mark nothing', '所見', [correction('a', 'x', '')], [change('y', '')], '所見'],
    ['a suggestion not in the text', '所見', [correction('a', 'x', '結論')], [], '所見'],
  ])('%s', (_name, text, corrections, changes, expected) => {
    expect(marked(text, corrections, changes)).toBe(expected);
  });

  it('replaceFirst takes the replacement literally and leaves the text alone for an empty search', () => {
    expect(replaceFirst('A と A', 'A', '$&$1')).toBe('$&$1 と A');
    expect(replaceFirst('所見', '', '前置き')).toBe('所見');
  });
});

describe('InlineCharDiff', () => {
  const lines = (before: string, after: string) => {
    const { container } = render(<InlineCharDiff before={before} after={after} />);
    const [first, second] = Array.from(container.querySelectorAll('.vq-char-diff > div'));
    const marks = (el: Element | undefined, tag: string) => Array.from(el!.querySelectorAll(tag)).map((e) => e.textContent);
    return { first: first!.textContent, second: second!.textContent, removed: marks(first, 'del'), added: marks(second, 'ins') };
  };

  it.each([
    ['two characters appended', '結節を認める', '結節を認める所見', [], ['所見']],
    ['the same text', '結節を認める', '結節を認める', [], []],
    ['a character changed in the middle', 'のう胞あり', '嚢胞あり', ['のう'], ['嚢']],
    ['an empty original', '', '追記', [], ['追記']],
  ])('%s', (_name, before, after, removed, added) => {
    expect(lines(before, after)).toEqual({ first: before, second: after, removed, added });
  });
});

describe('corrections in create mode', () => {
  const DRAFT = '右肺に小結節。小結節は増大。';

  it.each<[string, string, string, string]>([
    ['approve keeps the text', '承認', DRAFT, 'c2'],
    ['revert puts the original back at the first occurrence only', '元に戻す', '右肺に小さな結節。小結節は増大。', 'c2'],
  ])('%s', (_name, button, draft, left) => {
    const { store } = mount({ draftReport: DRAFT, corrections: [correction('c1', '小さな結節', '小結節'), correction('c2', 'x', 'y')] });
    fireEvent.click(within(entries()[0]!).getByRole('button', { name: button }));
    expect(store.getState().draftReport).toBe(draft);
    expect(ids(store)).toEqual([left]);
    expect(screen.getByRole('textbox', { name: '生成レポート' })).toHaveValue(draft);
  });

  it('reverting a correction whose suggestion was edited away removes it and leaves the text', () => {
    const { store } = mount({ draftReport: '右肺に結節影。', corrections: [correction('c1', '小さな結節', '小結節')] });
    fireEvent.click(screen.getByRole('button', { name: '元に戻す' }));
    expect(store.getState().draftReport).toBe('右肺に結節影。');
    expect(ids(store)).toEqual([]);
    expect(screen.queryByRole('region', { name: '校正チェック' })).toBeNull();
  });

  it('lists the unapplied corrections with their diff and reason, and the scroll note from three on', () => {
    const { store } = mount({
      draftReport: 'A',
      corrections: [correction('c1', 'a', 'b'), correction('c2', 'c', 'd', true), correction('c3', 'e', 'f')],
    });
    expect(entries()).toHaveLength(2);
    expect(screen.getByText('c1の理由')).toBeInTheDocument();
    expect(within(screen.getByRole('region', { name: '校正チェック' })).getByText('2件')).toBeInTheDocument();
    expect(screen.queryByText('※ 校正一覧は下の枠内でスクロールして確認できます。')).toBeNull();
    act(() => store.setState({ corrections: [...store.getState().corrections, correction('c4', 'g', 'h')] }));
    expect(screen.getByText('※ 校正一覧は下の枠内でスクロールして確認できます。')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: /校正チェック/ }));
    expect(screen.queryByRole('list', { name: '校正一覧' })).toBeNull();
    expect(screen.getByText('詳細を表示')).toBeInTheDocument();
  });
});

describe('corrections in check mode', () => {
  const REPORT = 'のう胞あり。結節影を認める。石灰化あり。腫大なし。所見なし。';
  const five = [
    correction('c1', 'のう胞', '嚢胞'),
    correction('c2', '結節影', '結節'),
    correction('c3', '石灰化', '石灰化巣'),
    correction('c4', '腫大', '腫脹'),
    correction('c5', '所見なし', '特記所見なし'),
  ];

  it('applying two of five puts their suggestions in, keeps only those two (applied) and says so', () => {
    const { store } = mount({ draftReport: REPORT, corrections: five }, { isCheckMode: true });
    const apply = screen.getByRole('button', { name: /件の修正を承認して適用/ });
    expect(apply).toBeDisabled();
    expect(screen.queryByRole('button', { name: '承認' })).toBeNull();
    fireEvent.click(screen.getByRole('checkbox', { name: 'のう胞 → 嚢胞' }));
    fireEvent.click(screen.getByRole('checkbox', { name: '所見なし → 特記所見なし' }));
    expect(screen.getByText('2/5件選択')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '✅ 2件の修正を承認して適用' }));
    expect(store.getState().draftReport).toBe('嚢胞あり。結節影を認める。石灰化あり。腫大なし。特記所見なし。');
    expect(store.getState().corrections).toEqual([
      { ...five[0], applied: true },
      { ...five[4], applied: true },
    ]);
    expect(screen.queryByRole('region', { name: '校正チェック' })).toBeNull();
    expect(screen.getByText('✔ 校正指摘を適用しました')).toBeInTheDocument();
  });

  it('selects all and none, keeps corrections applied before, and shows no draft editor', () => {
    const { store } = mount(
      { draftReport: REPORT, findingsText: REPORT, corrections: [correction('c0', 'x', 'y', true), ...five.slice(0, 2)] },
      { isCheckMode: true },
    );
    expect(screen.queryByRole('textbox', { name: '生成レポート' })).toBeNull();
    expect(screen.getByText(`チェック対象レポート`)).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '✅ 全件承認' }));
    expect(screen.getByText('2/2件選択')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '⬜ 全件除外' }));
    expect(screen.getByText('0/2件選択')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('checkbox', { name: '結節影 → 結節' }));
    fireEvent.click(screen.getByRole('button', { name: '✅ 1件の修正を承認して適用' }));
    expect(ids(store)).toEqual(['c0', 'c2']);
    expect(store.getState().corrections.every((c) => c.applied)).toBe(true);
  });
});

describe('the draft editor', () => {
  const JUDGMENT: ClinicalAssessment = {
    needed: true,
    results: [{ type: 'Lung-RADS', classification: '3', confidence: '高', evidence: [{ finding: '6mm結節\n充実性', rule: '6-8mm' }] }],
    missing_data: [],
    disclaimer: '参考情報です',
  };

  it('typing writes the draft and marks the assessment stale once', () => {
    const { store } = mount({ draftReport: '所見', judgmentResult: JUDGMENT });
    const seen: boolean[] = [];
    store.subscribe((s, prev) => {
      if (s.needsRecalculation !== prev.needsRecalculation) seen.push(s.needsRecalculation);
    });
    expect(screen.queryByText('要再計算')).toBeNull();
    const field = screen.getByRole('textbox', { name: '生成レポート' });
    fireEvent.change(field, { target: { value: '所見あり' } });
    fireEvent.change(field, { target: { value: '所見ありです' } });
    expect(store.getState().draftReport).toBe('所見ありです');
    expect(seen).toEqual([true]);
    expect(screen.getByText('要再計算')).toBeInTheDocument();
  });

  it('typing in a draft that a broken stream cut off makes it the doctor\'s to finalise', () => {
    const { store } = mount({ draftReport: '【所見】\n右肺に', draftCutOff: true, generationError: '草案の生成が途中で止まりました' });
    fireEvent.change(screen.getByRole('textbox', { name: '生成レポート' }), { target: { value: '【所見】\n右肺に結節。' } });
    expect(store.getState()).toMatchObject({ draftCutOff: false, generationError: null });
  });

  it('a trip through report creation keeps an incomplete check incomplete, and its corrections with it', () => {
    const typo = correction('t1', '結説', '結節');
    const { store } = mount({
      editorMode: 'check',
      currentStep: 1,
      draftReport: '右肺に結説あり。',
      corrections: [typo],
      uncheckedCategories: ['medical_term'],
      generationError: '校正チェックを完了できませんでした（未完了: 医学用語の妥当性）。これらの項目は確認されていません。',
    });
    const stop = watchEditorCase(store);
    const s = () => store.getState();
    const blocked = () => mainButtonDisabled(s(), { finalizing: false, revising: false });
    expect(blocked()).toBe(true);
    act(() => s().setEditorMode('report'));
    // The check's proposal is not the report's to apply.
    expect(s().corrections).toEqual([]);
    fireEvent.change(screen.getByRole('textbox', { name: '生成レポート' }), { target: { value: '右肺に結説あり。。' } });
    act(() => s().setEditorMode('check'));
    expect(s().corrections).toEqual([typo]);
    expect(s().uncheckedCategories).toEqual(['medical_term']);
    expect(blocked()).toBe(true);
    expect(mainButtonLabel(s(), { finalizing: false, revising: false })).toBe(CHECK_INCOMPLETE_LABEL);
    stop();
  });

  it('marks corrections and manual changes under the text, with the legend, and shows a new draft at once', () => {
    const { store, container } = mount({
      draftReport: '嚢胞を認める。認める。',
      corrections: [correction('c1', 'のう胞', '嚢胞')],
      styleManualChanges: [change('認めます', '認める')],
    });
    expect(screen.getByText('■ AI修正')).toBeInTheDocument();
    expect(screen.getByText('■ マニュアル')).toBeInTheDocument();
    expect(Array.from(container.querySelectorAll('.vq-draft-ai-highlight')).map((e) => e.textContent)).toEqual(['嚢胞']);
    expect(container.querySelectorAll('.vq-draft-manual-highlight')).toHaveLength(2);
    expect(screen.getByText('編集可')).toBeInTheDocument();
    act(() => store.setState({ draftReport: '新しい草案', isDraftStreaming: true, corrections: [], styleManualChanges: [] }));
    // Read-only while it streams (laid out by blocks), the text field again once it has ended.
    const streamed = screen.getByRole('textbox', { name: '生成レポート' });
    expect(streamed).toHaveTextContent('新しい草案');
    expect(streamed).toHaveAttribute('aria-readonly', 'true');
    // It says so: keys typed into it are not taken.
    expect(screen.getByText('生成中…（編集不可）')).toBeInTheDocument();
    expect(screen.getByRole('note')).toHaveTextContent('生成が終わるまで編集できません');
    expect(screen.queryByTestId('draft-marks')).toBeNull();
    // The text field (its whole text laid out) comes in the frame after the one that paints the
    // last tokens.
    const frame = manualFrames();
    act(() => store.setState({ isDraftStreaming: false }));
    frame();
    expect(screen.getByRole('textbox', { name: '生成レポート' })).toHaveAttribute('aria-readonly', 'true');
    frame();
    expect(screen.getByRole('textbox', { name: '生成レポート' })).toHaveValue('新しい草案');
    expect(screen.queryByRole('note')).toBeNull();
  });

  it('lays the text out once a frame at the hand-over: the marks come a frame after the text field, where it stands', () => {
    const frame = manualFrames();
    const { store, container } = mount({
      draftReport: '嚢胞を認める。',
      corrections: [correction('c1', 'のう胞', '嚢胞')],
      isDraftStreaming: true,
    });
    const marks = () => container.querySelector('[data-testid="draft-marks"]');
    const set: number[] = [];
    const textarea = HTMLTextAreaElement.prototype;
    const div = HTMLDivElement.prototype;
    Object.defineProperty(textarea, 'scrollTop', { configurable: true, get: () => 250, set: () => {} });
    Object.defineProperty(div, 'scrollTop', { configurable: true, get: () => 0, set: (v: number) => void set.push(v) });
    try {
      act(() => store.setState({ isDraftStreaming: false }));
      frame();
      frame();
      expect(screen.getByRole('textbox', { name: '生成レポート' })).toHaveValue('嚢胞を認める。');
      expect(marks()).toBeNull();
      expect(screen.queryByText('■ AI修正')).toBeNull();
      frame();
      expect(marks()?.querySelector('.vq-draft-ai-highlight')).toHaveTextContent('嚢胞');
      expect(screen.getByText('■ AI修正')).toBeInTheDocument();
      expect(set).toContain(250);
      // A new stream takes them away at once.
      act(() => store.setState({ isDraftStreaming: true }));
      expect(marks()).toBeNull();
    } finally {
      delete (textarea as { scrollTop?: number }).scrollTop;
      delete (div as { scrollTop?: number }).scrollTop;
    }
  });

  it('keeps the streaming draft’s end in view until the doctor scrolls up in it, and again once back at the end', () => {
    const { store } = mount({ draftReport: '【所見】', isDraftStreaming: true });
    const view = screen.getByRole('textbox', { name: '生成レポート' });
    let top = 0;
    Object.defineProperty(view, 'scrollHeight', { configurable: true, get: () => 900 });
    Object.defineProperty(view, 'clientHeight', { configurable: true, get: () => 200 });
    Object.defineProperty(view, 'scrollTop', { configurable: true, get: () => top, set: (v: number) => void (top = Math.min(v, 700)) });
    act(() => store.getState().appendDraftToken('右肺'));
    expect(top).toBe(700);
    fireEvent.wheel(view, { deltaY: -100 });
    top = 300;
    fireEvent.scroll(view);
    act(() => store.getState().appendDraftToken('に結節'));
    expect(top).toBe(300);
    top = 700;
    fireEvent.scroll(view);
    top = 690;
    act(() => store.getState().appendDraftToken('を認める。'));
    expect(top).toBe(700);

    // The text field takes over where the doctor left the view, or at the end.
    fireEvent.wheel(view, { deltaY: -100 });
    top = 250;
    fireEvent.scroll(view);
    const set: number[] = [];
    const proto = HTMLTextAreaElement.prototype;
    Object.defineProperty(proto, 'scrollTop', { configurable: true, get: () => 0, set: (v: number) => void set.push(v) });
    const frame = manualFrames();
    try {
      act(() => store.setState({ isDraftStreaming: false }));
      frame();
      frame();
      expect(set).toEqual([250]);
    } finally {
      delete (proto as { scrollTop?: number }).scrollTop;
    }
  });

  it('the handle drags the height from 200 px, held between 100 px and 80 % of the window', () => {
    const { container } = mount({ draftReport: '所見' });
    const box = container.querySelector<HTMLElement>('.vq-review-draft__box')!;
    expect(box.style.height).not.toMatch(/px$/); // the default clamp (which the test DOM cannot parse)
    const handle = screen.getByRole('separator', { name: '高さを変更' });
    fireEvent.pointerDown(handle, { clientY: 300 });
    fireEvent.pointerMove(window, { clientY: 350 });
    expect(box.style.height).toBe('250px');
    fireEvent.pointerMove(window, { clientY: 0 });
    expect(box.style.height).toBe('100px');
    fireEvent.pointerMove(window, { clientY: 5000 });
    expect(box.style.height).toBe(`${window.innerHeight * 0.8}px`);
    fireEvent.pointerUp(window);
    fireEvent.pointerMove(window, { clientY: 350 });
    expect(box.style.height).toBe(`${window.innerHeight * 0.8}px`);
  });
});

describe('the assessment card and the empty state', () => {
  const card = () => screen.queryByRole('region', { name: '臨床判定' });
  const result = { type: 'Lung-RADS', classification: '4A', evidence: [{ finding: '8mm結節', rule: '8-15mm' }] };

  it.each<[string, ClinicalAssessment | null]>([
    ['needed false', { needed: false, results: [result], missing_data: [], disclaimer: '参考' }],
    ['no results', { needed: true, results: [], missing_data: [], disclaimer: '参考' }],
    ['no assessment', null],
  ])('no card with %s, even with a disclaimer', (_name, judgmentResult) => {
    mount({ draftReport: '所見', judgmentResult });
    expect(card()).toBeNull();
    expect(screen.queryByText('参考')).toBeNull();
  });

  it('opening evidence closes the corrections list, and opening that list closes the evidence', () => {
    mount({
      draftReport: '所見',
      corrections: [correction('c1', 'a', 'b')],
      judgmentResult: { needed: true, results: [result], missing_data: [], disclaimer: '参考' },
    });
    expect(within(card()!).getByText('4A')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: /判定根拠 1件 表示/ }));
    expect(screen.getByRole('list', { name: '判定根拠' })).toHaveTextContent('根拠（所見）8mm結節ルール8-15mm');
    expect(screen.queryByRole('list', { name: '校正一覧' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /校正チェック/ }));
    expect(screen.queryByRole('list', { name: '判定根拠' })).toBeNull();
    expect(list()).toBeInTheDocument();
    expect(screen.getByText('参考')).toBeInTheDocument();
  });

  it.each<[ReviewPaneLayout, boolean]>([
    ['bottom', true],
    ['full', false],
    ['top', false],
  ])('with nothing to show, the %s layout shows the empty state: %s', (layout, shown) => {
    mount({ draftReport: '所見' }, { layout });
    expect(screen.queryByText('指摘・変更はありません') !== null).toBe(shown);
  });

  it('the bottom layout has no draft editor and no empty state while there is a correction', () => {
    mount({ draftReport: '所見', corrections: [correction('c1', 'a', 'b')] }, { layout: 'bottom' });
    expect(screen.queryByRole('textbox')).toBeNull();
    expect(screen.queryByText('指摘・変更はありません')).toBeNull();
  });
});
