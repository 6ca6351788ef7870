// Dictation: the speech settings the service hands out, and a stand-in of the outside
// speech-recognition service on its WebSocket. The stand-in checks the start command, counts
// the PCM samples, answers interim results while audio comes and a final result after "e".
import { randomId, requireUser } from './auth.mjs';
import { HttpError, sendJson } from './json.mjs';
import { acceptWebSocket } from './ws.mjs';

export const SPEECH_ENGINE = '-a-general';
export const SPEECH_PATH = '/ws/speech';
export const INTERIM_TEXT = '右肺上葉に';
export const FINAL_TEXT = '右肺上葉に結節影を認めます。';
/** One interim result per half second of audio (the start command's resultUpdatedInterval). */
const INTERIM_EVERY_SAMPLES = 8000;
const START = /^s LSB16K (\S+) authorization=(\S+) resultUpdatedInterval=500$/;

/**
 * @typedef {object} SpeechSession What the stand-in saw on one socket (never the key).
 * @property {number} id
 * @property {'waiting' | 'accepted' | 'refused'} start
 * @property {string} refusal
 * @property {string} engine
 * @property {number} frames audio frames counted
 * @property {number} samples 16-bit samples in them
 * @property {number} interims
 * @property {number} finals
 * @property {number} audioBeforeStart binary frames before an accepted start command
 * @property {number} audioAfterEnd binary frames after "e"
 * @property {number} badFrames binary frames without the 0x70 prefix or of odd length
 * @property {boolean} endReceived
 * @property {number | null} acceptedAt
 * @property {number | null} endAt
 * @property {number | null} closedAt
 * @property {number | null} closeCode
 */

/** @param {import('./data.mjs').StandinState & {speechKey?: string}} state */
function speechKey(state) {
  // One key per server run, handed out only to signed-in users.
  return (state.speechKey ??= randomId(18));
}

/** @param {import('./data.mjs').StandinState & {speech?: SpeechSession[]}} state @returns {SpeechSession[]} */
export function speechSessions(state) {
  return (state.speech ??= []);
}

/** @param {import('node:http').IncomingMessage} req */
function hostOf(req) {
  const host = req.headers.host;
  return host && /^[\w.\-[\]:]+$/.test(host) ? host : `127.0.0.1:${req.socket.localPort}`;
}

/**
 * @param {{req: import('node:http').IncomingMessage, socket: import('node:stream').Duplex, head: Buffer,
 *          state: import('./data.mjs').StandinState}} ctx
 */
function speechSocket({ req, socket, head, state }) {
  const sessions = speechSessions(state);
  /** @type {SpeechSession} */
  const s = {
    id: sessions.length + 1,
    start: 'waiting',
    refusal: '',
    engine: '',
    frames: 0,
    samples: 0,
    interims: 0,
    finals: 0,
    audioBeforeStart: 0,
    audioAfterEnd: 0,
    badFrames: 0,
    endReceived: false,
    acceptedAt: null,
    endAt: null,
    closedAt: null,
    closeCode: null,
  };
  let nextInterim = INTERIM_EVERY_SAMPLES;
  /** @type {ReturnType<typeof acceptWebSocket>} */
  let ws = null;
  ws = acceptWebSocket(req, socket, head, {
    onText(text) {
      if (s.start === 'waiting') {
        const m = START.exec(text);
        if (!m) return refuse('unsupported start command');
        if (m[2] !== speechKey(state)) return refuse('authorization failed');
        s.start = 'accepted';
        s.engine = m[1];
        s.acceptedAt = Date.now();
        ws?.sendText('s');
        return;
      }
      if (text === 'e' && s.start === 'accepted' && !s.endReceived) {
        s.endReceived = true;
        s.endAt = Date.now();
        s.finals++;
        ws?.sendText(`A ${JSON.stringify({ text: FINAL_TEXT, samples: s.samples })}`);
        ws?.sendText('e');
        ws?.close(1000);
      }
    },
    onBinary(data) {
      if (s.start !== 'accepted') return void s.audioBeforeStart++;
      if (s.endReceived) return void s.audioAfterEnd++;
      if (data.length < 1 || data[0] !== 0x70 || (data.length - 1) % 2 !== 0) return void s.badFrames++;
      s.frames++;
      s.samples += (data.length - 1) / 2;
      while (s.samples >= nextInterim) {
        nextInterim += INTERIM_EVERY_SAMPLES;
        s.interims++;
        ws?.sendText(`U ${JSON.stringify({ text: INTERIM_TEXT })}`);
      }
    },
    onClose(code) {
      s.closeCode = code;
    },
  });
  if (!ws) return;
  sessions.push(s);
  socket.on('close', () => (s.closedAt = Date.now()));

  /** @param {string} reason */
  function refuse(reason) {
    s.start = 'refused';
    s.refusal = reason;
    ws?.sendText(`s ${reason}`);
    ws?.close(1000);
  }
}

/** @type {import('./routes.mjs').Route[]} */
export const speechRoutes = [
  {
    method: 'GET',
    path: '/api/transcribe/ws-config',
    handler: ({ req, res, state }) => {
      requireUser(req, state);
      sendJson(res, 200, {
        ws_endpoint: `ws://${hostOf(req)}${SPEECH_PATH}`,
        engine: SPEECH_ENGINE,
        app_key: speechKey(state),
      });
    },
  },
  {
    method: 'GET',
    path: SPEECH_PATH,
    handler: () => {
      throw new HttpError(426, 'Upgrade Required');
    },
    upgrade: speechSocket,
  },
  {
    // What the speech stand-in saw, for end-to-end tests in another process.
    method: 'GET',
    path: '/__standin/speech',
    handler: ({ res, state }) => sendJson(res, 200, speechSessions(state)),
  },
];
