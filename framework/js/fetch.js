// Replaces the page's fetch for http and https so that requests go through the native HTTP
// client (shared cookie jar, no CORS, same behaviour in every window). Other schemes, our own
// embedded files among them, keep the web view's fetch.
(function () {
  'use strict';
  const VQ = window.__VQ__;
  if (!VQ || window.__VQ_FETCH_INSTALLED__) return;
  Object.defineProperty(window, '__VQ_FETCH_INSTALLED__', { value: true });
  const webviewFetch = window.fetch.bind(window);

  function abortError() {
    return new DOMException('The operation was aborted.', 'AbortError');
  }
  function toBase64(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }
  function fromBase64(text) {
    const bin = atob(text);
    const out = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  }
  function networkError(reason) {
    return new TypeError('Load failed: ' + (typeof reason === 'string' ? reason : String(reason)));
  }

  // The multipart/form-data encoding of a FormData, as a Blob. The web view cannot read back
  // a FormData body that holds a file ("Unable to read form data blob"), but it can read a Blob
  // made of the same files, so the parts are joined here. Names and file names are escaped as
  // browsers do; the caller's own Content-Type, if any, is kept.
  function formDataBody(form, headersIn) {
    const random = new Uint8Array(16);
    crypto.getRandomValues(random);
    let boundary = '----VqFormBoundary';
    for (let i = 0; i < random.length; i++) boundary += random[i].toString(16).padStart(2, '0');
    const escape = function (text) { return text.replace(/\r/g, '%0D').replace(/\n/g, '%0A').replace(/"/g, '%22'); };
    const parts = [];
    form.forEach(function (value, name) {
      let head = '--' + boundary + '\r\nContent-Disposition: form-data; name="' + escape(name) + '"';
      if (typeof value !== 'string') {
        head += '; filename="' + escape(value.name || 'blob') + '"\r\nContent-Type: ' + (value.type || 'application/octet-stream');
      }
      parts.push(head + '\r\n\r\n', value, '\r\n');
    });
    parts.push('--' + boundary + '--\r\n');
    const headers = new Headers(headersIn);
    if (!headers.has('content-type')) headers.set('content-type', 'multipart/form-data; boundary=' + boundary);
    return { body: new Blob(parts), headers: headers };
  }

  async function nativeFetch(input, init) {
    if (init && init.body instanceof FormData) init = Object.assign({}, init, formDataBody(init.body, init.headers));
    const request = new Request(input, init);
    const signal = (init && init.signal) || request.signal;
    if (signal && signal.aborted) throw abortError();
    let body = null;
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      const bytes = new Uint8Array(await request.arrayBuffer());
      if (bytes.length) body = toBase64(bytes);
    }
    const headers = [];
    request.headers.forEach(function (value, key) { headers.push([key, value]); });
    const rid = await VQ.invoke('plugin:http|fetch', { method: request.method, url: request.url, headers: headers, body: body });

    let bodyController = null;
    let aborted = false;
    let rejectPending = null;
    function onAbort() {
      aborted = true;
      VQ.invoke('plugin:http|fetch_cancel', { rid: rid }).catch(function () {});
      if (rejectPending) rejectPending(abortError());
      if (bodyController) { try { bodyController.error(abortError()); } catch (e) { /* already closed */ } }
    }
    if (signal) signal.addEventListener('abort', onAbort, { once: true });
    const done = function () { if (signal) signal.removeEventListener('abort', onAbort); };

    let meta;
    try {
      meta = await new Promise(function (resolve, reject) {
        rejectPending = reject;
        VQ.invoke('plugin:http|fetch_send', { rid: rid }).then(resolve, function (e) { reject(networkError(e)); });
      });
    } catch (e) {
      done();
      throw aborted ? abortError() : e;
    } finally {
      rejectPending = null;
    }

    // A Response cannot carry a status outside 200 to 599 (an interim 1xx is never final): such an
    // answer is a network error, never a success under another status.
    if (!(Number.isInteger(meta.status) && meta.status >= 200 && meta.status <= 599)) {
      done();
      VQ.invoke('plugin:http|fetch_cancel_body', { rid: rid }).catch(function () {});
      throw networkError('the server answered with the status ' + meta.status);
    }
    const nullBody = [204, 205, 304].indexOf(meta.status) >= 0 || request.method === 'HEAD';
    // A read hands over up to 512 KiB that came in meanwhile (a burst of a streamed answer
    // arrives whole); the page gets it in pieces of 48 KiB, each decoded only when its reader
    // asks for it, so no one step of the page decodes or takes in a whole burst.
    const PIECE_CHARS = 65536; // Base64 characters, whole groups of four
    let held = '';
    let heldAt = 0;
    let heldLast = false;
    function enqueueHeld(controller) {
      if (heldAt < held.length) {
        controller.enqueue(fromBase64(held.slice(heldAt, heldAt + PIECE_CHARS)));
        heldAt += PIECE_CHARS;
      }
      if (heldAt >= held.length) {
        held = '';
        heldAt = 0;
        if (heldLast) { done(); controller.close(); }
      }
    }
    const stream = nullBody ? null : new ReadableStream({
      start: function (controller) { bodyController = controller; },
      pull: function (controller) {
        if (aborted) return Promise.resolve();
        if (held !== '') { enqueueHeld(controller); return Promise.resolve(); }
        return VQ.invoke('plugin:http|fetch_read_body', { rid: rid }).then(function (chunk) {
          if (aborted) return;
          held = chunk.data || '';
          heldLast = chunk.done;
          enqueueHeld(controller);
        }, function (e) {
          done();
          controller.error(aborted ? abortError() : networkError(e));
        });
      },
      cancel: function () {
        done();
        held = '';
        return VQ.invoke('plugin:http|fetch_cancel_body', { rid: rid }).catch(function () {});
      },
    });
    if (nullBody) {
      done();
      VQ.invoke('plugin:http|fetch_cancel_body', { rid: rid }).catch(function () {});
    }
    const response = new Response(stream, { status: meta.status, statusText: meta.statusText || '', headers: meta.headers });
    Object.defineProperty(response, 'url', { value: meta.url });
    return response;
  }

  window.fetch = function (input, init) {
    let url;
    try {
      url = new URL(input instanceof Request ? input.url : String(input), window.location.href);
    } catch (e) {
      return webviewFetch(input, init);
    }
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return webviewFetch(input, init);
    return nativeFetch(input, init);
  };
})();
