// The speech service's wire form: the start command, audio frames and the replies.

/** What GET /api/transcribe/ws-config answers (the fields read). */
export interface SpeechSettings {
  ws_endpoint: string;
  engine: string;
  app_key: string;
}

export const SPEECH_SETTINGS_PATH = '/api/transcribe/ws-config';

/** 16 kHz, signed 16-bit little-endian, one channel; results at most every 500 ms. */
export function startCommand(engine: string, appKey: string): string {
  return `s LSB16K ${engine} authorization=${appKey} resultUpdatedInterval=500`;
}

export const END_COMMAND = 'e';
const AUDIO_PREFIX = 0x70; // "p"

/** One binary frame: 0x70, then the PCM bytes of one block. */
export function audioFrame(pcm: ArrayBuffer): Uint8Array {
  const frame = new Uint8Array(pcm.byteLength + 1);
  frame[0] = AUDIO_PREFIX;
  frame.set(new Uint8Array(pcm), 1);
  return frame;
}

export type ServiceMessage =
  | { type: 'ack' }
  | { type: 'refused'; reason: string }
  | { type: 'interim'; text: string }
  | { type: 'final'; text: string }
  | { type: 'end' };

function resultText(body: string): string | null {
  if (!body) return null;
  try {
    const parsed: unknown = JSON.parse(body);
    if (typeof parsed !== 'object' || parsed === null) return '';
    const text = (parsed as { text?: unknown }).text;
    return typeof text === 'string' ? text : '';
  } catch {
    return null;
  }
}

/** A message of the service, or null for one that is ignored. */
export function parseServiceMessage(data: unknown): ServiceMessage | null {
  if (typeof data !== 'string' || data.length === 0) return null;
  const body = data.length <= 2 ? '' : data.slice(2).trimEnd();
  switch (data[0]) {
    case 's':
      return body ? { type: 'refused', reason: body } : { type: 'ack' };
    case 'U': {
      const text = resultText(body);
      return text === null ? null : { type: 'interim', text };
    }
    case 'A': {
      const text = resultText(body);
      return text === null ? null : { type: 'final', text: text.trim() };
    }
    case 'e':
      return { type: 'end' };
    default:
      return null;
  }
}
