import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError, CLOSE_REQUEST_EVENT, useAppStore, useAuthStore, type User } from '../../../platform';
import { useConsultStore, useTemplateFillStore, type StoredReport } from '../../service';
import { deferred, settle, setupWorkflow, type WorkflowKit } from '../../../test/chat-workflow';
import { setShellImplementation } from '../../../platform/testing';
import * as create from './flows/create';
import { escapeHtml, modeTag, summaryTable } from './messages';
import { endDoctorSession } from './frame';
import { useChatWorkflow } from './use-chat-workflow';

vi.mock('./flows/create', async (importOriginal) => {
  const real = await importOriginal<typeof import('./flows/create')>();
  return { ...real, selectSubMode: vi.fn(real.selectSubMode) };
});

const app = () => useAppStore.getState();

function seedCase() {
  useAppStore.setState({
    messages: [{ id: 'm1', role: 'agent', content: 'old', timestamp: 1 }],
    chatPhase: 'draft_review',
    patient: { id: 'P1', name: '山田' },
    pastReports: [{ reportDate: '2024-01-01', findings: 'f', impression: 'i', source: 'manual' }],
    pastReportSummary: 'summary',
    draft: { raw: 'raw', findings: 'f', impression: 'i' },
    findingsInput: 'typed',
    assessmentResult: { needed: true },
    emergencyTemplateId: 't1',
    emergencyTemplateSchema: { sections: [] },
    checkInputText: 'check',
    isConsultMode: true,
    selectedManualId: 'man-1',
    sessionReports: [{ patientName: 'A', patientId: '1', subMode: 'normal', startTime: 0, endTime: 1 }],
  });
  useConsultStore.getState().setSession('sess-1');
  useTemplateFillStore.getState().activateTemplateMode('template');
}

describe('escaping and the fixed pieces', () => {
  it('escapes every markup character of outside text', () => {
    expect(escapeHtml(`<img src=x onerror="a('b')">&`)).toBe('&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt;&amp;');
    expect(modeTag('check')).toContain('レポートチェックモード');
    const table = summaryTable({ title: 't', rows: [['<b>', 'v']], listTitle: 'l', list: ['<i>'] });
    expect(table).not.toContain('<b>');
    expect(table).not.toContain('<i>');
  });
});

describe('startChat', () => {
  it('starts over: report, check and consultation data cleared, the day and the manual kept, panels closed', async () => {
    const k = setupWorkflow({ windows: ['template-editor', 'candidate-panel', 'negative-findings-panel'] });
    seedCase();
    await k.wf.startChat('check');
    await settle();
    const s = app();
    expect(k.lines()).toEqual([
      'doctor: 🔍 レポートチェック',
      `agent: ${modeTag('check')}<br>まず、患者情報を取得します。校正チェックの患者整合性に使用します。`,
    ]);
    expect(k.last().choices?.map((c) => [c.action, c.label, c.icon])).toEqual([
      ['screenshot', '📷 スクショで取得', '📷'],
      ['id_search', '✏️ 患者IDを手入力', '✏️'],
      ['skip_patient', 'スキップして続行', '⏩'],
    ]);
    expect([s.chatPhase, s.currentStep, s.stepLabel, s.mode]).toEqual(['patient_method', 1, 'チェック ▸ ① 患者情報', 'check']);
    expect([s.patient, s.draft, s.findingsInput, s.pastReportSummary, s.assessmentResult, s.checkInputText]).toEqual([null, null, '', null, null, '']);
    expect([s.emergencyTemplateId, s.emergencyTemplateSchema, s.isConsultMode]).toEqual([null, null, false]);
    expect(s.selectedManualId).toBe('man-1');
    expect(s.sessionReports).toHaveLength(1);
    expect(useConsultStore.getState().sessionId).toBeNull();
    expect(useTemplateFillStore.getState().isTemplateMode).toBe(false);
    // The template editor is asked to close (it guards its unsaved work); the negative-findings
    // panel stays over a start over.
    expect(k.desktop.labels()).toEqual(['main', 'template-editor', 'negative-findings-panel']);
  });

  it("the chat's first start over the editor's case keeps its template mode and its open panels", async () => {
    const k = setupWorkflow({ windows: ['hints-panel', 'review-panel'] });
    useTemplateFillStore.getState().activateTemplateMode('右肺に??mm大の結節。');
    await k.wf.startChat();
    await settle();
    expect(k.messages().length).toBeGreaterThan(0);
    expect(useTemplateFillStore.getState()).toMatchObject({ isTemplateMode: true, templateText: '右肺に??mm大の結節。' });
    expect(k.desktop.labels()).toEqual(['main', 'hints-panel', 'review-panel']);
    // A start over from there ends the case: both go.
    await k.wf.startChat();
    await settle();
    expect(useTemplateFillStore.getState().isTemplateMode).toBe(false);
    expect(k.desktop.labels()).toEqual(['main']);
  });

  it('takes the mode and sub-mode from the store when none is given, before resetting them', async () => {
    const k = setupWorkflow();
    useAppStore.setState({ mode: 'create', subMode: 'emergency' });
    await k.wf.startChat();
    expect(create.selectSubMode).toHaveBeenLastCalledWith(expect.anything(), 'emergency');
  });

  it('a second start while one runs returns at once; the lock is released after success and failure', async () => {
    const k = setupWorkflow();
    const slow = deferred<void>();
    vi.mocked(create.selectSubMode).mockImplementationOnce(() => slow.promise);
    const first = k.wf.startChat('create', 'checkup');
    await k.wf.startChat('check');
    expect(app().mode).toBe('create');
    expect(k.messages()).toEqual([]);
    slow.resolve();
    await first;

    vi.mocked(create.selectSubMode).mockRejectedValueOnce(new Error('boom'));
    await expect(k.wf.startChat('create')).rejects.toThrow('boom');
    await k.wf.startChat('check');
    expect(app().chatPhase).toBe('patient_method');
  });
});

describe('selectMode("create")', () => {
  const user = (flags: Partial<User>) => ({ name: 'd', ...flags }) as User;
  it.each([
    [null, ['normal']],
    [user({ checkupModeEnabled: true }), ['normal', 'checkup']],
    [user({ emergencyModeEnabled: true }), ['normal', 'emergency']],
    [user({ checkupModeEnabled: true, emergencyModeEnabled: true }), ['normal', 'checkup', 'emergency']],
  ])('offers the sub-mode cards the user may use (%#)', async (u, ids) => {
    const k = setupWorkflow();
    if (u) useAuthStore.getState().setAuth('tok', u);
    await k.wf.selectMode('create');
    expect(k.lines()).toEqual(['doctor: 📝 レポート作成', 'agent: レポート作成モードを選んでください：']);
    expect(k.last().submodeCards?.map((c) => c.id)).toEqual(ids);
    expect(k.last().submodeCards?.[0]).toEqual({ id: 'normal', tag: 'normal', icon: '🏥', title: 'ノーマル', desc: '自由入力\nRAG参照\n臨床判定', color: 'blue' });
    expect([app().chatPhase, app().currentStep, app().stepLabel]).toEqual(['submode_select', 1, '作成 ▸ サブモード']);
  });
});

describe('choice and text dispatch', () => {
  it('a choice with no handler in the phase does nothing and is not marked; typed text is ignored outside its phases', async () => {
    const k = setupWorkflow();
    useAppStore.setState({ chatPhase: 'submode_select', messages: [{ id: 'm', role: 'agent', content: 'x', timestamp: 1, choices: [] }] });
    await k.wf.handleChoice('m', 'next_report');
    await k.wf.handleSend('hello');
    expect(k.messages()).toEqual([{ id: 'm', role: 'agent', content: 'x', timestamp: 1, choices: [] }]);
  });
});

describe('going home', () => {
  const saved = vi.fn();

  beforeEach(() => saved.mockReset());

  it('starts over at once without work in hand', async () => {
    const k = setupWorkflow({ api: { saveReportDraft: saved } });
    useAppStore.setState({ chatPhase: 'findings_input', mode: 'check', messages: [{ id: 'm', role: 'agent', content: 'x', timestamp: 1 }] });
    await k.wf.goHomeFromToolbar();
    expect(app().chatPhase).toBe('patient_method');
    expect(k.messages()[0]?.content).toBe('🔍 レポートチェック');
  });

  it('in a consultation clears the session and starts a fresh one', async () => {
    const k = setupWorkflow();
    useAppStore.setState({ mode: 'consult', isConsultMode: true, draft: { raw: 'x' } });
    useConsultStore.getState().setSession('s');
    await k.wf.goHomeFromToolbar();
    expect(useConsultStore.getState().sessionId).toBeNull();
    expect(app().isConsultMode).toBe(false);
    expect(app().draft).toBeNull();
  });

  function withDraft() {
    const k = setupWorkflow({ api: { saveReportDraft: saved } });
    useAppStore.setState({
      mode: 'create',
      subMode: 'checkup',
      chatPhase: 'draft_review',
      messages: [{ id: 'm1', role: 'doctor', content: 'findings', timestamp: 5 }],
      patient: { id: 'P1', name: '山田', clinicalInfo: '咳' },
      draft: { raw: '【所見】\nA', findings: 'A', impression: 'B' },
      findingsInput: 'typed',
      reportId: 'r9',
      criteriaSourceId: 'c1',
    });
    return k;
  }

  it('asks with work in hand; cancelling restores the interrupted phase', async () => {
    const k = withDraft();
    await k.wf.goHomeFromToolbar();
    expect(k.last().content).toBe('作業中の内容があります。どうしますか？');
    expect(k.last().choices?.map((c) => [c.action, c.label, c.icon])).toEqual([
      ['save_and_home', '下書き保存して新規作成', '💾'],
      ['discard_and_home', '保存せずに新規作成', '🗑️'],
      ['cancel_go_home', 'キャンセル', '↩️'],
    ]);
    expect(app().chatPhase).toBe('go_home_confirm');
    await k.wf.handleSend('ignored');
    expect(k.last().content).toBe('作業中の内容があります。どうしますか？');

    await k.wf.handleChoice(k.last().id, 'cancel_go_home');
    expect(k.messages().at(-2)?.selectedChoice).toBe('cancel_go_home');
    expect(k.last()).toMatchObject({ role: 'doctor', content: '↩️ キャンセル' });
    expect(app().chatPhase).toBe('draft_review');
    expect(app().draft).not.toBeNull();
  });

  it('asks when only findings were sent, and discarding starts over', async () => {
    const k = setupWorkflow({ api: { saveReportDraft: saved } });
    useAppStore.setState({ mode: 'check', chatPhase: 'findings_input', findingsInput: 'x' });
    await k.wf.goHomeFromToolbar();
    await k.wf.handleChoice(k.last().id, 'discard_and_home');
    expect(saved).not.toHaveBeenCalled();
    expect(app().findingsInput).toBe('');
    expect(app().chatPhase).toBe('patient_method');
  });

  it('a work-mode pick over unsaved work asks first, then starts in the mode picked', async () => {
    const k = setupWorkflow({ api: { saveReportDraft: saved } });
    useAppStore.setState({ mode: 'create', subMode: 'normal', chatPhase: 'findings_input', findingsInput: 'x' });
    await k.wf.goHomeFromToolbar({ mode: 'check' });
    expect(app().chatPhase).toBe('go_home_confirm');
    expect(app().findingsInput).toBe('x');
    await k.wf.handleChoice(k.last().id, 'discard_and_home');
    expect(app().mode).toBe('check');
    expect(app().chatPhase).toBe('patient_method');
    // Without work in hand the pick starts at once.
    const subMode = vi.spyOn(k.rt.ops, 'selectSubMode');
    await k.wf.goHomeFromToolbar({ mode: 'create', subMode: 'emergency' });
    expect(app().mode).toBe('create');
    expect(subMode).toHaveBeenCalledWith('emergency');
  });

  it('saves the draft with the conversation as it stood, then starts over', async () => {
    const k = withDraft();
    saved.mockResolvedValue({ reportId: 'r9', updatedAt: '' });
    await k.wf.goHomeFromToolbar();
    const before = k.messages().map((m) => ({ id: m.id, role: m.role === 'doctor' ? 'doctor' : 'ai', content: m.content, timestamp: m.timestamp }));
    await k.wf.handleChoice(k.last().id, 'save_and_home');
    expect(saved).toHaveBeenCalledWith({
      reportId: 'r9',
      patientId: 'P1',
      patientName: '山田',
      findingsText: 'A',
      conclusionText: 'B',
      examPurpose: '咳',
      aiDraft: '【所見】\nA',
      status: 'draft',
      reportType: 'checkup',
      draftSource: 'desktop_chat',
      chatMessages: before,
      criteriaSourceId: 'c1',
    });
    expect(app().draft).toBeNull();
    expect(app().patient).toBeNull();
    // The note stays readable: the new case opens with it.
    expect(k.messages()[0]?.content).toBe('下書きを保存しました。');
    expect(k.messages().filter((m) => m.content === '下書きを保存しました。')).toHaveLength(1);
  });

  it('a failed save keeps the work, says so and offers retry or discard; the retry sends the same conversation', async () => {
    const k = withDraft();
    saved.mockRejectedValueOnce(new Error('<サーバー> 500'));
    await k.wf.goHomeFromToolbar();
    await k.wf.handleChoice(k.last().id, 'save_and_home');
    expect(k.last().content).toBe('下書きの保存に失敗しました: &lt;サーバー&gt; 500<br>作業内容はそのまま残っています。');
    expect(k.last().choices?.map((c) => c.action)).toEqual(['save_and_home', 'discard_and_home', 'cancel_go_home']);
    expect(app().chatPhase).toBe('go_home_confirm');
    expect(app().draft?.findings).toBe('A');
    expect(app().isLoading).toBe(false);

    saved.mockResolvedValueOnce({ reportId: 'r9', updatedAt: '' });
    await k.wf.handleChoice(k.last().id, 'save_and_home');
    const [first, retry] = saved.mock.calls.map((c) => c[0].chatMessages);
    expect(retry).toEqual(first);
    expect(app().draft).toBeNull();
  });

  it('after a failed save, cancel still goes back to the interrupted phase', async () => {
    const k = withDraft();
    saved.mockRejectedValueOnce(new Error('x'));
    await k.wf.goHomeFromToolbar();
    await k.wf.handleChoice(k.last().id, 'save_and_home');
    await k.wf.handleChoice(k.last().id, 'cancel_go_home');
    expect(app().chatPhase).toBe('draft_review');
  });
});

describe('going home: a save that answers late', () => {
  const savedNote = '下書きを保存しました。';

  function savingDraft(outcome: 'ok' | 'fail') {
    const late = deferred<{ reportId: string; updatedAt: string }>();
    const saved = vi.fn(() => late.promise);
    const k = setupWorkflow({ api: { saveReportDraft: saved } });
    useAppStore.setState({
      mode: 'create',
      chatPhase: 'draft_review',
      messages: [{ id: 'm1', role: 'doctor', content: 'findings', timestamp: 5 }],
      patient: { id: 'P1', name: '山田' },
      draft: { raw: '【所見】\nA', findings: 'A', impression: 'B' },
      findingsInput: 'typed',
      reportId: '',
    });
    const land = async (run: Promise<void>) => {
      if (outcome === 'ok') late.resolve({ reportId: 'r-saved', updatedAt: '' });
      else late.reject(new Error('500'));
      await run;
      await settle();
    };
    return { k, saved, land };
  }

  // Each way the old case ends while its save is held; then the save lands.
  const enders = [
    {
      name: 'a second "新規", discarded, and the next patient begun',
      end: async (k: WorkflowKit) => {
        await k.wf.goHomeFromToolbar();
        await k.wf.handleChoice(k.last().id, 'discard_and_home');
        useAppStore.setState({ patient: { id: 'P2', name: '次の患者' }, findingsInput: '次の所見' });
      },
      next: () => expect([app().patient?.id, app().findingsInput]).toEqual(['P2', '次の所見']),
    },
    {
      name: 'a sign-out',
      end: async () => {
        await endDoctorSession();
      },
      next: () => expect([app().patient, app().messages]).toEqual([null, []]),
    },
    {
      name: 'a refused session (401)',
      end: async () => {
        useAuthStore.getState().setAuth('tok', { id: 'u1' } as User);
        await useAuthStore.getState().dropRefusedToken('tok');
      },
      next: () => expect([app().patient, app().messages]).toEqual([null, []]),
    },
  ];

  it.each(enders.flatMap((e) => (['ok', 'fail'] as const).map((outcome) => ({ ...e, outcome }))))(
    '$name, then the save answers $outcome: the next case is left as it is',
    async ({ end, next, outcome }) => {
      const { k, land } = savingDraft(outcome);
      await k.wf.goHomeFromToolbar();
      const save = k.wf.handleChoice(k.last().id, 'save_and_home');
      await settle();
      await end(k);
      const before = k.lines();
      const startsBefore = vi.mocked(create.selectSubMode).mock.calls.length;
      await land(save);
      next();
      expect(k.lines()).toEqual(before);
      expect(vi.mocked(create.selectSubMode).mock.calls.length).toBe(startsBefore);
      expect(app().isLoading).toBe(false);
      // The next doctor's (or patient's) next start opens without the old case's note.
      await k.wf.startChat();
      expect(k.lines().some((l) => l.includes(savedNote))).toBe(false);
    },
  );

  it('the question taken back while the save ran: the case goes on under the saved id, told in place', async () => {
    const { k, land } = savingDraft('ok');
    await k.wf.goHomeFromToolbar();
    const save = k.wf.handleChoice(k.last().id, 'save_and_home');
    await settle();
    await k.wf.goHomeFromToolbar();
    await k.wf.handleChoice(k.last().id, 'cancel_go_home');
    expect(app().chatPhase).toBe('draft_review');
    await land(save);
    expect(k.last().content).toBe(savedNote);
    expect([app().chatPhase, app().reportId, app().draft?.findings, app().patient?.id]).toEqual(['draft_review', 'r-saved', 'A', 'P1']);
  });

  it('the question taken back and the save failing: told in place, no question left standing', async () => {
    const { k, land } = savingDraft('fail');
    await k.wf.goHomeFromToolbar();
    const save = k.wf.handleChoice(k.last().id, 'save_and_home');
    await settle();
    await k.wf.goHomeFromToolbar();
    await k.wf.handleChoice(k.last().id, 'cancel_go_home');
    await land(save);
    expect(k.last().content).toContain('下書きの保存に失敗しました');
    expect(k.last().choices).toBeUndefined();
    expect(app().chatPhase).toBe('draft_review');
  });
});

describe('going home: what counts as work in hand, and whose answer wins', () => {
  const question = '作業中の内容があります。どうしますか？';

  it.each([
    ['unsent text alone is work in hand', 'findings_input', null, '所見の下書き', true],
    ['a finalised report is not', 'report_confirmed', { raw: '【所見】\nA', findings: 'A', impression: 'B' }, '', false],
    ['a finalised report with unsent text is', 'report_confirmed', { raw: '【所見】\nA', findings: 'A', impression: 'B' }, '次の所見', true],
  ] as const)('%s', async (_name, phase, draft, input, asks) => {
    const saved = vi.fn(async () => ({ reportId: 'r', updatedAt: '' }));
    const k = setupWorkflow({ api: { saveReportDraft: saved }, input });
    useAppStore.setState({ mode: 'create', chatPhase: phase, draft, messages: [{ id: 'm', role: 'agent', content: 'x', timestamp: 1 }] });
    await k.wf.goHomeFromToolbar();
    expect(k.lines().includes(`agent: ${question}`)).toBe(asks);
    if (asks) await k.wf.handleChoice(k.last().id, 'discard_and_home');
    // Either way the new case starts, with the unsent text cleared from the input.
    expect(app().draft).toBeNull();
    expect(k.screen.onReplaceInput).toHaveBeenLastCalledWith('');
    expect(saved).not.toHaveBeenCalled();
  });

  it('a save refused as already finalised (409) is not offered again', async () => {
    const saved = vi.fn(async () => Promise.reject(new ApiError('Report is already finalized', 409)));
    const k = setupWorkflow({ api: { saveReportDraft: saved }, input: 'メモ' });
    useAppStore.setState({ mode: 'create', chatPhase: 'report_confirmed', reportId: 'r1', messages: [{ id: 'm', role: 'agent', content: 'x', timestamp: 1 }] });
    await k.wf.goHomeFromToolbar();
    await k.wf.handleChoice(k.last().id, 'save_and_home');
    expect(k.last().content).toBe('このレポートは確定済みのため、下書きとして保存できません。');
    expect(k.last().choices?.map((c) => c.action)).toEqual(['discard_and_home', 'cancel_go_home']);
    expect(saved).toHaveBeenCalledTimes(1);
  });

  it('the answer is taken after a late stream has ended meanwhile; cancel returns to what it left', async () => {
    for (const answer of ['discard_and_home', 'cancel_go_home'] as const) {
      const k = setupWorkflow();
      useAppStore.setState({ mode: 'create', chatPhase: 'findings_input', findingsInput: 'typed', messages: [{ id: 'm', role: 'doctor', content: 'typed', timestamp: 1 }] });
      const streaming = k.ctx();
      await k.wf.goHomeFromToolbar();
      const asked = k.last().id;
      // The generation that was running ends now and moves to its review.
      streaming.agent('草案：', { choices: [{ id: 'confirm_draft', action: 'confirm_draft', label: 'この内容で確定する', icon: '✅' }] });
      streaming.setPhase('draft_review');
      expect(app().chatPhase).toBe('go_home_confirm');
      await k.wf.handleChoice(asked, answer);
      if (answer === 'discard_and_home') {
        expect(app().findingsInput).toBe('');
        expect(k.lines().includes(`agent: ${question}`)).toBe(false);
      } else {
        expect(app().chatPhase).toBe('draft_review');
      }
    }
  });
});

describe('loading a draft from history', () => {
  const stored = (fields: Partial<StoredReport>): StoredReport => ({ id: 'r1', ...fields });

  it('a draft that cannot be fetched changes nothing but the message', async () => {
    const k = setupWorkflow({ api: { fetchReportById: async () => null } });
    seedCase();
    await k.wf.loadFromHistory({ id: 'r1', status: 'draft' });
    expect(k.last().content).toBe('下書きの取得に失敗しました。');
    expect(app().patient).toEqual({ id: 'P1', name: '山田' });
    expect(app().chatPhase).toBe('draft_review');
  });

  it('restores a chat draft: messages, patient, draft with both headings, a draft card to confirm; nothing of the previous case stays', async () => {
    const k = setupWorkflow({
      windows: ['hints-panel'],
      api: {
        fetchReportById: async () =>
          stored({
            report_type: 'checkup',
            criteria_source_id: 'crit-1',
            patient_id: 'P2',
            patient_name: '<佐藤>',
            exam_purpose: '腹痛',
            findings_text: '肝に結節',
            conclusion_text: '',
            ai_draft: '',
            draft_source: 'desktop_chat',
            chat_messages: [{ id: 'w1', role: 'ai', content: 'saved', timestamp: 3 }],
          }),
      },
    });
    seedCase();
    useAppStore.setState({ mode: 'consult' });
    await k.wf.loadFromHistory({ id: 'r1', status: 'draft' });
    await settle();
    const s = app();
    expect(k.lines()).toEqual(['agent: saved', 'agent: 下書きを読み込みました（&lt;佐藤&gt;）。', 'agent: 保存済みの草案：']);
    expect(k.last()).toMatchObject({
      reportDraft: { findings: '肝に結節', impression: '', raw: '【所見】\n肝に結節\n\n【結論】\n' },
      draftEditable: true,
    });
    expect(k.last().choices?.map((c) => [c.action, c.label, c.icon])).toEqual([
      ['confirm_draft', 'この内容で確定する', '✅'],
      ['regenerate_draft', '修正指示を入力して再生成', '🔄'],
    ]);
    expect([s.chatPhase, s.currentStep, s.stepLabel]).toEqual(['draft_review', 4, '作成 ▸ ③ 草案生成']);
    expect(s.patient).toEqual({ id: 'P2', name: '<佐藤>', clinicalInfo: '腹痛' });
    expect([s.reportId, s.findingsInput, s.subMode, s.criteriaSourceId, s.mode]).toEqual(['r1', '肝に結節', 'checkup', 'crit-1', 'create']);
    expect([s.pastReports, s.pastReportSummary, s.assessmentResult, s.emergencyTemplateId, s.checkInputText, s.isConsultMode]).toEqual([[], null, null, null, '', false]);
    expect(s.reportStartTime).toEqual(expect.any(Number));
    expect(useConsultStore.getState().sessionId).toBeNull();
    expect(k.desktop.labels()).toEqual(['main']);
  });

  it('a checkup draft keeps its judgment basis through to the finalised report', async () => {
    const finalizeReport = vi.fn(async () => 'r-9');
    const aiDraft = '【所見】\n肝に結節。\n\n【結論】\n経過観察。\n\n【判定根拠】\n判定基準: crit-1';
    const k = setupWorkflow({
      api: {
        finalizeReport,
        fetchReportById: async () =>
          stored({ report_type: 'checkup', criteria_source_id: 'crit-1', findings_text: '肝に結節。', conclusion_text: '経過観察。', ai_draft: aiDraft, draft_source: 'desktop_chat' }),
      },
    });
    await k.wf.loadFromHistory({ id: 'r1', status: 'draft' });
    const card = k.last();
    expect(card.reportDraft?.judgmentBasis).toBe('判定基準: crit-1');
    await k.wf.handleChoice(card.id, 'confirm_draft');
    await settle();
    expect(finalizeReport).toHaveBeenCalledWith(expect.objectContaining({ reportText: aiDraft }));
  });

  it('an editor draft keeps the fresh list; criteria only for a checkup', async () => {
    const k = setupWorkflow({
      api: {
        fetchReportById: async () =>
          stored({ report_type: 'standard', criteria_source_id: 'c', patient_id: 'P3', ai_draft: 'RAW', draft_source: 'desktop_editor', chat_messages: [{ id: 'x', role: 'ai', content: 'no', timestamp: 1 }] }),
      },
    });
    await k.wf.loadFromHistory({ id: 'r1' });
    expect(k.lines()).toEqual(['agent: 下書きを読み込みました（P3）。', 'agent: 保存済みの草案：']);
    expect(k.last().reportDraft?.raw).toBe('RAW');
    expect([app().subMode, app().criteriaSourceId]).toEqual(['normal', null]);
  });

  it('a draft without text asks for the findings', async () => {
    const k = setupWorkflow({ api: { fetchReportById: async () => stored({ report_type: 'emergency' }) } });
    await k.wf.loadFromHistory({ id: 'r1' });
    expect(k.lines()).toEqual([
      'agent: 下書きを読み込みました（—）。',
      'agent: 所見を入力してください（キーワードでもOK）。<br><span class="vq-msg-note">※音声入力の誤りは自動で補正されます。</span>',
    ]);
    expect([app().chatPhase, app().currentStep, app().stepLabel, app().subMode, app().draft]).toEqual(['findings_input', 3, '作成 ▸ ② 所見入力', 'emergency', null]);
    expect(app().patient).toEqual({ id: '', name: '' });
  });

  it('a load that answers after a start over changes nothing', async () => {
    const late = deferred<StoredReport | null>();
    const k = setupWorkflow({ api: { fetchReportById: () => late.promise } });
    const loading = k.wf.loadFromHistory({ id: 'r1' });
    await k.wf.startChat('check');
    late.resolve(stored({ patient_id: 'P9', findings_text: 'x' }));
    await loading;
    expect(app().patient).toBeNull();
    expect(app().chatPhase).toBe('patient_method');
    expect(k.messages()).toHaveLength(2);
  });
});

describe('the epoch guard', () => {
  it('a look-up that answers after a start over writes nothing into the new case', async () => {
    const late = deferred<{ id: string; name: string }>();
    const k = setupWorkflow({ api: { fetchPatient: () => late.promise, fetchPatientReports: async () => [] } });
    useAppStore.setState({ mode: 'check', chatPhase: 'patient_id_input' });
    const lookUp = k.wf.handleSend('P1');
    expect(app().isLoading).toBe(true);
    await k.wf.startChat('check');
    late.resolve({ id: 'P1', name: '山田' });
    await lookUp;
    expect(app().patient).toBeNull();
    expect(app().chatPhase).toBe('patient_method');
    expect(app().isLoading).toBe(false);
    expect(k.lines()).toEqual(['doctor: 🔍 レポートチェック', expect.stringContaining('まず、患者情報を取得します。')]);
  });

  it('a capture armed before a start over does not open the overlay', async () => {
    const k = setupWorkflow();
    useAppStore.setState({ chatPhase: 'patient_method' });
    await k.wf.startScreenshotWithCategory();
    await k.wf.selectCategory(k.last().id, 'auto');
    await k.wf.startChat('check');
    await k.clock.advance(200);
    expect(k.screen.triggerScreenshot).not.toHaveBeenCalled();
  });
});

describe('the end of a doctor session', () => {
  it('clears everything of the doctor, closes every panel and tool window, and stops late work', async () => {
    const late = deferred<{ id: string; name: string }>();
    const k = setupWorkflow({
      windows: ['candidate-panel', 'negative-findings-panel', 'template-editor', 'aggregation-view', 'review-panel'],
      api: { fetchPatient: () => late.promise, fetchPatientReports: async () => [] },
    });
    seedCase();
    useAppStore.setState({ chatPhase: 'patient_id_input', screen: 'chat' });
    const lookUp = k.wf.handleSend('P1');
    await endDoctorSession();
    late.resolve({ id: 'P1', name: 'A' });
    await lookUp;
    const s = app();
    expect([s.messages, s.patient, s.draft, s.sessionReports, s.selectedManualId, s.chatPhase]).toEqual([[], null, null, [], null, 'mode_select']);
    expect(useConsultStore.getState().sessionId).toBeNull();
    // The template editor guards its unsaved work: it is asked to close (and to drop the
    // session) instead of being closed.
    expect(k.desktop.labels()).toEqual(['main', 'template-editor']);
    await vi.waitFor(() =>
      expect(k.desktop.deliveries.filter((d) => d.event === CLOSE_REQUEST_EVENT)).toEqual([
        { from: 'main', to: 'template-editor', event: CLOSE_REQUEST_EVENT, payload: { signOut: true } },
      ]),
    );
  });

  it('a refused session (401) ends the case as a sign-out does; in a tool window it clears only that window', async () => {
    const k = setupWorkflow({ windows: ['candidate-panel', 'review-panel'] });
    seedCase();
    useAuthStore.getState().setAuth('tok', { id: 'u1' } as User);
    await useAuthStore.getState().dropRefusedToken('tok');
    await settle();
    expect([app().messages, app().patient, app().draft]).toEqual([[], null, null]);
    expect(k.desktop.labels()).toEqual(['main']);

    const panel = setupWorkflow({ windows: ['candidate-panel', 'review-panel'] });
    setShellImplementation(panel.desktop.window('review-panel'));
    seedCase();
    useAuthStore.getState().setAuth('tok2', { id: 'u1' } as User);
    await useAuthStore.getState().dropRefusedToken('tok2');
    await settle();
    expect(app().patient).toBeNull();
    expect(panel.desktop.labels()).toEqual(['main', 'candidate-panel', 'review-panel']);
  });

  it('a window that cannot be closed does not stop the others', async () => {
    const k = setupWorkflow({ windows: ['hints-panel', 'candidate-panel'] });
    const close = vi.fn((args: Record<string, unknown>) => {
      if (args.label === 'hints-panel') throw 'refused';
      k.desktop.window(String(args.label)).state.visible = false;
      return null;
    });
    k.desktop.handle('plugin:window|close', close);
    await endDoctorSession();
    expect(close.mock.calls.map((c) => c[0].label)).toEqual(['hints-panel', 'candidate-panel']);
  });
});

describe('useChatWorkflow', () => {
  it('keeps one workflow per screen and calls the latest callbacks', async () => {
    setupWorkflow();
    const first = vi.fn();
    const second = vi.fn();
    const options = (trigger: () => void) => ({ triggerScreenshot: trigger, onAppendToInput: vi.fn(), onReplaceInput: vi.fn(), onGetInput: () => '' });
    const { result, rerender } = renderHook(({ trigger }) => useChatWorkflow(options(trigger)), { initialProps: { trigger: first } });
    const workflow = result.current;
    rerender({ trigger: second });
    expect(result.current).toBe(workflow);
    await act(() => workflow.startScreenshotWithCategory());
    await act(() => workflow.selectCategory(app().messages[0]!.id, 'auto'));
    await vi.waitFor(() => expect(second).toHaveBeenCalledTimes(1));
    expect(first).not.toHaveBeenCalled();
  });
});
