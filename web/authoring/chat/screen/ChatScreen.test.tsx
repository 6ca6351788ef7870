// The chat screen's wiring, over the fake desktop: what reaches the input (panel text, template
// shortcuts), what reaches the workflow (screenshots, device buttons, menu, history, cards).
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { StrictMode } from 'react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { API, fakeFetch, json, setupDesktop } from '../../../test/helpers';
import { testUser } from '../../../test/users';
import { defaultSettings, frameBatch, useAppStore, useAuthStore, useSettingsStore, type ChatMessage } from '../../../platform';
import { settle, type FakeDesktop } from '../../../platform/testing';
import type { BoilerplateTemplate } from '../../service';
import { ChatScreen } from './ChatScreen';

const wf = vi.hoisted(() => {
  const names = [
    'startChat', 'selectMode', 'selectSubMode', 'confirmCriteria', 'confirmTemplate', 'submitStructuredFindings',
    'handleSend', 'handleChoice', 'processScreenshot', 'confirmPatient', 'saveDraftEdit', 'goHomeFromToolbar',
    'loadFromHistory', 'startScreenshotWithCategory', 'selectCategory', 'cancelCategory', 'onScreenshotOverlayCancelled',
    'handleBoilerplateSaved', 'handleCheckApproval', 'generateTemplate',
  ] as const;
  return Object.fromEntries(names.map((n) => [n, vi.fn(async () => {})])) as Record<(typeof names)[number], ReturnType<typeof vi.fn>>;
});
vi.mock('../workflow', async (actual) => ({ ...(await actual<object>()), useChatWorkflow: () => wf }));

const template = (id: string, body: string, shortcut: string | null): BoilerplateTemplate => ({
  id, title: id, body, modality: null, shortcut, folder_id: 'f1',
});

let desktop: FakeDesktop;
/** What the service's shortcut list answers now; a function may fail or wait. */
let shortcutList: () => Response | Promise<Response>;
/** The template the editor's header has chosen. */
let chosenTemplate: string | null = null;

const message = (id: string, extra: Partial<ChatMessage> = {}): ChatMessage => ({
  id, role: 'agent', content: `message ${id}`, timestamp: 0, ...extra,
});

/** Renders the screen and lets its listeners subscribe. */
async function mount(state: Partial<ReturnType<typeof useAppStore.getState>> = {}) {
  useAppStore.setState({ messages: [message('m0')], chatPhase: 'findings_input', ...state });
  const view = render(<ChatScreen candidateTemplateId={() => chosenTemplate} />);
  for (let i = 0; i < 4; i++) await act(settle);
  return view;
}

const box = () => screen.getByRole('textbox') as HTMLTextAreaElement;
/** A broadcast from another window, as a side panel or the shell sends it. */
const fromPanel = (event: string, payload: unknown) =>
  act(async () => {
    await desktop.window('candidate-panel').shell.emit(event, payload);
    await settle();
  });
const pressDevice = (button: string) => fromPanel('speechmike-button', { button, pressed: true });

/**
 * Animation frames run by hand (the page's shared frame: a stream's store write and the
 * typewriter's step); `frame` runs the callbacks asked for so far.
 */
function fakeFrames() {
  let frames: FrameRequestCallback[] = [];
  let time = 0;
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb));
  vi.stubGlobal('cancelAnimationFrame', () => {});
  return () =>
    act(async () => {
      const now = frames;
      frames = [];
      time += 16.7;
      for (const cb of now) cb(time);
    });
}

/**
 * The conversation's box, 300 px high over 1,000 px and at its end, with the scroll positions
 * written to it (each write lands where the box allows).
 */
function trackedList() {
  const el = screen.getByTestId('chat-messages');
  let top = 700;
  const writes: number[] = [];
  Object.defineProperty(el, 'scrollHeight', { configurable: true, get: () => 1000 });
  Object.defineProperty(el, 'clientHeight', { configurable: true, get: () => 300 });
  Object.defineProperty(el, 'scrollTop', {
    configurable: true,
    get: () => top,
    set: (v: number) => {
      writes.push(v);
      top = Math.min(v, 700);
    },
  });
  /** A scroll to `to`, as its scroll event reports it. */
  const scrollTo = (to: number) => {
    top = to;
    fireEvent.scroll(el);
  };
  return { el, writes, scrollTo };
}

beforeEach(() => {
  chosenTemplate = null;
  for (const op of Object.values(wf)) op.mockReset().mockResolvedValue(undefined);
  desktop = setupDesktop(['main', 'candidate-panel']);
  useSettingsStore.setState({
    settings: {
      ...defaultSettings(),
      apiBaseUrl: API,
      speechMikeAutoConnect: false,
      speechMikeButtonMap: {
        forward: 'next_step', eol_prio: 'report_confirm', rewind: 'prev_step', f4: 'copy_report',
        f1: 'screenshot', f2: 'mini_float_toggle', f3: 'candidate_panel', stop: 'voice_stop',
      },
    },
    loaded: true,
  });
  useAuthStore.setState({ token: 'tok-1', user: testUser() });
  shortcutList = () => json(200, []);
  fakeFetch((call) => (call.url.includes('/with-shortcuts') ? shortcutList() : json(200, [])));
  Element.prototype.scrollIntoView = vi.fn();
});

afterEach(() => {
  vi.unstubAllGlobals();
  delete (Element.prototype as { scrollIntoView?: unknown }).scrollIntoView;
});

describe('ChatScreen start and layout', () => {
  it('starts the chat when the conversation is empty and keeps a kept one', async () => {
    await mount({ messages: [] });
    expect(wf.startChat).toHaveBeenCalledWith();
    wf.startChat.mockClear();
    await mount({ messages: [message('kept')] });
    expect(wf.startChat).not.toHaveBeenCalled();
  });

  it('shows the typing indicator while busy unless a message streams; a new message or the indicator is scrolled to smoothly, a change at once', async () => {
    await mount({ isLoading: false });
    const typing = () => document.querySelector('.vq-message--typing');
    const scroll = vi.mocked(Element.prototype.scrollIntoView);
    const list = trackedList();
    scroll.mockClear();
    act(() => useAppStore.setState({ isLoading: true }));
    expect(typing()).not.toBeNull();
    expect(scroll).toHaveBeenCalledWith({ behavior: 'smooth', block: 'end' });
    expect(scroll.mock.contexts.at(-1)).toBe(screen.getByTestId('chat-end'));
    scroll.mockClear();
    act(() => useAppStore.setState({ messages: [message('m0'), message('m1', { streaming: true, reportDraft: { raw: 'x', findings: 'x', impression: '' } })] }));
    expect(typing()).toBeNull();
    expect(scroll).toHaveBeenCalledWith({ behavior: 'smooth', block: 'end' });
    // The stream's end: the finished draft in its place, and not busy; followed at once.
    scroll.mockClear();
    list.writes.length = 0;
    await act(async () => useAppStore.setState({ messages: [message('m0'), message('m1', { reportDraft: { raw: 'x', findings: 'x', impression: '' } })], isLoading: false }));
    expect(scroll).not.toHaveBeenCalled();
    expect(list.writes).toEqual([1000]);
  });

  it('keeps the doctor’s scroll while a draft streams until the doctor is back at the bottom; a new message is still brought in', async () => {
    const frame = fakeFrames();
    const streamingDraft = (raw: string) => message('m1', { streaming: true, reportDraft: { raw, findings: '', impression: '' } });
    await mount({ messages: [message('m0'), streamingDraft('')] });
    const list = trackedList();
    const scroll = vi.mocked(Element.prototype.scrollIntoView);
    // The stream's store write and the typewriter's step share each frame. Per frame until the
    // text is all shown: the scroll writes, and whether the frame revealed text.
    const batch = frameBatch((text) => useAppStore.getState().appendStreamToken('m1', text));
    const shownText = () => document.querySelector('.vq-draft__raw')?.textContent ?? '';
    const followed = async (text: string) => {
      batch.push(text);
      const frames: { writes: number; revealed: boolean }[] = [];
      const whole = useAppStore.getState().messages.find((m) => m.id === 'm1')!.reportDraft!.raw! + text;
      while (frames.length < 10 && (frames.length === 0 || shownText() !== whole)) {
        const before = shownText();
        list.writes.length = 0;
        await frame();
        frames.push({ writes: list.writes.length, revealed: shownText() !== before });
      }
      expect(shownText()).toBe(whole);
      const revealing = frames.filter((f) => f.revealed);
      expect(revealing.length).toBeGreaterThan(0);
      expect(frames.filter((f) => !f.revealed).every((f) => f.writes === 0)).toBe(true);
      // Following: one write in each frame that revealed text; scrolled up: none.
      const writes = revealing.map((f) => f.writes);
      return writes.every((w) => w === writes[0]) ? writes[0] : writes;
    };

    scroll.mockClear();
    expect(await followed('【所見】右肺に結節を認める。')).toBe(1);
    expect(scroll).not.toHaveBeenCalled();

    fireEvent.wheel(list.el, { deltaY: -120 });
    list.scrollTo(400);
    expect(await followed('辺縁は不整。')).toBe(0);
    // Scrolling that does not reach the bottom changes nothing; reaching it follows again.
    fireEvent.wheel(list.el, { deltaY: 60 });
    list.scrollTo(500);
    expect(await followed('胸水なし。')).toBe(0);
    list.scrollTo(700);
    expect(await followed('縦隔に腫大リンパ節なし。')).toBe(1);

    // Keys upwards leave too; a message added is scrolled to all the same.
    fireEvent.keyDown(list.el, { key: 'PageUp' });
    list.scrollTo(100);
    expect(await followed('肝に低吸収域。')).toBe(0);
    expect(scroll).not.toHaveBeenCalled();
    act(() => useAppStore.setState({ messages: [...useAppStore.getState().messages, message('m2')] }));
    expect(scroll).toHaveBeenCalledWith({ behavior: 'smooth', block: 'end' });
  });

  it('shows the quota header in a consultation, the steps otherwise', async () => {
    await mount({ isConsultMode: false, currentStep: 2, stepLabel: '作成 ▸ ① 患者情報' });
    expect(screen.getByText('作成 ▸ ① 患者情報')).toBeInTheDocument();
    act(() => useAppStore.setState({ isConsultMode: true }));
    expect(screen.getByText('💬 診断相談')).toBeInTheDocument();
    expect(screen.queryByText('作成 ▸ ① 患者情報')).toBeNull();
  });
});

describe('text from side panels', () => {
  it.each([false, true])('insert, replace and remove reach the input (busy: %s)', async (busy) => {
    await mount({ isLoading: busy });
    await fromPanel('panel-insert-text', { text: '肝臓に異常なし。' });
    expect(box().value).toBe('肝臓に異常なし。');
    await fromPanel('panel-insert-text', { text: 'A' });
    await fromPanel('panel-insert-text', { text: 'y' });
    expect(box().value).toBe('肝臓に異常なし。\nA\ny');
    await fromPanel('panel-remove-text', { text: 'A' });
    expect(box().value).toBe('肝臓に異常なし。\ny');
    await fromPanel('panel-remove-text', { text: 'absent' });
    await fromPanel('panel-insert-text', { nottext: 1 });
    expect(box().value).toBe('肝臓に異常なし。\ny');
    await fromPanel('panel-replace-text', { text: '置き換え' });
    expect(box().value).toBe('置き換え');
  });
});

describe('template shortcuts', () => {
  const registered = () => desktop.callsTo('register_template_shortcut').map((c) => c.args);
  const released = () => desktop.callsTo('unregister_template_shortcut').map((c) => c.args.shortcutKey).sort();

  it('registers at mount; a press inserts the body as it is now, also of a shortcut set meanwhile; released at unmount', async () => {
    shortcutList = () => json(200, [template('t1', '肝臓に異常を認めません。', 'Ctrl+Alt+K'), template('t2', 'no key', null)]);
    const view = await mount();
    await vi.waitFor(() => expect(registered()).toEqual([{ shortcutKey: 'Ctrl+Alt+K', templateId: 't1' }]));

    // Edited and added in the boilerplate panel while the chat is shown.
    shortcutList = () => json(200, [template('t1', '肝臓は正常。', 'Ctrl+Alt+K'), template('t3', '胆嚢は正常。', 'Ctrl+Alt+J')]);
    await fromPanel('boilerplate-shortcut-triggered', 't3');
    await vi.waitFor(() => expect(box().value).toBe('胆嚢は正常。'));
    await fromPanel('boilerplate-shortcut-triggered', 't1');
    await vi.waitFor(() => expect(box().value).toBe('胆嚢は正常。\n肝臓は正常。'));

    // The service cannot be read: the body known here is used; an unknown id inserts nothing.
    shortcutList = () => json(500, {});
    await fromPanel('boilerplate-shortcut-triggered', 'zz');
    await fromPanel('boilerplate-shortcut-triggered', 't3');
    await vi.waitFor(() => expect(box().value).toBe('胆嚢は正常。\n肝臓は正常。\n胆嚢は正常。'));

    view.unmount();
    expect(released()).toEqual(['Ctrl+Alt+J', 'Ctrl+Alt+K']);
  });

  it('a refused key is skipped, the others are still registered', async () => {
    desktop.handle('register_template_shortcut', (args) => {
      if (args.shortcutKey === 'Bad') throw 'ショートカット登録に失敗しました: invalid';
      return null;
    });
    shortcutList = () => json(200, [template('a', 'A', 'Bad'), template('b', 'B', 'Ctrl+B')]);
    await mount();
    await vi.waitFor(() => expect(registered().map((a) => a.shortcutKey)).toEqual(['Bad', 'Ctrl+B']));
  });

  it('an unmount before the list arrives registers and releases nothing', async () => {
    const answers: ((r: Response) => void)[] = [];
    shortcutList = () => new Promise<Response>((r) => answers.push(r));
    const view = await mount();
    view.unmount();
    answers[0]!(json(200, [template('t1', 'x', 'Ctrl+K')]));
    await act(settle);
    await act(settle);
    expect(registered()).toEqual([]);
    expect(released()).toEqual([]);
  });

  it('a list of an effect run that was undone is dropped (development double run)', async () => {
    shortcutList = () => json(200, [template('t1', 'x', 'Ctrl+K')]);
    useAppStore.setState({ messages: [message('m0')], chatPhase: 'findings_input' });
    const view = render(
      <StrictMode>
        <ChatScreen />
      </StrictMode>,
    );
    await vi.waitFor(() => expect(registered()).toEqual([{ shortcutKey: 'Ctrl+K', templateId: 't1' }]));
    for (let i = 0; i < 4; i++) await act(settle);
    expect(registered()).toHaveLength(1);
    view.unmount();
  });
});

describe('screenshots', () => {
  it('hands a capture to the workflow unchanged and tells it of a cancel', async () => {
    await mount();
    await fromPanel('screenshot-captured-main', 'iVBORw0KGgo=');
    expect(wf.processScreenshot).toHaveBeenCalledWith('iVBORw0KGgo=');
    await fromPanel('screenshot-cancelled', null);
    expect(wf.onScreenshotOverlayCancelled).toHaveBeenCalledOnce();
  });
});

describe('device actions', () => {
  it('next step sends what the send button sends, and nothing while busy or blank', async () => {
    await mount();
    await pressDevice('forward');
    expect(wf.handleSend).not.toHaveBeenCalled();
    await userEvent.type(box(), '  肝S6に結節  ');
    await pressDevice('forward');
    expect(wf.handleSend).toHaveBeenCalledWith('肝S6に結節');
    expect(box().value).toBe('');
    wf.handleSend.mockClear();
    act(() => useAppStore.setState({ isLoading: true }));
    await fromPanel('panel-insert-text', { text: 'busy' });
    await pressDevice('forward');
    expect(wf.handleSend).not.toHaveBeenCalled();
  });

  it('confirm in a draft review takes the latest draft offer, never an empty revision; elsewhere an empty send', async () => {
    const offer = (id: string) => message(id, { choices: [{ id: 'confirm_draft', action: 'confirm_draft', label: 'この内容で確定する', icon: '✅' }] });
    await mount({ chatPhase: 'draft_review', messages: [offer('d1'), offer('d2'), message('note')] });
    await pressDevice('eol_prio');
    expect(wf.handleChoice).toHaveBeenCalledWith('d2', 'confirm_draft');
    expect(wf.handleSend).not.toHaveBeenCalled();

    wf.handleChoice.mockClear();
    act(() => useAppStore.setState({ messages: [message('plain')] }));
    await pressDevice('eol_prio');
    expect(wf.handleChoice).not.toHaveBeenCalled();
    expect(wf.handleSend).not.toHaveBeenCalled();

    act(() => useAppStore.setState({ chatPhase: 'findings_input' }));
    await pressDevice('eol_prio');
    expect(wf.handleSend).toHaveBeenCalledWith('');
  });

  it('back, screenshot, mini float, copy and the candidate panel', async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    chosenTemplate = 'tpl-9';
    await mount({
      patient: { id: 'P1', name: '山田', clinicalInfo: '' },
      findingsInput: '送った所見',
      messages: [
        message('a', { reportDraft: { raw: '【所見】\n古い', findings: '古い', impression: '' } }),
        message('b', { reportDraft: { raw: '【所見】\nF\n\n【結論】\nI', findings: 'F', impression: 'I' } }),
        message('c'),
      ],
    });
    await pressDevice('rewind');
    expect(wf.goHomeFromToolbar).toHaveBeenCalledWith();
    await pressDevice('f1');
    expect(desktop.callsTo('open_screenshot_overlay')).toHaveLength(1);
    await pressDevice('f2');
    expect(desktop.callsTo('open_mini_float').map((c) => c.args)).toEqual([{}]);
    await pressDevice('f4');
    expect(writeText).toHaveBeenCalledWith('F\n\nI');
    await pressDevice('f3');
    const [open] = desktop.callsTo('open_candidate_panel');
    expect(JSON.parse(decodeURIComponent(String(open?.args.initData)))).toEqual({
      token: 'tok-1',
      user: testUser(),
      patient: { id: 'P1', name: '山田', clinicalInfo: '' },
      examPurpose: '送った所見',
      examTemplateId: 'tpl-9',
    });
    delete (navigator as { clipboard?: unknown }).clipboard;
  });
});

describe('toolbar, history and cards', () => {
  it('a work-mode pick and the new-report button both go through the unsaved-work question', async () => {
    useAuthStore.setState({ user: testUser({ consultEnabled: true }) });
    await mount();
    await userEvent.click(screen.getByRole('button', { name: /レポート作成/ }));
    await userEvent.click(screen.getByRole('menuitemradio', { name: /レポートチェック/ }));
    await userEvent.click(screen.getByRole('button', { name: '新規' }));
    expect(wf.goHomeFromToolbar.mock.calls).toEqual([[{ mode: 'check', subMode: undefined }], []]);
    expect(wf.startChat).not.toHaveBeenCalled();
  });

  it("only the current step's choices are drawn live; older ones are disabled, a consultation's stay live", async () => {
    const draftChoices = [
      { id: 'confirm_draft', action: 'confirm_draft', label: 'この内容で確定する', icon: '✅' },
      { id: 'regenerate_draft', action: 'regenerate_draft', label: '修正指示を入力して再生成', icon: '🔄' },
    ];
    await mount({
      chatPhase: 'draft_review',
      messages: [
        message('consult', { choices: [{ id: 'consult_back', action: 'consult_back', label: 'モード選択に戻る', icon: '🏠' }] }),
        message('first', { choices: draftChoices }),
        message('typed', { role: 'doctor', content: '結論を簡潔に' }),
        message('revised', { choices: draftChoices }),
      ],
    });
    const confirms = screen.getAllByRole('button', { name: /この内容で確定する/ });
    expect(confirms.map((b) => (b as HTMLButtonElement).disabled)).toEqual([true, false]);
    expect(confirms[0]).toHaveClass('vq-choice--dimmed');
    expect(screen.getByRole('button', { name: /モード選択に戻る/ })).toBeEnabled();
    await userEvent.click(confirms[0]!);
    expect(wf.handleChoice).not.toHaveBeenCalled();
    await userEvent.click(confirms[1]!);
    expect(wf.handleChoice).toHaveBeenCalledWith('revised', 'confirm_draft');
  });

  it('the history drawer closes before the chosen draft is loaded', async () => {
    fakeFetch((call) =>
      call.url.endsWith('/api/reports/my-queue') ? json(200, { items: [{ id: 'r1', patient_name: '佐藤', status: 'draft' }] }) : json(200, []),
    );
    wf.loadFromHistory.mockImplementation(async () => {
      expect(screen.queryByRole('dialog', { name: 'レポート履歴' })).toBeNull();
    });
    await mount();
    await userEvent.click(screen.getByRole('button', { name: '履歴' }));
    await userEvent.click(await screen.findByRole('button', { name: '→ 読み込む' }));
    expect(wf.loadFromHistory).toHaveBeenCalledWith(expect.objectContaining({ id: 'r1' }));
  });

  it('a transfer marks the message done on success and keeps the button after a failure', async () => {
    let fail = true;
    desktop.handle('transfer_report', () => {
      if (fail) throw '貼り付け先のウィンドウに転送できませんでした。レポートはクリップボードにコピーされています。';
      return null;
    });
    const sections = [{ label: '所見', text: 'F' }, { label: '結論', text: 'I' }];
    await mount({ chatPhase: 'report_confirmed', messages: [message('fin', { copyableSections: sections })] });
    const button = () => screen.getByRole('button', { name: /レポートシステムへ転送/ });
    await userEvent.click(button());
    await act(settle);
    expect(button()).toBeInTheDocument();
    // Told on the report it was asked for, in the shell's words.
    expect(screen.getByRole('alert')).toHaveTextContent('貼り付け先のウィンドウに転送できませんでした。レポートはクリップボードにコピーされています。');
    fail = false;
    await userEvent.click(button());
    expect(await screen.findByText('レポートシステムへの転送が完了しました')).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.queryByRole('button', { name: /レポートシステムへ転送/ })).toBeNull();
    expect(desktop.callsTo('transfer_report').map((c) => c.args.text)).toEqual(['F\n\nI', 'F\n\nI']);
  });

  it('a press while the transfer runs sends nothing more, and the outcome shown is the running one', async () => {
    // The shell answers a second transfer at once that one is running; that answer must never
    // stand in for the first one's failure.
    let fail: (reason: string) => void = () => {};
    desktop.handle('transfer_report', () => new Promise((_resolve, reject) => (fail = reject)));
    await mount({ chatPhase: 'report_confirmed', messages: [message('fin', { copyableSections: [{ label: '所見', text: 'F' }] })] });
    const button = () => screen.getByRole('button', { name: /レポートシステムへ転送/ });
    await userEvent.click(button());
    await act(settle);
    expect(button()).toBeDisabled();
    fireEvent.click(button());
    await act(settle);
    expect(desktop.callsTo('transfer_report')).toHaveLength(1);
    await act(async () => fail('貼り付け先のウィンドウに転送できませんでした。レポートはクリップボードにコピーされています。'));
    await act(settle);
    expect(screen.getByRole('alert')).toHaveTextContent('貼り付け先のウィンドウに転送できませんでした。');
    expect(button()).toBeEnabled();
  });

  it('keeps the unticked corrections of a draft on its message, in any phase, and across a remount', async () => {
    const proofread = {
      overallStatus: 'issues_found',
      issues: [
        { id: 'c1', type: 'error', original: '肝臓', suggestion: '肝', applied: false },
        { id: 'c2', type: 'warning', original: '腫瘤', suggestion: '結節', applied: false },
      ],
    };
    // The card is shown while the generation is still finishing: its ticks count already.
    const view = await mount({ chatPhase: 'findings_input', messages: [message('p', { proofread, proofreadEditable: true, reportDraft: { raw: 'x', findings: 'x', impression: '' } })] });
    await userEvent.click(screen.getByRole('checkbox', { name: /腫瘤/ }));
    expect(useAppStore.getState().messages[0]!.proofreadUnticked).toEqual(['c2']);
    view.unmount();
    await mount({ chatPhase: 'draft_review', messages: useAppStore.getState().messages });
    expect(screen.getByRole('checkbox', { name: /肝臓/ })).toBeChecked();
    expect(screen.getByRole('checkbox', { name: /腫瘤/ })).not.toBeChecked();
    expect(wf.handleCheckApproval).not.toHaveBeenCalled();
  });

  it('sends a number answer of the structured form as a number', async () => {
    const schema = { template_name: '', version: 'v1', meta: {}, sections: [{ title: 'S', items: [{ label: '偏位(mm)', type: 'number' }, { label: '出血', type: 'radio', options: ['なし', 'あり'] }] }] };
    await mount({ chatPhase: 'structured_input', messages: [message('f', { structuredForm: { schema, findings: {}, freeText: '', confirmed: false } })] });
    await userEvent.type(screen.getByLabelText('偏位(mm)'), '5');
    await userEvent.click(screen.getByRole('radio', { name: 'あり' }));
    await userEvent.click(screen.getByRole('button', { name: '🚀 レポートを生成' }));
    expect(wf.submitStructuredFindings).toHaveBeenCalledWith({ '偏位(mm)': 5, 出血: 'あり' }, '');
  });

  it('gives the input the focus back after a send and after a choice, once it takes input again', async () => {
    const view = await mount({ chatPhase: 'findings_input', messages: [message('q', { choices: [{ id: 'a', action: 'a', label: 'はい' }] })] });
    await userEvent.type(box(), '所見');
    await userEvent.click(screen.getByTitle('送信 (Shift+Enter)'));
    expect(wf.handleSend).toHaveBeenCalledWith('所見');
    // The workflow is busy for a while: the box is disabled and loses the focus.
    act(() => useAppStore.setState({ isLoading: true }));
    box().blur();
    act(() => useAppStore.setState({ isLoading: false }));
    expect(document.activeElement).toBe(box());

    await userEvent.click(screen.getByRole('button', { name: /はい/ }));
    expect(wf.handleChoice).toHaveBeenCalledWith('q', 'a');
    expect(document.activeElement).toBe(box());
    view.unmount();
  });

  it('hides the feature buttons of the input without their flags, and opens the negative-findings panel only with a session', async () => {
    useAuthStore.setState({ user: testUser({ negativeFindingsEnabled: true }) });
    await mount({ pastReports: [] });
    expect(screen.queryByRole('button', { name: /キー画像/ })).toBeNull();
    expect(screen.queryByRole('button', { name: /テンプレート/ })).toBeNull();
    const negative = screen.getByTitle('既入力の所見と検査目的に基づき、報告すべき陰性所見の候補を生成します');
    await userEvent.type(box(), '肝S6');
    await userEvent.click(negative);
    const [open] = desktop.callsTo('open_negative_findings_panel');
    expect(JSON.parse(decodeURIComponent(String(open?.args.initData)))).toMatchObject({ currentFindings: '肝S6', examPurpose: '', patient: null, subMode: 'normal' });
    act(() => useAuthStore.setState({ token: null }));
    await userEvent.click(negative);
    expect(desktop.callsTo('open_negative_findings_panel')).toHaveLength(1);
  });
});

// The check-approval path: a card outside the draft review reports to the workflow.
describe('check approval', () => {
  it('goes to handleCheckApproval with the message id and the ticked ids', async () => {
    const proofread = { overallStatus: 'issues_found', categoryChecks: {}, issues: [{ id: 'x1', type: 'error', original: 'a', suggestion: 'b', applied: false }] };
    await mount({ chatPhase: 'check_approval', messages: [message('chk', { proofread, proofreadEditable: true })] });
    await userEvent.click(within(screen.getByTestId('chat-messages')).getByRole('button', { name: '修正内容を確定' }));
    expect(wf.handleCheckApproval).toHaveBeenCalledWith('chk', ['x1']);
  });
});
