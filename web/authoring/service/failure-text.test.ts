// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { ApiError } from '../../platform';
import { ServiceFailure, canRetry, failureSentence } from './failure-text';
import { NO_STREAM_BODY_MESSAGE } from './sse';
import { STREAM_STALLED, StreamStalledError } from './stream-watch';

describe('the sentence a failure is told with', () => {
  it.each([
    ['no connection', new TypeError("Load failed: Failed to connect to 127.0.0.1 port 9: Couldn't connect to server"), 'サーバーとの接続が切れました。ネットワーク接続を確認して、もう一度お試しください。'],
    ['a stream without a body', new Error(NO_STREAM_BODY_MESSAGE), 'サーバーとの接続が切れました。ネットワーク接続を確認して、もう一度お試しください。'],
    ['a silent stream', new StreamStalledError(), STREAM_STALLED],
    ['a report already final', new ApiError('Report is already finalized', 409), 'このレポートはすでに確定されています。確定済みのレポートは履歴から確認できます。'],
    ['a refused session', new ApiError('Unauthorized', 401), 'ログインの有効期限が切れました。もう一度ログインしてください。'],
    ['a server error', new ApiError('generate_report/stream error: 502 <html>Bad Gateway</html>', 502), 'サーバーで問題が発生しました。しばらくしてから、もう一度お試しください。'],
    ["the service's Japanese reason for being down", new ApiError('generate_report/stream error: 503 {"detail":"只今メンテナンス中です"}', 503, '只今メンテナンス中です'), '只今メンテナンス中です'],
    ['an English refusal', new ApiError('Invalid patient id', 422), 'サーバーが要求を受け付けませんでした。入力内容を確認して、もう一度お試しください。'],
    ["the service's Japanese reason", new ApiError('患者が見つかりません', 404), '患者が見つかりません'],
    ["the REST helpers' status text for an English reason", new ApiError('エラー (404)', 404, 'Patient not found'), 'サーバーが要求を受け付けませんでした。入力内容を確認して、もう一度お試しください。'],
    ['our own Japanese text', new Error('タイムアウトしました。ネットワーク接続を確認してください。'), 'タイムアウトしました。ネットワーク接続を確認してください。'],
    ['an English stream error event', new ServiceFailure('model overloaded'), 'サーバーで問題が発生しました。しばらくしてから、もう一度お試しください。'],
    ['a parse failure', new SyntaxError('Unexpected token < in JSON'), '予期しない問題が発生しました。もう一度お試しください。'],
    // A panel's own calls fail with a plain error that names the status in English.
    ['a call that names a server error', new Error('search-qa/stream error: 500 {"detail":"boom"}'), 'サーバーで問題が発生しました。しばらくしてから、もう一度お試しください。'],
    ['a call that names a refusal', new Error('search-qa/models fetch failed: 404'), 'サーバーが要求を受け付けませんでした。入力内容を確認して、もう一度お試しください。'],
    ['a call that names a refused session', new Error('API error: 401 '), 'ログインの有効期限が切れました。もう一度ログインしてください。'],
    ['an English error with a number elsewhere', new Error('expected 500 rows'), '予期しない問題が発生しました。もう一度お試しください。'],
    ['nothing at all', undefined, '予期しない問題が発生しました。もう一度お試しください。'],
  ])('%s', (_name, error, sentence) => {
    expect(failureSentence(error)).toBe(sentence);
  });

  it('offers no retry where the same call cannot succeed', () => {
    expect([409, 401, 403, 500].map((s) => canRetry(new ApiError('x', s)))).toEqual([false, false, false, true]);
    expect(canRetry(new TypeError('Load failed'))).toBe(true);
  });
});
