// The finalised pane as the doctor sees it: the sections of the headed report, the copy marks,
// and the transfer, which pastes exactly the finalised text and can be retried after a failure.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setupDesktop } from '../../../test/helpers';
import type { FakeDesktop } from '../../../platform/testing';
import { formatDuration } from '../../shared';
import { EditorStoreProvider, createEditorStore, type EditorStore } from '../store';
import { finalReportText, splitHeadedReport } from '../../service';
import { EditorFinalizedPane } from '.';

let desktop: FakeDesktop;

beforeEach(() => {
  desktop = setupDesktop(['main']);
});

function mount(store: EditorStore, props: { isCheckMode?: boolean; checkResultText?: string | null } = {}) {
  return render(
    <EditorStoreProvider value={store}>
      <EditorFinalizedPane isCheckMode={props.isCheckMode ?? false} checkResultText={props.checkResultText ?? null} />
    </EditorStoreProvider>,
  );
}

function finalised(draft: string | null, times: { startTime?: number; finalizedAt?: number } = {}) {
  const store = createEditorStore();
  store.setState({ draftReport: draft, currentStep: 2, startTime: times.startTime ?? null, finalizedAt: times.finalizedAt ?? null });
  return store;
}

const transfers = () => desktop.callsTo('transfer_report').map((c) => c.args.text);
const section = (label: string) => screen.queryByRole('region', { name: label });
const transferButton = () => screen.queryByRole('button', { name: 'レポートシステムへ転送' });

describe('splitHeadedReport', () => {
  const F = (text: string) => ({ heading: '【所見】', label: '所見', text });
  const I = (text: string) => ({ heading: '【結論】', label: '結論', text });
  const J = (text: string) => ({ heading: '【判定根拠】', label: '判定根拠', text });
  const LEAD = (text: string, tight?: true) => ({ heading: null, label: '見出しなし', text, ...(tight ? { tight } : {}) });
  it.each([
    ['all three sections', '【所見】\n肝臓に結節。\n\n【結論】\n肝嚢胞。\n\n【判定根拠】\n基準A。', [F('肝臓に結節。'), I('肝嚢胞。'), J('基準A。')]],
    ['no heading: the whole text is the findings, its indent kept', '  肝臓に結節。\n胆嚢正常。 ', [F('  肝臓に結節。\n胆嚢正常。')]],
    // Without an impression the findings end at the basis, which has its own block.
    ['findings and basis only', '【所見】\n肝臓に結節。\n\n【判定根拠】\n基準A。', [F('肝臓に結節。'), J('基準A。')]],
    ['a basis only, with text before it', '肝臓に結節。\n【判定根拠】\n基準A。', [F('肝臓に結節。'), J('基準A。')]],
    ['impression only', '【結論】 異常なし', [I('異常なし')]],
    // What the doctor wrote stays where it was written.
    ['headings out of order', '【結論】\n嚢胞。\n【所見】\n結節。', [I('嚢胞。'), F('結節。')]],
    ['a line above the findings', '検査: 胸部CT\n【所見】\n結節。\n\n【結論】\n嚢胞。', [LEAD('検査: 胸部CT', true), F('結節。'), I('嚢胞。')]],
    ['a line above the findings, a blank line under it', '検査: 胸部CT\n\n【所見】\n結節。', [LEAD('検査: 胸部CT'), F('結節。')]],
    ['a heading word inside a sentence', '【所見】\n前回の【結論】と同様。\n【結論】\n嚢胞。', [F('前回の【結論】と同様。'), I('嚢胞。')]],
    ['a heading written twice', '【所見】\n結節。\n【結論】\n嚢胞。\n【所見】\n追記。', [F('結節。'), I('嚢胞。'), F('追記。')]],
    ['an empty section', '【所見】\n\n【結論】\n嚢胞。', [I('嚢胞。')]],
    ['empty text', '', []],
  ])('%s', (_name, text, expected) => {
    expect(splitHeadedReport(text)).toEqual(expected);
    // Finalised once, the text is in the form it keeps: shown, held and pasted alike.
    const final = finalReportText(text);
    expect(finalReportText(final)).toBe(final);
  });
});

describe('formatDuration as the pane shows it', () => {
  it.each([
    [59_600, '1分'],
    [125_000, '2分5秒'],
    [4_000, '4秒'],
  ])('%i ms is %s', (ms, shown) => {
    expect(formatDuration(ms)).toBe(shown);
    mount(finalised('【所見】\nA', { startTime: 1_000, finalizedAt: 1_000 + ms }));
    expect(screen.getByText(`所要時間: ${shown}`)).toBeInTheDocument();
  });

  it('is left out until both times are known', () => {
    mount(finalised('【所見】\nA', { finalizedAt: 5_000 }));
    expect(screen.getByRole('heading', { name: 'レポート確定完了' })).toBeInTheDocument();
    expect(screen.queryByText(/所要時間/)).toBeNull();
  });
});

describe('create mode', () => {
  beforeEach(() => desktop.handle('transfer_report', () => null));

  it.each([
    [
      'a checkup report keeps its basis in the transfer',
      '【所見】\n肝臓に結節。\n\n【結論】\n肝嚢胞。\n\n【判定根拠】\n基準A。',
      ['所見', '結論', '判定根拠'],
      '【所見】\n肝臓に結節。\n\n【結論】\n肝嚢胞。\n\n【判定根拠】\n基準A。',
    ],
    [
      'findings and basis without an impression: the basis once',
      '【所見】\n肝臓に結節。\n\n【判定根拠】\n基準A。',
      ['所見', '判定根拠'],
      '【所見】\n肝臓に結節。\n\n【判定根拠】\n基準A。',
    ],
    ['a draft without headings', '肝臓に結節。', ['所見'], '【所見】\n肝臓に結節。'],
    [
      'a line typed above the findings is shown and pasted where it was',
      '比較: 2024年CT\n【所見】\n肝臓に結節。\n\n【結論】\n肝嚢胞。',
      ['見出しなし', '所見', '結論'],
      '比較: 2024年CT\n【所見】\n肝臓に結節。\n\n【結論】\n肝嚢胞。',
    ],
  ])('%s', async (_name, draft, shown, pasted) => {
    mount(finalised(draft));
    for (const label of ['見出しなし', '所見', '結論', '判定根拠']) expect(section(label) !== null).toBe(shown.includes(label));
    expect(screen.getByRole('note')).toHaveTextContent('必ず担当医師が行ってください。');

    fireEvent.click(transferButton()!);
    await act(() => Promise.resolve());
    expect(transfers()).toEqual([pasted]);
  });

  it('shows no basis text twice', () => {
    mount(finalised('【所見】\n肝臓に結節。\n\n【判定根拠】\n基準A。'));
    expect(screen.getAllByText(/基準A/)).toHaveLength(1);
    expect(within(section('所見')!).queryByText(/基準A/)).toBeNull();
  });

  it('an empty draft has no transfer button', () => {
    mount(finalised(null));
    expect(screen.getByRole('heading', { name: '確定レポート' })).toBeInTheDocument();
    expect(transferButton()).toBeNull();
  });

  it('shows and transfers the finalised text, not a draft written after it', async () => {
    const store = finalised('【所見】\n確定した所見。', { finalizedAt: 10 });
    mount(store);
    act(() => store.getState().setDraftReport('【所見】\n後から届いた文。'));
    expect(screen.getByText('確定した所見。')).toBeInTheDocument();
    expect(screen.queryByText('後から届いた文。')).toBeNull();

    fireEvent.click(transferButton()!);
    await act(() => Promise.resolve());
    expect(transfers()).toEqual(['【所見】\n確定した所見。']);
  });
});

describe('check mode', () => {
  it('with an empty corrected text shows the title only', () => {
    mount(finalised('【所見】\nA'), { isCheckMode: true, checkResultText: '' });
    expect(screen.getByRole('heading', { name: '校正チェック完了' })).toBeInTheDocument();
    expect(screen.queryByText('修正済みレポート')).toBeNull();
    expect(section('レポート全文')).toBeNull();
    expect(transferButton()).toBeNull();
  });

  it('shows the whole corrected text and transfers it as it is', async () => {
    desktop.handle('transfer_report', () => null);
    mount(finalised(null), { isCheckMode: true, checkResultText: '所見：肝臓に結節。\n印象：嚢胞。' });
    expect(within(section('レポート全文')!).getByText(/肝臓に結節。\s*印象：嚢胞。/)).toBeInTheDocument();
    fireEvent.click(transferButton()!);
    await act(() => Promise.resolve());
    expect(transfers()).toEqual(['所見：肝臓に結節。\n印象：嚢胞。']);
  });
});

describe('transfer', () => {
  it.each([
    ["the shell's Japanese sentence", '貼り付け先のウィンドウに転送できませんでした。レポートはクリップボードにコピーされています。', '貼り付け先のウィンドウに転送できませんでした。レポートはクリップボードにコピーされています。'],
    ["the shell's sentence for a window that takes no synthetic paste (a terminal)", '貼り付け先のウィンドウには自動で貼り付けできません。レポートはクリップボードにコピーされています。手動で貼り付けてください。', '貼り付け先のウィンドウには自動で貼り付けできません。レポートはクリップボードにコピーされています。手動で貼り付けてください。'],
    ['without the cause in English', 'クリップボードへのコピーに失敗しました: Gtk clipboard busy', 'クリップボードへのコピーに失敗しました'],
    ['an English failure', 'paste target gone', 'レポートシステムへの転送に失敗しました。もう一度お試しください。'],
  ])('a failure is told under the button (%s), which stays for a retry; a success replaces both', async (_name, thrown, told) => {
    let fail = true;
    desktop.handle('transfer_report', () => {
      if (fail) throw thrown;
      return null;
    });
    mount(finalised('【所見】\nA'));
    fireEvent.click(transferButton()!);
    await act(() => Promise.resolve());
    expect(transferButton()).toBeEnabled();
    expect(screen.getByRole('alert')).toHaveTextContent(told);
    expect(screen.queryByText('レポートシステムへの転送が完了しました')).toBeNull();

    fail = false;
    fireEvent.click(transferButton()!);
    await act(() => Promise.resolve());
    expect(screen.getByRole('status')).toHaveTextContent('レポートシステムへの転送が完了しました');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(transferButton()).toBeNull();
    expect(transfers()).toEqual(['【所見】\nA', '【所見】\nA']);
  });

  it('a second press while the first transfer runs pastes nothing more', async () => {
    let finish!: () => void;
    desktop.handle('transfer_report', () => new Promise<null>((resolve) => (finish = () => resolve(null))));
    mount(finalised('【所見】\nA'));
    fireEvent.click(transferButton()!);
    fireEvent.click(transferButton()!);
    await act(async () => {
      await vi.waitFor(() => expect(finish).toBeTypeOf('function'));
      finish();
    });
    expect(transfers()).toHaveLength(1);
  });
});

describe('copy', () => {
  let writeText: ReturnType<typeof vi.fn<(text: string) => Promise<void>>>;

  beforeEach(() => {
    vi.useFakeTimers();
    writeText = vi.fn<(text: string) => Promise<void>>(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
  });

  afterEach(() => {
    delete (navigator as { clipboard?: unknown }).clipboard;
  });

  const press = async (block: HTMLElement) => {
    fireEvent.click(within(block).getByRole('button', { name: /コピー/ }));
    await act(() => Promise.resolve());
  };

  it('a second press within 2 s copies again; the mark goes 2 s after the first press', async () => {
    mount(finalised('【所見】\n結節。\n\n【結論】\n嚢胞。'));
    const findings = section('所見')!;
    await press(findings);
    expect(within(findings).getByRole('button')).toHaveTextContent('コピー済み');
    expect(within(section('結論')!).getByRole('button')).toHaveTextContent(/^コピー$/);

    await act(() => vi.advanceTimersByTimeAsync(1_500));
    await press(findings);
    expect(writeText.mock.calls).toEqual([['結節。'], ['結節。']]);

    await act(() => vi.advanceTimersByTimeAsync(499));
    expect(within(findings).getByRole('button')).toHaveTextContent('コピー済み');
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(within(findings).getByRole('button')).toHaveTextContent(/^コピー$/);
  });

  it('a refused clipboard shows no mark', async () => {
    writeText.mockRejectedValue(new Error('denied'));
    mount(finalised('【所見】\n結節。'));
    await press(section('所見')!);
    expect(within(section('所見')!).getByRole('button')).toHaveTextContent(/^コピー$/);
  });
});
