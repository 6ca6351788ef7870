// Server-sent events from a fetch response: one reader for the report streams and the panels
// that stream their own answers. It splits the body into events and knows nothing of their
// meaning.
import { pageTurn } from '../../platform';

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

/** The event of a block whose line ends are LF already, or null. */
function parseLfBlock(block: string): SseEvent | null {
  let event = 'message';
  const data: string[] = [];
  for (const line of block.split('\n')) {
    if (line.startsWith(':')) continue;
    if (line.startsWith('event: ')) event = line.slice('event: '.length).trim();
    else if (line.startsWith('data: ')) data.push(line.slice('data: '.length));
    else if (line.startsWith('data:')) data.push(line.slice('data:'.length));
  }
  const joined = data.length === 1 ? data[0]! : data.join('\n');
  return joined === '' ? null : { event, data: joined };
}

/** The events of one block of text: zero or one. */
export function parseSseBlock(block: string): SseEvent[] {
  const event = parseLfBlock(toLf(block));
  return event ? [event] : [];
}

// The stall watch's ears on a stream: it is told whenever bytes of an event come in, however long
// the event they belong to, so one long event is not taken for a dead connection; comment lines
// (keep-alives) are not told. Keyed by the signal the
// watch hands the stream's opener, which passes it on to this reader.
const byteListeners = new WeakMap<AbortSignal, () => void>();

/** Calls `onBytes` each time a reader given `signal` receives bytes of an event; the result stops it. */
export function onStreamBytes(signal: AbortSignal, onBytes: () => void): () => void {
  byteListeners.set(signal, onBytes);
  return () => {
    if (byteListeners.get(signal) === onBytes) byteListeners.delete(signal);
  };
}

/** Where the reader stands in the body's lines, for telling an event's bytes from a comment's. */
interface LineState {
  atLineStart: boolean;
  inComment: boolean;
}

/**
 * Whether `text` (line ends LF) holds any byte of an event: a character of a line that is not a
 * comment (":" first), line ends aside. A keep-alive comment every so often is not the service
 * writing: it must not keep a stream that sends nothing else alive for ever.
 */
function carriesEventBytes(text: string, line: LineState): boolean {
  let found = false;
  let at = 0;
  while (at < text.length) {
    if (line.atLineStart) {
      line.inComment = text[at] === ':';
      line.atLineStart = false;
    }
    const end = text.indexOf('\n', at);
    const stop = end === -1 ? text.length : end;
    if (!line.inComment && stop > at) found = true;
    if (end === -1) break;
    line.atLineStart = true;
    at = end + 1;
  }
  return found;
}

export interface ReadSseOptions {
  /** Aborting ends the sequence cleanly (no error) and releases the body. */
  signal?: AbortSignal;
}

// A burst (a whole long answer in one chunk) is read in slices of about this long, with the page
// let in between: read in one go it would hold the next frame back for as long as it takes.
const SLICE_MS = 8;
// A read that waited less than this found its chunk already there.
const BURST_READ_MS = 2;

const isAbort = (e: unknown, signal?: AbortSignal): boolean =>
  signal?.aborted === true || (e instanceof Error && e.name === 'AbortError');

/**
 * The events of a response body in arrival order, in batches: a batch is what one slice of the
 * page's time read (a burst of a thousand events comes as a few batches, one event alone as a
 * batch of one), so a consumer can act once per batch instead of once per event. The sequence
 * ends when the body ends; a last block without the blank line after it is still read. Fails
 * with "ストリーム取得失敗" when the response has no readable body, and with the platform's error
 * when the body breaks off (batches already yielded stand).
 */
export async function* readSseBatches(response: Response, { signal }: ReadSseOptions = {}): AsyncGenerator<SseEvent[]> {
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
  // What follows the last whole block, line ends already LF, in the pieces it came in: each
  // chunk is scanned alone (and one character of the piece before it, for a blank line cut in
  // two), and the pieces are joined once, when their block ends. Joined and scanned again at
  // every chunk, one long event would cost the square of its length.
  let pending: string[] = [];
  // A CR that ended the last chunk: the next may begin with its LF.
  let heldCr = false;
  const line: LineState = { atLineStart: true, inComment: false };
  let finished = false;
  try {
    for (;;) {
      let chunk: ReadableStreamReadResult<Uint8Array>;
      const asked = performance.now();
      try {
        chunk = await reader.read();
      } catch (e) {
        if (isAbort(e, signal)) return;
        throw e;
      }
      if (signal?.aborted) return;
      if (chunk.done) break;
      const waited = performance.now() - asked;
      let text = decoder.decode(chunk.value, { stream: true });
      if (heldCr) text = `\r${text}`;
      heldCr = text.endsWith('\r');
      if (heldCr) text = text.slice(0, -1);
      if (text.includes('\r')) text = toLf(text);
      if (text === '') continue;
      if (signal && carriesEventBytes(text, line)) byteListeners.get(signal)?.();
      let batch: SseEvent[] = [];
      let from = 0;
      if (pending.length > 0 && text.startsWith('\n') && pending[pending.length - 1]!.endsWith('\n')) {
        // A blank line cut in two: what was pending ended with its first line end.
        const event = parseLfBlock(pending.join('').slice(0, -1));
        if (event) batch.push(event);
        pending = [];
        from = 1;
      }
      let cut = text.indexOf(BLOCK_SEPARATOR, from);
      let slice = performance.now();
      while (cut !== -1) {
        const piece = text.slice(from, cut);
        const event = parseLfBlock(pending.length > 0 ? pending.join('') + piece : piece);
        pending = [];
        if (event) batch.push(event);
        from = cut + BLOCK_SEPARATOR.length;
        cut = text.indexOf(BLOCK_SEPARATOR, from);
        if (cut !== -1 && performance.now() - slice > SLICE_MS) {
          if (batch.length > 0) yield batch;
          batch = [];
          await pageTurn();
          if (signal?.aborted) return;
          slice = performance.now();
        }
      }
      if (from < text.length) pending.push(from === 0 ? text : text.slice(from));
      if (batch.length > 0) yield batch;
      // A chunk that was there at once (a burst at full speed: the reads follow each other as
      // always-ready tasks): a frame that is due comes before the next.
      if (waited < BURST_READ_MS) {
        await pageTurn();
        if (signal?.aborted) return;
      }
    }
    finished = true;
    // A held CR that ended the body is a line end; blocks may still be waiting in the rest.
    const rest = pending.join('') + (heldCr ? '\n' : '') + toLf(decoder.decode());
    if (rest.trim() !== '') {
      const batch = rest.split(BLOCK_SEPARATOR).flatMap((block) => parseLfBlock(block) ?? []);
      if (batch.length > 0) yield batch;
    }
  } finally {
    signal?.removeEventListener('abort', onAbort);
    // A consumer that stops early (break, abort) must not leave the body open.
    if (!finished) await reader.cancel().catch(() => undefined);
    reader.releaseLock();
  }
}

/** The events of `readSseBatches` one by one (for a consumer that acts on each). */
export async function* readSseEvents(response: Response, options: ReadSseOptions = {}): AsyncGenerator<SseEvent> {
  for await (const batch of readSseBatches(response, options)) {
    for (const event of batch) {
      if (options.signal?.aborted) return;
      yield event;
    }
  }
}
