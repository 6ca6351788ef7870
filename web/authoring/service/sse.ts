// Server-sent events from a fetch response: one reader for the report streams and the panels
// that stream their own answers. It splits the body into events and knows nothing of their
// meaning.

export interface SseEvent {
  /** The event name; "message" when the block names none. */
  event: string;
  /** The block's data lines joined with "\n". */
  data: string;
}

export const NO_STREAM_BODY_MESSAGE = 'ストリーム取得失敗';

const BLOCK_SEPARATOR = '\n\n';

/**
 * Line ends to "\n". The service sends LF; CRLF and lone CR are accepted as well, as the
 * event-stream format allows them, so a CRLF service's blocks are not run together.
 */
function toLf(text: string): string {
  return text.replace(/\r\n?/g, '\n');
}

/** The events of one block of text: zero or one. */
export function parseSseBlock(block: string): SseEvent[] {
  let event = 'message';
  const data: string[] = [];
  for (const line of toLf(block).split('\n')) {
    if (line.startsWith(':')) continue;
    if (line.startsWith('event: ')) event = line.slice('event: '.length).trim();
    else if (line.startsWith('data: ')) data.push(line.slice('data: '.length));
    else if (line.startsWith('data:')) data.push(line.slice('data:'.length));
  }
  const joined = data.join('\n');
  return joined === '' ? [] : [{ event, data: joined }];
}

export interface ReadSseOptions {
  /** Aborting ends the sequence cleanly (no error) and releases the body. */
  signal?: AbortSignal;
}

// A burst (a whole long answer in one chunk) is read in slices of about this long, with the page
// let in between: read in one go it would hold the next frame back for as long as it takes.
const SLICE_MS = 8;

/** The next task of the page's event loop: rendering may come first (timers may be faked in tests). */
const nextTask = () =>
  new Promise<void>((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });

const isAbort = (e: unknown, signal?: AbortSignal): boolean =>
  signal?.aborted === true || (e instanceof Error && e.name === 'AbortError');

/**
 * The events of a response body in arrival order. The sequence ends when the body ends; a
 * last block without the blank line after it is still read. Fails with "ストリーム取得失敗"
 * when the response has no readable body, and with the platform's error when the body breaks
 * off (events already yielded stand).
 */
export async function* readSseEvents(response: Response, { signal }: ReadSseOptions = {}): AsyncGenerator<SseEvent> {
  const reader = response.body?.getReader();
  if (!reader) throw new Error(NO_STREAM_BODY_MESSAGE);
  if (signal?.aborted) {
    await reader.cancel().catch(() => undefined);
    reader.releaseLock();
    return;
  }
  // A pending read resolves as done once the reader is cancelled, whatever fetch does with
  // the signal itself.
  const onAbort = () => void reader.cancel().catch(() => undefined);
  signal?.addEventListener('abort', onAbort, { once: true });
  const decoder = new TextDecoder('utf-8');
  let buffer = '';
  let finished = false;
  try {
    for (;;) {
      let chunk: ReadableStreamReadResult<Uint8Array>;
      try {
        chunk = await reader.read();
      } catch (e) {
        if (isAbort(e, signal)) return;
        throw e;
      }
      if (signal?.aborted) return;
      if (chunk.done) break;
      buffer += decoder.decode(chunk.value, { stream: true });
      // Keep a trailing CR back: the next chunk may begin with its LF.
      const held = buffer.endsWith('\r') ? '\r' : '';
      let text = toLf(held ? buffer.slice(0, -1) : buffer);
      let cut = text.indexOf(BLOCK_SEPARATOR);
      let slice = performance.now();
      while (cut !== -1) {
        const block = text.slice(0, cut);
        text = text.slice(cut + BLOCK_SEPARATOR.length);
        yield* parseSseBlock(block);
        cut = text.indexOf(BLOCK_SEPARATOR);
        if (cut !== -1 && performance.now() - slice > SLICE_MS) {
          await nextTask();
          if (signal?.aborted) return;
          slice = performance.now();
        }
      }
      buffer = text + held;
    }
    finished = true;
    const rest = toLf(buffer + decoder.decode());
    if (rest.trim() !== '') {
      // A held CR that ended the body is a line end; blocks may still be waiting in the rest.
      for (const block of rest.split(BLOCK_SEPARATOR)) yield* parseSseBlock(block);
    }
  } finally {
    signal?.removeEventListener('abort', onAbort);
    // A consumer that stops early (break, abort) must not leave the body open.
    if (!finished) await reader.cancel().catch(() => undefined);
    reader.releaseLock();
  }
}
