// Why a run failed, in words the doctor reads: the service's own text when it wrote one in
// Japanese (by the chat's rule: no English words in it), else a Japanese sentence for the kind
// of failure. English texts of the service or of the web view ("Load failed", "Report is already
// finalized") never reach the screen. The error strip takes these as the platform's
// `failureText` reason.
import { ApiError } from '../../../platform';
import { STREAM_ENDED_EARLY, STREAM_STALLED, ServiceFailure, StreamCutOff, StreamStalledError, showableDetail } from '../../service';

/** An "error" event of a service stream, with the text the service gave (the chat's too). */
export { ServiceFailure as ServiceStreamError };

export const STALLED_REASON = '応答が途絶えました。';
export const CONNECTION_REASON = '通信が途切れました。';

// For a service answer, its own reason: the REST helpers' status text stands in for an English one.
const message = (e: unknown): string => (e instanceof ApiError ? e.detail.trim() : e instanceof Error ? e.message.trim() : '');

/** The reason when one can be told; null for a failure of the program's own. */
export function failureReason(e: unknown): string | null {
  // A cut generation by what cut it; a body that only closed early by that.
  if (e instanceof StreamCutOff) return e.failure === undefined ? STREAM_ENDED_EARLY : failureReason(e.failure);
  if (e instanceof StreamStalledError) return STALLED_REASON;
  const text = message(e);
  if (showableDetail(text)) return text;
  if (e instanceof ApiError) return `サービスがエラーを返しました（${e.status}）。`;
  if (e instanceof ServiceFailure) return 'サービスが生成を中止しました。';
  // The web view's fetch fails with a TypeError when the connection breaks.
  if (e instanceof TypeError) return CONNECTION_REASON;
  return null;
}

/** The reason the error strip gives for a failed run: a stalled stream in the service's own sentence. */
export const runFailureReason = (e: unknown): string | null => (e instanceof StreamStalledError ? STREAM_STALLED : failureReason(e));

/** What the error strip shows for a draft that the failure `e` of its stream cut off. */
export const cutOffText = (e: unknown): string =>
  `草案の生成が途中で止まりました: ${failureReason(e) ?? 'エラーが発生しました。'} 草案は途中までのため、このままでは確定できません。再生成するか、草案を確認して直してください。`;
