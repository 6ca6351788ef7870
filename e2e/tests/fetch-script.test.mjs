// The page's fetch script (framework/js/fetch.js) on its own, under Node's fetch classes and a
// stand-in bridge: what it hands the native HTTP client for a form with files. No program needed.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import vm from 'node:vm';

const SCRIPT = fs.readFileSync(new URL('../../framework/js/fetch.js', import.meta.url), 'utf8');

/** Loads the script into a fresh page-like context; returns its fetch and the requests it sent natively. */
function loadFetchScript({ status = 204 } = {}) {
  const sent = [];
  const calls = [];
  const bridge = {
    invoke: async (name, args) => {
      calls.push(name);
      if (name === 'plugin:http|fetch') {
        sent.push(args);
        return sent.length;
      }
      if (name === 'plugin:http|fetch_send') return { status, statusText: '', headers: [], url: 'http://127.0.0.1/' };
      return null;
    },
  };
  const window = { __VQ__: bridge, location: { href: 'vq://app/index.html' }, fetch: async () => assert.fail('the web view fetch was used') };
  const context = vm.createContext({
    window,
    Request, Response, Headers, FormData, Blob, File, URL, ReadableStream, DOMException, TypeError,
    btoa, atob, crypto,
  });
  vm.runInContext(SCRIPT, context);
  return { fetch: window.fetch, sent, calls };
}

test('a form with files goes to the native client as multipart/form-data that reads back to the same entries', async () => {
  const { fetch, sent } = loadFetchScript();
  const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 1, 2, 0xff]);
  const form = new FormData();
  form.append('images', new File([png], 'clipboard-1.png', { type: 'image/png' }));
  form.append('images', new Blob([new Uint8Array([7])]), 'a "quoted"\nname.bin');
  form.append('context', JSON.stringify({ lesions: [], note: '右肺 "S6"' }));
  const res = await fetch('http://127.0.0.1:9/api/upload', { method: 'POST', body: form, headers: { Authorization: 'Bearer t' } });
  assert.equal(res.status, 204);

  assert.equal(sent.length, 1);
  const headers = new Headers(sent[0].headers);
  assert.equal(headers.get('authorization'), 'Bearer t', 'the caller’s headers are kept');
  assert.match(headers.get('content-type'), /^multipart\/form-data; boundary=\S+$/);
  const body = Buffer.from(sent[0].body, 'base64');
  const back = await new Response(body, { headers: { 'content-type': headers.get('content-type') } }).formData();

  const images = back.getAll('images');
  assert.equal(images.length, 2);
  assert.equal(images[0].name, 'clipboard-1.png');
  assert.equal(images[0].type, 'image/png');
  assert.deepEqual(new Uint8Array(await images[0].arrayBuffer()), png, 'the file’s bytes unchanged');
  assert.ok(body.includes('filename="a %22quoted%22%0Aname.bin"'), 'quotes and line breaks of a file name escaped');
  assert.equal(images[1].name, 'a "quoted"\nname.bin', 'and read back as they were');
  assert.equal(images[1].type, 'application/octet-stream', 'a blob without a type');
  assert.deepEqual(JSON.parse(back.get('context')), { lesions: [], note: '右肺 "S6"' });
});

test('a form keeps a Content-Type the caller set, and other bodies pass as they are', async () => {
  const { fetch, sent } = loadFetchScript();
  const form = new FormData();
  form.append('a', 'b');
  await fetch('http://127.0.0.1:9/x', { method: 'POST', body: form, headers: { 'Content-Type': 'multipart/form-data; boundary=given' } });
  await fetch('http://127.0.0.1:9/y', { method: 'POST', body: '{"a":1}', headers: { 'Content-Type': 'application/json' } });
  assert.equal(new Headers(sent[0].headers).get('content-type'), 'multipart/form-data; boundary=given');
  assert.equal(new Headers(sent[1].headers).get('content-type'), 'application/json');
  assert.equal(Buffer.from(sent[1].body, 'base64').toString(), '{"a":1}');
});

test('a status a Response cannot carry is a network error, and its transfer is let go', async () => {
  for (const status of [0, 101, 103, 199, 600, 999, 1000, -1, 200.5]) {
    const { fetch, calls } = loadFetchScript({ status });
    await assert.rejects(fetch('http://127.0.0.1:9/x'), (e) => e.name === 'TypeError' && /status/.test(e.message), String(status));
    assert.ok(calls.includes('plugin:http|fetch_cancel_body'), `${status}: the body is let go`);
  }
  for (const status of [200, 204, 404, 599]) {
    const { fetch } = loadFetchScript({ status });
    assert.equal((await fetch('http://127.0.0.1:9/x')).status, status);
  }
});
