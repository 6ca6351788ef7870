// Core page interface, injected into every window at document start.
// Native code answers each call once through the script-message reply; the answer
// is a JSON text {"ok": value} or {"err": "text"} so errors always reach the page as
// the exact string the command produced.
(function () {
  'use strict';
  if (window.__VQ__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vq;
  const listeners = new Map(); // event name -> Map(id -> callback)
  let nextListenerId = 1;
  // Taken before the fetch bridge replaces fetch: streamed answers come from our own scheme.
  const webviewFetch = window.fetch.bind(window);
  const INVALID = 'invalid reply from the shell';

  function isBytes(v) {
    return v instanceof ArrayBuffer || ArrayBuffer.isView(v);
  }

  function invoke(cmd, args) {
    if (!handler) return Promise.reject('command bridge unavailable');
    let message;
    if (isBytes(args)) {
      message = JSON.stringify({ cmd: String(cmd), bytes: true });
    } else {
      message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    }
    return handler.postMessage(message).then(function (reply) {
      let parsed;
      try { parsed = JSON.parse(reply); } catch (e) { throw 'invalid reply from the shell'; }
      if (parsed && Object.prototype.hasOwnProperty.call(parsed, 'err')) throw parsed.err;
      if (parsed && parsed.stream) return readStreamedAnswer(parsed.stream, parsed.ok);
      return parsed ? parsed.ok : null;
    });
  }

  // A large answer travels beside the reply as a byte stream (framework/src/answer_pipe.h).
  // Kind "table": frames of u32 text bytes, u32 op count, the ops (u32 each: UTF-16 length of the
  // next piece in the low 30 bits, bit 31 "the field goes on", bit 30 "the record ends"), then the
  // UTF-8 text. The answer is {headers, rows, ...value}. The page keeps running between frames.
  const CONTINUES = 0x80000000;
  const ENDS_RECORD = 0x40000000;
  const LENGTH = 0x3fffffff;

  function nextTurn() {
    return new Promise(function (resolve) { setTimeout(resolve, 0); });
  }

  async function readStreamedAnswer(stream, value) {
    if (stream.kind !== 'table') throw INVALID;
    const response = await webviewFetch('velquist://app/__vq/answer/' + encodeURIComponent(stream.id));
    if (!response.ok || !response.body) throw INVALID;
    const reader = response.body.getReader();
    // ignoreBOM: a field may well begin with U+FEFF, which must stay part of it.
    const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
    let pending = [];
    let pendingBytes = 0;
    let headers = null;
    const rows = [];
    let record = [];
    let field = null;
    let lastTurn = performance.now();

    function takeBytes(n) {
      const out = new Uint8Array(n);
      let filled = 0;
      while (filled < n) {
        const head = pending[0];
        const want = Math.min(head.length, n - filled);
        out.set(head.subarray(0, want), filled);
        filled += want;
        if (want === head.length) pending.shift();
        else pending[0] = head.subarray(want);
      }
      pendingBytes -= n;
      return out;
    }
    function peekU32(offset) {
      const bytes = takeBytesCopy(offset, 4);
      return (bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (bytes[3] << 24)) >>> 0;
    }
    function takeBytesCopy(offset, n) {
      const out = new Uint8Array(n);
      let skip = offset;
      let filled = 0;
      for (const chunk of pending) {
        if (skip >= chunk.length) { skip -= chunk.length; continue; }
        const want = Math.min(chunk.length - skip, n - filled);
        out.set(chunk.subarray(skip, skip + want), filled);
        filled += want;
        skip = 0;
        if (filled === n) break;
      }
      return out;
    }
    function readFrame(frame) {
      const view = new DataView(frame.buffer, frame.byteOffset, frame.byteLength);
      const textBytes = view.getUint32(0, true);
      const count = view.getUint32(4, true);
      const text = decoder.decode(frame.subarray(8 + 4 * count, 8 + 4 * count + textBytes));
      let pos = 0;
      for (let i = 0; i < count; i++) {
        const op = view.getUint32(8 + 4 * i, true);
        const end = pos + (op & LENGTH);
        const piece = text.slice(pos, end);
        pos = end;
        field = field === null ? piece : field + piece;
        if (op & CONTINUES) continue;
        record.push(field);
        field = null;
        if (op & ENDS_RECORD) {
          if (headers === null) headers = record;
          else rows.push(record);
          record = [];
        }
      }
      if (pos !== text.length) throw INVALID;
    }

    for (;;) {
      const { done, value: chunk } = await reader.read();
      if (chunk && chunk.length) {
        pending.push(chunk);
        pendingBytes += chunk.length;
      }
      while (pendingBytes >= 8) {
        const frameBytes = 8 + 4 * peekU32(4) + peekU32(0);
        if (pendingBytes < frameBytes) break;
        readFrame(takeBytes(frameBytes));
        if (performance.now() - lastTurn > 16) {
          await nextTurn();
          lastTurn = performance.now();
        }
      }
      if (done) break;
    }
    if (pendingBytes !== 0 || field !== null || record.length !== 0 || headers === null) throw INVALID;
    const answer = { headers: headers, rows: rows };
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

  // Called by native code for every event that reaches this window.
  function dispatch(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const cb of Array.from(set.values())) {
      try { cb({ event: event, payload: payload }); } catch (e) { console.error(e); }
    }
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
      __dispatch: dispatch,
    }),
    configurable: false,
    writable: false,
  });
})();
