// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { manualClock, settle } from '../../test/chat-workflow';
import { readSseEvents, type SseEvent } from './sse';
import { StreamStalledError, watchStream } from './stream-watch';

const STALL = 1_000;

/** The watch over the real reader of a body that stays open until the test ends it. */
function watched() {
  const encoder = new TextEncoder();
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  let cancelled = false;
  const stream = new ReadableStream<Uint8Array>({
    start: (c) => void (controller = c),
    cancel: () => void (cancelled = true),
  });
  const body = {
    response: new Response(stream),
    cancelled: () => cancelled,
    /** Sends `text` and waits until the reader has taken it. */
    async push(text: string) {
      controller.enqueue(encoder.encode(text));
      await vi.waitFor(() => expect(controller.desiredSize).toBe(1));
      await settle();
    },
  };
  const clock = manualClock();
  const seen: SseEvent[] = [];
  let failure: unknown = null;
  let ended = false;
  const reading = (async () => {
    try {
      for await (const e of watchStream((signal) => readSseEvents(body.response, { signal }), {
        clock,
        stallMs: STALL,
        signal: new AbortController().signal,
      }))
        seen.push(e);
    } catch (e) {
      failure = e;
    }
    ended = true;
  })();
  return { body, clock, seen, failure: () => failure, ended: () => ended, reading };
}

describe('watchStream over the reader', () => {
  it('one event far longer in arriving than the silence allowed is no silence while its bytes come', async () => {
    const w = watched();
    await w.body.push('event: token\ndata: ');
    // Five times the silence allowed, a piece every half of it.
    for (let i = 0; i < 10; i++) {
      await w.clock.advance(STALL / 2);
      await w.body.push('あ'.repeat(100));
    }
    expect(w.failure()).toBeNull();
    expect(w.seen).toEqual([]);
    await w.body.push('\n\n');
    await vi.waitFor(() => expect(w.seen).toEqual([{ event: 'token', data: 'あ'.repeat(1000) }]));

    // Then true silence: no byte for the time allowed ends it.
    await w.clock.advance(STALL - 1);
    expect(w.ended()).toBe(false);
    await w.clock.advance(1);
    await w.reading;
    expect(w.failure()).toBeInstanceOf(StreamStalledError);
    expect(w.body.cancelled()).toBe(true);
  });

  it.each([
    ['a comment line every half of the silence allowed', [': keep-alive\n\n']],
    ['a bare colon, its line end in the next chunk', [':', '\n\n']],
    ['CRLF comments', [':ping\r\n\r\n']],
  ])('keep-alive comments alone are silence: %s', async (_name, pieces) => {
    const w = watched();
    await w.body.push('event: token\ndata: {"text":"所"}\n\n');
    await vi.waitFor(() => expect(w.seen).toHaveLength(1));
    for (let i = 0; i < 2; i++) {
      await w.clock.advance(STALL / 2 - 1);
      for (const piece of pieces) await w.body.push(piece);
    }
    await w.clock.advance(2);
    await w.reading;
    expect(w.failure()).toBeInstanceOf(StreamStalledError);
    expect(w.seen).toHaveLength(1);
  });

  it('an event after a comment, in the same chunk, is bytes of an event', async () => {
    const w = watched();
    await w.clock.advance(STALL / 2);
    await w.body.push(': ping\n\nevent: token\ndata: {"te');
    await w.clock.advance(STALL / 2 + 1);
    expect(w.ended()).toBe(false);
    await w.body.push('xt":"所"}\n\n');
    await vi.waitFor(() => expect(w.seen).toHaveLength(1));
  });

  it('a silence in the middle of an event still counts as one', async () => {
    const w = watched();
    await w.body.push('event: token\ndata: {"text":');
    await w.clock.advance(STALL);
    await w.reading;
    expect(w.failure()).toBeInstanceOf(StreamStalledError);
    expect(w.seen).toEqual([]);
  });
});
