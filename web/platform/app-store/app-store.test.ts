// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { initialAppData, useAppStore, type AppData } from './app-store';
import { chatMessagesFromWire, chatMessagesToWire, createMsgId, type ChatMessage } from './records';

const state = () => useAppStore.getState();
const msg = (id: string, extra: Partial<ChatMessage> = {}): ChatMessage => ({
  id,
  role: 'agent',
  content: '',
  timestamp: 1,
  ...extra,
});

describe('createMsgId', () => {
  it('gives distinct ids within one millisecond, the counter rising by one', () => {
    vi.spyOn(Date, 'now').mockReturnValue(1_700_000_000_000);
    const [a, b] = [createMsgId(), createMsgId()];
    const m = /^msg-1700000000000-(\d+)$/;
    expect(a).toMatch(m);
    expect(Number(m.exec(b)![1])).toBe(Number(m.exec(a)![1]) + 1);
  });
});

describe('message actions', () => {
  it('updateMessage merges top-level fields into one message and keeps the others as they are', () => {
    const other = msg('b');
    state().setMessages([msg('a', { content: 'old', reportDraft: { raw: 'r', findings: 'f' } }), other]);
    state().updateMessage('a', { content: 'new', reportDraft: { raw: 'x' } });
    expect(state().messages[0]).toMatchObject({ content: 'new', reportDraft: { raw: 'x' } });
    expect(state().messages[0]!.reportDraft).not.toHaveProperty('findings');
    expect(state().messages[1]).toBe(other);
  });

  it.each([
    ['a draft with raw grows it', msg('a', { reportDraft: { raw: '【所見】' } }), { raw: '【所見】肺' }],
    ['a draft without raw starts from the token', msg('a', { reportDraft: { findings: 'f' } }), { raw: '肺', findings: 'f' }],
    ['a message without a draft stays', msg('a'), undefined],
  ])('appendStreamToken: %s', (_name, message, draft) => {
    state().setMessages([message]);
    state().appendStreamToken('a', '肺');
    expect(state().messages[0]!.reportDraft).toEqual(draft);
  });

  it('an unknown id changes nothing', () => {
    const list = [msg('a', { reportDraft: {} })];
    state().setMessages(list);
    state().updateMessage('zz', { content: 'x' });
    state().appendStreamToken('zz', 'x');
    expect(state().messages).toBe(list);
  });
});

describe('resets', () => {
  const dirty: Partial<AppData> = {
    screen: 'chat',
    alwaysOnTop: false,
    mode: 'check',
    isConsultMode: true,
    messages: [msg('a')],
    chatPhase: 'findings_input',
    currentStep: 3,
    stepLabel: '所見',
    isLoading: true,
    subMode: 'emergency',
    patient: { id: 'p1', name: '患者' },
    pastReports: [{ reportDate: '', findings: 'f', impression: 'i', source: 'manual' }],
    pastReportSummary: 's',
    findingsInput: '所見',
    draft: { raw: 'r' },
    reportId: '',
    selectedManualId: 'sm',
    structuredFindings: { a: 'b' },
    checkInputText: 'text',
    checkResult: {},
    reportStartTime: 5,
    sessionReports: [{ patientName: '—', patientId: '', subMode: 'normal', startTime: 1, endTime: 2 }],
  };
  const fresh = initialAppData();

  it.each([
    ['clearChat', () => state().clearChat(), ['messages', 'chatPhase', 'currentStep', 'stepLabel', 'isLoading']],
    [
      'resetReportData',
      () => state().resetReportData(),
      ['subMode', 'patient', 'pastReports', 'pastReportSummary', 'findingsInput', 'draft', 'reportId', 'reportStartTime', 'structuredFindings'],
    ],
    ['resetCheckData', () => state().resetCheckData(), ['checkInputText', 'checkResult', 'patient', 'pastReports', 'pastReportSummary']],
    ['resetAll', () => state().resetAll(), Object.keys(dirty).filter((k) => k !== 'screen' && k !== 'alwaysOnTop')],
  ])('%s resets exactly its fields', (_name, run, resetKeys) => {
    useAppStore.setState(dirty);
    run();
    for (const key of Object.keys(dirty) as (keyof AppData)[]) {
      expect([key, state()[key]]).toEqual([key, resetKeys.includes(key) ? fresh[key] : dirty[key]]);
    }
  });
});

describe('wire form of chat messages', () => {
  it('writes id, role ("ai" for the agent), content and timestamp only', () => {
    expect(chatMessagesToWire([msg('a', { content: 'c', choices: [] }), msg('b', { role: 'doctor' })])).toEqual([
      { id: 'a', role: 'ai', content: 'c', timestamp: 1 },
      { id: 'b', role: 'doctor', content: '', timestamp: 1 },
    ]);
  });

  it('reads entries back with fresh ids and times where they are missing or mistyped', () => {
    vi.spyOn(Date, 'now').mockReturnValue(1000);
    const read = chatMessagesFromWire([
      { id: 'keep', role: 'doctor', content: '所見', timestamp: 7 },
      { role: 'ai', timestamp: 'yesterday', content: 5 },
      'junk',
    ]);
    expect(read[0]).toEqual({ id: 'keep', role: 'doctor', content: '所見', timestamp: 7 });
    expect(read[1]).toMatchObject({ role: 'agent', content: '', timestamp: 1001 });
    expect(read[1]!.id).toMatch(/^msg-1000-\d+$/);
    expect(read[2]).toMatchObject({ role: 'agent', timestamp: 1002 });
  });

  it.each([null, {}, 'x', 3])('gives no messages for %j', (value) => {
    expect(chatMessagesFromWire(value)).toEqual([]);
  });
});
