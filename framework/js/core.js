// Core page interface, injected into every window at document start.
// Native code answers each call once through the script-message reply; the answer
// is a JSON text {"ok": value} or {"err": "text"} so errors always reach the page as
// the exact string the command produced.
(function () {
  'use strict';
  if (window.__VQ__) return;
  // One script for both engines: WebKit's message handler answers each message itself; WebView2's
  // channel answers by a message of its own, {id, reply}, matched here to its call.
  const webkitHandler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vq;
  const webview = !webkitHandler && window.chrome && window.chrome.webview;
  let handler = webkitHandler || null;
  if (webview) {
    const pending = new Map(); // call id -> resolve
    let nextCall = 1;
    webview.addEventListener('message', function (e) {
      const d = e.data;
      if (!d || typeof d.id !== 'number' || !pending.has(d.id)) return;
      const resolve = pending.get(d.id);
      pending.delete(d.id);
      resolve(d.reply);
    });
    handler = {
      postMessage: function (message) {
        return new Promise(function (resolve) {
          const id = nextCall++;
          pending.set(id, resolve);
          webview.postMessage(JSON.stringify({ id: id, message: message }));
        });
      },
    };
  }
  // Streamed answers come from the page's own origin: the scheme on WebKit, the served host on WebView2.
  const answerBase = webview ? location.origin : 'velquist://app';
  const listeners = new Map(); // event name -> Map(id -> callback)
  let nextListenerId = 1;
  // Taken before the fetch bridge replaces fetch: streamed answers come from our own scheme.
  const webviewFetch = window.fetch.bind(window);
  const INVALID = 'invalid reply from the shell';

  function isBytes(v) {
    return v instanceof ArrayBuffer || ArrayBuffer.isView(v);
  }

  // A lone surrogate (half of a pair, from a cut string or a paste) is no Unicode text: JSON.stringify
  // writes it as the escape "\udXXX", which the native JSON reader refuses with the whole message.
  // It is sent as U+FFFD instead, as any UTF-8 encoder would, so the rest of the text arrives.
  const LONE_ESCAPE = /\\ud[89a-f]/;
  const SURROGATES = /[\ud800-\udbff][\udc00-\udfff]|[\ud800-\udfff]/g;
  function wellFormed(s) {
    return s.replace(SURROGATES, function (m) { return m.length === 2 ? m : '\ufffd'; });
  }
  function wellFormedValue(key, value) {
    if (typeof value === 'string') return wellFormed(value);
    if (value && typeof value === 'object' && !Array.isArray(value)) {
      const keys = Object.keys(value);
      if (keys.some(function (k) { return wellFormed(k) !== k; })) {
        const fixed = Object.create(null);
        for (const k of keys) fixed[wellFormed(k)] = value[k];
        return fixed;
      }
    }
    return value;
  }
  // Only a message whose text shows such an escape is written again, so the common one costs
  // nothing more.
  function messageText(message) {
    const text = JSON.stringify(message);
    return LONE_ESCAPE.test(text) ? JSON.stringify(message, wellFormedValue) : text;
  }

  // `options.onRows` (a table answer only): the rows are handed over in batches as they arrive,
  // and not kept; the answer then carries everything but them.
  // Arguments that JSON cannot write (a cyclic object, a BigInt) reject like any failed call,
  // never throw at the caller.
  const UNWRITABLE = 'コマンドの引数を送れません（循環する参照や BigInt は JSON にできません）';
  function invoke(cmd, args, options) {
    if (!handler) return Promise.reject('command bridge unavailable');
    let message;
    try {
      if (isBytes(args)) {
        message = messageText({ cmd: String(cmd), bytes: true });
      } else {
        message = messageText({ cmd: String(cmd), args: args === undefined ? {} : args });
      }
    } catch (e) {
      return Promise.reject(UNWRITABLE);
    }
    const onRows = options && typeof options.onRows === 'function' ? options.onRows : null;
    return handler.postMessage(message).then(function (reply) {
      let parsed;
      try { parsed = JSON.parse(reply); } catch (e) { throw 'invalid reply from the shell'; }
      if (parsed && Object.prototype.hasOwnProperty.call(parsed, 'err')) throw parsed.err;
      if (parsed && parsed.stream) return readStreamedAnswer(parsed.stream, parsed.ok, onRows);
      return parsed ? parsed.ok : null;
    });
  }

  // A large answer travels beside the reply as a byte stream (framework/src/answer_pipe.h).
  // Kind "table" (vq/framework/answer_stream.h): frames of u32 text bytes, u32 op bytes, the ops,
  // then the UTF-8 text. Each op is a LEB128 number v, its low two bits its kind: a field of
  // v >> 2 UTF-16 units of the text, a piece of a field that goes on, the field ending its record,
  // or v >> 2 empty fields. The answer is {headers, rows, ...value}. The page keeps running
  // between frames.
  const GOES_ON = 1;
  const ENDS_RECORD = 2;
  const EMPTY_RUN = 3;
  const BROKEN = 'the answer stream broke off';

  // Reads "table" frames from byte chunks cut anywhere (inside a frame, a field or a
  // character): push() keeps the chunks, next() reads the frame in hand, once all its bytes are
  // in (so a character is never split), into the records it completes, until the frame is done
  // or the slice's time is up. A frame of some thousand records takes the page tens of
  // milliseconds on a busy machine (its first one, before the engine has compiled this loop,
  // several times that), so it is read over several turns instead of in one go.
  function tableFrames() {
    const chunks = [];
    let head = 0; // read position in chunks[0]
    let buffered = 0;
    // ignoreBOM: a field may well begin with U+FEFF, which must stay part of it.
    const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
    let record = [];
    let field = null;

    function byteAt(offset) {
      let i = head + offset;
      for (let c = 0; c < chunks.length; c++) {
        if (i < chunks[c].length) return chunks[c][i];
        i -= chunks[c].length;
      }
      return 0;
    }
    function u32At(offset) {
      return (byteAt(offset) | (byteAt(offset + 1) << 8) | (byteAt(offset + 2) << 16) | (byteAt(offset + 3) << 24)) >>> 0;
    }
    // The next n bytes: a view where they lie in one chunk, else a copy.
    function take(n) {
      const first = chunks[0];
      if (first.length - head >= n) {
        const out = first.subarray(head, head + n);
        head += n;
        if (head === first.length) { chunks.shift(); head = 0; }
        buffered -= n;
        return out;
      }
      const out = new Uint8Array(n);
      let filled = 0;
      while (filled < n) {
        const chunk = chunks[0];
        const want = Math.min(chunk.length - head, n - filled);
        out.set(chunk.subarray(head, head + want), filled);
        filled += want;
        head += want;
        if (head === chunk.length) { chunks.shift(); head = 0; }
      }
      buffered -= n;
      return out;
    }
    // The frame being read: its bytes, the end of its ops, its text, and how far each is read.
    let frame = null;
    let end = 0;
    let text = '';
    let at = 0;
    let pos = 0;
    function openFrame(bytes) {
      const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
      const textBytes = view.getUint32(0, true);
      frame = bytes;
      end = 8 + view.getUint32(4, true);
      text = decoder.decode(bytes.subarray(end, end + textBytes));
      at = 8;
      pos = 0;
    }
    // Reads ops of the open frame until it ends or `due` has passed (looked at every
    // OPS_PER_CHECK ops); closes the frame once every op is read. The hot loop works on locals.
    function readOps(out, due) {
      const bytes = frame;
      const stopAt = end;
      const str = text;
      let i = at;
      let p = pos;
      let untilCheck = OPS_PER_CHECK;
      while (i < stopAt) {
        if (--untilCheck === 0) {
          untilCheck = OPS_PER_CHECK;
          if (performance.now() >= due) break;
        }
        let b = bytes[i++];
        let v = b & 0x7f;
        // Past 28 bits the shifts of 32-bit integers would wrap: multiply instead.
        for (let scale = 128; b & 0x80; scale *= 128) {
          if (i >= stopAt) throw INVALID;
          b = bytes[i++];
          v += (b & 0x7f) * scale;
        }
        const kind = v % 4;
        const n = (v - kind) / 4;
        if (kind === EMPTY_RUN) {
          if (field !== null) throw INVALID;
          for (let k = 0; k < n; k++) record.push('');
          continue;
        }
        const next = p + n;
        if (next > str.length) throw INVALID;
        const piece = str.slice(p, next);
        p = next;
        field = field === null ? piece : field + piece;
        if (kind === GOES_ON) continue;
        record.push(field);
        field = null;
        if (kind === ENDS_RECORD) {
          out.push(record);
          record = [];
        }
      }
      at = i;
      pos = p;
      if (i < stopAt) return;
      if (p !== str.length) throw INVALID;
      frame = null;
      text = '';
    }
    return {
      push: function (chunk) {
        if (chunk.length === 0) return;
        chunks.push(chunk);
        buffered += chunk.length;
      },
      // Reads records into `out` until the frame in hand is done or `due` (performance.now()) has
      // passed; false when no whole frame is buffered.
      next: function (out, due) {
        if (frame === null) {
          if (buffered < 8) return false;
          const frameBytes = 8 + u32At(4) + u32At(0);
          if (buffered < frameBytes) return false;
          openFrame(take(frameBytes));
        }
        readOps(out, due);
        return true;
      },
      // The stream ended: nothing may be left half read.
      complete: function () {
        return frame === null && buffered === 0 && field === null && record.length === 0;
      },
    };
  }

  // Gives the page its turn. A zero timer lets other tasks and the stream's own data in, but
  // WebKit can hold painting back while a timer is always ready: when no frame has been drawn
  // for a while, the next turn waits for one (not in a hidden page, which draws none).
  const FRAME_DUE_MS = 16;
  let lastFrame = 0;
  function pageTurn() {
    return new Promise(function (resolve) {
      const now = performance.now();
      if (now - lastFrame < FRAME_DUE_MS || document.visibilityState === 'hidden') {
        setTimeout(resolve, 0);
        return;
      }
      let done = false;
      const go = function () {
        if (done) return;
        done = true;
        lastFrame = performance.now();
        setTimeout(resolve, 0);
      };
      requestAnimationFrame(go);
      setTimeout(go, 100); // a page that stops drawing meanwhile
    });
  }

  // Work between two turns, so that frames stay short; inside a frame the clock is looked at
  // every so many ops (a few dozen records, well under a millisecond).
  const SLICE_MS = 8;
  const OPS_PER_CHECK = 512;

  // The address a streamed answer is read from, on the page's own origin.
  function answerAddress(stream) {
    return answerBase + '/__vq/answer/' + encodeURIComponent(stream.id);
  }

  // Reads a whole streamed answer, handing each chunk to `take` as it comes.
  async function readChunks(stream, take) {
    const response = await webviewFetch(answerAddress(stream));
    if (!response.ok || !response.body) throw INVALID;
    const reader = response.body.getReader();
    try {
      for (;;) {
        const next = await reader.read();
        if (next.done) break;
        if (next.value) take(next.value);
      }
    } catch (e) {
      throw BROKEN;
    }
  }

  // Kind "bytes": the stream's bytes as they are; the answer is {bytes (a Uint8Array), ...value}.
  async function readBytesAnswer(stream, value) {
    const chunks = [];
    let length = 0;
    await readChunks(stream, function (chunk) { chunks.push(chunk); length += chunk.length; });
    const bytes = chunks.length === 1 ? chunks[0] : new Uint8Array(length);
    if (chunks.length !== 1) {
      let at = 0;
      for (const chunk of chunks) { bytes.set(chunk, at); at += chunk.length; }
    }
    const answer = { bytes: bytes };
    for (const key of Object.keys(value || {})) answer[key] = value[key];
    return answer;
  }

  // Kind "text": UTF-8 text cut anywhere; the answer is the text itself.
  async function readText(stream) {
    const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
    const parts = [];
    await readChunks(stream, function (chunk) { parts.push(decoder.decode(chunk, { stream: true })); });
    parts.push(decoder.decode());
    return parts.length === 1 ? parts[0] : parts.join('');
  }

  async function readStreamedAnswer(stream, value, onRows) {
    if (stream.kind === 'bytes') return readBytesAnswer(stream, value);
    if (stream.kind === 'text') return readText(stream);
    if (stream.kind !== 'table') throw INVALID;
    const response = await webviewFetch(answerAddress(stream));
    if (!response.ok || !response.body) throw INVALID;
    const reader = response.body.getReader();
    // Chunks are taken as soon as they arrive, apart from reading them: WebKit holds back what
    // the page has not asked for yet and then hands it over as one copied block, a long stall
    // for tens of megabytes.
    const arrived = [];
    let ended = false;
    let failure = null;
    let wake = null;
    const signal = function () {
      if (wake) { const w = wake; wake = null; w(); }
    };
    (async function pump() {
      try {
        for (;;) {
          const next = await reader.read();
          if (next.done) break;
          if (next.value) arrived.push(next.value);
          signal();
        }
      } catch (e) {
        failure = e;
      }
      ended = true;
      signal();
    })();

    const frames = tableFrames();
    let headers = null;
    const rows = [];
    let records = [];
    let sliceStart = performance.now();
    try {
      for (;;) {
        if (!frames.next(records, sliceStart + SLICE_MS)) {
          if (arrived.length) {
            frames.push(arrived.shift());
            continue;
          }
          if (ended) break;
          await new Promise(function (resolve) { wake = resolve; });
          sliceStart = performance.now();
          continue;
        }
        if (records.length) {
          let from = 0;
          if (headers === null) {
            headers = records[0];
            from = 1;
          }
          const batch = from ? records.slice(from) : records;
          records = [];
          if (batch.length) {
            if (onRows) onRows(batch, headers);
            else for (let i = 0; i < batch.length; i++) rows.push(batch[i]);
          }
        }
        if (performance.now() - sliceStart >= SLICE_MS) {
          await pageTurn();
          sliceStart = performance.now();
        }
      }
    } catch (e) {
      reader.cancel().catch(function () {});
      throw e;
    }
    if (failure !== null) throw BROKEN;
    if (!frames.complete() || headers === null) throw INVALID;
    const answer = { headers: headers };
    if (!onRows) answer.rows = rows;
    for (const key of Object.keys(value || {})) answer[key] = value[key];
    return answer;
  }

  function listen(event, callback) {
    const name = String(event);
    return invoke('plugin:event|listen', { event: name }).then(function () {
      const id = nextListenerId++;
      if (!listeners.has(name)) listeners.set(name, new Map());
      listeners.get(name).set(id, callback);
      return function unlisten() {
        const set = listeners.get(name);
        if (set && set.delete(id) && set.size === 0) {
          listeners.delete(name);
          invoke('plugin:event|unlisten', { event: name }).catch(function () {});
        }
      };
    });
  }

  function deliver(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const cb of Array.from(set.values())) {
      try { cb({ event: event, payload: payload }); } catch (e) { console.error(e); }
    }
  }

  // A large text comes in pieces, each in a script of its own (so the windows draw between
  // them), kept under their event's key until the last, which dispatches them joined. A page
  // loaded again between them never had the first: nothing is dispatched of a text not whole.
  const pieces = new Map();
  function part(key, index, text) {
    const got = pieces.get(key);
    if (index === 0) pieces.set(key, [text]);
    else if (got && got.length === index) got.push(text);
    else pieces.delete(key);
  }
  function dispatchParts(event, key, count, last) {
    const got = pieces.get(key);
    pieces.delete(key);
    if (!got || got.length !== count - 1) {
      console.error('vq: ' + event + ' came without all of its pieces; it was dropped');
      return;
    }
    got.push(last);
    deliver(event, got.join(''));
  }

  const meta = window.__VQ_WINDOW__ || { label: '' };
  Object.defineProperty(window, '__VQ__', {
    value: Object.freeze({
      invoke: invoke,
      listen: listen,
      emit: function (event, payload) {
        return invoke('plugin:event|emit', { event: String(event), payload: payload === undefined ? null : payload });
      },
      emitTo: function (target, event, payload) {
        return invoke('plugin:event|emit_to', { target: String(target), event: String(event), payload: payload === undefined ? null : payload });
      },
      label: meta.label,
      // Called by native code for every event that reaches this window.
      __dispatch: deliver,
      __part: part,
      __dispatchParts: dispatchParts,
    }),
    configurable: false,
    writable: false,
  });
})();
