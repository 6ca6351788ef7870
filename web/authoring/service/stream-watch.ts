// Reading a service stream with a watch on its silence: a connection that dies without closing
// would otherwise leave the screen "streaming" for ever. Silence is time without a byte of an
// event: the reader tells the watch of every chunk that carries one (`onStreamBytes`), so one
// long event that takes minutes to arrive is no silence, while keep-alive comments alone (a
// proxy's, or a service that holds the connection without writing) are. Only the time spent waiting for the next event counts; the reader's
// own pauses between events (paced results) do not. The chat and the editor read their streams
// through it, with the same silence allowed and the same text.
import { onStreamBytes } from './sse';

/** Time as the watch sees it. */
export interface StreamWatchClock {
  now(): number;
  sleep(ms: number): Promise<void>;
}

// One minute without a byte: the service's own generation sends within that, so a longer
// silence is a connection that died without closing.
export const STREAM_STALL_MS = 60_000;

/** What the doctor is told when a stream went silent. */
export const STREAM_STALLED = '応答が途絶えたため中断しました。もう一度お試しください';

export class StreamStalledError extends Error {
  constructor() {
    super('stream stalled');
    this.name = 'StreamStalledError';
  }
}

/** A controller that is aborted with `parent` too. */
function linkedController(parent: AbortSignal): AbortController {
  const controller = new AbortController();
  if (parent.aborted) controller.abort();
  else parent.addEventListener('abort', () => controller.abort(), { once: true });
  return controller;
}

/**
 * The events of `open(signal)`, one by one. When `stallMs` pass without the next event and
 * without a byte of it (the body read with `signal`), the stream is aborted and the reading fails
 * with `StreamStalledError`. Leaving the loop early (or `signal` aborting) aborts the stream as
 * well.
 */
export async function* watchStream<T>(
  open: (signal: AbortSignal) => AsyncIterable<T>,
  { clock, stallMs, signal }: { clock: StreamWatchClock; stallMs: number; signal: AbortSignal },
): AsyncGenerator<T> {
  const controller = linkedController(signal);
  let waitingSince: number | null = null;
  const stopListening = onStreamBytes(controller.signal, () => {
    if (waitingSince !== null) waitingSince = clock.now();
  });
  const iterator = open(controller.signal)[Symbol.asyncIterator]();
  let finished = false;
  let stall!: (e: Error) => void;
  const stalled = new Promise<never>((_resolve, reject) => (stall = reject));
  stalled.catch(() => {});

  // One timer at a time, however many events arrive.
  const watch = async () => {
    while (!finished) {
      const since = waitingSince;
      const left = since === null ? stallMs : since + stallMs - clock.now();
      if (since !== null && left <= 0) {
        controller.abort();
        stall(new StreamStalledError());
        return;
      }
      await clock.sleep(left);
    }
  };
  void watch();

  try {
    for (;;) {
      waitingSince = clock.now();
      const next = await Promise.race([iterator.next(), stalled]);
      waitingSince = null;
      if (next.done) return;
      yield next.value;
    }
  } finally {
    finished = true;
    stopListening();
    controller.abort();
    // Not awaited: a read still pending would hold the return until the stream answers.
    void Promise.resolve(iterator.return?.(undefined)).catch(() => {});
  }
}
