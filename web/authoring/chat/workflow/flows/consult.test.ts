// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { ApiError, useAppStore, useAuthStore, type ConsultConfig, type ConsultReply, type User } from '../../../../platform';
import { useConsultStore } from '../../../service';
import { deferred, settle, setupWorkflow, type WorkflowKit } from '../../../../test/chat-workflow';
import { endDoctorSession } from '../frame';
import { isOffTopicConsultMessage } from './consult';

const KEPT = '<br><span class="vq-msg-note">※質問を入力欄に戻しました。そのまま送信して再試行できます。</span>';

const app = () => useAppStore.getState();
const consult = () => useConsultStore.getState();

const config = (over: Partial<ConsultConfig> = {}): ConsultConfig => ({
  enabled: true,
  systemPrompt: '',
  model: '',
  maxOutputTokens: 0,
  monthlyQuota: 30,
  remainingQuota: 12,
  ...over,
});

const OFF_TOPIC_ANSWER = 'こちらは放射線診断に関する相談窓口です。画像所見の解釈、鑑別診断、追加検査の推奨などについてご質問ください。';
const QUESTION = 'CTで肺に結節があります。鑑別は？';

function consultKit(api: { config?: ConsultConfig; send?: (q: { message: string; sessionId: string | null }) => Promise<ConsultReply> } = {}) {
  const fetchConsultConfig = vi.fn(async () => api.config ?? config());
  const sendConsultMessage = vi.fn(api.send ?? (async () => ({ response: '回答です。', sessionId: 'cs-1', quota: { limit: 30, remaining: 11 } })));
  const k = setupWorkflow({ api: { fetchConsultConfig, sendConsultMessage } });
  return { k, fetchConsultConfig, sendConsultMessage };
}

async function open(k: WorkflowKit) {
  await k.wf.startChat('consult');
}

describe('isOffTopicConsultMessage', () => {
  it.each([
    ['one character', '？', true],
    ['three characters (a modality and a question mark)', 'MRI?', false],
    ['three characters exactly', 'CT?', true],
    ['the abbreviation with words about its findings', 'CTの所見について教えて', false],
    ['blanks around a short question', '   ab   ', true],
    ['medical and off-topic together: the medical pattern wins', '肺の画像をpythonで解析するコードは？', false],
    ['tomorrow\'s plans', '明日の予定を教えてください', true],
    ['a restaurant tip', 'おすすめのレストランはどこ', true],
    ['HTML in capitals is not caught', 'HTMLタグの意味を教えて', false],
    ['lower-case html is', 'htmlタグの意味を教えて', true],
    ['an error code', 'エラーが出たときのコード例', true],
    ['a greeting alone', 'こんにちは', true],
    ['a greeting with more words', 'こんにちは、質問があります', false],
    ['lower-case ct counts as medical', 'ctで見える影について', false],
    ['anything else', '造影剤アレルギーの既往がある場合', false],
  ])('%s', (_name, question, offTopic) => {
    expect(isOffTopicConsultMessage(question)).toBe(offTopic);
  });
});

describe('opening a consultation', () => {
  it('shows the disclaimer, sets the quota and opens the chat', async () => {
    const { k } = consultKit();
    await open(k);
    expect(k.messages()[0]).toMatchObject({ role: 'doctor', content: '💬 診断相談' });
    const opening = k.last().content;
    expect(opening).toContain('⚕️');
    expect(opening).toContain('本機能は診断支援を目的とした参考情報を提供します。最終的な診断は担当医の判断に基づきます。');
    expect(opening).toContain('診断相談モード');
    expect(opening).toMatch(/<br>画像所見の解釈、鑑別診断、追加検査の推奨などについてご質問ください。$/);
    expect([consult().monthlyQuota, consult().remaining, consult().timerRunning]).toEqual([30, 12, true]);
    expect([app().isConsultMode, app().chatPhase, app().currentStep, app().stepLabel, app().isLoading]).toEqual([true, 'consult_chat', 0, '', false]);
  });

  it('refuses when switched off, and consult_back asks the service again', async () => {
    const { k, fetchConsultConfig } = consultKit({ config: config({ enabled: false }) });
    await open(k);
    expect(k.last().content).toBe('診断相談機能は現在ご利用いただけません。利用を開始するには、管理者にお問い合わせください。');
    expect(k.last().choices?.map((c) => [c.action, c.label, c.icon])).toEqual([['consult_back', 'モード選択に戻る', '🏠']]);
    expect([app().chatPhase, app().isConsultMode, consult().timerRunning]).toEqual(['idle', false, false]);

    await k.wf.handleChoice(k.last().id, 'consult_back');
    expect(fetchConsultConfig).toHaveBeenCalledTimes(2);
    expect(k.lines()).toEqual(['doctor: 💬 診断相談', expect.stringContaining('ご利用いただけません')]);
    expect(app().chatPhase).toBe('idle');
  });
});

describe('questions', () => {
  it('sends the question, keeps the session id and the quota, and shows the answer as text', async () => {
    const replies: ConsultReply[] = [
      { response: '結節の鑑別には<b>肺癌</b>、\n結核腫があります。', sessionId: 'cs-1', quota: { limit: 30, remaining: 11 } },
      { response: '続きの回答', sessionId: 'cs-other' },
    ];
    const { k, sendConsultMessage } = consultKit({ send: async () => replies.shift()! });
    await open(k);
    await k.wf.handleSend(QUESTION);
    expect(sendConsultMessage).toHaveBeenLastCalledWith({ message: QUESTION, sessionId: null });
    expect(k.lines().slice(-2)).toEqual([`doctor: ${QUESTION}`, 'agent: 結節の鑑別には&lt;b&gt;肺癌&lt;/b&gt;、<br>結核腫があります。']);
    expect([consult().sessionId, consult().monthlyQuota, consult().remaining]).toEqual(['cs-1', 30, 11]);

    await k.wf.handleSend('追加検査として造影MRIは必要ですか');
    expect(sendConsultMessage).toHaveBeenLastCalledWith({ message: '追加検査として造影MRIは必要ですか', sessionId: 'cs-1' });
    // A later id does not replace the session's, and an answer without a quota leaves it.
    expect([consult().sessionId, consult().remaining]).toEqual(['cs-1', 11]);
    expect([app().chatPhase, app().isLoading]).toEqual(['consult_chat', false]);
  });

  it('ends the consultation when the quota is used up, without sending', async () => {
    const { k, sendConsultMessage } = consultKit({ config: config({ remainingQuota: 0 }) });
    await open(k);
    await k.wf.handleSend(QUESTION);
    expect(sendConsultMessage).not.toHaveBeenCalled();
    expect(k.lines().slice(-2)).toEqual([`doctor: ${QUESTION}`, 'agent: 今月の診断相談の利用回数上限に達しました。来月にリセットされます。']);
    expect(k.last().choices?.map((c) => [c.action, c.label, c.icon])).toEqual([['consult_home', 'モード選択に戻る', '🏠']]);
    expect([app().chatPhase, consult().remaining]).toEqual(['consult_ended', 0]);

    await k.wf.handleSend('もう一度');
    expect(k.lines().at(-1)).toContain('上限に達しました');
    expect(k.messages()).toHaveLength(4);
  });

  it('answers an off-topic question locally without touching the quota', async () => {
    const { k, sendConsultMessage } = consultKit();
    await open(k);
    await k.wf.handleSend('明日の予定を教えてください');
    expect(sendConsultMessage).not.toHaveBeenCalled();
    expect(k.lines().slice(-2)).toEqual(['doctor: 明日の予定を教えてください', `agent: ${OFF_TOPIC_ANSWER}`]);
    expect([consult().remaining, app().chatPhase]).toEqual([12, 'consult_chat']);
  });

  it.each([
    ['a rate-limit detail', new ApiError('rate_limit: slow down', 400), '質問の送信間隔が短すぎます。少し時間を置いてから再度お試しください。'],
    ['a 429 without a detail', new ApiError('エラー (429)', 429), '質問の送信間隔が短すぎます。少し時間を置いてから再度お試しください。'],
    ['a 429 with a detail of its own', new ApiError('Too Many Requests', 429), '質問の送信間隔が短すぎます。少し時間を置いてから再度お試しください。'],
    ['a server failure', new ApiError('<内部エラー>', 500), `エラーが発生しました: サーバーで問題が発生しました。しばらくしてから、もう一度お試しください。${KEPT}`],
    ['a failure without a message', new Error(''), `エラーが発生しました: 予期しない問題が発生しました。もう一度お試しください。${KEPT}`],
  ])('tells %s and stays open', async (_name, error, text) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { k } = consultKit({ send: () => Promise.reject(error) });
    await open(k);
    await k.wf.handleSend(QUESTION);
    expect(k.last().content).toBe(text);
    expect([app().chatPhase, app().isLoading, consult().remaining]).toEqual(['consult_chat', false, 12]);
  });
});

describe('the 30-minute limit', () => {
  const EXPIRED = '診断相談セッションが30分を超えました。新しいセッションを開始するか、モード選択に戻ってください。';

  it('closes the session after 30 minutes, even while a question is being answered', async () => {
    vi.useFakeTimers();
    const answer = deferred<ConsultReply>();
    const { k } = consultKit({ send: () => answer.promise });
    await open(k);
    await vi.advanceTimersByTimeAsync(1_799_000);
    const asking = k.wf.handleSend(QUESTION);
    await vi.advanceTimersByTimeAsync(999);
    expect(k.lines().join('\n')).not.toContain('30分を超えました');

    await vi.advanceTimersByTimeAsync(1);
    expect(k.last().content).toBe(EXPIRED);
    expect(k.last().choices?.map((c) => [c.action, c.label, c.icon])).toEqual([
      ['consult_new_session', '新しいセッションを開始', '🔄'],
      ['consult_home', 'モード選択に戻る', '🏠'],
    ]);
    expect(app().chatPhase).toBe('consult_ended');

    answer.resolve({ response: '遅れた回答' });
    await asking;
    expect(k.last().content).toBe('遅れた回答');
    expect(app().chatPhase).toBe('consult_ended');
  });

  it('a new session clears the chat and starts its own 30 minutes, the configuration not fetched again', async () => {
    vi.useFakeTimers();
    const { k, fetchConsultConfig } = consultKit();
    await open(k);
    await k.wf.handleSend(QUESTION);
    await vi.advanceTimersByTimeAsync(1_800_000);
    await k.wf.handleChoice(k.last().id, 'consult_new_session');

    expect(k.messages()).toHaveLength(1);
    expect(k.last().content).toMatch(/<br>新しいセッションを開始しました。ご質問ください。$/);
    expect(k.last().content).toContain('⚕️');
    expect(fetchConsultConfig).toHaveBeenCalledTimes(1);
    expect([consult().sessionId, consult().remaining, app().chatPhase]).toEqual([null, 11, 'consult_chat']);

    await vi.advanceTimersByTimeAsync(1_799_999);
    expect(app().chatPhase).toBe('consult_chat');
    await vi.advanceTimersByTimeAsync(1);
    expect(app().chatPhase).toBe('consult_ended');
  });

  it('a start over stops the timer, and a late answer writes nothing into the new case', async () => {
    vi.useFakeTimers();
    const answer = deferred<ConsultReply>();
    const { k } = consultKit({ send: () => answer.promise });
    await open(k);
    const asking = k.wf.handleSend(QUESTION);
    await vi.advanceTimersByTimeAsync(0);
    await k.wf.startChat('check');
    const fresh = k.lines();

    answer.resolve({ response: '古い回答', sessionId: 'cs-old', quota: { limit: 30, remaining: 3 } });
    await asking;
    await vi.advanceTimersByTimeAsync(1_800_000);
    expect(k.lines()).toEqual(fresh);
    expect([app().chatPhase, app().isConsultMode, app().isLoading]).toEqual(['patient_method', false, false]);
    expect([consult().sessionId, consult().remaining, consult().timerRunning]).toEqual([null, 12, false]);
  });

  it('an answer of the old session is dropped once a new session has begun', async () => {
    const answer = deferred<ConsultReply>();
    const { k } = consultKit({ send: () => answer.promise });
    await open(k);
    const asking = k.wf.handleSend(QUESTION);
    await settle();
    await k.wf.handleChoice(k.last().id, 'consult_new_session');
    answer.resolve({ response: '古い回答', sessionId: 'cs-old' });
    await asking;
    expect(k.lines().join('\n')).not.toContain('古い回答');
    expect([consult().sessionId, app().isLoading]).toEqual([null, false]);
  });

  it('consult_home leaves the session and opens a fresh consultation', async () => {
    const { k, fetchConsultConfig } = consultKit();
    await open(k);
    await k.wf.handleSend(QUESTION);
    await k.wf.handleChoice(k.last().id, 'consult_home');
    expect(fetchConsultConfig).toHaveBeenCalledTimes(2);
    expect(k.lines()[0]).toBe('doctor: 💬 診断相談');
    expect([consult().sessionId, app().chatPhase, app().isConsultMode]).toEqual([null, 'consult_chat', true]);
  });
});

describe('a screenshot in the consultation', () => {
  it.each([
    ['joins the typed question', '  この所見について  ', async () => '右肺S6に結節', 'この所見について\n\n【画像から読み取った内容】\n右肺S6に結節', '📷 スクリーンショットの内容を入力欄に反映しました。質問を追加して送信してください。'],
    ['stands alone in an empty input', ' ', async () => '右肺S6に結節', '右肺S6に結節', '📷 スクリーンショットの内容を入力欄に反映しました。質問を追加して送信してください。'],
    ['nothing read', 'typed', async () => '', null, 'スクリーンショットからテキストを認識できませんでした。手動で入力してください。'],
    ['a failed reading', 'typed', () => Promise.reject(new Error('x')), null, '画像の読み取りに失敗しました。手動で入力してください。'],
  ])('%s', async (_name, typed, ocr, replaced, message) => {
    const k = setupWorkflow({ api: { fetchConsultConfig: async () => config(), extractReportText: vi.fn(ocr) }, input: typed });
    await open(k);
    await k.wf.processScreenshot('iVBOR');
    if (replaced === null) expect(k.screen.onReplaceInput).not.toHaveBeenCalled();
    else expect(k.screen.onReplaceInput).toHaveBeenCalledWith(replaced);
    expect(k.last().content).toBe(message);
    expect([app().chatPhase, app().isLoading]).toEqual(['consult_chat', false]);
  });
});

describe('sign-in of another doctor', () => {
  it('is not reached by the consultation of the one before', async () => {
    useAuthStore.getState().setAuth('tok-a', { name: '山田' } as User);
    const answer = deferred<ConsultReply>();
    const { k } = consultKit({ send: () => answer.promise });
    await open(k);
    const asking = k.wf.handleSend(QUESTION);
    await settle();
    await endDoctorSession();
    useAuthStore.getState().setAuth('tok-b', { name: '佐藤' } as User);
    answer.resolve({ response: '山田先生への回答', sessionId: 'cs-a', quota: { limit: 30, remaining: 1 } });
    await asking;
    expect(app().messages).toEqual([]);
    expect(consult().sessionId).toBeNull();
    expect(consult().remaining).not.toBe(1);
  });
});
