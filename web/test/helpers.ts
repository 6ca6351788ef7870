// Shared set-up of the front-end tests: a fake desktop, a fake fetch, frames by hand and a few tokens.
import { act } from '@testing-library/react';
import { vi } from 'vitest';
import { createFakeDesktop, setShellImplementation, type FakeDesktop } from '../platform/testing';

export const API = 'https://api.test';

/** Animation frames run by hand (the result runs the next one), so a view can be watched frame by frame. */
export function manualFrames(): (ms?: number) => void {
  let queue: FrameRequestCallback[] = [];
  // The frames' time stamps: 60 frames a second unless a frame says how long it took.
  let time = 0;
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => queue.push(cb));
  vi.stubGlobal('cancelAnimationFrame', () => {});
  return (ms = 1000 / 60) =>
    act(() => {
      time += ms;
      const run = queue;
      queue = [];
      for (const cb of run) cb(time);
    });
}

/** A fake desktop with the given windows; the first one is the code under test. */
export function setupDesktop(windows: string[] = ['main'], files: Record<string, Record<string, unknown>> = {}): FakeDesktop {
  const desktop = createFakeDesktop({ windows });
  for (const [path, contents] of Object.entries(files)) desktop.seedStoreFile(path, contents);
  setShellImplementation(desktop.window(windows[0]!));
  return desktop;
}

export interface FetchCall {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
}

export type FetchReply = Response | Error | ((call: FetchCall, signal?: AbortSignal) => Response | Error | Promise<Response | Error>);

/** Replaces fetch; each call takes the next reply (the last one repeats). */
export function fakeFetch(...replies: FetchReply[]) {
  const calls: FetchCall[] = [];
  const fn = vi.fn(async (input: string, init: RequestInit = {}) => {
    const headers: Record<string, string> = {};
    new Headers(init.headers).forEach((v, k) => (headers[k] = v));
    const call = { url: String(input), method: init.method ?? 'GET', headers, body: init.body };
    calls.push(call);
    const reply = replies.length > 1 ? replies.shift()! : replies[0]!;
    const r = typeof reply === 'function' ? await reply(call, init.signal ?? undefined) : reply;
    if (r instanceof Error) throw r;
    return r.clone();
  });
  vi.stubGlobal('fetch', fn);
  return { calls, fn };
}

export const json = (status: number, body: unknown) =>
  new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });

export const empty = (status: number) => new Response(status === 204 ? null : '', { status });

/** A fetch that never answers until its signal aborts, as the fetch bridge does on abort. */
export const hang = (_call: FetchCall, signal?: AbortSignal) =>
  new Promise<Response>((_resolve, reject) => {
    signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
  });

/** A three-part token whose payload holds `exp` (seconds). */
export function jwt(exp: number | string | null, tag = 'x'): string {
  const part = (o: unknown) => btoa(JSON.stringify(o)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  return `${part({ alg: 'HS256' })}.${part(exp === null ? { sub: tag } : { exp, sub: tag })}.sig-${tag}`;
}

export const netError = () => new TypeError('Load failed');

export function setOnline(online: boolean) {
  vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(online);
}

export interface StreamedBody {
  response: Response;
  /** True once the reader cancelled the body. */
  cancelled: () => boolean;
  /** Sends a further chunk (only with `open`). */
  push: (chunk: string | Uint8Array) => void;
  /** Ends the body (only with `open`). */
  end: () => void;
}

/**
 * A response whose body delivers `chunks` one read at a time. With `open` the body stays open
 * after them until `end`, as a stream still running does.
 */
export function streamedBody(chunks: (string | Uint8Array)[], { status = 200, open = false } = {}): StreamedBody {
  const encoder = new TextEncoder();
  let cancelled = false;
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const body = new ReadableStream<Uint8Array>({
    start(c) {
      controller = c;
      for (const chunk of chunks) c.enqueue(typeof chunk === 'string' ? encoder.encode(chunk) : chunk);
      if (!open) c.close();
    },
    cancel() {
      cancelled = true;
    },
  });
  return {
    response: new Response(body, { status, headers: { 'content-type': 'text/event-stream' } }),
    cancelled: () => cancelled,
    push: (chunk) => controller.enqueue(typeof chunk === 'string' ? encoder.encode(chunk) : chunk),
    end: () => controller.close(),
  };
}

/**
 * Lets everything the page has set going run out: each turn it queued and each timer it sets from
 * now on, the clock moved by hand, so a test can then say that something did not happen without
 * waiting on real time for it.
 */
export async function settled(): Promise<void> {
  vi.useFakeTimers();
  try {
    await act(() => vi.runAllTimersAsync());
  } finally {
    vi.useRealTimers();
  }
}

