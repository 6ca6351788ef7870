// The findings pane as the doctor uses it: typing and the caret, template marks, the openers and
// their rules by mode, the hints and busy layers, dictation by push-to-talk, and the check's capture.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeFetch, json, setupDesktop } from '../../../test/helpers';
import { testUser } from '../../../test/users';
import { endCase, shell, useAuthStore, VOICE_PTT_START_EVENT, VOICE_PTT_STOP_EVENT, type FeatureFlags } from '../../../platform';
import {
  FakeAudioContext,
  FakeWebSocket,
  FakeWorkletNode,
  fakeMicrophone,
  settle,
  type FakeDesktop,
} from '../../../platform/testing';
import { useTemplateFillStore } from '../../service';
import { EditorStoreProvider, createEditorStore, type EditorFields, type EditorStore } from '../store';
import {
  EditorFindingsPane,
  PTT_TOOLTIP,
  SPEECHMIKE_VOICE_STOP_EVENT,
  STRIP_HEIGHT,
  appendReportCapture,
  caretScrollTop,
  insertDictation,
  type EditorFindingsPaneProps,
} from '.';

let desktop: FakeDesktop;

beforeEach(() => {
  desktop = setupDesktop(['main']);
});

function editorStore(fields: Partial<EditorFields> = {}): EditorStore {
  const store = createEditorStore();
  store.setState(fields);
  return store;
}

function mount(store: EditorStore, props: EditorFindingsPaneProps = {}) {
  const view = render(
    <EditorStoreProvider value={store}>
      <EditorFindingsPane {...props} />
    </EditorStoreProvider>,
  );
  const box = screen.getByRole('textbox', { name: '所見入力' }) as HTMLTextAreaElement;
  return { ...view, box };
}

const signIn = (flags: Partial<FeatureFlags> = {}) => useAuthStore.setState({ token: 'tok-1', user: testUser(flags) });
const buttonNames = () =>
  within(screen.getByText('定型文').parentElement!)
    .getAllByRole('button')
    .map((b) => b.textContent);
const initDataOf = (cmd: string) =>
  desktop.callsTo(cmd).map((c) => JSON.parse(decodeURIComponent(String(c.args.initData))) as Record<string, unknown>);

describe('dictated text goes in at the selection', () => {
  it.each([
    ['caret at the very start', '所見', 0, 0, '結節。', '結節。所見', 3],
    ['caret after "A"', 'A', 1, 1, '結節。', 'A\n結節。', 5],
    ['caret after a line break', 'A\n', 2, 2, '結節。', 'A\n結節。', 5],
    ['empty text', '', 0, 0, '結節。', '結節。', 3],
    ['a selection is replaced', 'A\n不要な文\nB', 2, 6, '結節。', 'A\n結節。\nB', 5],
    ['a selection after a letter', 'AXY', 1, 3, '結節。', 'A\n結節。', 5],
    ['positions beyond a shortened text', 'AB', 7, 9, '結節。', 'AB\n結節。', 6],
  ])('%s', (_name, text, start, end, result, expected, caret) => {
    expect(insertDictation(text, start, end, result)).toEqual({ text: expected, caret });
  });
});

describe('the caret stays clear of the strip', () => {
  const metrics = { lineHeight: 22, scrollTop: 100, clientHeight: 200 };

  it.each([
    ['a line in the clear area stays', 150, null],
    ['the last clear line stays', 200 - STRIP_HEIGHT + 100 - 22, null],
    ['a line under the strip scrolls up to its edge', 260, 260 + 22 - (200 - STRIP_HEIGHT)],
    ['a line above the view scrolls to a line before it', 60, 38],
    ['near the top it scrolls no further than 0', 10, 0],
  ])('%s', (_name, caretTop, expected) => {
    expect(caretScrollTop({ ...metrics, caretTop })).toBe(expected);
  });

  it('typing past the visible bottom keeps the caret line 32 px above the lower edge', () => {
    const clientHeight = 200;
    let scrollTop = 0;
    for (let line = 0; line < 40; line += 1) {
      const caretTop = 10 + line * 22;
      scrollTop = caretScrollTop({ caretTop, lineHeight: 22, scrollTop, clientHeight }) ?? scrollTop;
      expect(caretTop + 22).toBeLessThanOrEqual(scrollTop + clientHeight - STRIP_HEIGHT);
      expect(caretTop).toBeGreaterThanOrEqual(scrollTop);
    }
  });
});

describe('typing', () => {
  it('writes every change to the store and drops the empty hint', () => {
    const store = editorStore();
    const { box } = mount(store);
    expect(screen.getByText('手入力または音声入力で所見を入力してください。')).toBeInTheDocument();
    fireEvent.change(box, { target: { value: '肝臓に結節' } });
    expect(store.getState().findingsText).toBe('肝臓に結節');
    expect(screen.queryByText('手入力または音声入力で所見を入力してください。')).toBeNull();
    expect(screen.getByText('5文字')).toBeInTheDocument();
  });

  it('shows what others write to the findings (panels, the template)', () => {
    const store = editorStore();
    const { box } = mount(store);
    act(() => store.getState().setFindingsText('パネルから'));
    expect(box.value).toBe('パネルから');
  });
});

describe('template mode', () => {
  beforeEach(() => act(() => useTemplateFillStore.getState().activateTemplateMode('t')));

  const overlay = () => screen.getByTestId('template-overlay');
  const marks = () => overlay().querySelectorAll('.vq-findings__mark');

  it.each([
    ['?? a ???', 2],
    ['????', 2],
    ['?', 0],
    ['測定値 ?? mm、?? mm', 2],
  ])('"%s" shows %i highlights and as many remaining', (text, count) => {
    mount(editorStore({ findingsText: text }));
    expect(marks()).toHaveLength(count);
    expect(overlay().textContent).toBe(`${text}\n`);
    expect(screen.getByRole('status')).toHaveTextContent(`?? 残 ${count}件`);
    const strip = screen.getByText(/文字/);
    if (count > 0) expect(strip).toHaveTextContent(`${text.length}文字 | ?? 残 ${count}件`);
    else expect(strip).toHaveTextContent(/^\d+文字$/);
  });

  it("counts no template the chat holds: its places are in the chat's box, not in these findings", () => {
    act(() => useTemplateFillStore.getState().activateTemplateMode('肝臓 ?? cm', 'chat'));
    mount(editorStore({ findingsText: '所見' }));
    expect(screen.queryByTestId('template-overlay')).toBeNull();
    expect(screen.queryByText(/残 0件/)).toBeNull();
    act(() => useTemplateFillStore.getState().activateTemplateMode('肝臓 ?? cm', 'editor'));
    expect(screen.getByRole('status')).toHaveTextContent('?? 残 0件');
  });

  it('shows markup in the findings as text', () => {
    const text = '<b>太字</b> & <img src=x onerror="alert(1)"> ??';
    mount(editorStore({ findingsText: text }));
    expect(overlay().querySelector('b, img')).toBeNull();
    expect(overlay().textContent).toBe(`${text}\n`);
    expect(marks()).toHaveLength(1);
  });

  it('follows the text area\'s scroll position', () => {
    const { box } = mount(editorStore({ findingsText: '??\n'.repeat(50) }));
    const layer = overlay();
    Object.defineProperty(box, 'scrollTop', { value: 120, writable: true, configurable: true });
    Object.defineProperty(layer, 'scrollTop', { value: 0, writable: true, configurable: true });
    fireEvent.scroll(box);
    expect(layer.scrollTop).toBe(120);
  });

  it('"解除" ends template mode and leaves the text as it is', () => {
    const store = editorStore({ findingsText: '径 ?? mm' });
    mount(store);
    fireEvent.click(screen.getByRole('button', { name: '解除' }));
    expect(useTemplateFillStore.getState().isTemplateMode).toBe(false);
    expect(screen.queryByTestId('template-overlay')).toBeNull();
    expect(store.getState().findingsText).toBe('径 ?? mm');
  });
});

describe('openers', () => {
  const ALL_FLAGS = { templateGenerationEnabled: true, negativeFindingsEnabled: true };

  it.each([
    ['report, no flags', 'report', {}, false, false, ['定型文', '候補文章']],
    ['report, all flags, key image', 'report', ALL_FLAGS, true, false, ['定型文', '候補文章', 'キー画像', 'テンプレート生成', '陰性所見追加']],
    ['check, all flags, key image', 'check', ALL_FLAGS, true, true, ['定型文', '候補文章', 'キー画像', 'スクショ']],
    ['check, all flags', 'check', ALL_FLAGS, false, true, ['定型文', '候補文章', 'スクショ']],
  ] as const)('%s', (_name, editorMode, flags, keyImage, showScreenshot, names) => {
    signIn(flags);
    mount(editorStore({ editorMode }), { keyImage, showScreenshot, onScreenshot: () => {} });
    expect(buttonNames()).toEqual(names);
  });

  it('without a session token "定型文" does nothing', async () => {
    useAuthStore.setState({ token: null, user: null });
    mount(editorStore());
    fireEvent.click(screen.getByRole('button', { name: '定型文' }));
    await act(() => settle(5));
    expect(desktop.callsTo('open_boilerplate_panel')).toEqual([]);
  });

  it('each panel gets the session and the store\'s values at the click; a failed command is ignored', async () => {
    signIn({ templateGenerationEnabled: true, negativeFindingsEnabled: true });
    const { token, user } = useAuthStore.getState();
    const pastReports = [{ reportDate: '2024/01/05', findings: '結節', impression: '', source: 'ocr' as const }];
    const store = editorStore({ reportSubMode: 'checkup', pastReports });
    mount(store, { keyImage: true });
    act(() => {
      store.getState().setPatient({ name: '検証 花子', modality: 'CT', clinicalInfo: '腹痛' });
      store.getState().setFindingsText('肝臓に結節');
    });
    desktop.handle('open_candidate_panel', () => {
      throw 'window failed';
    });
    for (const name of ['定型文', '候補文章', 'キー画像', 'テンプレート生成', '陰性所見追加']) {
      fireEvent.click(screen.getByRole('button', { name }));
    }
    await act(() => settle(10));
    const patient = { name: '検証 花子', modality: 'CT', clinicalInfo: '腹痛' };
    expect(initDataOf('open_boilerplate_panel')).toEqual([{ token, user }]);
    // No template chosen: examTemplateId is left out.
    expect(initDataOf('open_candidate_panel')).toEqual([{ token, user, patient, examPurpose: '腹痛' }]);
    expect(initDataOf('open_key_image_panel')).toEqual([{ token, user, patient, pastReports }]);
    expect(initDataOf('open_template_gen_panel')).toEqual([{ token, user, patient, examPurpose: '腹痛', modality: 'CT' }]);
    expect(initDataOf('open_negative_findings_panel')).toEqual([
      {
        token,
        user,
        patient: { modality: 'CT', bodyPart: '', clinicalInfo: '腹痛' },
        examPurpose: '腹痛',
        currentFindings: '肝臓に結節',
        subMode: 'checkup',
      },
    ]);
    expect(screen.getByRole('textbox', { name: '所見入力' })).toBeInTheDocument();
  });

  it('without a patient the panels get null and empty texts; a chosen template goes to the candidates', async () => {
    signIn({ negativeFindingsEnabled: true });
    mount(editorStore({ templateId: 'tpl-9' }));
    fireEvent.click(screen.getByRole('button', { name: '候補文章' }));
    fireEvent.click(screen.getByRole('button', { name: '陰性所見追加' }));
    await act(() => settle(10));
    expect(initDataOf('open_candidate_panel')[0]).toMatchObject({ patient: null, examPurpose: '', examTemplateId: 'tpl-9' });
    expect(initDataOf('open_negative_findings_panel')[0]).toMatchObject({ patient: null, examPurpose: '', currentFindings: '' });
  });

  it('"スクショ" runs the action, and waits with a spinner while a capture is read', () => {
    const onScreenshot = vi.fn();
    const store = editorStore({ editorMode: 'check' });
    const { rerender } = mount(store, { showScreenshot: true, onScreenshot });
    fireEvent.click(screen.getByRole('button', { name: 'スクショ' }));
    expect(onScreenshot).toHaveBeenCalledOnce();

    rerender(
      <EditorStoreProvider value={store}>
        <EditorFindingsPane showScreenshot onScreenshot={onScreenshot} screenshotBusy />
      </EditorStoreProvider>,
    );
    expect(screen.getByRole('button', { name: 'スクショ' })).toBeDisabled();
    expect(screen.getByRole('status')).toHaveTextContent('スクリーンショットを解析中...');
    // No hint under the busy layer.
    expect(screen.queryByText('手入力または音声入力で所見を入力してください。')).toBeNull();
  });
});

describe('hints and busy layers', () => {
  const hintLines = () =>
    Array.from(document.querySelectorAll('.vq-findings__hint p')).map((p) => p.textContent);

  it.each([
    ['check', false, ['手入力または音声入力で所見を入力してください。', '・テキスト貼り付け、スクショ取込、音声入力に対応しています。']],
    [
      'report',
      true,
      [
        '手入力または音声入力で所見を入力してください。',
        '・手入力のほか、上部ボタンからも入力できます。',
        '・「定型文」「候補文章」から選択して挿入、「キー画像」で画像から所見生成ができます。',
        '・過去レポートがある場合は、患者情報欄の「過去レポートから生成」も利用できます。',
        '・キーワードだけでOK。音声認識の誤りはAIが自動補正します。',
      ],
    ],
  ] as const)('%s mode (key image: %s)', (editorMode, keyImage, lines) => {
    mount(editorStore({ editorMode }), { keyImage });
    expect(hintLines()).toEqual(lines);
  });

  it('without the key-image opener the second line ends plainly', () => {
    mount(editorStore());
    expect(hintLines()[2]).toBe('・「定型文」「候補文章」から選択して挿入できます。');
  });

  it('shows the patient pane\'s busy message over the text area', () => {
    const store = editorStore();
    mount(store);
    expect(screen.queryByRole('status')).toBeNull();
    act(() => store.getState().setAiGeneratingMessage('過去レポートを分析中...'));
    expect(screen.getByRole('status')).toHaveTextContent('過去レポートを分析中...');
  });

  it.each([
    ['report', true, true],
    ['check', true, false],
    ['report', false, false],
  ] as const)('the compact heading in %s mode (compact: %s): %s', (editorMode, compact, shown) => {
    mount(editorStore({ editorMode }), { compact });
    expect(screen.queryByText('追加の所見・キーワード（任意・音声入力可）') !== null).toBe(shown);
  });
});

describe('dictation', () => {
  const SPEECH = { ws_endpoint: 'ws://127.0.0.1:9/speech', engine: '-a-general', app_key: 'KEY-1' };
  const box = () => screen.getByRole('textbox', { name: '所見入力' }) as HTMLTextAreaElement;
  const recordingBox = () => screen.queryByText(/接続中\.\.\.|リアルタイム認識中/);
  const broadcast = (event: string) => act(() => shell.emit(event));
  const listening = () =>
    vi.waitFor(() => {
      for (const event of [VOICE_PTT_START_EVENT, VOICE_PTT_STOP_EVENT, SPEECHMIKE_VOICE_STOP_EVENT]) {
        expect(desktop.window('main').listenerCount(event)).toBe(1);
      }
    });
  async function streaming() {
    await act(() => settle(20));
    const ws = FakeWebSocket.last();
    act(() => ws.accept());
    act(() => ws.reply('s'));
    return ws;
  }

  describe('where the web view supports it', () => {
    beforeEach(() => {
      vi.useFakeTimers();
      FakeWebSocket.reset();
      FakeAudioContext.reset();
      vi.stubGlobal('WebSocket', FakeWebSocket);
      vi.stubGlobal('AudioContext', FakeAudioContext);
      vi.stubGlobal('AudioWorkletNode', FakeWorkletNode);
      vi.stubGlobal('navigator', { ...navigator, mediaDevices: fakeMicrophone(), onLine: true });
      fakeFetch(json(200, SPEECH));
    });

    afterEach(() => {
      vi.useRealTimers();
    });

    it('push-to-talk inserts the final results at the selection and stops 200 ms after the release', async () => {
      const store = editorStore({ findingsText: 'A\n古い文\nB' });
      mount(store);
      await listening();
      await broadcast(VOICE_PTT_START_EVENT);
      expect(screen.getByText('接続中...')).toBeInTheDocument();
      const ws = await streaming();
      await act(() => vi.advanceTimersByTimeAsync(65_000));
      expect(screen.getByText('リアルタイム認識中 1:05')).toBeInTheDocument();

      act(() => ws.reply('U {"text":"新しい"}'));
      expect(screen.getByText('新しい')).toBeInTheDocument();
      box().setSelectionRange(2, 5);
      act(() => ws.reply('A {"text":"新しい文"}'));
      expect(store.getState().findingsText).toBe('A\n新しい文\nB');
      await act(() => vi.advanceTimersByTimeAsync(0));
      expect(document.activeElement).toBe(box());
      expect([box().selectionStart, box().selectionEnd]).toEqual([6, 6]);

      await broadcast(VOICE_PTT_STOP_EVENT);
      await act(() => vi.advanceTimersByTimeAsync(199));
      expect(recordingBox()).not.toBeNull();
      await act(async () => {
        await vi.advanceTimersByTimeAsync(1);
        await settle(20);
        await vi.advanceTimersByTimeAsync(300);
      });
      expect(ws.texts()).toContain('e');
      expect(recordingBox()).toBeNull();
    });

    it('a dictation begun before "新規" stops with the case, and its late words stay out of the new findings', async () => {
      const store = editorStore({ findingsText: '' });
      mount(store);
      await listening();
      await broadcast(VOICE_PTT_START_EVENT);
      const ws = await streaming();
      act(() => void endCase('start-over', 'editor'));
      act(() => ws.reply('A {"text":"前の患者の所見"}'));
      expect(store.getState().findingsText).toBe('');
      await act(() => vi.advanceTimersByTimeAsync(500));
      expect(recordingBox()).toBeNull();
    });

    it('the SpeechMike\'s voice stop and the "■ 停止" button stop at once', async () => {
      mount(editorStore());
      await listening();
      await broadcast(VOICE_PTT_START_EVENT);
      await streaming();
      await broadcast(SPEECHMIKE_VOICE_STOP_EVENT);
      expect(recordingBox()).toBeNull();

      await broadcast(VOICE_PTT_START_EVENT);
      await streaming();
      fireEvent.click(screen.getByRole('button', { name: '■ 停止' }));
      expect(recordingBox()).toBeNull();
    });

    it('the push-to-talk button records while held, without the press\'s default or a context menu', async () => {
      mount(editorStore());
      const button = screen.getByTitle(PTT_TOOLTIP);
      expect(fireEvent.contextMenu(button)).toBe(false);
      expect(fireEvent.pointerDown(button, { button: 2 })).toBe(false);
      expect(within(button).getByLabelText('接続中')).toBeInTheDocument();
      await streaming();
      fireEvent.pointerUp(document.body);
      expect(recordingBox()).toBeNull();
    });

    it('leaving the pane ends the dictation and its listening', async () => {
      const { unmount } = mount(editorStore());
      await listening();
      await broadcast(VOICE_PTT_START_EVENT);
      const ws = await streaming();
      unmount();
      await act(() => vi.advanceTimersByTimeAsync(1_000));
      expect(ws.readyState).toBe(FakeWebSocket.CLOSED);
      expect(desktop.window('main').listenerCount(VOICE_PTT_START_EVENT)).toBe(0);
    });
  });

  it('where it is not supported there is no push-to-talk and no listening', async () => {
    mount(editorStore());
    await act(() => settle(10));
    expect(screen.queryByTitle(PTT_TOOLTIP)).toBeNull();
    expect(desktop.window('main').listenerCount(VOICE_PTT_START_EVENT)).toBe(0);
    expect(desktop.window('main').listenerCount(SPEECHMIKE_VOICE_STOP_EVENT)).toBe(0);
  });
});

describe('appendReportCapture', () => {
  const ocr = (answer: unknown) => fakeFetch(answer instanceof Error ? answer : json(200, answer));

  it.each([
    ['empty findings take the text alone', '', { text: ' 所見：肝臓に結節。 ' }, '所見：肝臓に結節。'],
    ['findings get it after a line break', '既存の文', { text: '結論：嚢胞。' }, '既存の文\n結論：嚢胞。'],
    ['an empty answer changes nothing', '既存の文', { text: '  ' }, '既存の文'],
    ['a failed reading changes nothing', '既存の文', new TypeError('Load failed'), '既存の文'],
  ])('%s', async (_name, before, answer, after) => {
    const { calls } = ocr(answer);
    const store = editorStore({ findingsText: before });
    await expect(appendReportCapture(store, 'AAAA')).resolves.toBeUndefined();
    expect(store.getState().findingsText).toBe(after);
    expect(calls[0]!.url).toContain('/api/ocr');
    expect(JSON.parse(String(calls[0]!.body))).toMatchObject({ image: 'AAAA', mode: 'report' });
  });

  it('a service error changes nothing', async () => {
    fakeFetch(json(500, { detail: 'down' }));
    const store = editorStore({ findingsText: '既存の文' });
    await appendReportCapture(store, 'AAAA');
    expect(store.getState().findingsText).toBe('既存の文');
  });

  it('keeps what was typed while the capture was read', async () => {
    let answer!: () => void;
    fakeFetch(() => new Promise<Response>((resolve) => (answer = () => resolve(json(200, { text: '読んだ文' })))));
    const store = editorStore({ findingsText: '前' });
    const done = appendReportCapture(store, 'AAAA');
    await vi.waitFor(() => expect(answer).toBeTypeOf('function'));
    store.getState().setFindingsText('前と後');
    answer();
    await done;
    expect(store.getState().findingsText).toBe('前と後\n読んだ文');
  });
});
