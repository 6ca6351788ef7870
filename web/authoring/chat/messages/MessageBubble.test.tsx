import { act, fireEvent, render, renderHook, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { chatMessagesFromWire, type ChatMessage } from '../../../platform';
import type { ProofreadResult } from '../../service';
import { manualFrames, setupDesktop } from '../../../test/helpers';
import { MessageBubble, type MessageBubbleProps } from './MessageBubble';
import { withTicks } from './ticks';
import { draftCopyText, transferReport } from '../../shared';
import { formatMonthDayTime } from '../../shared';
import { useTypewriter } from './use-typewriter';

const agent = (fields: Partial<ChatMessage> = {}): ChatMessage => ({ id: 'm1', role: 'agent', content: '', timestamp: 0, ...fields });

function show(message: ChatMessage, props: Partial<MessageBubbleProps> = {}) {
  return render(<MessageBubble message={message} {...props} />);
}

function stubClipboard(writeText: (text: string) => Promise<void>) {
  Object.defineProperty(navigator, 'clipboard', { value: { writeText: vi.fn(writeText) }, configurable: true });
  return (navigator.clipboard.writeText as ReturnType<typeof vi.fn>);
}

afterEach(() => {
  delete (navigator as { clipboard?: unknown }).clipboard;
});

describe('agent markup', () => {
  const bubble = () => document.querySelector('.vq-bubble--agent')!;

  it.each([
    ['an image with onerror', 'A<img src=x onerror="window.__hit=1">B', 'AB', 'img'],
    ['a javascript: link', '<a href="javascript:window.__hit=1">開く</a>', '開く', 'a'],
    ['svg with a script', '<svg onload="window.__hit=1"><script>window.__hit=1</script><text>t</text></svg>後', '後', 'svg'],
    ['a script element', '前<script>window.__hit=1</script>後', '前後', 'script'],
    ['an iframe', '<iframe src="https://evil.test"></iframe>x', 'x', 'iframe'],
    ['a style element', '<style>body{display:none}</style>y', 'y', 'style'],
  ])('%s is not drawn as markup', (_name, content, text, tag) => {
    show(agent({ content }));
    expect(bubble().querySelector(tag)).toBeNull();
    expect(bubble().textContent).toBe(text);
    expect((window as { __hit?: number }).__hit).toBeUndefined();
  });

  it('keeps br, div and span with their class, and drops every other attribute', () => {
    show(agent({ content: '<span class="vq-msg-tag vq-msg-tag--blue" style="color:red" data-x="1">ノーマルモード</span><br><div class="vq-msg-note" onclick="window.__hit=1" id="n">※注意</div>' }));
    const tag = bubble().querySelector('span')!;
    expect(tag).toHaveClass('vq-msg-tag', 'vq-msg-tag--blue');
    expect(tag.getAttributeNames()).toEqual(['class']);
    const note = bubble().querySelector('div')!;
    expect(note.getAttributeNames()).toEqual(['class']);
    expect(bubble().querySelectorAll('br')).toHaveLength(1);
    fireEvent.click(note);
    expect((window as { __hit?: number }).__hit).toBeUndefined();
  });

  it('shows escaped outside text as text', () => {
    show(agent({ content: '患者: &lt;b&gt;山田&lt;/b&gt;' }));
    expect(bubble().textContent).toBe('患者: <b>山田</b>');
    expect(bubble().querySelector('b')).toBeNull();
  });

  it('applies to messages restored from a stored draft', () => {
    const [restored] = chatMessagesFromWire([{ id: 'r1', role: 'ai', content: '<img src=x onerror=alert(1)><a href="javascript:alert(1)">link</a>', timestamp: 1 }]);
    show(restored!);
    expect(bubble().innerHTML).toBe('link');
  });

  it("shows a doctor's markup as plain text", () => {
    show({ id: 'd', role: 'doctor', content: '<img src=x onerror=alert(1)>所見', timestamp: 0 });
    expect(document.querySelector('img.vq-avatar--doctor')).toHaveAttribute('alt', '医師');
    expect(document.querySelectorAll('img')).toHaveLength(1);
    expect(document.querySelector('.vq-bubble--doctor')!.textContent).toBe('<img src=x onerror=alert(1)>所見');
  });
});

describe('the bubble', () => {
  it('shows only the payload when the content is empty, and widens for report cards only', () => {
    const { rerender } = show(agent({ choices: [{ id: 'a', label: 'A', action: 'a' }] }));
    expect(document.querySelector('.vq-bubble')).toBeNull();
    expect(document.querySelector('.vq-message--wide')).toBeNull();
    rerender(<MessageBubble message={agent({ clinicalAssessment: { needed: false, results: [{ type: 't', classification: 'c', evidence: [] }], missing_data: [], disclaimer: '' } })} />);
    expect(document.querySelector('.vq-message--wide')).toBeNull();
    expect(screen.queryByText('臨床判定')).toBeNull();
    rerender(<MessageBubble message={agent({ reportDraft: { raw: 'x', findings: '', impression: '' } })} />);
    expect(document.querySelector('.vq-message--wide')).not.toBeNull();
  });

  it('lays the payloads out in their fixed order', () => {
    show(
      agent({
        content: '本文',
        choices: [{ id: 'next_report', label: '次のレポートを作成', action: 'next_report' }],
        copyableSections: [{ label: '所見', text: 'A' }],
        reportDraft: { raw: 'r', findings: 'f', impression: '' },
        categorySelect: {},
        transferSuccess: true,
      }),
    );
    const order = [...document.querySelector('.vq-message__body')!.children].map((e) => e.className.split(' ')[0] + (e.classList.contains('vq-card') ? ` ${e.className.split(' ')[1]}` : ''));
    expect(order).toEqual(['vq-bubble', 'vq-card vq-ocr', 'vq-card vq-draft', 'vq-card vq-final', 'vq-transfer-done', 'vq-choices']);
  });
});

describe('choices and sub-mode cards', () => {
  const choices = [
    { id: 'screenshot', label: '📷 スクショで取得', icon: '📷', action: 'screenshot' },
    { id: 'id_search', label: '✏️ 患者IDを手入力', icon: '✏️', action: 'id_search' },
  ];

  it('reports a choice, and the skip link reports skip_patient', () => {
    const onChoice = vi.fn();
    show(agent({ id: 'q', choices }), { onChoice });
    fireEvent.click(screen.getByRole('button', { name: /患者IDを手入力/ }));
    fireEvent.click(screen.getByRole('button', { name: '患者情報なしで続行 →' }));
    expect(onChoice.mock.calls).toEqual([
      ['q', 'id_search'],
      ['q', 'skip_patient'],
    ]);
  });

  it('once a choice is made every button is disabled and the skip link is gone', () => {
    const onChoice = vi.fn();
    show(agent({ choices, selectedChoice: 'screenshot' }), { onChoice });
    const [chosen, other] = screen.getAllByRole('button');
    expect(chosen).toHaveClass('vq-choice--chosen');
    expect(other).toHaveClass('vq-choice--dimmed');
    fireEvent.click(other!);
    expect(onChoice).not.toHaveBeenCalled();
    expect(screen.queryByText(/患者情報なしで続行/)).toBeNull();
  });

  it('sub-mode cards report their id until one is chosen', () => {
    const onSubmode = vi.fn();
    const cards = [
      { id: 'normal', icon: '🏥', title: 'ノーマル', tag: 'normal', desc: '自由入力\nRAG参照', color: 'blue' },
      { id: 'checkup', icon: '📋', title: '健診', tag: 'checkup', desc: '判定基準埋込', color: 'green' },
    ];
    const { rerender } = show(agent({ submodeCards: cards }), { onSubmode });
    fireEvent.click(screen.getByRole('button', { name: /健診/ }));
    expect(onSubmode).toHaveBeenCalledWith('checkup');
    expect(screen.queryByText('🏥')).toBeNull();
    rerender(<MessageBubble message={agent({ submodeCards: cards, selectedSubmode: 'checkup' })} onSubmode={onSubmode} />);
    fireEvent.click(screen.getByRole('button', { name: /ノーマル/ }));
    expect(onSubmode).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('button', { name: /ノーマル/ })).toHaveClass('vq-submode--dimmed');
  });
});

describe('report draft card', () => {
  it('types a streamed draft 8 characters a frame, and shows it whole when the stream ends', () => {
    const frame = manualFrames();
    const raw = '【所見】\n肝S6に12mmの低吸収域を認める。';
    const draft = (text: string) => agent({ reportDraft: { raw: text, findings: '', impression: '' }, streaming: true });
    const { rerender } = show(draft(raw));
    const body = () => document.querySelector('.vq-draft__raw')!.textContent;
    expect(screen.getByText('生成中…')).toBeInTheDocument();
    expect(body()).toBe('');
    frame();
    expect(body()).toBe(raw.slice(0, 8));
    frame();
    expect(body()).toBe(raw.slice(0, 16));
    // More tokens arrive; the reveal goes on from where it was.
    rerender(<MessageBubble message={draft(`${raw}続き`)} />);
    frame();
    expect(body()).toBe(`${raw}続き`.slice(0, 24));
    rerender(<MessageBubble message={agent({ reportDraft: { raw: `${raw}続き`, findings: '', impression: '' }, streaming: false })} />);
    expect(body()).toBe(`${raw}続き`);
    expect(screen.queryByText('生成中…')).toBeNull();
  });

  it('a frame’s step reaches into the text that frame writes, 8 characters past what was shown; a restarted text from its new end', () => {
    let queue: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => queue.push(cb));
    vi.stubGlobal('cancelAnimationFrame', () => {});
    const { result, rerender } = renderHook(({ text }) => useTypewriter(text, true), { initialProps: { text: 'あいうえおかきくけこ' } });
    // One frame: its step and its store write (the stream's next text) in one commit.
    let time = 0;
    const frame = (text?: string) =>
      act(() => {
        const run = queue;
        queue = [];
        time += 1000 / 60;
        for (const cb of run) cb(time);
        if (text !== undefined) rerender({ text });
      });
    frame();
    expect(result.current).toBe('あいうえおかきく');
    frame('あいうえおかきくけこさしすせそたちつてと');
    expect(result.current).toBe('あいうえおかきくけこさしすせそた');
    frame('やり直し');
    expect(result.current).toBe('やり直し');
    frame('やり直しの続き');
    expect(result.current).toBe('やり直し');
    frame();
    expect(result.current).toBe('やり直しの続き');
  });

  it('reveals by elapsed time, 8 characters per 1/60 s at any frame rate; a pause in the stream is not paid out at once', () => {
    const frame = manualFrames();
    const text = 'あ'.repeat(400);
    const { result, rerender } = renderHook(({ text }) => useTypewriter(text, true), { initialProps: { text } });
    const steps = (ms: number, frames: number) => {
      const sizes: number[] = [];
      for (let i = 0; i < frames; i++) {
        const before = result.current.length;
        frame(ms);
        sizes.push(result.current.length - before);
      }
      return sizes;
    };
    // The first frame takes one step; after it the frame's time decides.
    expect(steps(1000 / 60, 3)).toEqual([8, 8, 8]);
    // A busy machine at 20 frames a second: three steps a frame, so the reveal keeps pace.
    expect(steps(50, 3)).toEqual([24, 24, 24]);
    // 120 frames a second: half a step a frame, the same pace per second.
    expect(steps(1000 / 120, 4)).toEqual([4, 4, 4, 4]);
    const shownSoFar = result.current.length;
    expect(shownSoFar).toBe(24 + 72 + 16);
    // Caught up, the reveal waits; when text comes after a long pause it starts with one step.
    rerender({ text: text.slice(0, shownSoFar) });
    frame(1000);
    rerender({ text });
    expect(steps(1000, 1)).toEqual([8]);
  });

  it('shows the sections, and a draft with only raw text as that text', () => {
    const { rerender } = show(agent({ reportDraft: { raw: 'x', findings: '肝嚢胞', impression: '', judgmentBasis: '基準2' } }));
    expect(screen.getByText('所見')).toBeInTheDocument();
    expect(screen.queryByText('結論')).toBeNull();
    expect(screen.getByText('☑️ 判定根拠')).toBeInTheDocument();
    rerender(<MessageBubble message={agent({ reportDraft: { raw: '見出しのない文章', findings: '', impression: '' } })} />);
    expect(screen.getByText('見出しのない文章')).toBeInTheDocument();
  });

  it('edits from the raw text and saves a headed draft; cancel saves nothing', () => {
    const onSaveDraftEdit = vi.fn();
    show(agent({ reportDraft: { raw: '見出しなし', findings: '', impression: '' }, draftEditable: true }), { onSaveDraftEdit });
    fireEvent.click(screen.getByRole('button', { name: '✏️ 編集' }));
    expect(screen.getByText('編集中')).toBeInTheDocument();
    expect(screen.getByLabelText('所見')).toHaveValue('見出しなし');
    expect(screen.queryByLabelText('判定根拠')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'キャンセル' }));
    expect(onSaveDraftEdit).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: '✏️ 編集' }));
    fireEvent.change(screen.getByLabelText('所見'), { target: { value: ' 所見A ' } });
    fireEvent.change(screen.getByLabelText('結論'), { target: { value: '結論B\n' } });
    fireEvent.click(screen.getByRole('button', { name: '保存' }));
    expect(onSaveDraftEdit).toHaveBeenCalledWith({ raw: '【所見】\n所見A\n\n【結論】\n結論B', findings: '所見A', impression: '結論B' }, expect.any(String));
    expect(screen.queryByText('編集中')).toBeNull();
  });

  it('keeps the judgment basis in the saved raw text only when it is written', () => {
    const onSaveDraftEdit = vi.fn();
    show(agent({ reportDraft: { raw: 'r', findings: 'F', impression: 'I', judgmentBasis: 'J' }, draftEditable: true }), { onSaveDraftEdit });
    fireEvent.click(screen.getByRole('button', { name: '✏️ 編集' }));
    fireEvent.click(screen.getByRole('button', { name: '保存' }));
    expect(onSaveDraftEdit).toHaveBeenLastCalledWith({ raw: '【所見】\nF\n\n【結論】\nI\n\n【判定根拠】\nJ', findings: 'F', impression: 'I', judgmentBasis: 'J' }, expect.any(String));
  });

  it('copying a draft without headings copies its raw text', () => {
    expect(draftCopyText({ raw: 'そのままの文章', findings: '', impression: '' })).toBe('そのままの文章');
    expect(draftCopyText({ raw: 'r', findings: 'F', impression: 'I' })).toBe('F\n\nI');
    expect(draftCopyText({ raw: 'r', findings: 'F', impression: '' })).toBe('F');
    expect(draftCopyText(null)).toBe('');
  });
});

describe('style-manual changes and clinical assessment', () => {
  it('lists the changes with their count', () => {
    show(agent({ styleManualChanges: [{ original: '認める', replacement: '認めます', rule: '敬体' }, { original: 'a', replacement: 'b', rule: '' }] }));
    expect(screen.getByText(/マニュアル適用: 2件の変更/)).toBeInTheDocument();
    expect(screen.getByText('認める').tagName).toBe('DEL');
    expect(screen.getByText('敬体')).toBeInTheDocument();
  });

  it('shows progress, then the results with evidence rows that open and close', () => {
    const { rerender } = show(agent({ clinicalAssessmentLoading: true }));
    expect(screen.getByRole('status')).toHaveTextContent('臨床判定を取得しています…');
    expect(document.querySelector('.vq-message--wide')).not.toBeNull();
    const assessment = {
      needed: true,
      results: [
        { type: 'Fleischner', classification: '6-12か月後CT', confidence: 'high', evidence: [{ finding: '8mm結節', rule: '単発 6-8mm' }] },
        { type: 'Lung-RADS', classification: '3', evidence: [] },
      ],
      missing_data: [],
      disclaimer: '参考情報です',
    };
    rerender(<MessageBubble message={agent({ clinicalAssessment: assessment })} />);
    expect(screen.getByText('6-12か月後CT (high)')).toBeInTheDocument();
    expect(screen.getAllByRole('button')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: /判定根拠 1件/ }));
    expect(screen.getByText('8mm結節')).toBeInTheDocument();
    // A new assessment starts with every row closed.
    rerender(<MessageBubble message={agent({ clinicalAssessment: { ...assessment } })} />);
    expect(screen.queryByText('8mm結節')).toBeNull();
    expect(screen.getByText('参考情報です')).toBeInTheDocument();
  });
});

const issue = (id: string, applied = false, type: 'error' | 'warning' = 'warning') => ({ id, type, original: `誤${id}`, suggestion: `正${id}`, reason: `理由${id}`, applied });
const result = (issues: ReturnType<typeof issue>[], extra: Partial<ProofreadResult> = {}): ProofreadResult =>
  ({ issues, overallStatus: issues.length ? 'issues_found' : 'ok', ...extra }) as ProofreadResult;

describe('proofreading card', () => {
  const draftMessage = (fields: Partial<ChatMessage>) => agent({ id: 'd', reportDraft: { raw: 'r', findings: '', impression: '' }, proofreadEditable: true, ...fields });

  it('in a draft review starts with every listed issue ticked and reports each change as the unticked ids', () => {
    const onProofreadTicks = vi.fn();
    show(draftMessage({ proofread: result([issue('1'), issue('2'), { ...issue('3'), type: 'ok' as 'error' }]) }), { onProofreadTicks });
    expect(onProofreadTicks).not.toHaveBeenCalled();
    expect(screen.getByText('2件検出')).toBeInTheDocument();
    expect(screen.getByText('2/2件 選択中')).toBeInTheDocument();
    fireEvent.click(screen.getByLabelText('誤1 → 正1'));
    expect(onProofreadTicks).toHaveBeenLastCalledWith('d', ['1']);
    fireEvent.click(screen.getByRole('button', { name: '⬜ 全件除外' }));
    expect(onProofreadTicks).toHaveBeenLastCalledWith('d', ['1', '2']);
    fireEvent.click(screen.getByRole('button', { name: '✅ 全件承認' }));
    expect(onProofreadTicks).toHaveBeenLastCalledWith('d', []);
    expect(screen.getByText('※ 確定ボタンを押すと、チェック済みの修正提案が草案に自動適用されます')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: '修正内容を確定' })).toBeNull();
  });

  it('shows the ticks the message holds, also when shown again, and the applied flags once final', () => {
    const message = draftMessage({ proofread: result([issue('1'), issue('2')]), proofreadUnticked: ['2'] });
    for (let shown = 0; shown < 2; shown++) {
      const { unmount } = show(message);
      expect(screen.getByLabelText('誤1 → 正1')).toBeChecked();
      expect(screen.getByLabelText('誤2 → 正2')).not.toBeChecked();
      unmount();
    }
    const final = withTicks(result([issue('1'), issue('2')]), ['2']);
    expect(final.issues.map((i) => i.applied)).toEqual([true, false]);
    show(agent({ proofread: final, proofreadEditable: true, proofreadApplied: true, proofreadUnticked: [] }));
    const rows = screen.getAllByTestId('proofread-issue');
    expect(within(rows[0]!).getByText('✔ 適用')).toBeInTheDocument();
    expect(within(rows[1]!).getByText('— 除外')).toBeInTheDocument();
    expect(rows[1]).toHaveClass('vq-issue--excluded');
    expect(screen.queryByRole('checkbox')).toBeNull();
  });

  it('awaiting a check approval reports the ticked issues on "修正内容を確定", later ones ticked as they arrive', () => {
    const onProofreadApproval = vi.fn();
    const onProofreadTicks = vi.fn();
    const check = (fields: Partial<ChatMessage>) => agent({ id: 'c', streaming: true, ...fields });
    const props = { onProofreadApproval, onProofreadTicks, isCheckApproval: true };
    const { rerender } = show(check({ proofread: result([]) }), props);
    rerender(<MessageBubble message={check({ proofread: result([issue('a', false, 'error')]), proofreadEditable: true })} {...props} />);
    fireEvent.click(screen.getByLabelText('誤a → 正a'));
    expect(onProofreadTicks).toHaveBeenLastCalledWith('c', ['a']);
    expect(onProofreadApproval).not.toHaveBeenCalled();
    rerender(
      <MessageBubble
        message={check({ proofread: result([issue('a', false, 'error'), issue('b')]), proofreadUnticked: ['a'], streaming: false, proofreadEditable: true })}
        {...props}
      />,
    );
    expect(screen.getByText('1/2件 選択中')).toBeInTheDocument();
    expect(screen.getByText('❌ 誤字')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '修正内容を確定' }));
    expect(onProofreadApproval.mock.calls).toEqual([['c', ['b']]]);
  });

  const checksOf = (statuses: string[]) =>
    Object.fromEntries(
      ['patient_context', 'typo', 'medical_term', 'inconsistency'].map((c, i) => [c, { status: statuses[i], corrections: [], summary: '' }]),
    ) as unknown as ProofreadResult['categoryChecks'];

  it('shows the category tiles', () => {
    const checks = { ...checksOf(['pass', 'fail', 'checking', 'error']), typo: { status: 'fail', corrections: [issue('1'), issue('2')], summary: '' } };
    show(agent({ proofread: result([issue('1'), issue('2')], { categoryChecks: checks as ProofreadResult['categoryChecks'] }) }));
    const tiles = [...document.querySelectorAll('.vq-tile')].map((t) => t.textContent);
    expect(tiles).toEqual(['✔🚨患者整合性問題なし', '✗✏️誤字・脱字2件の指摘', '🏥医学用語の妥当性チェック中...', '⚠🔗所見/結論の齟齬エラー']);
  });

  it.each([
    ['nothing checked yet', ['checking', 'checking', 'checking', 'checking'], 'チェック中...'],
    ['three answered, one running', ['pass', 'pass', 'checking', 'pass'], 'チェック中...'],
    ['one category failed to check', ['error', 'pass', 'pass', 'pass'], '未完了'],
  ])('calls nothing fine while not every category answered fine: %s', (_name, statuses, head) => {
    show(agent({ proofread: result([], { categoryChecks: checksOf(statuses) }) }));
    expect(screen.queryByText('✓ 校正チェック：問題なし')).toBeNull();
    expect(screen.queryByText('✓ 問題なし')).toBeNull();
    expect(document.querySelector('.vq-proof__status')!.textContent).toBe(head);
  });

  it.each([
    ['every category passed', { categoryChecks: checksOf(['pass', 'pass', 'pass', 'pass']) }],
    ['a generation without notes', {}],
  ])('a clean result is one line: %s', (_name, extra) => {
    show(agent({ proofread: result([], extra) }));
    expect(document.querySelector('.vq-message__body')!.textContent).toBe('✓ 校正チェック：問題なし');
  });
});

describe('finalised report', () => {
  const sections = [
    { label: '所見', text: 'A' },
    { label: '結論', text: 'B' },
    { label: '判定根拠', text: 'C' },
  ];

  it('transfers the section texts a blank line apart, without labels; after success the button is gone', () => {
    const onTransfer = vi.fn();
    const { rerender } = show(agent({ id: 'f', copyableSections: sections }), { onTransfer });
    expect(screen.getByText(/本レポートはAI（Velquist）によるレポート作成支援の結果です。/)).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: /レポートシステムへ転送/ }));
    expect(onTransfer).toHaveBeenCalledWith('f', 'A\n\nB\n\nC');
    rerender(<MessageBubble message={agent({ id: 'f', copyableSections: sections, transferSuccess: true })} onTransfer={onTransfer} />);
    expect(screen.queryByRole('button', { name: /レポートシステムへ転送/ })).toBeNull();
    expect(screen.getByText('レポートシステムへの転送が完了しました')).toBeInTheDocument();
  });

  it('names on the card the check categories that gave no answer, beside the transfer button', () => {
    show(agent({ copyableSections: [{ label: '修正済みテキスト', text: 'A' }], uncheckedCategories: ['medical_term', 'inconsistency'] }));
    const card = screen.getByText('確定レポート').closest('.vq-final') as HTMLElement;
    expect(within(card).getByText('※チェックを完了できなかった項目: 医学用語の妥当性、所見/結論の齟齬。これらの項目は確認されていません。')).toBeInTheDocument();
    expect(within(card).getByRole('button', { name: /レポートシステムへ転送/ })).toBeInTheDocument();
  });

  it('leaves out a section without text, also from the transferred text', () => {
    const onTransfer = vi.fn();
    show(agent({ copyableSections: [{ label: '所見', text: 'A' }, { label: '結論', text: '' }, { label: '判定根拠', text: 'C' }] }), { onTransfer });
    expect(screen.queryByText('結論')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /レポートシステムへ転送/ }));
    expect(onTransfer).toHaveBeenCalledWith('m1', 'A\n\nC');
  });

  it('copies a section and confirms for 1.5 s; a refused copy shows nothing', async () => {
    vi.useFakeTimers();
    const writeText = stubClipboard(async () => {});
    show(agent({ copyableSections: sections }));
    const [first, second] = screen.getAllByRole('button', { name: /コピー/ });
    await act(async () => {
      fireEvent.click(second!);
    });
    expect(writeText).toHaveBeenCalledWith('B');
    expect(screen.getByRole('button', { name: '✓ コピー済み' })).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1500));
    expect(screen.queryByText('✓ コピー済み')).toBeNull();

    writeText.mockRejectedValueOnce(new Error('denied'));
    await act(async () => {
      fireEvent.click(first!);
    });
    expect(screen.queryByText('✓ コピー済み')).toBeNull();
  });

  it('transferReport hands the text to the shell', async () => {
    const desktop = setupDesktop(['main']);
    desktop.handle('transfer_report', () => null);
    await transferReport('A\n\nB');
    expect(desktop.callsTo('transfer_report').map((c) => c.args)).toEqual([{ text: 'A\n\nB' }]);
  });
});

describe('formatMonthDayTime', () => {
  it.each([
    ['2025-03-07T09:05:00', '3/7 09:05'],
    ['2025-12-31T23:59:00', '12/31 23:59'],
    [new Date(2025, 0, 2, 0, 7).getTime(), '1/2 00:07'],
    [undefined, '—'],
    ['', '—'],
    ['昨日', '昨日'],
  ])('%j → %s', (value, expected) => {
    expect(formatMonthDayTime(value)).toBe(expected);
  });
});
