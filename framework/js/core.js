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
      return parsed ? parsed.ok : null;
    });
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
