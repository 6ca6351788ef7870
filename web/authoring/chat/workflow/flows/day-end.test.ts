// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { TOKEN_LEFT_BEHIND, useAppStore, useAuthStore, type SessionReportEntry, type User } from '../../../../platform';
import { useConsultStore } from '../../../service';
import { settle, setupWorkflow } from '../../../../test/chat-workflow';
import { formOfAddress, showDaySummary } from './consult';

const app = () => useAppStore.getState();

/** A report finalised today at the given local time, taking `seconds`. */
const report = (hh: number, mm: number, seconds: number, over: Partial<SessionReportEntry> = {}): SessionReportEntry => {
  const end = new Date(2026, 11, 15, hh, mm).getTime();
  return { patientName: '山田 太郎', patientId: 'P1', subMode: 'normal', startTime: end - seconds * 1000, endTime: end, ...over };
};

describe('the day summary', () => {
  it('counts the reports, adds up their times and lists them in the order finalised', async () => {
    const k = setupWorkflow();
    useAppStore.setState({
      sessionReports: [report(9, 5, 65), report(14, 30, 125, { patientName: '—', patientId: 'P2', subMode: 'checkup' })],
      chatPhase: 'report_confirmed',
    });
    await showDaySummary(k.ctx());
    const content = k.last().content;
    const text = content.replace(/<[^>]+>/g, '|');
    expect(text).toContain('📊 本日の業務サマリー');
    expect(text).toContain('|レポート作成数||2件|');
    expect(text).toContain('|合計所要時間||3分10秒|');
    expect(text).toContain('|平均所要時間||1分35秒|');
    expect(text).toContain('レポート一覧：');
    expect(text).toContain('1. 山田 太郎 |ノーマル| 09:05 1分5秒');
    // The id stands in for a report without a name.
    expect(text).toContain('2. P2 |健診| 14:30 2分5秒');
    expect(content).toContain('class="vq-msg-summary__tag"');
    expect(k.last().choices?.map((c) => [c.action, c.label, c.icon])).toEqual([
      ['home_from_summary', 'モード選択に戻る', '🏠'],
      ['end_session', '業務終了', '🚪'],
    ]);
    expect([app().chatPhase, app().currentStep, app().stepLabel]).toEqual(['daily_summary', 0, '本日のサマリー']);
  });

  it('escapes names, writes "—" without name or id, and rounds the average to whole milliseconds', async () => {
    const k = setupWorkflow();
    useAppStore.setState({
      sessionReports: [
        report(23, 59, 30, { patientName: '<b>x</b>', subMode: 'emergency' }),
        { ...report(0, 1, 0, { patientName: '—', patientId: '' }), startTime: 0, endTime: 1 },
      ],
    });
    await showDaySummary(k.ctx());
    const content = k.last().content;
    expect(content).not.toContain('<b>');
    expect(content).toContain('1. &lt;b&gt;x&lt;/b&gt; <span class="vq-msg-summary__tag">夜間救急</span> 23:59 30秒');
    expect(content).toContain('2. — <span class="vq-msg-summary__tag">ノーマル</span>');
    expect(content).toContain('15秒');
  });

  it('says so when nothing was finalised yet, and home_from_summary starts over', async () => {
    const k = setupWorkflow();
    await showDaySummary(k.ctx());
    expect(k.last().content).toBe('本日のセッションではまだレポートが確定されていません。');
    expect(k.last().choices?.map((c) => c.action)).toEqual(['home_from_summary']);
    expect(app().chatPhase).toBe('daily_summary');
    useAppStore.setState({ mode: 'check' });

    await k.wf.handleChoice(k.last().id, 'home_from_summary');
    expect(k.lines()).toEqual(['doctor: 🔍 レポートチェック', expect.stringContaining('まず、患者情報を取得します。')]);
    expect(app().chatPhase).toBe('patient_method');
  });
});

describe('the form of address', () => {
  it.each([
    ['山田', '山田先生'],
    ['山田先生', '山田先生'],
    ['  山田  ', '山田先生'],
    ['', '先生'],
    [null, '先生'],
  ])('%s → %s', (name, address) => {
    expect(formOfAddress(name)).toBe(address);
  });
});

describe('day end', () => {
  async function doctorAtDayEnd(windows: string[] = []) {
    const k = setupWorkflow({ windows });
    useAuthStore.getState().setAuth('tok-a', { name: '山田' } as User);
    useAppStore.setState({
      screen: 'chat',
      patient: { id: 'P1', name: '患者A' },
      pastReports: [{ reportDate: '2026-01-01', findings: 'f', impression: 'i', source: 'manual' }],
      draft: { raw: '【所見】\nA', findings: 'A', impression: '' },
      findingsInput: 'A',
      checkInputText: 'A check',
      selectedManualId: 'man-a',
      sessionReports: [report(9, 5, 65)],
    });
    useConsultStore.getState().setSession('cs-a');
    await showDaySummary(k.ctx());
    return k;
  }

  it('says farewell, and 1,500 ms later leaves nothing of the doctor for the next one', async () => {
    const k = await doctorAtDayEnd(['candidate-panel', 'negative-findings-panel', 'aggregation-view', 'template-editor', 'settings']);
    await k.wf.handleChoice(k.last().id, 'end_session');
    expect(k.lines().slice(-2)).toEqual(['doctor: 🚪 業務終了', 'agent: 山田先生、お疲れ様でした。ログアウトします。']);

    await k.clock.advance(1_499);
    expect([app().screen, useAuthStore.getState().token]).toEqual(['chat', 'tok-a']);

    await k.clock.advance(1);
    await settle();
    const s = app();
    expect([s.screen, useAuthStore.getState().token, useAuthStore.getState().user]).toEqual(['login', null, null]);
    expect([s.messages, s.patient, s.pastReports, s.draft, s.findingsInput, s.checkInputText]).toEqual([[], null, [], null, '', '']);
    expect([s.sessionReports, s.selectedManualId, s.chatPhase]).toEqual([[], null, 'mode_select']);
    expect(useConsultStore.getState().sessionId).toBeNull();
    // Every window holding the doctor's session is gone, but the template editor: it was asked to
    // close and drop the session, and asks about its unsaved work itself.
    expect(k.desktop.labels()).toEqual(['main', 'template-editor']);
    expect(k.desktop.deliveries.filter((d) => d.to === 'template-editor').map((d) => d.payload)).toEqual([{ signOut: true }]);

    // The next doctor starts from nothing.
    useAuthStore.getState().setAuth('tok-b', { name: '佐藤' } as User);
    await k.wf.startChat('check');
    expect(k.lines()).toEqual(['doctor: 🔍 レポートチェック', expect.stringContaining('まず、患者情報を取得します。')]);
    expect([app().sessionReports, app().patient]).toEqual([[], null]);
  });

  it.each([
    ['the store removed the file', true, []],
    ['the token stayed on the disk', false, [TOKEN_LEFT_BEHIND]],
  ])('on a full disk where %s, signs out and says so only when a token stays', async (_name, removed, told) => {
    const k = await doctorAtDayEnd();
    k.desktop.seedStoreFile('auth.json', { token: k.desktop.sealed('auth.json', 'token', 'tok-a'), email: 'e' });
    k.desktop.handle('plugin:store|save', () => {
      if (removed) k.desktop.seedStoreFile('auth.json', {});
      throw 'ストアファイルの保存に失敗しました: auth.json: ディスクの空き容量が足りません';
    });
    k.desktop.answerDialogs(true);
    await k.wf.handleChoice(k.last().id, 'end_session');
    await k.clock.advance(1_500);
    await settle();
    expect([app().screen, useAuthStore.getState().token]).toEqual(['login', null]);
    expect(k.desktop.callsTo('plugin:dialog|message').map((c) => c.args.message)).toEqual(told);
  });

  it('stays signed in when the doctor starts over within the pause', async () => {
    const k = await doctorAtDayEnd();
    await k.wf.handleChoice(k.last().id, 'end_session');
    await k.wf.startChat('check');
    await k.clock.advance(1_500);
    await settle();
    expect([app().screen, useAuthStore.getState().token, app().chatPhase]).toEqual(['chat', 'tok-a', 'patient_method']);
    expect(app().sessionReports).toHaveLength(1);
  });
});
