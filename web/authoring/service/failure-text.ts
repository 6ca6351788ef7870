// What the doctor is told when work fails: one Japanese sentence that says what happened and
// what to do. The raw detail (an English platform message, a status, a stack) goes to the
// console only, and never a text that could hold the patient's words (an answer's body).
import { ApiError, isDoctorText } from '../../platform';
import { NO_STREAM_BODY_MESSAGE } from './sse';
import { STREAM_ENDED_EARLY, StreamCutOff } from './stream-end';
import { STREAM_STALLED, StreamStalledError } from './stream-watch';

/** The service said in its stream that the work failed (an `error` event). */
export class ServiceFailure extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'ServiceFailure';
  }
}

export const CONNECTION_LOST = 'サーバーとの接続が切れました。ネットワーク接続を確認して、もう一度お試しください。';
export const SERVER_TROUBLE = 'サーバーで問題が発生しました。しばらくしてから、もう一度お試しください。';
export const ALREADY_FINALIZED = 'このレポートはすでに確定されています。確定済みのレポートは履歴から確認できます。';
export const SESSION_EXPIRED = 'ログインの有効期限が切れました。もう一度ログインしてください。';
export const NOT_PERMITTED = 'この操作を行う権限がありません。管理者にお問い合わせください。';
export const TOO_MANY = 'アクセスが集中しています。少し時間を置いてから、もう一度お試しください。';
export const REQUEST_REFUSED = 'サーバーが要求を受け付けませんでした。入力内容を確認して、もう一度お試しください。';
export const UNEXPECTED = '予期しない問題が発生しました。もう一度お試しください。';

const LATIN_WORD = /[A-Za-z]{4,}/;

/**
 * Our own texts and the service's Japanese reasons are shown as they are; English never, nor a
 * Japanese sentence with English words in it (a platform message wrapped in ours). The one rule
 * of both modes.
 */
export const showableDetail = (text: string): boolean => isDoctorText(text) && !LATIN_WORD.test(text);
const showable = showableDetail;

const messageOf = (e: unknown): string => (e instanceof Error ? e.message : typeof e === 'string' ? e : '');

/**
 * The status that a call's own English failure names ("search-qa/stream error: 500 …",
 * "vision-models fetch failed: 503"), or null.
 */
const statusNamed = (message: string): number | null => {
  const m = /^[\w/ -]*(?:error|fetch failed): (\d{3})\b/.exec(message);
  return m ? Number(m[1]) : null;
};

function statusSentence(status: number, message: string): string {
  if (status === 401) return SESSION_EXPIRED;
  if (status === 403) return NOT_PERMITTED;
  if (status === 409) return ALREADY_FINALIZED;
  if (status === 429) return TOO_MANY;
  // A service that is down (maintenance) may say so to the doctor itself; another server
  // failure's detail is the service's own business.
  if (status === 503 && showable(message)) return message;
  if (status >= 500) return SERVER_TROUBLE;
  return showable(message) ? message : REQUEST_REFUSED;
}

/** The sentence for a failure, by its kind. */
export function failureSentence(e: unknown): string {
  // A cut generation is told by what cut it; a body that only closed early by that.
  if (e instanceof StreamCutOff) return e.failure === undefined ? STREAM_ENDED_EARLY : failureSentence(e.failure);
  if (e instanceof StreamStalledError) return STREAM_STALLED;
  // The service's own reason, not the status text the REST helpers put in place of its English.
  if (e instanceof ApiError) return statusSentence(e.status, e.detail);
  if (e instanceof ServiceFailure) return showable(e.message) ? e.message : SERVER_TROUBLE;
  // fetch's own failures: no connection, or the body cut off mid-way.
  if (e instanceof TypeError || (e instanceof DOMException && e.name === 'NetworkError')) return CONNECTION_LOST;
  const message = messageOf(e);
  if (message === NO_STREAM_BODY_MESSAGE) return CONNECTION_LOST;
  if (showable(message)) return message;
  const status = statusNamed(message);
  return status === null ? UNEXPECTED : statusSentence(status, '');
}

/** Whether doing the same again can succeed (a recorded report or a refused session cannot). */
export function canRetry(e: unknown): boolean {
  return !(e instanceof ApiError && [401, 403, 409].includes(e.status));
}

/** The detail that may be logged: kinds and statuses, and fetch's own messages. */
function logDetail(e: unknown): string {
  if (e instanceof StreamCutOff) return e.failure === undefined ? 'StreamCutOff' : `StreamCutOff after ${logDetail(e.failure)}`;
  if (e instanceof ApiError) return `ApiError ${e.status}`;
  if (e instanceof TypeError) return `TypeError: ${e.message}`;
  if (e instanceof DOMException) return `DOMException ${e.name}`;
  if (e instanceof Error) {
    const status = statusNamed(e.message);
    return status === null ? e.name : `${e.name} ${status}`;
  }
  return typeof e;
}

/** Logs the failure of `what` and gives the doctor's sentence for it. */
export function doctorFailure(what: string, e: unknown): string {
  console.warn(`[${what}] failed:`, logDetail(e));
  return failureSentence(e);
}
