// The two streams against the local stand-in over loopback: real chunks (cut inside characters
// on request), the 404 fall-back to the plain rows, and an abort on a real connection.
import { describe, expect, it } from 'vitest';
import { withStandin } from '../../test/standin';
import { parseReportSections } from './text';
import { streamGenerateReport, streamProofread, type GenerateStreamEvent, type ProofreadStreamEvent } from './streams';

const FINDINGS = '右肺上葉に10mm大の結接を認めます。スリガラス影あり。';
const request = { patientId: 'P-0001', findings: FINDINGS, subMode: 'normal' as const };

async function collect<T>(events: AsyncIterable<T>): Promise<T[]> {
  const out: T[] = [];
  for await (const e of events) out.push(e);
  return out;
}

const byType = <E extends { type: string }, T extends E['type']>(events: E[], type: T) =>
  events.filter((e): e is Extract<E, { type: T }> => e.type === type);

describe('streams with chunks cut inside characters', () => {
  withStandin({ splitStreamChunks: true });

  it('the generation arrives whole: tokens add up to the complete text, corrections mapped', async () => {
    const events = await collect(streamGenerateReport(request));
    const text = byType(events, 'token').map((e) => e.text).join('');
    const [complete] = byType(events, 'complete');
    expect(text).toBe(complete!.content);
    expect(parseReportSections(complete!.content).findings).toContain('10mm大の結節');
    expect(complete!.tokenUsage).toMatchObject({ model: expect.any(String), total_tokens: expect.any(Number) });
    expect(byType(events, 'corrections')[0]!.corrections).toEqual([
      expect.objectContaining({ type: 'warning', original: '結接', suggestion: '結節', applied: false }),
    ]);
    expect(events.at(-1)).toEqual({ type: 'done' });
  });

  it('the proofreading gives each category in order, ids given where the service gave none', async () => {
    const events = await collect(streamProofread(FINDINGS, { patientGender: '男性' }));
    const results = byType(events, 'category_result');
    expect(results.map((r) => [r.category, r.status])).toEqual([
      ['patient_context', 'pass'],
      ['typo', 'fail'],
      ['medical_term', 'fail'],
      ['inconsistency', 'pass'],
    ]);
    expect(results[2]!.corrections).toEqual([expect.objectContaining({ id: 'stream_issue_1', original: 'スリガラス影' })]);
    expect(byType(events, 'category_start')).toHaveLength(4);
  });

  it('an abort mid-stream ends the sequence on a real connection', async () => {
    const abort = new AbortController();
    const seen: GenerateStreamEvent[] = [];
    for await (const e of streamGenerateReport(request, { signal: abort.signal })) {
      seen.push(e);
      abort.abort();
    }
    expect(seen.map((e) => e.type)).toEqual(['token']);
  });
});

describe('a service without the streaming endpoints', () => {
  withStandin({ noReportStreams: true });

  it('the generation replays the plain answer as token, corrections, complete, done', async () => {
    const events = await collect(streamGenerateReport(request));
    expect(events.map((e) => e.type)).toEqual(['token', 'corrections', 'complete', 'done']);
    expect((events[0] as { text: string }).text).toBe((events[2] as { content: string }).content);
  });

  it('the proofreading replays four results and done, with no category_start', async () => {
    const events: ProofreadStreamEvent[] = await collect(streamProofread(FINDINGS, { patientGender: '男性' }));
    expect(events.map((e) => ('category' in e ? `${e.type}:${e.category}` : e.type))).toEqual([
      'category_result:patient_context',
      'category_result:typo',
      'category_result:medical_term',
      'category_result:inconsistency',
      'done',
    ]);
  });
});
