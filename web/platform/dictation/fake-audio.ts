// Test doubles for dictation: a WebSocket the test drives, and an audio system that runs the
// real worklet (public/pcm-processor.js) over a generated tone, quantum by quantum.
import workletSource from '../../public/pcm-processor.js?raw';

export const QUANTUM = 128;

type Listener = (e: MessageEvent) => void;

/** One end of a message channel; delivery is asynchronous, as with a real port. */
class FakePort extends EventTarget {
  other: FakePort | null = null;
  onmessage: Listener | null = null;
  readonly posted: unknown[] = [];

  postMessage(data: unknown): void {
    this.posted.push(data);
    const to = this.other;
    if (!to) return;
    void Promise.resolve().then(() => to.deliver(data));
  }

  private deliver(data: unknown): void {
    const e = new MessageEvent('message', { data });
    this.onmessage?.(e);
    this.dispatchEvent(e);
  }
}

function portPair(): [FakePort, FakePort] {
  const a = new FakePort();
  const b = new FakePort();
  a.other = b;
  b.other = a;
  return [a, b];
}

export interface Processor {
  port: FakePort;
  process(inputs: Float32Array[][]): boolean;
}

let nextProcessorPort: FakePort | null = null;

/** The worklet's processor class, loaded from its file as the audio system would. */
export function loadPcmProcessor(): new () => Processor {
  class AudioWorkletProcessorBase {
    port: FakePort;
    constructor() {
      this.port = nextProcessorPort ?? portPair()[0];
      nextProcessorPort = null;
    }
  }
  let registered: (new () => Processor) | null = null;
  const register = (name: string, cls: new () => Processor) => {
    if (name === 'pcm-processor') registered = cls;
  };
  new Function('AudioWorkletProcessor', 'registerProcessor', workletSource)(AudioWorkletProcessorBase, register);
  if (!registered) throw new Error('pcm-processor was not registered');
  return registered;
}

/** A processor wired to a port the test holds (the node's side). */
export function createProcessor(): { processor: Processor; nodePort: FakePort } {
  const Cls = loadPcmProcessor();
  const [nodePort, processorPort] = portPair();
  nextProcessorPort = processorPort;
  return { processor: new Cls(), nodePort };
}

/** `n` frames of a steady tone at amplitude 0.5. */
export function tone(n: number, offset = 0): Float32Array {
  const out = new Float32Array(n);
  for (let i = 0; i < n; i++) out[i] = 0.5 * Math.sin((2 * Math.PI * 440 * (offset + i)) / 48000);
  return out;
}

/** Lets queued port messages and promise callbacks run. */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}

// ---- WebSocket ----

export class FakeWebSocket {
  static readonly CONNECTING = 0;
  static readonly OPEN = 1;
  static readonly CLOSING = 2;
  static readonly CLOSED = 3;
  static instances: FakeWebSocket[] = [];
  /** Set to make the constructor throw, as for a malformed address. */
  static refuseWith: Error | null = null;

  readonly CONNECTING = 0;
  readonly OPEN = 1;
  readonly CLOSING = 2;
  readonly CLOSED = 3;
  readyState = 0;
  /** Text frames as strings, binary frames as byte arrays. */
  readonly sent: (string | Uint8Array)[] = [];
  closedByClient = false;
  onopen: (() => void) | null = null;
  onmessage: ((e: MessageEvent) => void) | null = null;
  onerror: (() => void) | null = null;
  onclose: (() => void) | null = null;

  constructor(readonly url: string) {
    if (FakeWebSocket.refuseWith) throw FakeWebSocket.refuseWith;
    FakeWebSocket.instances.push(this);
  }

  send(data: string | Uint8Array): void {
    if (this.readyState !== 1) throw new DOMException('not open', 'InvalidStateError');
    this.sent.push(typeof data === 'string' ? data : new Uint8Array(data));
  }
  close(): void {
    if (this.readyState === 3) return;
    this.closedByClient = true;
    this.readyState = 3;
    this.onclose?.();
  }

  // The service's side.
  accept(): void {
    this.readyState = 1;
    this.onopen?.();
  }
  reply(text: string): void {
    this.onmessage?.(new MessageEvent('message', { data: text }));
  }
  fail(): void {
    this.onerror?.();
    this.readyState = 3;
    this.onclose?.();
  }
  texts(): string[] {
    return this.sent.filter((f): f is string => typeof f === 'string');
  }
  /** Samples carried by the audio frames, after checking each frame's 0x70 prefix. */
  samples(): number {
    let n = 0;
    for (const f of this.sent) {
      if (typeof f === 'string') continue;
      if (f[0] !== 0x70) throw new Error('audio frame without its prefix');
      n += (f.length - 1) / 2;
    }
    return n;
  }

  static reset(): void {
    FakeWebSocket.instances = [];
    FakeWebSocket.refuseWith = null;
  }
  static last(): FakeWebSocket {
    const ws = FakeWebSocket.instances[FakeWebSocket.instances.length - 1];
    if (!ws) throw new Error('no socket was opened');
    return ws;
  }
}

// ---- audio system ----

class FakeNode {
  readonly targets = new Set<FakeNode>();
  connect(target: FakeNode): FakeNode {
    this.targets.add(target);
    return target;
  }
  disconnect(): void {
    this.targets.clear();
  }
}

export class FakeTrack {
  stopped = false;
  stop(): void {
    this.stopped = true;
  }
}

export class FakeMediaStream {
  readonly tracks = [new FakeTrack()];
  getTracks(): FakeTrack[] {
    return this.tracks;
  }
}

export class FakeWorkletNode extends FakeNode {
  readonly port: FakePort;
  readonly processor: Processor;
  finished = false;
  constructor(
    readonly context: FakeAudioContext,
    readonly name: string,
  ) {
    super();
    if (name !== 'pcm-processor') throw new DOMException('unknown processor', 'InvalidStateError');
    const { processor, nodePort } = createProcessor();
    this.processor = processor;
    this.port = nodePort;
    context.worklets.push(this);
  }
}

export class FakeAudioContext {
  static instances: FakeAudioContext[] = [];
  static sampleRate = 48000;
  static moduleError: Error | null = null;

  readonly sampleRate = FakeAudioContext.sampleRate;
  readonly destination = new FakeNode();
  readonly sources: FakeNode[] = [];
  readonly worklets: FakeWorkletNode[] = [];
  readonly modules: string[] = [];
  closed = false;
  private frame = 0;

  readonly audioWorklet = {
    addModule: async (url: string) => {
      if (FakeAudioContext.moduleError) throw FakeAudioContext.moduleError;
      this.modules.push(url);
    },
  };

  constructor() {
    FakeAudioContext.instances.push(this);
  }
  createMediaStreamSource(_stream: unknown): FakeNode {
    const n = new FakeNode();
    this.sources.push(n);
    return n;
  }
  async close(): Promise<void> {
    this.closed = true;
  }

  /** Runs the audio graph for about `seconds` of microphone input, in whole quanta. */
  render(seconds: number): void {
    const quanta = Math.round((seconds * this.sampleRate) / QUANTUM);
    for (let q = 0; q < quanta; q++) {
      const input = tone(QUANTUM, this.frame);
      this.frame += QUANTUM;
      if (this.closed) return;
      for (const w of this.worklets) {
        if (w.finished) continue;
        const fed = this.sources.some((s) => s.targets.has(w));
        // An unconnected node is not pulled by the graph.
        if (!fed || !w.targets.has(this.destination)) continue;
        w.finished = !w.processor.process([[input]]);
      }
    }
  }

  static reset(): void {
    FakeAudioContext.instances = [];
    FakeAudioContext.sampleRate = 48000;
    FakeAudioContext.moduleError = null;
  }
  static last(): FakeAudioContext {
    const c = FakeAudioContext.instances[FakeAudioContext.instances.length - 1];
    if (!c) throw new Error('no audio context');
    return c;
  }
}

export interface FakeMicrophone {
  streams: FakeMediaStream[];
  refuseWith: unknown;
  getUserMedia(constraints: MediaStreamConstraints): Promise<FakeMediaStream>;
}

export function fakeMicrophone(): FakeMicrophone {
  const mic: FakeMicrophone = {
    streams: [],
    refuseWith: null,
    async getUserMedia(constraints) {
      if (!constraints.audio || constraints.video) throw new Error('audio only');
      if (mic.refuseWith !== null) throw mic.refuseWith;
      const s = new FakeMediaStream();
      mic.streams.push(s);
      return s;
    },
  };
  return mic;
}
