// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { streamedBody } from '../../test/helpers';
import { NO_STREAM_BODY_MESSAGE, parseSseBlock, readSseBatches, readSseEvents, type SseEvent } from './sse';

async function collect(response: Response, signal?: AbortSignal): Promise<SseEvent[]> {
  const events: SseEvent[] = [];
  for await (const e of readSseEvents(response, { signal })) events.push(e);
  return events;
}

const read = (...chunks: (string | Uint8Array)[]) => collect(streamedBody(chunks).response);

describe('parseSseBlock', () => {
  it.each<[string, string, SseEvent[]]>([
    ['name and data', 'event: token\ndata: {"text":"a"}', [{ event: 'token', data: '{"text":"a"}' }]],
    ['no name is "message"', 'data: {}', [{ event: 'message', data: '{}' }]],
    ['"data:" without the blank', 'event: token\ndata:{"text":"a"}', [{ event: 'token', data: '{"text":"a"}' }]],
    ['only the first blank after "data:" goes', 'event: x\ndata:  two', [{ event: 'x', data: ' two' }]],
    ['two data lines joined with LF', 'event: x\ndata: {"a":\ndata: 1}', [{ event: 'x', data: '{"a":\n1}' }]],
    ['"event:" without the blank is no name', 'event:token\ndata: {}', [{ event: 'message', data: '{}' }]],
    ['the last name wins, trimmed', 'event: a\nevent:  b \ndata: 1', [{ event: 'b', data: '1' }]],
    ['comments are skipped', ': keep-alive\nevent: x\n:data: no\ndata: 1', [{ event: 'x', data: '1' }]],
    ['comments only', ': one\n: two', []],
    ['a name without data', 'event: done', []],
    ['empty data', 'event: done\ndata:', []],
    ['other lines are ignored', 'id: 7\nretry: 10\nevent: x\ndata: 1', [{ event: 'x', data: '1' }]],
    ['CRLF line ends', 'event: x\r\ndata: 1\r\ndata: 2', [{ event: 'x', data: '1\n2' }]],
  ])('%s', (_name, block, expected) => {
    expect(parseSseBlock(block)).toEqual(expected);
  });
});

describe('readSseEvents', () => {
  const token = 'event: token\ndata: {"text":"所見"}';
  const complete = 'event: complete\ndata: {"content":"x"}';
  const both = [
    { event: 'token', data: '{"text":"所見"}' },
    { event: 'complete', data: '{"content":"x"}' },
  ];

  it.each<[string, string[]]>([
    ['two blocks, the last without the blank line', [`${token}\n\n${complete}`]],
    ['two blocks, both closed', [`${token}\n\n${complete}\n\n`]],
    ['a block split across chunks, the separator too', [token.slice(0, 9), `${token.slice(9)}\n`, `\n${complete}\n\n`]],
    ['CRLF line ends', [`${token}\n\n${complete}\n\n`.replace(/\n/g, '\r\n')]],
    ['CR line ends', [`${token}\n\n${complete}`.replace(/\n/g, '\r')]],
    ['a CRLF split between chunks', [`${token}\r\n\r`, `\n${complete}\r\n\r\n`]],
    ['a CR separator split after its first CR', [`${token}\r`, `\r${complete}\r`]],
    ['comment blocks and blank padding between', [`: hello\n\n${token}\n\n: ping\n\n\n\n${complete}\n\n\n`]],
  ])('%s', async (_name, chunks) => {
    expect(await read(...chunks)).toEqual(both);
  });

  it('joins a multi-byte character split across chunks', async () => {
    const bytes = new TextEncoder().encode('event: token\ndata: {"text":"所見"}\n\n');
    const inside = bytes.indexOf(0xe6) + 1; // within the three bytes of 所
    const events = await read(bytes.slice(0, inside), bytes.slice(inside, inside + 1), bytes.slice(inside + 1));
    expect(events).toEqual([{ event: 'token', data: '{"text":"所見"}' }]);
  });

  it('a body of comments or blanks only yields nothing', async () => {
    expect(await read(': a\n\n: b', '\n\n  \n')).toEqual([]);
    expect(await read()).toEqual([]);
  });

  it('fails with the fixed text without a body', async () => {
    await expect(collect(new Response(null, { status: 200 }))).rejects.toThrow(NO_STREAM_BODY_MESSAGE);
  });

  it('an abort mid-stream ends the sequence cleanly and releases the body', async () => {
    const body = streamedBody([`${token}\n\n`], { open: true });
    const abort = new AbortController();
    const seen: SseEvent[] = [];
    for await (const e of readSseEvents(body.response, { signal: abort.signal })) {
      seen.push(e);
      abort.abort();
    }
    expect(seen).toHaveLength(1);
    expect(body.cancelled()).toBe(true);
    expect(body.response.body!.locked).toBe(false);
  });

  it('an abort while a read waits for the next chunk ends the sequence', async () => {
    const body = streamedBody([`${token}\n\n`], { open: true });
    const abort = new AbortController();
    const events = readSseEvents(body.response, { signal: abort.signal });
    expect((await events.next()).value).toEqual(both[0]);
    const waiting = events.next();
    abort.abort();
    expect(await waiting).toEqual({ done: true, value: undefined });
    expect(body.cancelled()).toBe(true);
    expect(body.response.body!.locked).toBe(false);
  });

  it('a consumer that stops early releases the body', async () => {
    const body = streamedBody([`${token}\n\n`, `${complete}\n\n`], { open: true });
    for await (const e of readSseEvents(body.response)) {
      expect(e.event).toBe('token');
      break;
    }
    expect(body.cancelled()).toBe(true);
    expect(body.response.body!.locked).toBe(false);
  });

  it('an already aborted signal yields nothing', async () => {
    const body = streamedBody([`${token}\n\n`], { open: true });
    expect(await collect(body.response, AbortSignal.abort())).toEqual([]);
    expect(body.cancelled()).toBe(true);
  });

  it('a body that breaks off fails after the events already read', async () => {
    let pulls = 0;
    const broken = new ReadableStream<Uint8Array>({
      pull(c) {
        if (pulls++ === 0) c.enqueue(new TextEncoder().encode(`${token}\n\n`));
        else c.error(new TypeError('network error'));
      },
    });
    const seen: string[] = [];
    await expect(
      (async () => {
        for await (const e of readSseEvents(new Response(broken))) seen.push(e.event);
      })(),
    ).rejects.toThrow('network error');
    expect(seen).toEqual(['token']);
  });
});

describe('a burst in one chunk', () => {
  it('is read in slices with the page let in between, every event still in order', async () => {
    const token = (n: number) => `event: token\ndata: {"text":"${n}"}\n\n`;
    const { response } = streamedBody([Array.from({ length: 6 }, (_, i) => token(i)).join('')]);
    // Each event takes 5 ms of the page's clock; a task queued meanwhile runs between slices.
    let clock = 0;
    const now = vi.spyOn(performance, 'now').mockImplementation(() => (clock += 5));
    try {
      let taskRan = false;
      const seen: Array<[string, boolean]> = [];
      for await (const e of readSseEvents(response)) {
        if (seen.length === 0) {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => {
            channel.port1.close();
            taskRan = true;
          };
          channel.port2.postMessage(null);
        }
        seen.push([e.data, taskRan]);
      }
      expect(seen.map(([data]) => data)).toEqual([0, 1, 2, 3, 4, 5].map((n) => `{"text":"${n}"}`));
      expect(seen[0]![1]).toBe(false);
      expect(seen.at(-1)![1]).toBe(true);
    } finally {
      now.mockRestore();
    }
  });

  it('comes in batches: what one chunk holds together, a burst over the slice in several', async () => {
    const token = (n: number) => `event: token\ndata: ${n}\n\n`;
    const batches = async (chunks: string[]) => {
      const out: string[][] = [];
      for await (const batch of readSseBatches(streamedBody(chunks).response)) out.push(batch.map((e) => e.data));
      return out;
    };
    // A clock that stands still: no slice ends, so a loaded machine cannot cut a chunk's batch.
    const still = vi.spyOn(performance, 'now').mockReturnValue(0);
    try {
      expect(await batches([token(0) + token(1), token(2).slice(0, 5), token(2).slice(5) + token(3)])).toEqual([['0', '1'], ['2', '3']]);
    } finally {
      still.mockRestore();
    }
    let clock = 0;
    const now = vi.spyOn(performance, 'now').mockImplementation(() => (clock += 5));
    try {
      const sliced = await batches([Array.from({ length: 6 }, (_, i) => token(i)).join('')]);
      expect(sliced.length).toBeGreaterThan(1);
      expect(sliced.flat()).toEqual(['0', '1', '2', '3', '4', '5']);
    } finally {
      now.mockRestore();
    }
  });
});

describe('one long event', () => {
  // Scanned again at every chunk, the text of an unfinished block cost the square of its length.
  it('scans each chunk once, however long the event they add up to', async () => {
    const piece = 'x'.repeat(16 * 1024);
    const chunks = ['event: token\ndata: ', ...Array.from({ length: 256 }, () => piece), '\n\n'];
    const total = chunks.reduce((n, c) => n + c.length, 0);
    let scanned = 0;
    const indexOf = String.prototype.indexOf;
    const spy = vi.spyOn(String.prototype, 'indexOf').mockImplementation(function (this: string, search: string, from?: number) {
      scanned += Math.max(0, this.length - (from ?? 0));
      return indexOf.call(this, search, from);
    });
    let events: SseEvent[];
    try {
      events = await read(...chunks);
    } finally {
      spy.mockRestore();
    }
    expect(events.map((e) => e.data.length)).toEqual([256 * piece.length]);
    expect(scanned).toBeLessThan(2 * total);
  });

  it('a single event of 50 MB arrives whole, in pieces cut anywhere', async () => {
    const size = 50 * 1024 * 1024;
    const bytes = new TextEncoder().encode(`event: token\ndata: ${'a'.repeat(size)}\n\n`);
    const chunks: Uint8Array[] = [];
    for (let at = 0; at < bytes.length; at += 48 * 1024 + 7) chunks.push(bytes.subarray(at, at + 48 * 1024 + 7));
    const events = await read(...chunks);
    expect(events).toHaveLength(1);
    expect(events[0]!.event).toBe('token');
    expect(events[0]!.data.length).toBe(size);
  }, 60_000);

  it.each([
    ['between the line ends', ['event: x\ndata: 1\n', '\nevent: y\ndata: 2\n\n']],
    ['after both line ends', ['event: x\ndata: 1\n\n', 'event: y\ndata: 2\n\n']],
    ['a CRLF blank line cut between its two ends', ['event: x\r\ndata: 1\r\n', '\r\nevent: y\r\ndata: 2\r\n\r\n']],
    ['a CR held over to the next chunk', ['event: x\ndata: 1\r', '\n\r\nevent: y\ndata: 2\n\n']],
    ['three line ends across pieces', ['event: x\ndata: 1', '\n', '\n\nevent: y\ndata: 2\n\n']],
  ])('a blank line cut %s still ends its block', async (_name, chunks) => {
    expect(await read(...chunks)).toEqual([
      { event: 'x', data: '1' },
      { event: 'y', data: '2' },
    ]);
  });
});
