// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { QUANTUM, createProcessor, settle, tone } from './fake-audio';

interface Block {
  type: string;
  buffer?: ArrayBuffer;
}

function collect(port: EventTarget): Block[] {
  const got: Block[] = [];
  port.addEventListener('message', (e) => got.push((e as MessageEvent).data as Block));
  return got;
}

const sampleCount = (blocks: Block[]) =>
  blocks.filter((b) => b.type === 'pcm').reduce((n, b) => n + (b.buffer?.byteLength ?? 0) / 2, 0);

async function run(sampleRate: number, quanta: number) {
  const { processor, nodePort } = createProcessor();
  const got = collect(nodePort);
  nodePort.postMessage({ type: 'init', sampleRate });
  await settle();
  for (let q = 0; q < quanta; q++) processor.process([[tone(QUANTUM, q * QUANTUM)]]);
  await settle();
  return { processor, nodePort, got };
}

describe('pcm-processor', () => {
  it.each([
    { rate: 48000, seconds: 10 },
    { rate: 44100, seconds: 10 },
    { rate: 16000, seconds: 2 },
    { rate: 96000, seconds: 3 },
  ])('gives 16,000 samples a second from $rate Hz, in blocks of at least 4,000', async ({ rate, seconds }) => {
    const quanta = Math.round((rate * seconds) / QUANTUM);
    const { got, nodePort } = await run(rate, quanta);
    const blocks = got.filter((b) => b.type === 'pcm');
    expect(blocks.length).toBeGreaterThan(0);
    for (const b of blocks) expect(b.buffer!.byteLength / 2).toBeGreaterThanOrEqual(4000);
    const streamed = sampleCount(got);
    const expected = ((quanta * QUANTUM) / rate) * 16000;
    // Whole blocks only until the stop, which hands over the rest.
    expect(streamed).toBeLessThanOrEqual(Math.ceil(expected));
    expect(expected - streamed).toBeLessThan(4000);
    nodePort.postMessage({ type: 'stop' });
    await settle();
    expect(Math.abs(sampleCount(got) - expected)).toBeLessThanOrEqual(1);
    expect(got[got.length - 1]).toEqual({ type: 'stopped' });
  });

  it('sends exactly 160,000 samples for ten seconds at 48 kHz', async () => {
    const { got, nodePort } = await run(48000, 3750);
    nodePort.postMessage({ type: 'stop' });
    await settle();
    expect(sampleCount(got)).toBe(160000);
  });

  it('takes every third frame at 48 kHz, 42 or 43 per quantum, carrying the position over', async () => {
    const { processor, nodePort } = createProcessor();
    const got = collect(nodePort);
    nodePort.postMessage({ type: 'init', sampleRate: 48000 });
    await settle();
    const ramp = new Float32Array(QUANTUM).map((_, i) => i / 1000);
    processor.process([[ramp]]); // frames 0, 3, …, 126: 43 samples, next pick at frame 1
    processor.process([[ramp]]); // frames 1, 4, …, 127: 43 samples, next pick at frame 2
    processor.process([[ramp]]); // frames 2, 5, …, 125: 42 samples
    nodePort.postMessage({ type: 'stop' });
    await settle();
    const pcm = new Int16Array(got[0]!.buffer!);
    expect(pcm.length).toBe(128);
    expect(Array.from(pcm.slice(0, 3))).toEqual([0, Math.trunc(0.003 * 32767), Math.trunc(0.006 * 32767)]);
    expect(pcm[43]).toBe(Math.trunc(0.001 * 32767));
    expect(pcm[86]).toBe(Math.trunc(0.002 * 32767));
  });

  it('clamps and scales each sample to signed 16 bits, cutting the fraction towards zero', async () => {
    const { processor, nodePort } = createProcessor();
    const got = collect(nodePort);
    const values = [1.5, 1, 0.5, 0, -0.5, -1, -3, 0.25];
    processor.process([[Float32Array.from(values)]]);
    nodePort.postMessage({ type: 'stop' });
    await settle();
    expect(Array.from(new Int16Array(got[0]!.buffer!))).toEqual([32767, 32767, 16383, 0, -16384, -32768, -32768, 8191]);
  });

  it('stays alive without an input channel and finishes after stop', async () => {
    const { processor, nodePort } = createProcessor();
    const got = collect(nodePort);
    expect(processor.process([[]])).toBe(true);
    expect(processor.process([])).toBe(true);
    nodePort.postMessage({ type: 'stop' });
    await settle();
    expect(got).toEqual([{ type: 'stopped' }]);
    expect(processor.process([[tone(QUANTUM)]])).toBe(false);
  });
});
