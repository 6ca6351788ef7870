// The candidate calls against the local stand-in over loopback: a real line stream cut inside
// characters, the cached answer of a repeated request, and a failing stream beside its twin.
import { describe, expect, it } from 'vitest';
import { withStandin } from '../../test/standin';
import { generateCandidatesSync, streamCandidates, type CandidateData, type CandidateSection } from './candidates';

interface Run {
  streamed: CandidateSection[];
  cached: CandidateData | null;
  ending: ['complete', CandidateData | undefined] | ['error', string];
}

function run(purpose: string): Promise<Run> {
  return new Promise((resolve) => {
    const out: Omit<Run, 'ending'> = { streamed: [], cached: null };
    streamCandidates(purpose, {
      onCategories: (list) => (out.streamed = list.map((c) => ({ ...c, sentences: [] }))),
      onSectionSentences: (id, _title, sentences) => {
        out.streamed = out.streamed.map((s) => (s.id === id ? { ...s, sentences } : s));
      },
      onCacheHit: (data) => (out.cached = data),
      onComplete: (data) => resolve({ ...out, ending: ['complete', data] }),
      onError: (e) => resolve({ ...out, ending: ['error', e.message] }),
    });
  });
}

describe('candidates over the stand-in, chunks cut inside characters', () => {
  withStandin({ splitStreamChunks: true });

  it('streams the sections whole, then answers the same request from its cache', async () => {
    const first = await run(' 肺結節フォロー ');
    expect(first.ending).toEqual(['complete', undefined]);
    expect(first.streamed.map((s) => s.title)).toEqual(['所見', '結論', '推奨']);
    expect(first.streamed[0]!.sentences[0]).toBe('肺結節フォローを目的に撮像しました。');
    const again = await run('肺結節フォロー');
    expect(again.streamed).toEqual([]);
    expect(again.cached).toEqual({ sections: first.streamed });
    expect(again.ending).toEqual(['complete', { sections: first.streamed }]);
  });
});

describe('candidates over a stand-in whose stream fails', () => {
  withStandin({ candidateStreamFault: 500 });

  it('the stream ends in an error and the plain twin still answers', async () => {
    expect((await run('頭痛精査')).ending).toEqual(['error', 'Error 500']);
    const { sections } = await generateCandidatesSync('頭痛精査');
    expect(sections?.[1]).toEqual({ id: 'impression', title: '結論', sentences: ['頭痛精査：明らかな異常なし。', '頭痛精査：経過観察を推奨します。'] });
  });
});
