// Dictation in the real program: the page takes the (mock) microphone through the embedded
// audio worklet `pcm-processor`, streams 16 kHz PCM to the stand-in's speech socket with the
// start command, 0x70-prefixed frames and "e", and gets the final result back. Also the
// SpeechMike commands through the real HID layer, where no device is attached.
//
// No screen mounts the dictation hook yet, so the page script below drives the same steps in
// the same order as the hook (settings, microphone, worklet, socket; audio only after the
// acknowledgement; on stop the worklet's last samples before "e").
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launch, startStandin } from '../lib/index.mjs';

const DIRECT = { email: 'direct@example.test', password: 'velquist-demo' };
const FINAL_TEXT = '右肺上葉に結節影を認めます。';

/** @type {{url: string, stop: () => Promise<void>}} */
let standin;
/** @type {import('../lib/index.mjs').App | undefined} */
let app;
let token = '';

before(async () => {
  standin = await startStandin();
  const res = await fetch(`${standin.url}/api/auth/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(DIRECT),
  });
  token = (await res.json()).token;
  assert.ok(token, 'the stand-in signs the direct account in without a code');
  app = await launch({ standinUrl: standin.url, roaming: { 'settings.json': { apiBaseUrl: standin.url } } });
}, { timeout: 90000 });

after(async () => {
  await app?.close();
  await standin?.stop();
});

/** Runs one dictation of about `seconds` in the main window's page; answers what the page saw. */
function dictate(a, configUrl, bearer, seconds) {
  return a.runAsync(
    async (url, tok, secs) => {
      const seen = { sampleRate: 0, sentSamples: 0, frames: 0, interims: [], finals: [], order: [], streamedMs: 0 };
      const cfg = await (await fetch(url, { headers: { authorization: `Bearer ${tok}` } })).json();
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      const ctx = new AudioContext();
      seen.sampleRate = ctx.sampleRate;
      await ctx.audioWorklet.addModule('/pcm-processor.js');
      const source = ctx.createMediaStreamSource(stream);
      const node = new AudioWorkletNode(ctx, 'pcm-processor');
      node.port.postMessage({ type: 'init', sampleRate: ctx.sampleRate });
      const ws = new WebSocket(cfg.ws_endpoint);
      let ended = false;
      let stopped;
      const stoppedOnce = new Promise((r) => (stopped = r));
      node.port.onmessage = (e) => {
        if (e.data.type === 'stopped') return stopped();
        if (e.data.type !== 'pcm' || ended || ws.readyState !== WebSocket.OPEN) return;
        const frame = new Uint8Array(e.data.buffer.byteLength + 1);
        frame[0] = 0x70;
        frame.set(new Uint8Array(e.data.buffer), 1);
        ws.send(frame);
        seen.sentSamples += e.data.buffer.byteLength / 2;
        seen.frames++;
        seen.order.push('audio');
      };
      const closed = new Promise((resolve, reject) => {
        ws.onerror = () => reject(new Error('WebSocket接続エラー'));
        ws.onclose = resolve;
      });
      let acked;
      const ack = new Promise((resolve, reject) => {
        acked = resolve;
        setTimeout(() => reject(new Error('no acknowledgement')), 10000);
      });
      ws.onopen = () => ws.send(`s LSB16K ${cfg.engine} authorization=${cfg.app_key} resultUpdatedInterval=500`);
      ws.onmessage = (e) => {
        const type = e.data[0];
        const body = e.data.length <= 2 ? '' : e.data.slice(2).trimEnd();
        if (type === 's' && !body) acked();
        else if (type === 's') throw new Error(`AmiVoice接続エラー: ${body}`);
        else if (type === 'U') seen.interims.push(JSON.parse(body).text);
        else if (type === 'A') seen.finals.push(JSON.parse(body).text.trim());
        else if (type === 'e') ws.close();
      };
      await ack;
      source.connect(node);
      node.connect(ctx.destination);
      const t0 = performance.now();
      await new Promise((r) => setTimeout(r, secs * 1000));
      stream.getTracks().forEach((t) => t.stop());
      node.port.postMessage({ type: 'stop' });
      await stoppedOnce;
      seen.streamedMs = performance.now() - t0;
      ended = true;
      ws.send('e');
      seen.order.push('e');
      await closed;
      node.disconnect();
      source.disconnect();
      await ctx.close();
      return seen;
    },
    configUrl,
    bearer,
    seconds,
  );
}

describe('dictation', { timeout: 60000 }, () => {
  test('streams about 16,000 samples a second, "e" after the last audio frame, and the final result comes back', async () => {
    await app.findWindow('main');
    const r = await dictate(app, `${standin.url}/api/transcribe/ws-config`, token, 3);
    assert.ok(r.ok, `dictation failed in the page: ${JSON.stringify(r)}`);
    const seen = r.value;
    assert.deepEqual(seen.finals, [FINAL_TEXT]);
    assert.ok(seen.interims.length >= 1, 'interim results while streaming');
    assert.equal(seen.order.at(-1), 'e');

    const sessions = await (await fetch(`${standin.url}/__standin/speech`)).json();
    assert.equal(sessions.length, 1);
    const s = sessions[0];
    assert.equal(s.start, 'accepted');
    assert.equal(s.badFrames, 0);
    assert.equal(s.audioBeforeStart, 0);
    assert.equal(s.audioAfterEnd, 0, '"e" came after the last audio frame');
    assert.equal(s.endReceived, true);
    assert.equal(s.samples, seen.sentSamples, 'the stand-in counted every sample sent');
    const perSecond = s.samples / (seen.streamedMs / 1000);
    assert.ok(perSecond > 16000 * 0.85 && perSecond < 16000 * 1.15,
      `${s.samples} samples in ${Math.round(seen.streamedMs)} ms (${Math.round(perSecond)}/s) at ${seen.sampleRate} Hz`);
    process.stderr.write(`[dictation] ${s.samples} samples in ${Math.round(seen.streamedMs)} ms = ${Math.round(perSecond)}/s, context at ${seen.sampleRate} Hz, ${seen.frames} frames\n`);
  });
});

describe('SpeechMike commands without a device', { timeout: 30000 }, () => {
  test('scan lists nothing, connect finds nothing, and the state stays disconnected', async () => {
    await app.findWindow('main');
    assert.deepEqual(await app.invoke('speechmike_scan'), { ok: true, value: [] });
    assert.deepEqual(await app.invoke('speechmike_connect', { vendorId: 0x0911, productId: 0x0c1c }), {
      ok: false,
      error: 'デバイスが見つかりません',
    });
    assert.deepEqual(await app.invoke('speechmike_is_connected'), { ok: true, value: false });
    assert.deepEqual(await app.invoke('speechmike_get_device'), { ok: true, value: null });
    assert.deepEqual(await app.invoke('speechmike_set_led', { config: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0] }), {
      ok: false,
      error: 'デバイスが接続されていません',
    });
    assert.deepEqual(await app.invoke('speechmike_disconnect'), { ok: true, value: null });
  });
});
