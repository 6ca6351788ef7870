// Streaming dictation: microphone → audio worklet (16 kHz PCM) → the speech service's
// WebSocket; interim results are shown, final results go to the text field that runs the hook.
import { useEffect, useRef, useState } from 'react';
import { ApiError, apiGet } from '../api/rest';
import { isDoctorText, thrownMessage } from '../doctor-text/doctor-text';
import {
  END_COMMAND,
  SPEECH_SETTINGS_PATH,
  audioFrame,
  parseServiceMessage,
  startCommand,
  type SpeechSettings,
} from './protocol';

export type DictationStatus = 'idle' | 'connecting' | 'streaming' | 'error';

export const UNSUPPORTED_MESSAGE = '音声入力はこの環境では利用できません';
export const START_FAILED_MESSAGE = 'ストリーミング開始に失敗しました';
export const SOCKET_ERROR_MESSAGE = 'WebSocket接続エラー';
export const REFUSED_PREFIX = 'AmiVoice接続エラー: ';
export const MIC_MISSING_MESSAGE = 'マイクが見つかりません。マイクが接続されているか確認してから、もう一度お試しください。';
export const MIC_DENIED_MESSAGE = 'マイクの使用が許可されていません。マイクへのアクセスを許可してから、もう一度お試しください。';
export const MIC_BUSY_MESSAGE = 'マイクを使用できません。ほかのアプリがマイクを使っていないか確認してから、もう一度お試しください。';

const nameOf = (e: unknown): string =>
  typeof e === 'object' && e !== null && typeof (e as { name?: unknown }).name === 'string' ? (e as { name: string }).name : '';

/** The microphone's refusal as the doctor reads it ("Invalid constraint" means none is there). */
export function microphoneFailure(e: unknown): string {
  const name = nameOf(e);
  if (name === 'NotAllowedError' || name === 'SecurityError') return MIC_DENIED_MESSAGE;
  if (name === 'NotReadableError' || name === 'AbortError') return MIC_BUSY_MESSAGE;
  return MIC_MISSING_MESSAGE;
}

class MicrophoneError extends Error {}

/** A start-up failure's text: our own and the service's Japanese texts, never a raw English one. */
function startFailure(e: unknown): string {
  if (e instanceof MicrophoneError) return e.message;
  // For a service answer, its own reason: the REST helpers' status text stands in for an English one.
  const text = e instanceof ApiError ? e.detail : thrownMessage(e);
  if (isDoctorText(text)) return text;
  console.warn('[dictation] start failed:', nameOf(e) || typeof e);
  return START_FAILED_MESSAGE;
}

export const WORKLET_NAME = 'pcm-processor';
export const WORKLET_URL = `${import.meta.env.BASE_URL}pcm-processor.js`;
export const STOP_DEBOUNCE_MS = 200;
export const ERROR_RESET_MS = 4000;
/** How long a stop waits for the worklet to hand over what it still holds. */
export const FLUSH_WAIT_MS = 300;

export interface StreamingDictationOptions {
  onFinal: (text: string) => void;
  onInterim?: (text: string) => void;
}

export interface StreamingDictation {
  status: DictationStatus;
  error: string;
  elapsed: number;
  interimText: string;
  isSupported: boolean;
  start: () => void;
  stop: () => void;
  stopDebounced: () => void;
}

export function dictationSupported(): boolean {
  return (
    typeof navigator !== 'undefined' &&
    typeof navigator.mediaDevices?.getUserMedia === 'function' &&
    typeof AudioContext !== 'undefined'
  );
}

interface Audio {
  context: AudioContext | null;
  stream: MediaStream | null;
  source: MediaStreamAudioSourceNode | null;
  worklet: AudioWorkletNode | null;
}

/**
 * One dictation, from a start to its stop or failure. Every callback checks that its dictation is
 * still the instance's current one before it touches the state, so a socket or timer of an
 * earlier dictation never changes a later one.
 */
interface Dictation {
  active: boolean;
  acknowledged: boolean;
  /** Set once "e" went out (or could not): no audio follows it. */
  ended: boolean;
  socket: WebSocket | null;
  audio: Audio;
  timer: ReturnType<typeof setInterval> | null;
}

function validSettings(v: unknown): v is SpeechSettings {
  if (typeof v !== 'object' || v === null) return false;
  const s = v as Record<string, unknown>;
  return typeof s.ws_endpoint === 'string' && s.ws_endpoint !== '' && typeof s.engine === 'string' &&
    typeof s.app_key === 'string';
}

interface View {
  setStatus(s: DictationStatus): void;
  setError(e: string): void;
  setElapsed(f: number | ((n: number) => number)): void;
  setInterimText(t: string): void;
}

/** The hook's machinery, one per instance; React state is only its view. */
class DictationEngine {
  private current: Dictation | null = null;
  private speechSettings: SpeechSettings | null = null;
  private pendingStop: ReturnType<typeof setTimeout> | null = null;
  private mounted = true;

  constructor(
    private readonly view: View,
    private readonly callbacks: { current: StreamingDictationOptions },
    readonly isSupported: boolean,
  ) {}

  private isCurrent(d: Dictation): boolean {
    return this.mounted && this.current === d;
  }

  private cancelPendingStop(): void {
    if (this.pendingStop !== null) clearTimeout(this.pendingStop);
    this.pendingStop = null;
  }

  // Stops the counter and the microphone; the worklet and the audio context go at once, or
  // after the worklet has handed over its last samples (`afterFlush`).
  private releaseAudio(d: Dictation, afterFlush?: () => void): void {
    if (d.timer !== null) clearInterval(d.timer);
    d.timer = null;
    const { context, stream, source, worklet } = d.audio;
    d.audio = { context: null, stream: null, source: null, worklet: null };
    stream?.getTracks().forEach((t) => t.stop());
    const teardown = () => {
      try {
        worklet?.disconnect();
      } catch {
        // already disconnected
      }
      try {
        source?.disconnect();
      } catch {
        // already disconnected
      }
      context?.close().catch(() => {});
    };
    if (worklet && afterFlush) {
      let done = false;
      const finish = () => {
        if (done) return;
        done = true;
        clearTimeout(guard);
        afterFlush();
        teardown();
      };
      // A worklet that does not answer must not hold the end of the dictation back.
      const guard = setTimeout(finish, FLUSH_WAIT_MS);
      worklet.port.addEventListener('message', (e: MessageEvent) => {
        if ((e.data as { type?: unknown } | null)?.type === 'stopped') finish();
      });
      worklet.port.postMessage({ type: 'stop' });
    } else {
      worklet?.port.postMessage({ type: 'stop' });
      afterFlush?.();
      teardown();
    }
    if (this.isCurrent(d)) {
      this.view.setElapsed(0);
      this.view.setInterimText('');
    }
  }

  private sendEnd(d: Dictation): void {
    if (d.ended) return;
    d.ended = true;
    const ws = d.socket;
    if (ws && ws.readyState === WebSocket.OPEN) {
      try {
        ws.send(END_COMMAND);
      } catch {
        // the service closes the socket either way
      }
    }
  }

  private fail(d: Dictation, message: string, resetLater: boolean): void {
    d.active = false;
    this.releaseAudio(d);
    if (!this.isCurrent(d)) return;
    this.view.setError(message);
    this.view.setStatus('error');
    if (resetLater) {
      setTimeout(() => {
        // Only the dictation that failed returns to idle; a later start owns the state now.
        if (this.isCurrent(d) && !d.active) {
          this.view.setStatus('idle');
          this.view.setError('');
        }
      }, ERROR_RESET_MS);
    }
  }

  private openSocket(d: Dictation, settings: SpeechSettings): void {
    const ws = new WebSocket(settings.ws_endpoint);
    d.socket = ws;

    ws.onopen = () => {
      // A dictation stopped while its socket was opening has nothing to say.
      if (!d.active) {
        ws.close();
        return;
      }
      ws.send(startCommand(settings.engine, settings.app_key));
    };

    ws.onmessage = (ev: MessageEvent) => {
      const msg = parseServiceMessage(ev.data);
      if (!msg) return;
      switch (msg.type) {
        case 'ack': {
          if (!d.active || d.acknowledged || !this.isCurrent(d)) return;
          d.acknowledged = true;
          this.view.setStatus('streaming');
          this.view.setElapsed(0);
          d.timer = setInterval(() => {
            if (this.isCurrent(d)) this.view.setElapsed((s) => s + 1);
          }, 1000);
          const { context, source, worklet } = d.audio;
          if (context && source && worklet) {
            source.connect(worklet);
            worklet.connect(context.destination);
          }
          return;
        }
        case 'refused':
          if (!d.active) return;
          this.fail(d, REFUSED_PREFIX + msg.reason, false);
          ws.close();
          return;
        case 'interim':
          if (!d.active || !this.isCurrent(d)) return;
          this.view.setInterimText(msg.text);
          this.callbacks.current.onInterim?.(msg.text);
          return;
        case 'final':
          // Final results of a stopped dictation are the doctor's words too: they still go to
          // the field; only the state of a later dictation is left alone.
          if (msg.text && this.mounted) this.callbacks.current.onFinal(msg.text);
          if (this.isCurrent(d) && d.active) this.view.setInterimText('');
          return;
        case 'end':
          // The service ended a dictation that was still running: end it here too, rather
          // than go on taking audio that nobody transcribes.
          if (d.active) {
            d.active = false;
            d.ended = true;
            this.releaseAudio(d);
            if (this.isCurrent(d)) this.view.setStatus('idle');
          }
          ws.close();
          return;
      }
    };

    ws.onerror = () => {
      if (d.active) this.fail(d, SOCKET_ERROR_MESSAGE, false);
    };

    ws.onclose = () => {
      if (d.socket === ws) d.socket = null;
      // Closed by the other side while still dictating: nothing more can be transcribed.
      if (d.active) this.fail(d, SOCKET_ERROR_MESSAGE, false);
    };
  }

  start = (): void => {
    if (!this.isSupported) {
      this.view.setError(UNSUPPORTED_MESSAGE);
      this.view.setStatus('error');
      return;
    }
    this.cancelPendingStop();
    if (this.current?.active) return;

    const d: Dictation = {
      active: true,
      acknowledged: false,
      ended: false,
      socket: null,
      audio: { context: null, stream: null, source: null, worklet: null },
      timer: null,
    };
    this.current = d;
    this.view.setError('');
    this.view.setStatus('connecting');
    void this.run(d);
  };

  private async run(d: Dictation): Promise<void> {
    try {
      if (!this.speechSettings) {
        const answer = await apiGet<unknown>(SPEECH_SETTINGS_PATH);
        if (!validSettings(answer)) throw new Error(START_FAILED_MESSAGE);
        this.speechSettings = answer;
      }
      if (!d.active) return;
      const settings = this.speechSettings;

      let stream: MediaStream;
      try {
        stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      } catch (e) {
        console.warn('[dictation] microphone:', nameOf(e) || typeof e);
        throw new MicrophoneError(microphoneFailure(e));
      }
      if (!d.active) {
        stream.getTracks().forEach((t) => t.stop());
        return;
      }
      d.audio.stream = stream;

      const context = new AudioContext();
      d.audio.context = context;
      await context.audioWorklet.addModule(WORKLET_URL);
      if (!d.active) {
        this.releaseAudio(d);
        return;
      }
      const source = context.createMediaStreamSource(stream);
      const worklet = new AudioWorkletNode(context, WORKLET_NAME);
      d.audio.source = source;
      d.audio.worklet = worklet;
      worklet.port.onmessage = (e: MessageEvent) => {
        const msg = e.data as { type?: unknown; buffer?: unknown } | null;
        if (msg?.type !== 'pcm' || !(msg.buffer instanceof ArrayBuffer)) return;
        const ws = d.socket;
        // Blocks are dropped while the socket is not open, and after "e".
        if (d.ended || !ws || ws.readyState !== WebSocket.OPEN) return;
        ws.send(audioFrame(msg.buffer));
      };
      worklet.port.postMessage({ type: 'init', sampleRate: context.sampleRate });
      this.openSocket(d, settings);
    } catch (e) {
      if (!d.active) {
        this.releaseAudio(d);
        return;
      }
      this.fail(d, startFailure(e), true);
    }
  }

  stop = (): void => {
    this.cancelPendingStop();
    const d = this.current;
    if (d) {
      const wasStreaming = d.active && d.acknowledged;
      d.active = false;
      if (wasStreaming) {
        // The worklet still holds up to a block of audio: it goes out before "e".
        this.releaseAudio(d, () => this.sendEnd(d));
      } else {
        this.sendEnd(d);
        this.releaseAudio(d);
      }
    }
    this.view.setStatus('idle');
  };

  stopDebounced = (): void => {
    this.cancelPendingStop();
    this.pendingStop = setTimeout(() => {
      this.pendingStop = null;
      this.stop();
    }, STOP_DEBOUNCE_MS);
  };

  mount(): void {
    this.mounted = true;
  }

  dispose(): void {
    this.mounted = false;
    this.cancelPendingStop();
    const d = this.current;
    this.current = null;
    if (!d) return;
    d.active = false;
    this.releaseAudio(d);
    const ws = d.socket;
    d.socket = null;
    if (ws && (ws.readyState === WebSocket.CONNECTING || ws.readyState === WebSocket.OPEN)) {
      if (!d.ended && ws.readyState === WebSocket.OPEN) {
        try {
          ws.send(END_COMMAND);
        } catch {
          // ignored, as while connecting
        }
      }
      d.ended = true;
      ws.close();
    }
  }
}

export function useStreamingDictation(options: StreamingDictationOptions): StreamingDictation {
  const [status, setStatus] = useState<DictationStatus>('idle');
  const [error, setError] = useState('');
  const [elapsed, setElapsed] = useState(0);
  const [interimText, setInterimText] = useState('');

  const callbacks = useRef(options);
  useEffect(() => {
    callbacks.current = options;
  });

  const [engine] = useState(
    () => new DictationEngine({ setStatus, setError, setElapsed, setInterimText }, callbacks, dictationSupported()),
  );
  useEffect(() => {
    engine.mount();
    return () => engine.dispose();
  }, [engine]);

  return {
    status,
    error,
    elapsed,
    interimText,
    isSupported: engine.isSupported,
    start: engine.start,
    stop: engine.stop,
    stopDebounced: engine.stopDebounced,
  };
}
