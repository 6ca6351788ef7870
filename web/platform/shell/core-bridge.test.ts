// The shell over the framework's own injected script, with only WebKit's message handler
// stubbed: catches drift between what this module expects and what the page really gets.
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import coreScript from '../../../framework/js/core.js?raw';
import { createPageBridge, createShell } from './index';

type Reply = { ok: unknown; stream?: { id: string; kind: string } } | { err: string };

let messages: { cmd: string; args: unknown }[];
let reply: (cmd: string) => Reply;
/** What the page's fetch of a streamed answer gets. */
let answerBody: (url: string) => ReadableStream<Uint8Array>;
let fetched: string[];

interface Dispatchable {
  __dispatch(event: string, payload: unknown): void;
}

beforeAll(() => {
  window.__VQ_WINDOW__ = { label: 'main' };
  Object.defineProperty(window, 'webkit', {
    configurable: true,
    value: {
      messageHandlers: {
        vq: {
          postMessage: async (text: string) => {
            const msg = JSON.parse(text) as { cmd: string; args: unknown };
            messages.push(msg);
            return JSON.stringify(reply(msg.cmd));
          },
        },
      },
    },
  });
  // The script takes fetch as it starts: the streamed answers come from there.
  window.fetch = (async (input: RequestInfo | URL) => {
    fetched.push(String(input));
    return { ok: true, body: answerBody(String(input)) } as Response;
  }) as typeof fetch;
  // Runs the script the way native code injects it: as a plain script in the page.
  new Function(coreScript)();
});

beforeEach(() => {
  messages = [];
  fetched = [];
  reply = () => ({ ok: null });
});

const s = () => createShell(createPageBridge());

describe('the shell over core.js', () => {
  it('sends {cmd, args} and resolves with ok', async () => {
    reply = () => ({ ok: { x: 10, y: 20 } });
    await expect(s().outerPosition()).resolves.toEqual({ x: 10, y: 20 });
    expect(messages).toEqual([{ cmd: 'plugin:window|outer_position', args: { label: 'main' } }]);
  });

  it.each([
    ['a cyclic object', () => {
      const a: Record<string, unknown> = {};
      a.self = a;
      return a;
    }],
    ['a BigInt', () => ({ n: 10n })],
  ])('rejects arguments holding %s, never throwing at the caller, and sends nothing', async (_name, args) => {
    let pending: Promise<unknown> | undefined;
    expect(() => (pending = s().invoke('save_text_file', args()))).not.toThrow();
    await expect(pending).rejects.toBe('コマンドの引数を送れません（循環する参照や BigInt は JSON にできません）');
    await expect(s().emit('x', args())).rejects.toBe('コマンドの引数を送れません（循環する参照や BigInt は JSON にできません）');
    expect(messages).toEqual([]);
  });

  it('rejects with the err text unchanged', async () => {
    reply = () => ({ err: 'Command plugin:store|save not allowed by ACL' });
    const store = s().loadStore('a.json');
    await expect(store).rejects.toBe('Command plugin:store|save not allowed by ACL');
  });

  it('sends an empty object for a command without arguments', async () => {
    reply = () => ({ ok: '0.5.1' });
    await expect(s().getAppVersion()).resolves.toBe('0.5.1');
    expect(messages).toEqual([{ cmd: 'get_app_version', args: {} }]);
  });

  it('subscribes, delivers dispatched events as (payload, event) and unsubscribes', async () => {
    const handler = vi.fn();
    const unlisten = await s().listen('report-final', handler);
    const vq = window.__VQ__ as unknown as Dispatchable;
    vq.__dispatch('report-final', { id: 'r1' });
    unlisten();
    vq.__dispatch('report-final', { id: 'r2' });

    expect(handler.mock.calls).toEqual([[{ id: 'r1' }, 'report-final']]);
    expect(messages).toEqual([
      { cmd: 'plugin:event|listen', args: { event: 'report-final' } },
      { cmd: 'plugin:event|unlisten', args: { event: 'report-final' } },
    ]);
  });

  // The scripts native code writes for a large text (framework/tests/bridge_message_test.cpp),
  // run as the web view runs them.
  it('joins a large text sent in pieces and dispatches it with the last, never a text with a piece missing', async () => {
    const handler = vi.fn();
    const unlisten = await s().listen('screenshot-captured-main', handler);
    const run = (script: string) => new Function(script)();
    const part = (key: number, i: number, text: string) => `window.__VQ__&&window.__VQ__.__part(${key},${i},"${text}")`;
    const last = (key: number, count: number, text: string) =>
      `window.__VQ__&&window.__VQ__.__dispatchParts("screenshot-captured-main",${key},${count},"${text}")`;
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    // Two texts whose pieces cross, each whole.
    [part(7, 0, 'AAAA'), part(8, 0, 'XXXX'), part(7, 1, 'BBBB'), last(8, 2, 'Y='), last(7, 3, 'CC')].forEach(run);
    // A page loaded again after the first piece: the rest alone are not a text.
    [part(9, 1, 'BBBB'), last(9, 3, 'CC')].forEach(run);
    // A piece lost on the way.
    [part(10, 0, 'AAAA'), last(10, 3, 'CC')].forEach(run);
    unlisten();
    expect(handler.mock.calls).toEqual([
      ['XXXXY=', 'screenshot-captured-main'],
      ['AAAABBBBCC', 'screenshot-captured-main'],
    ]);
    expect(error).toHaveBeenCalledTimes(2);
    error.mockRestore();
  });

  it('emits with the wire names of the event commands', async () => {
    await s().emit('a');
    await s().emitTo('panel', 'b', [1]);
    expect(messages).toEqual([
      { cmd: 'plugin:event|emit', args: { event: 'a', payload: null } },
      { cmd: 'plugin:event|emit_to', args: { target: 'panel', event: 'b', payload: [1] } },
    ]);
  });
});

// A table answer's bytes as the shell writes them (vq/framework/answer_stream.h): frames of u32
// text bytes, u32 op bytes, the ops (LEB128 of length << 2 | kind: 0 a field, 1 a piece that goes
// on, 2 the field ending its record, 3 a run of empty fields), then the UTF-8 text; a frame holds
// at most `frameBytes` of text and is cut at character bounds.
function tableBytes(records: string[][], frameBytes: number): Uint8Array {
  const encoder = new TextEncoder();
  const out: number[] = [];
  let text: number[] = [];
  let ops: number[] = [];
  let empties = 0;
  const u32 = (v: number) => out.push(v & 255, (v >>> 8) & 255, (v >>> 16) & 255, (v >>> 24) & 255);
  const op = (n: number, kind: number) => {
    let v = n * 4 + kind;
    for (; v >= 128; v = Math.floor(v / 128)) ops.push((v % 128) | 128);
    ops.push(v);
  };
  const run = () => {
    if (empties) op(empties, 3);
    empties = 0;
  };
  const flush = () => {
    run();
    if (ops.length === 0) return;
    u32(text.length);
    u32(ops.length);
    // One by one: a frame of thousands of records is more than a spread's arguments may be.
    for (const b of ops) out.push(b);
    for (const b of text) out.push(b);
    text = [];
    ops = [];
  };
  for (const record of records) {
    record.forEach((field, i) => {
      const last = i === record.length - 1;
      if (field === '' && !last) {
        empties++;
        return;
      }
      run();
      const chars = [...field];
      do {
        if (text.length >= frameBytes) flush();
        let piece = '';
        let bytes = 0;
        while (chars.length) {
          const b = encoder.encode(chars[0]).length;
          if (piece !== '' && text.length + bytes + b > frameBytes) break;
          piece += chars.shift();
          bytes += b;
        }
        text.push(...encoder.encode(piece));
        op(piece.length, chars.length ? 1 : last ? 2 : 0);
      } while (chars.length);
    });
  }
  flush();
  return Uint8Array.from(out);
}

/** The bytes in chunks cut at `cuts`, then an end or a failure. */
function chunked(bytes: Uint8Array, cuts: number[], end: 'done' | Error = 'done'): ReadableStream<Uint8Array> {
  const pieces: Uint8Array[] = [];
  let from = 0;
  for (const cut of [...cuts, bytes.length]) {
    if (cut > from) pieces.push(bytes.slice(from, cut));
    from = Math.max(from, cut);
  }
  return new ReadableStream({
    pull(controller) {
      const next = pieces.shift();
      if (next) controller.enqueue(next);
      else if (end === 'done') controller.close();
      else controller.error(end);
    },
  });
}

const every = (step: number, length: number) => Array.from({ length: Math.ceil(length / step) }, (_, i) => i * step);

describe('a streamed table answer', () => {
  const meta = { encoding: 'shift_jis', path: '/x/a.csv', mtime_ms: 5 };
  const records = [
    ['受診者コード', '所見', '\uFEFF印'],
    ['1', '右肺結節\r\n縦隔ﾘﾝﾊﾟ節腫大', ''],
    ['2', '', '𠮷野家、"引用"'],
    ['', '', ''],
    ['3', 'x'.repeat(40), '末尾'],
    // 200 empty fields: a run of empty fields longer than one byte's worth.
    ['4', ...Array<string>(200).fill(''), 'z'],
    // Ops of three bytes: a piece of 5,000 units, a run of 5,000 empty fields.
    ['5', 'y'.repeat(5000), ...Array<string>(5000).fill(''), 'z'],
  ];
  const invokeTable = (body: ReadableStream<Uint8Array>, options?: object) => {
    reply = () => ({ ok: meta, stream: { id: 'a b', kind: 'table' } });
    answerBody = () => body;
    return window.__VQ__!.invoke('read_checkup_csv', { path: '/x' }, options);
  };

  it.each([
    ['whole', 1 << 20, () => []],
    // Frames of a few bytes: long fields go on over frames, a kanji or a surrogate pair never splits.
    ['in frames of 4 bytes', 4, () => []],
    // Chunks of 1 byte cut inside every u32, every frame and every multibyte character.
    ['in chunks of 1 byte', 16, (n: number) => every(1, n)],
    ['in chunks of 7 bytes', 5, (n: number) => every(7, n)],
    ['cut just inside a three-byte character', 1 << 20, (n: number, bytes: Uint8Array) => [bytes.indexOf(0xe5) + 1, n - 1]],
  ])('reads every record, %s', async (_, frameBytes, cuts) => {
    const bytes = tableBytes(records, frameBytes);
    await expect(invokeTable(chunked(bytes, cuts(bytes.length, bytes)))).resolves.toEqual({
      headers: records[0],
      rows: records.slice(1),
      ...meta,
    });
    expect(fetched).toEqual(['velquist://app/__vq/answer/a%20b']);
  });

  it('hands the rows to onRows as they arrive and leaves them out of the answer', async () => {
    const bytes = tableBytes(records, 6);
    const batches: string[][][] = [];
    const headers: string[][] = [];
    const answer = await invokeTable(chunked(bytes, every(3, bytes.length)), {
      onRows: (rows: string[][], h: string[]) => {
        batches.push(rows);
        headers.push(h);
      },
    });
    expect(answer).toEqual({ headers: records[0], ...meta });
    expect(batches.length).toBeGreaterThan(1);
    expect(batches.flat()).toEqual(records.slice(1));
    expect(new Set(headers)).toEqual(new Set([records[0]]));
  });

  it.each([
    ['the stream breaks off', (b: Uint8Array) => chunked(b, [b.length >> 1], new Error('network')), 'the answer stream broke off'],
    ['it ends inside a frame', (b: Uint8Array) => chunked(b.slice(0, b.length - 3), []), 'invalid reply from the shell'],
    // Frames of one field each; the last one left out.
    ['it ends inside a record', () => chunked(tableBytes([['a', 'b'], ['c', 'd']], 1).slice(0, -10), []), 'invalid reply from the shell'],
    ['an op runs past its frame', () => chunked(Uint8Array.from([1, 0, 0, 0, 1, 0, 0, 0, (5 << 2) | 2, 0x41]), []), 'invalid reply from the shell'],
    ['an op is cut off', () => chunked(Uint8Array.from([...tableBytes([['h']], 9), 0, 0, 0, 0, 1, 0, 0, 0, 0x83]), []), 'invalid reply from the shell'],
    ['there is no header record', () => chunked(new Uint8Array(0), []), 'invalid reply from the shell'],
  ])('rejects with a clear text, and no partial table, when %s', async (_, body, text) => {
    const rows: string[][] = [];
    await expect(invokeTable(body(tableBytes(records, 8)), { onRows: (r: string[][]) => rows.push(...r) })).rejects.toBe(text);
    // What arrived before the fault was whole records only, never a cut one.
    for (const row of rows) expect(records).toContainEqual(row);
  });

  it('reads a frame of thousands of records over several turns, handing its rows on between them', async () => {
    // A clock that moves only when it is looked at, a millisecond a look: how far it moved between
    // two of the page's turns is how often the reader looked, whatever this machine's speed.
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => ++clock);
    const turns: number[] = [];
    const realSetTimeout = window.setTimeout;
    vi.spyOn(window, 'setTimeout').mockImplementation(((fn: () => void, ms?: number) => {
      if (!ms) turns.push(clock);
      return realSetTimeout(fn, ms);
    }) as typeof window.setTimeout);
    try {
      const many = [['code', 'findings'], ...Array.from({ length: 6000 }, (_, i) => [String(i), i % 3 ? '所見あり' : ''])];
      // All of it one frame, in one chunk.
      const bytes = tableBytes(many, 1 << 20);
      const log: { turnsBefore: number; rows: string[][] }[] = [];
      await invokeTable(chunked(bytes, []), { onRows: (rows: string[][]) => log.push({ turnsBefore: turns.length, rows }) });
      expect(log.flatMap((b) => b.rows)).toEqual(many.slice(1));
      expect(log.length).toBeGreaterThan(2);
      // The page had a turn before each batch after the first.
      for (let i = 1; i < log.length; i++) expect(log[i]!.turnsBefore).toBeGreaterThan(log[i - 1]!.turnsBefore);
      // No stretch between two turns ran on much past the slice's 8 ms.
      const stretches = turns.slice(1).map((t, i) => t - turns[i]!);
      expect(Math.max(...stretches)).toBeLessThanOrEqual(16);
    } finally {
      vi.restoreAllMocks();
    }
  });

  it('stops reading and rejects with the error when onRows throws', async () => {
    const bytes = tableBytes(records, 4);
    let cancel!: () => void;
    const cancelled = new Promise<void>((resolve) => (cancel = resolve));
    const inner = chunked(bytes, every(2, bytes.length)).getReader();
    // Held open after its bytes, as a long answer still on its way: a stream that had already
    // ended would have nothing left to cancel (the reader may have taken it all by the time the
    // first batch is handed over, on a busy machine).
    const body = new ReadableStream<Uint8Array>({
      pull: async (controller) => {
        const next = await inner.read();
        if (next.done) return new Promise<void>(() => {});
        controller.enqueue(next.value);
      },
      cancel: () => cancel(),
    });
    const fault = new Error('builder failed');
    await expect(
      invokeTable(body, {
        onRows: () => {
          throw fault;
        },
      }),
    ).rejects.toBe(fault);
    // The cancel reaches the source through the response's own stream, some turns later; awaited
    // as it comes (the test's own limit holds if it never does).
    await cancelled;
  });
});

describe('a streamed bytes answer', () => {
  const invokeBytes = (body: ReadableStream<Uint8Array>) => {
    reply = () => ({ ok: { width: 2, height: 1 }, stream: { id: 'p', kind: 'bytes' } });
    answerBody = () => body;
    return window.__VQ__!.invoke('get_screenshot_backdrop');
  };
  const pixels = Uint8Array.from([1, 2, 3, 255, 4, 5, 6, 255]);

  it.each([
    ['whole', [] as number[]],
    ['in chunks of 3 bytes', every(3, pixels.length)],
    ['with nothing in it', null],
  ])('resolves to the bytes as they are beside the value, %s', async (_, cuts) => {
    const bytes = cuts === null ? new Uint8Array(0) : pixels;
    await expect(invokeBytes(chunked(bytes, cuts ?? []))).resolves.toEqual({ width: 2, height: 1, bytes });
    expect(fetched).toEqual(['velquist://app/__vq/answer/p']);
  });

  it('rejects with a clear text when the stream breaks off', async () => {
    await expect(invokeBytes(chunked(pixels, [4], new Error('network')))).rejects.toBe('the answer stream broke off');
  });
});

describe('a streamed text', () => {
  // "screenshot" in UTF-8 with a kanji cut between chunks, as the shell may cut it.
  const text = 'iVBORw0KGgo画像=';
  const utf8 = new TextEncoder().encode(text);

  it('answers a command with the text itself', async () => {
    reply = () => ({ ok: null, stream: { id: 't', kind: 'text' } });
    answerBody = () => chunked(utf8, [utf8.indexOf(0xe7) + 1, utf8.length - 2]);
    await expect(s().invoke('capture_region', {})).resolves.toBe(text);
    expect(fetched).toEqual(['velquist://app/__vq/answer/t']);
  });
});
