// The chat input as the doctor uses it: keys (input method included), the boilerplate typeahead,
// push-to-talk by phase, and the handle through which the screen changes the text.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { createRef } from 'react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeFetch, json, setupDesktop, type FetchCall } from '../../../test/helpers';
import { endCase, shell, VOICE_PTT_START_EVENT, VOICE_PTT_STOP_EVENT } from '../../../platform';
import {
  FakeAudioContext,
  FakeWebSocket,
  FakeWorkletNode,
  fakeMicrophone,
  settle,
  type FakeDesktop,
} from '../../../platform/testing';
import { useTemplateFillStore, type BoilerplateTemplate } from '../../service';
import { ChatInput, type ChatInputHandle, type ChatInputProps } from './ChatInput';

const SPEECH = { ws_endpoint: 'ws://127.0.0.1:9/speech', engine: '-a-general', app_key: 'KEY-1' };

const template = (id: string, body: string, extra: Partial<BoilerplateTemplate> = {}): BoilerplateTemplate => ({
  id,
  title: `定型 ${id}`,
  body,
  modality: null,
  shortcut: null,
  folder_id: 'f1',
  ...extra,
});
const TEMPLATES = [
  template('t1', '肝臓に異常を認めません。', { modality: 'CT', shortcut: 'Ctrl+Alt+K' }),
  template('t2', '胆嚢に異常を認めません。'),
  template('t3', '膵臓に異常を認めません。'),
];

const isLookup = (c: FetchCall) => c.url.includes('/api/boilerplate/templates');
const lookups = (calls: FetchCall[]) => calls.filter(isLookup).map((c) => new URL(c.url).searchParams.get('q'));

let desktop: FakeDesktop;

function serve(templates: unknown = TEMPLATES) {
  return fakeFetch((call) => (isLookup(call) ? json(200, templates) : json(200, SPEECH)));
}

function mount(props: Partial<ChatInputProps> = {}) {
  const ref = createRef<ChatInputHandle>();
  const onSend = vi.fn<(text: string) => void>();
  const all = (p: Partial<ChatInputProps>) => (
    <ChatInput ref={ref} chatPhase="findings_input" disabled={false} onSend={onSend} {...props} {...p} />
  );
  const view = render(all({}));
  const box = screen.getByRole('textbox') as HTMLTextAreaElement;
  return { ref, onSend, box, handle: () => ref.current!, rerender: (p: Partial<ChatInputProps>) => view.rerender(all(p)) };
}

beforeEach(() => {
  desktop = setupDesktop(['main']);
});

describe('sending and keys', () => {
  it('Shift+Enter sends the trimmed text and empties the box; a plain Enter breaks the line', async () => {
    const user = userEvent.setup();
    const { box, onSend } = mount();
    await user.type(box, '  肝臓{Enter}腎臓  ');
    expect(box.value).toBe('  肝臓\n腎臓  ');
    expect(onSend).not.toHaveBeenCalled();

    await user.keyboard('{Shift>}{Enter}{/Shift}');
    expect(onSend).toHaveBeenCalledExactlyOnceWith('肝臓\n腎臓');
    expect(box.value).toBe('');
  });

  it('Shift+Enter held down sends once, though a failure puts the text back between the repeats', async () => {
    const { box, onSend, handle } = mount();
    // The workflow's failure puts what was sent back in the box.
    onSend.mockImplementation((text: string) => queueMicrotask(() => handle().replaceText(text)));
    act(() => handle().replaceText('KV'));
    const repeats = [{ repeat: false }, { repeat: true }, { repeat: false }, { repeat: true }];
    for (const r of repeats) {
      fireEvent.keyDown(box, { key: 'Enter', shiftKey: true, ...r });
      await act(async () => {});
    }
    expect(onSend).toHaveBeenCalledExactlyOnceWith('KV');
    expect(box.value).toBe('KV');
    // Released and pressed again: the next try goes out.
    fireEvent.keyUp(box, { key: 'Enter', shiftKey: true });
    fireEvent.keyDown(box, { key: 'Enter', shiftKey: true });
    expect(onSend).toHaveBeenCalledTimes(2);
  });

  it('in the patient-id box a plain Enter held down sends the id once and types no line break', async () => {
    const { box, onSend, handle } = mount({ chatPhase: 'patient_id_input' });
    act(() => handle().replaceText('PT-123'));
    for (const repeat of [false, true, true, true]) {
      // A key the box took as a line break would be typed; preventing it is what keeps it out.
      const typed = fireEvent.keyDown(box, { key: 'Enter', repeat });
      expect(typed).toBe(false);
      await act(async () => {});
    }
    expect(onSend).toHaveBeenCalledExactlyOnceWith('PT-123');
    expect(box.value).toBe('');
  });

  it('sends nothing that is blank, and the button says so', async () => {
    const user = userEvent.setup();
    const { box, onSend } = mount();
    const send = screen.getByTitle('送信 (Shift+Enter)');
    expect(send).toBeDisabled();
    await user.type(box, ' \n {Shift>}{Enter}{/Shift}');
    expect(send).toBeDisabled();
    expect(onSend).not.toHaveBeenCalled();

    await user.type(box, ' 所見 ');
    await user.click(send);
    expect(onSend).toHaveBeenCalledExactlyOnceWith('所見');
  });

  it('ignores Enter while an input method is composing, also the key that ends it', async () => {
    const { box, onSend } = mount();
    fireEvent.change(box, { target: { value: 'かんぞう' } });
    fireEvent.compositionStart(box);
    fireEvent.keyDown(box, { key: 'Enter', shiftKey: true, isComposing: true });
    fireEvent.keyDown(box, { key: 'Enter', shiftKey: true });
    fireEvent.compositionEnd(box);
    // WebKit sends the confirming Enter after compositionend, with keyCode 229.
    fireEvent.keyDown(box, { key: 'Enter', shiftKey: true, keyCode: 229 });
    expect(onSend).not.toHaveBeenCalled();

    fireEvent.keyDown(box, { key: 'Enter', shiftKey: true });
    expect(onSend).toHaveBeenCalledExactlyOnceWith('かんぞう');
  });

  it('the handle sends as the button does: trimmed, nothing while busy or blank', () => {
    const { handle, onSend, rerender } = mount();
    act(() => handle().replaceText('  次へ  '));
    rerender({ disabled: true });
    act(() => handle().send());
    expect(onSend).not.toHaveBeenCalled();
    expect(handle().getText()).toBe('  次へ  ');

    rerender({ disabled: false });
    act(() => handle().send());
    expect(onSend).toHaveBeenCalledExactlyOnceWith('次へ');
    act(() => handle().send());
    expect(onSend).toHaveBeenCalledOnce();
  });
});

describe('profiles', () => {
  const handlers = {
    onOpenCandidates: vi.fn(),
    onOpenBoilerplate: vi.fn(),
    onScreenshot: vi.fn(),
    onGenerateTemplate: vi.fn(),
    onKeyImage: vi.fn(),
    onAddNegativeFindings: vi.fn(),
  };
  const ACTIONS = ['候補文章', '定型文', '📄 テンプレート', '🖼 キー画像'];
  const NEGATIVE = '既入力の所見と検査目的に基づき、報告すべき陰性所見の候補を生成します';
  const shown = (name: string) => screen.queryByRole('button', { name }) !== null;

  it.each([
    ['patient_id_input', false, '患者IDを入力...', false, false, false],
    ['findings_input', false, '所見を入力してください（キーワードでもOK）...', true, false, true],
    ['findings_input', true, '所見を入力してください（キーワードでもOK）...', false, false, false],
    ['draft_review', false, '修正指示を入力（任意）...', false, false, false],
    ['check_input', false, 'チェックしたいレポートを貼り付け...', false, true, true],
    ['consult_chat', false, '画像所見や鑑別診断について質問...', false, true, true],
    ['consult_chat', true, '画像所見や鑑別診断について質問...', false, false, false],
  ])('%s (busy: %s)', (chatPhase, disabled, placeholder, actions, screenshot, voice) => {
    const { box } = mount({ chatPhase, disabled, ...handlers });
    expect(box).toHaveAttribute('placeholder', placeholder);
    expect(box.disabled).toBe(disabled);
    expect(ACTIONS.map(shown)).toEqual(ACTIONS.map(() => actions));
    expect(screen.queryByTitle(NEGATIVE) !== null).toBe(actions);
    expect(shown('📷 スクショで入力')).toBe(screenshot);
    expect(screen.queryByTitle('押している間だけ録音（離すと停止）') !== null).toBe(voice);
  });

  it('shows only the buttons whose handler it has', () => {
    mount({ onOpenBoilerplate: handlers.onOpenBoilerplate, onScreenshot: handlers.onScreenshot });
    expect(ACTIONS.map(shown)).toEqual([false, true, false, false]);
    expect(shown('📷 スクショで入力')).toBe(false); // not in the findings step
    expect(screen.queryByTitle(NEGATIVE)).toBeNull();
  });

  it('hands the negative-findings button the untrimmed text', async () => {
    const { handle } = mount(handlers);
    act(() => handle().replaceText(' 肝臓\n'));
    await userEvent.click(screen.getByTitle(NEGATIVE));
    expect(handlers.onAddNegativeFindings).toHaveBeenCalledWith(' 肝臓\n');
  });

  it('a phase without a profile is disabled and blank, yet the handle still changes the text', () => {
    const { box, handle } = mount({ chatPhase: 'patient_review' });
    expect(box).toBeDisabled();
    expect(box).not.toHaveAttribute('placeholder');
    act(() => handle().appendText('所見'));
    expect(box.value).toBe('所見');
  });

  it('shows the template-mode banner with the markers left, in any phase', async () => {
    useTemplateFillStore.getState().activateTemplateMode('肝臓 ?? cm');
    const { handle } = mount({ chatPhase: 'patient_review' });
    act(() => handle().replaceText('肝臓 ?? cm、脾臓 ?? cm'));
    const banner = screen.getByText(/テンプレートモード/).closest('div')!;
    expect(banner).toHaveTextContent('テンプレートモード — ?? の箇所を実測値で書き換えてください?? 残 2件解除');
    await userEvent.click(within(banner).getByRole('button', { name: '解除' }));
    expect(useTemplateFillStore.getState().isTemplateMode).toBe(false);
    expect(screen.queryByText(/テンプレートモード/)).toBeNull();
  });

  it('counts no template the editor holds: its places are in the editor\'s findings, not in this box', () => {
    useTemplateFillStore.getState().activateTemplateMode('肝臓 ?? cm、脾臓 ?? cm', 'editor');
    const { handle } = mount({ chatPhase: 'findings_input' });
    expect(screen.queryByText(/テンプレートモード/)).toBeNull();
    expect(screen.queryByText(/残 0件/)).toBeNull();
    // The chat's own template is counted in this box.
    act(() => useTemplateFillStore.getState().activateTemplateMode('肝臓 ?? cm', 'chat'));
    act(() => handle().replaceText('肝臓 ?? cm'));
    expect(screen.getByText(/テンプレートモード/).closest('div')).toHaveTextContent('?? 残 1件');
  });
});

describe('height', () => {
  // jsdom lays nothing out: 20 px per line, and a scroll position the box keeps.
  function measure(box: HTMLTextAreaElement) {
    let top = 0;
    Object.defineProperty(box, 'scrollHeight', { get: () => 20 * box.value.split('\n').length });
    Object.defineProperty(box, 'scrollTop', { get: () => top, set: (v: number) => (top = v) });
  }
  const lines = (n: number) => Array.from({ length: n }, (_, i) => `行${i + 1}`).join('\n');

  it.each([
    ['findings_input', '200px'],
    ['check_input', '200px'],
    ['draft_review', '100px'],
  ])('in %s grows with the text up to %s, keeps the end in view, and is one line again after a send', (chatPhase, max) => {
    const { box, handle } = mount({ chatPhase });
    measure(box);
    fireEvent.change(box, { target: { value: lines(3) } });
    expect(box.style.height).toBe('60px');
    fireEvent.change(box, { target: { value: lines(30) } });
    expect(box.style.height).toBe(max);
    expect(box.scrollTop).toBe(600);

    act(() => handle().send());
    expect(box.style.height).toBe('20px');
  });
});

describe('handle', () => {
  it.each<[string, (h: ChatInputHandle) => void, string]>([
    ['append to blank', (h) => (h.replaceText(' \n'), h.appendText('B')), 'B'],
    ['append after text', (h) => (h.replaceText('A'), h.appendText('B')), 'A\nB'],
    ['remove the middle line', (h) => (h.replaceText('A\nB\nC'), h.removeText('B')), 'A\nC'],
    ['remove the first line', (h) => (h.replaceText('B\nC'), h.removeText('B')), 'C'],
    ['remove what no longer occurs', (h) => (h.replaceText('A\nB2\nC'), h.removeText('B1')), 'A\nB2\nC'],
  ])('%s', (_name, run, expected) => {
    const { handle, box } = mount();
    act(() => run(handle()));
    expect(handle().getText()).toBe(expected);
    expect(box.value).toBe(expected);
  });
});

describe('boilerplate typeahead', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
  const options = () => screen.queryAllByRole('option');
  const highlighted = () => options().findIndex((o) => o.getAttribute('aria-selected') === 'true');

  async function openList(text = '所見A\n肝 tmp') {
    const f = serve();
    const m = mount();
    act(() => m.handle().replaceText(text));
    await wait(300);
    expect(options()).toHaveLength(3);
    return { ...m, f };
  }

  // Typed changes, one per keystroke (user-event's waits do not run under these fake timers).
  const typeIn = (box: HTMLTextAreaElement, ...values: string[]) => {
    for (const value of values) fireEvent.change(box, { target: { value } });
  };

  it('looks the keyword up 300 ms after the last change', async () => {
    const f = serve();
    const { box } = mount();
    typeIn(box, '肝臓 正常 t', '肝臓 正常 tm', '肝臓 正常 tmp');
    await wait(250);
    typeIn(box, '肝臓 正常 tm', '肝臓 正常 tmp');
    await wait(299);
    expect(lookups(f.calls)).toEqual([]);
    await wait(1);
    expect(lookups(f.calls)).toEqual(['肝臓 正常']);
    expect(screen.getByText('定型文候補 — ↑↓選択 Enter/Tab確定 Esc閉じ')).toBeInTheDocument();
    const first = options()[0]!;
    expect(first).toHaveTextContent('定型 t1');
    expect(within(first).getByText('CT')).toBeInTheDocument();
    expect(within(first).getByText('Ctrl+Alt+K')).toBeInTheDocument();
  });

  it('looks nothing up without a keyword, outside the findings step, or while busy', async () => {
    const f = serve();
    const { handle, rerender } = mount();
    for (const text of ['テンプ', '肝 tmp 続き', '肝tmp']) {
      act(() => handle().replaceText(text));
      await wait(300);
    }
    rerender({ chatPhase: 'check_input' });
    act(() => handle().replaceText('肝 tmp'));
    await wait(300);
    rerender({ chatPhase: 'findings_input', disabled: true });
    act(() => handle().replaceText('腎 tmp'));
    await wait(300);
    expect(lookups(f.calls)).toEqual([]);
  });

  it('moves the highlight with wrapping and takes it with Enter', async () => {
    const { box, onSend } = await openList();
    expect(highlighted()).toBe(0);
    fireEvent.keyDown(box, { key: 'ArrowUp' });
    expect(highlighted()).toBe(2);
    fireEvent.keyDown(box, { key: 'ArrowDown' });
    expect(highlighted()).toBe(0);
    fireEvent.keyDown(box, { key: 'ArrowDown' });
    fireEvent.keyDown(box, { key: 'Enter' });
    expect(box.value).toBe('所見A\n\n胆嚢に異常を認めません。');
    expect(options()).toHaveLength(0);
    expect(onSend).not.toHaveBeenCalled();
  });

  it.each([
    ['Tab', { key: 'Tab' }],
    ['Shift+Enter (no send while the list is open)', { key: 'Enter', shiftKey: true }],
  ])('%s takes the highlighted one', async (_name, key) => {
    const { box, onSend } = await openList('肝臓 テンプ');
    fireEvent.keyDown(box, key);
    expect(box.value).toBe('肝臓に異常を認めません。');
    expect(onSend).not.toHaveBeenCalled();
  });

  it('Escape and the cross close the list and keep the text', async () => {
    const { box, handle } = await openList();
    fireEvent.keyDown(box, { key: 'Escape' });
    expect(options()).toHaveLength(0);
    expect(box.value).toBe('所見A\n肝 tmp');

    act(() => handle().replaceText('肝 tmp'));
    await wait(300);
    fireEvent.click(screen.getByRole('button', { name: '閉じる' }));
    expect(options()).toHaveLength(0);
  });

  it('a pointer highlights a row and a click takes it', async () => {
    const { box } = await openList('肝臓 テンプ');
    fireEvent.mouseEnter(options()[2]!);
    expect(highlighted()).toBe(2);
    fireEvent.click(options()[2]!);
    expect(box.value).toBe('膵臓に異常を認めません。');
  });

  it('does not take a suggestion while an input method is composing', async () => {
    const { box } = await openList();
    fireEvent.compositionStart(box);
    fireEvent.keyDown(box, { key: 'Enter', isComposing: true });
    fireEvent.keyDown(box, { key: 'ArrowDown', isComposing: true });
    fireEvent.compositionEnd(box);
    fireEvent.keyDown(box, { key: 'Enter', keyCode: 229 });
    expect(box.value).toBe('所見A\n肝 tmp');
    expect(highlighted()).toBe(0);
    fireEvent.keyDown(box, { key: 'Enter' });
    expect(box.value).toBe('所見A\n\n肝臓に異常を認めません。');
  });

  it.each([
    ['failed', () => json(500, { detail: 'x' })],
    ['empty', () => json(200, [])],
  ])('a %s lookup shows nothing', async (_name, answer) => {
    const f = fakeFetch((call) => (isLookup(call) ? answer() : json(200, SPEECH)));
    const { handle, box } = mount();
    act(() => handle().replaceText('肝 tmp'));
    await wait(300);
    expect(lookups(f.calls)).toEqual(['肝']);
    expect(options()).toHaveLength(0);
    expect(screen.queryByRole('alert')).toBeNull();
    fireEvent.keyDown(box, { key: 'Enter', shiftKey: true }); // no list: Shift+Enter sends
    expect(box.value).toBe('');
  });

  it('a late answer still opens the list, but never over a later lookup', async () => {
    const gates: Record<string, () => void> = {};
    fakeFetch(async (call) => {
      if (!isLookup(call)) return json(200, SPEECH);
      const q = new URL(call.url).searchParams.get('q')!;
      await new Promise<void>((r) => (gates[q] = r));
      return json(200, [template(q, `${q}の定型文`)]);
    });
    const { handle } = mount();
    act(() => handle().replaceText('肝 tmp'));
    await wait(300);
    act(() => handle().replaceText('腎 tmp'));
    await wait(300);
    act(() => handle().replaceText('所見のみ'));
    await act(async () => gates['腎']!());
    await wait(0);
    expect(options().map((o) => o.textContent)).toEqual(['定型 腎腎の定型文']);
    await act(async () => gates['肝']!());
    await wait(0);
    expect(options().map((o) => o.textContent)).toEqual(['定型 腎腎の定型文']);
  });

  it('closes and empties the list when the input turns busy', async () => {
    const { rerender } = await openList();
    rerender({ disabled: true });
    expect(options()).toHaveLength(0);
    rerender({ disabled: false });
    expect(options()).toHaveLength(0);
  });
});

describe('push-to-talk and the microphone', () => {
  let mic: ReturnType<typeof fakeMicrophone>;

  beforeEach(() => {
    vi.useFakeTimers();
    FakeWebSocket.reset();
    FakeAudioContext.reset();
    mic = fakeMicrophone();
    vi.stubGlobal('WebSocket', FakeWebSocket);
    vi.stubGlobal('AudioContext', FakeAudioContext);
    vi.stubGlobal('AudioWorkletNode', FakeWorkletNode);
    vi.stubGlobal('navigator', { ...navigator, mediaDevices: mic, onLine: true });
    serve();
  });

  afterEach(() => {
    vi.useRealTimers();
  });

  const listening = () =>
    vi.waitFor(() => {
      expect(desktop.window('main').listenerCount(VOICE_PTT_START_EVENT)).toBe(1);
      expect(desktop.window('main').listenerCount(VOICE_PTT_STOP_EVENT)).toBe(1);
    });
  const broadcast = (event: string) => act(() => shell.emit(event));
  const strip = () => screen.queryByText(/接続中\.\.\.|リアルタイム認識中/);

  async function streaming() {
    await act(() => settle(20));
    const ws = FakeWebSocket.last();
    act(() => ws.accept());
    act(() => ws.reply('s'));
    return ws;
  }

  it.each([
    ['findings_input', false, true],
    ['check_input', false, true],
    ['consult_chat', false, true],
    ['findings_input', true, false],
    ['check_input', true, false],
    ['draft_review', false, false],
    ['patient_id_input', false, false],
    ['patient_review', false, false],
  ])('voice-ptt-start in %s (busy: %s) starts dictation: %s', async (chatPhase, disabled, starts) => {
    mount({ chatPhase, disabled });
    await listening();
    await broadcast(VOICE_PTT_START_EVENT);
    expect(strip() !== null).toBe(starts);
    await act(() => settle(20));
    expect(FakeWebSocket.instances).toHaveLength(starts ? 1 : 0);
    // A stop is always scheduled; with nothing running it does nothing.
    await broadcast(VOICE_PTT_STOP_EVENT);
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(strip()).toBeNull();
  });

  it('a dictation begun before the case ended stops, and its late words stay out of the next case', async () => {
    const { box } = mount();
    await listening();
    await broadcast(VOICE_PTT_START_EVENT);
    const ws = await streaming();
    act(() => void endCase('start-over', 'chat'));
    act(() => ws.reply('A {"text":"前の患者の所見"}'));
    expect(box.value).toBe('');
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(strip()).toBeNull();
  });

  it('adds each final result on its own line and ends the stream 200 ms after voice-ptt-stop', async () => {
    const { box, handle } = mount();
    act(() => handle().replaceText(' '));
    await listening();
    await broadcast(VOICE_PTT_START_EVENT);
    expect(screen.getByText('接続中...')).toBeInTheDocument();
    const ws = await streaming();
    await act(() => vi.advanceTimersByTimeAsync(65_000));
    expect(screen.getByText('リアルタイム認識中 1:05')).toBeInTheDocument();

    act(() => ws.reply('U {"text":"右肺"}'));
    expect(screen.getByText('右肺')).toBeInTheDocument();
    expect(box.value).toBe(' ');
    // Only spaces still take the line break, unlike appendText.
    act(() => ws.reply('A {"text":"右肺に結節。"}'));
    expect(box.value).toBe(' \n右肺に結節。');

    await broadcast(VOICE_PTT_STOP_EVENT);
    await act(() => vi.advanceTimersByTimeAsync(199));
    expect(ws.texts()).not.toContain('e');
    expect(strip()).not.toBeNull();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
      await settle(20);
      await vi.advanceTimersByTimeAsync(300);
    });
    expect(ws.texts()).toContain('e');
    expect(strip()).toBeNull();
  });

  it('goes on while the input turns busy, and still adds its results', async () => {
    const { box, rerender } = mount();
    await listening();
    await broadcast(VOICE_PTT_START_EVENT);
    const ws = await streaming();
    rerender({ disabled: true });
    expect(screen.queryByTitle('押している間だけ録音（離すと停止）')).toBeNull();
    expect(strip()).not.toBeNull();
    act(() => ws.reply('A {"text":"肝臓に結節。"}'));
    expect(box.value).toBe('肝臓に結節。');
  });

  it('the microphone records while held; a release anywhere in the window stops it', async () => {
    mount();
    const button = screen.getByTitle('押している間だけ録音（離すと停止）');
    expect(fireEvent.contextMenu(button)).toBe(false);
    fireEvent.pointerDown(button);
    expect(screen.getByText('接続中...')).toBeInTheDocument();
    expect(within(button).getByLabelText('接続中')).toBeInTheDocument();
    await streaming();
    fireEvent.pointerUp(document.body);
    expect(strip()).toBeNull();

    // One release per hold: a later release elsewhere stops nothing new.
    fireEvent.pointerDown(button);
    fireEvent.pointerCancel(window);
    expect(strip()).toBeNull();
  });

  it('the strip\'s stop button and the handle end dictation at once', async () => {
    const { handle } = mount();
    await listening();
    await broadcast(VOICE_PTT_START_EVENT);
    await streaming();
    fireEvent.click(screen.getByRole('button', { name: '■ 停止' }));
    expect(strip()).toBeNull();

    await broadcast(VOICE_PTT_START_EVENT);
    await streaming();
    act(() => handle().stopVoice());
    expect(strip()).toBeNull();
  });

  it('shows a failure in the error line until the facility clears it', async () => {
    vi.stubGlobal('navigator', { ...navigator, mediaDevices: undefined, onLine: true });
    mount();
    await listening();
    await broadcast(VOICE_PTT_START_EVENT);
    expect(screen.getByRole('alert')).toHaveTextContent('音声入力はこの環境では利用できません');
  });
});
