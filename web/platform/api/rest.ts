// JSON calls of the Velquist service: one helper per method plus multipart forms, sharing the
// address rules, the bearer header, the per-attempt time-out, the retry after network
// failures, the error text and the reaction to a refused session.
import { getAuthToken, useAuthStore } from '../auth/auth-store';
import { PRODUCTION_API_BASE_URL, useSettingsStore } from '../settings/settings-store';
import { isDoctorText } from '../doctor-text/doctor-text';

export const DEFAULT_TIMEOUT_MS = 30_000;
export const MAX_RETRIES = 2;
export const RETRY_DELAY_MS = 800;

export const TIMEOUT_MESSAGE = 'タイムアウトしました。ネットワーク接続を確認してください。';
export const UNREACHABLE_MESSAGE = 'サーバーに接続できませんでした。しばらくしてから再試行してください。';
export const OFFLINE_MESSAGE = 'オフラインです。ネットワーク接続を確認してください。';

export class ApiError extends Error {
  readonly status: number;
  /** The service's own reason as it came (English ones are matched on, never shown). */
  readonly detail: string;
  constructor(message: string, status: number, detail: string = message) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    this.detail = detail;
  }
}

export const isUnauthorizedError = (e: unknown): boolean => e instanceof ApiError && e.status === 401;

/**
 * The configured base address; an empty or blank setting counts as unset, so a path never
 * turns into a relative address (which the web view would resolve against its own page).
 */
export function getApiBaseUrl(): string {
  try {
    const base = useSettingsStore.getState().settings.apiBaseUrl;
    return typeof base === 'string' && base.trim() !== '' ? base.trim() : PRODUCTION_API_BASE_URL;
  } catch {
    return PRODUCTION_API_BASE_URL;
  }
}

export function resolveApiUrl(path: string): string {
  return /^https?:\/\//i.test(path) ? path : getApiBaseUrl() + path;
}

function httpOrigin(address: string): string | null {
  try {
    const url = new URL(address, window.location.href);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.origin : null;
  } catch {
    return null;
  }
}

/**
 * The session token for a request to `url`, or null. The token goes only to the service,
 * i.e. the origin of the configured base address; an absolute address elsewhere gets none.
 */
export function tokenFor(url: string): string | null {
  const token = getAuthToken();
  if (!token) return null;
  const target = httpOrigin(url);
  return target !== null && target === httpOrigin(getApiBaseUrl()) ? token : null;
}

/** {"authorization": "Bearer …"} for a request to `url` (default: the service) while signed in. */
export function authHeaders(url: string = getApiBaseUrl()): Record<string, string> {
  const token = tokenFor(url);
  return token ? { authorization: `Bearer ${token}` } : {};
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
const online = () => navigator.onLine !== false;

/** An answer read whole: its status and its body as text. */
export interface Answer {
  status: number;
  ok: boolean;
  text: string;
}

/**
 * The answer of any status, its body read within the same time-out as the wait for it: a
 * service that sends its headers and then falls silent must not hold the call for ever.
 * Network failures become the three fixed messages.
 */
export async function fetchWithRetry(
  url: string,
  init: RequestInit,
  retries: number = MAX_RETRIES,
  timeoutMs: number = DEFAULT_TIMEOUT_MS,
): Promise<Answer> {
  const controller = new AbortController();
  let timedOut = false;
  let expire!: () => void;
  const expired = new Promise<never>((_resolve, reject) => (expire = () => reject(new Error(TIMEOUT_MESSAGE))));
  expired.catch(() => {});
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
    expire();
  }, timeoutMs);
  try {
    // The race ends the wait even where aborting does not stop a body that is being read.
    const res = await Promise.race([fetch(url, { ...init, signal: controller.signal }), expired]);
    const text = await Promise.race([res.text(), expired]);
    return { status: res.status, ok: res.ok, text };
  } catch (e) {
    if (timedOut || controller.signal.aborted || (e instanceof Error && e.name === 'AbortError')) {
      throw new Error(TIMEOUT_MESSAGE);
    }
    if (retries > 0 && online()) {
      clearTimeout(timer);
      await sleep(RETRY_DELAY_MS);
      return fetchWithRetry(url, init, retries - 1, DEFAULT_TIMEOUT_MS);
    }
    throw new Error(online() ? UNREACHABLE_MESSAGE : OFFLINE_MESSAGE);
  } finally {
    clearTimeout(timer);
  }
}

/** The service's `detail` text, or null when the body has none. */
function detailOf(res: Answer): string | null {
  try {
    const body = JSON.parse(res.text) as unknown;
    if (typeof body === 'object' && body !== null && typeof (body as { detail?: unknown }).detail === 'string') {
      return (body as { detail: string }).detail;
    }
  } catch {
    // Not JSON: no detail.
  }
  return null;
}

/**
 * The failure's text for the doctor: the service's `detail` when it was written for the doctor
 * (Japanese) or is empty (the caller's own sentence then stands), else the status: "Not Found",
 * "Field required" and the like are the service's English for programs.
 */
function errorMessage(res: Answer, detail: string | null = detailOf(res)): string {
  return detail !== null && (detail === '' || isDoctorText(detail)) ? detail : `エラー (${res.status})`;
}

/**
 * The parsed body of a 2xx answer (null when it is empty), or an `ApiError`. A 401 to a
 * request that carried `sentToken` ends the session only while the window still holds that
 * token: an answer about an older token must not end a newer session.
 */
export async function handleApiResponse<T = unknown>(answer: Answer | Response, sentToken: string | null = getAuthToken()): Promise<T> {
  const res = answer instanceof Response ? { status: answer.status, ok: answer.ok, text: await answer.text() } : answer;
  if (res.ok) return (res.text.trim() === '' ? null : JSON.parse(res.text)) as T;
  const detail = detailOf(res);
  if (res.status === 401) await endRefusedSession(sentToken);
  throw new ApiError(errorMessage(res, detail), res.status, detail ?? '');
}

/**
 * After a 401 to a request that carried `sentToken`: the session ends (and with it the case)
 * only while the window still holds that token; an answer about an older token must not end a
 * newer session.
 */
export async function endRefusedSession(sentToken: string | null): Promise<void> {
  if (!sentToken || getAuthToken() !== sentToken) return;
  for (const listener of refusalListeners) listener();
  await useAuthStore.getState().dropRefusedToken(sentToken);
}

const refusalListeners = new Set<() => void>();

/**
 * What the window does first when the service refuses its session, before the session goes: the
 * main window's store takes the sign-in screen. A window that shows no screens of the main window
 * does not load that store for it.
 */
export function onSessionRefused(listener: () => void): void {
  refusalListeners.add(listener);
}

/** Per-call settings. A bare number is the time-out, as the older call form gave it. */
export interface CallOptions {
  /** Time-out of the first attempt (retries always get the default). */
  timeoutMs?: number;
  /**
   * false: no new attempt after a network failure. For calls that create or record something,
   * where a request that reached the service but lost its answer would be made twice.
   */
  retry?: boolean;
}

const callOptions = (options?: number | CallOptions): CallOptions =>
  typeof options === 'number' ? { timeoutMs: options } : (options ?? {});

interface Request extends CallOptions {
  method: string;
  body?: BodyInit;
  json?: boolean;
}

async function send(path: string, { method, body, json, timeoutMs, retry }: Request): Promise<{ res: Answer; token: string | null }> {
  const url = resolveApiUrl(path);
  const token = tokenFor(url);
  const headers: Record<string, string> = {};
  if (json) headers['Content-Type'] = 'application/json';
  if (token) headers.authorization = `Bearer ${token}`;
  const retries = retry === false ? 0 : MAX_RETRIES;
  const res = await fetchWithRetry(url, { method, headers, body }, retries, timeoutMs ?? DEFAULT_TIMEOUT_MS);
  return { res, token };
}

async function call<T>(path: string, request: Request): Promise<T> {
  const { res, token } = await send(path, request);
  return handleApiResponse<T>(res, token);
}

export const apiGet = <T = unknown>(path: string, options?: number | CallOptions) =>
  call<T>(path, { ...callOptions(options), method: 'GET' });

export const apiPost = <T = unknown>(path: string, body: unknown, options?: number | CallOptions) =>
  call<T>(path, { ...callOptions(options), method: 'POST', body: JSON.stringify(body), json: true });

export const apiPut = <T = unknown>(path: string, body: unknown, options?: number | CallOptions) =>
  call<T>(path, { ...callOptions(options), method: 'PUT', body: JSON.stringify(body), json: true });

export const apiPatch = <T = unknown>(path: string, body: unknown, options?: number | CallOptions) =>
  call<T>(path, { ...callOptions(options), method: 'PATCH', body: JSON.stringify(body), json: true });

export const apiPostForm = <T = unknown>(path: string, form: FormData, options?: number | CallOptions) =>
  call<T>(path, { ...callOptions(options), method: 'POST', body: form });

/** A plain error on an error status, and a 401 leaves the session alone. */
export async function apiDelete<T = unknown>(path: string, options?: number | CallOptions): Promise<T | null> {
  const { res } = await send(path, { ...callOptions(options), method: 'DELETE' });
  if (!res.ok) throw new Error(errorMessage(res));
  try {
    return res.text.trim() === '' ? null : (JSON.parse(res.text) as T);
  } catch {
    return null;
  }
}
