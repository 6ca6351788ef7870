// The speech settings endpoint and the speech WebSocket stand-in, spoken to by a minimal
// client built from the same frame code (masked, as a browser sends).
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import http from 'node:http';
import { after, before, describe, test } from 'node:test';
import { issueToken } from '../auth.mjs';
import { FINAL_TEXT, INTERIM_TEXT, SPEECH_ENGINE } from '../routes-speech.mjs';
import { startStandin } from '../server.mjs';
import { OP, acceptValue, encodeFrame, messageAssembler } from '../ws.mjs';

/** Opens a WebSocket; resolves with a small client, or rejects with the refusing status. */
function connect(url, path = '/ws/speech') {
  return new Promise((resolve, reject) => {
    const key = crypto.randomBytes(16).toString('base64');
    const req = http.request(`${url}${path}`, {
      headers: {
        connection: 'Upgrade',
        upgrade: 'websocket',
        'sec-websocket-key': key,
        'sec-websocket-version': '13',
      },
    });
    req.on('response', (res) => reject(new Error(`status ${res.statusCode}`)));
    req.on('error', reject);
    req.on('upgrade', (res, socket) => {
      assert.equal(res.headers['sec-websocket-accept'], acceptValue(key));
      const client = {
        /** @type {(string | Buffer)[]} */
        messages: [],
        closeCode: /** @type {number | null} */ (null),
        pongs: 0,
        socket,
        raw: (/** @type {Buffer} */ b) => socket.write(b),
        sendText: (t) => socket.write(encodeFrame(OP.text, Buffer.from(t), { mask: true })),
        sendBinary: (b) => socket.write(encodeFrame(OP.binary, b, { mask: true })),
        ended: new Promise((r) => socket.on('close', r)),
        async next(n) {
          for (let i = 0; i < 200 && client.messages.length < n; i++) await new Promise((r) => setTimeout(r, 10));
          return client.messages.slice(0, n);
        },
      };
      const feed = messageAssembler({
        requireMask: false,
        mask: true,
        send: (f) => socket.write(f),
        onText: (t) => client.messages.push(t),
        onBinary: (b) => client.messages.push(b),
        onClose: (code) => {
          client.closeCode = code;
          socket.end();
        },
        onPong: () => client.pongs++,
      });
      socket.on('data', feed);
      resolve(client);
    });
    req.end();
  });
}

/** One audio frame: 0x70 and `samples` 16-bit samples. */
const audio = (samples) => Buffer.concat([Buffer.from([0x70]), Buffer.alloc(samples * 2, 1)]);

describe('speech', () => {
  let standin;
  let token;
  let settings;

  before(async () => {
    standin = await startStandin();
    token = issueToken(standin.state, standin.state.users[0]);
    const res = await fetch(`${standin.url}/api/transcribe/ws-config`, { headers: { authorization: `Bearer ${token}` } });
    settings = await res.json();
  });
  after(() => standin?.close());

  const start = (key = settings.app_key) => `s LSB16K ${SPEECH_ENGINE} authorization=${key} resultUpdatedInterval=500`;
  const sessions = async () => (await fetch(`${standin.url}/__standin/speech`)).json();

  test('the speech settings name the stand-in\'s socket and need a session', async () => {
    assert.deepEqual(Object.keys(settings).sort(), ['app_key', 'engine', 'ws_endpoint']);
    assert.equal(settings.ws_endpoint, `ws://127.0.0.1:${standin.port}/ws/speech`);
    assert.equal(settings.engine, SPEECH_ENGINE);
    assert.ok(settings.app_key.length >= 16);
    const anonymous = await fetch(`${standin.url}/api/transcribe/ws-config`);
    assert.equal(anonymous.status, 401);
    assert.equal(typeof (await anonymous.json()).detail, 'string');
  });

  test('a dictation: acknowledgement, interim results while audio comes, the final result after "e"', async () => {
    const ws = await connect(standin.url);
    ws.sendText(start());
    assert.deepEqual(await ws.next(1), ['s']);
    for (let i = 0; i < 5; i++) ws.sendBinary(audio(4000));
    ws.sendBinary(audio(1234)); // the last, partial block
    ws.sendText('e');
    await ws.ended;
    const [, ...rest] = ws.messages;
    assert.deepEqual(rest.slice(0, 2), Array(2).fill(`U ${JSON.stringify({ text: INTERIM_TEXT })}`));
    assert.deepEqual(JSON.parse(String(rest[2]).slice(2)), { text: FINAL_TEXT, samples: 21234 });
    assert.equal(rest[3], 'e');
    assert.equal(rest.length, 4);
    const s = (await sessions()).at(-1);
    assert.equal(s.start, 'accepted');
    assert.equal(s.engine, SPEECH_ENGINE);
    assert.equal(s.samples, 21234);
    assert.equal(s.frames, 6);
    assert.equal(s.endReceived, true);
    assert.equal(s.audioAfterEnd, 0);
    assert.equal(s.audioBeforeStart, 0);
    assert.ok(!JSON.stringify(s).includes(settings.app_key), 'the key is never recorded');
  });

  test('a start command it cannot take is refused and the socket closed', async () => {
    const cases = [
      [start('wrong-key'), 's authorization failed'],
      ['s LSB22K -a-general authorization=x resultUpdatedInterval=500', 's unsupported start command'],
      [`${start()}\n`, 's unsupported start command'],
    ];
    for (const [command, reply] of cases) {
      const ws = await connect(standin.url);
      ws.sendBinary(audio(10)); // before any start: not counted as audio
      ws.sendText(command);
      await ws.ended;
      assert.deepEqual(ws.messages, [reply], command);
      const s = (await sessions()).at(-1);
      assert.equal(s.start, 'refused');
      assert.equal(s.audioBeforeStart, 1);
      assert.equal(s.samples, 0);
    }
  });

  test('frames: fragments are joined, pings answered, bad audio not counted, unmasked frames refused', async () => {
    const ws = await connect(standin.url);
    const text = Buffer.from(start());
    ws.raw(encodeFrame(OP.text, text.subarray(0, 10), { mask: true, fin: false }));
    ws.raw(encodeFrame(OP.ping, Buffer.from('hi'), { mask: true }));
    ws.raw(encodeFrame(OP.continuation, text.subarray(10), { mask: true }));
    assert.deepEqual(await ws.next(1), ['s']);
    assert.equal(ws.pongs, 1);
    ws.sendBinary(Buffer.from([0x71, 0, 0]));
    ws.sendBinary(Buffer.from([0x70, 0]));
    ws.sendBinary(audio(3));
    ws.raw(encodeFrame(OP.binary, audio(5))); // not masked
    await ws.ended;
    assert.equal(ws.closeCode, 1002);
    const s = (await sessions()).at(-1);
    assert.equal(s.badFrames, 2);
    assert.equal(s.samples, 3);
  });

  test('only a WebSocket request on its path is upgraded', async () => {
    assert.equal((await fetch(`${standin.url}/ws/speech`)).status, 426);
    await assert.rejects(connect(standin.url, '/ws/other'), /status 404/);
  });
});
