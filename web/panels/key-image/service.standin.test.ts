// @vitest-environment node
// The panel's three calls against the local stand-in over loopback: the multipart forms as the
// service reads them, and the findings stream (cut inside characters) applied card by card.
// Node's own fetch, FormData and File: the page environment's forms do not go over a socket.
import { describe, expect, it } from 'vitest';
import { withStandin } from '../../test/standin';
import { applyFindingsEvent, type ModelFindingsResult } from './Generation';
import { buildContext, emptyLesion, normalizeFindings, splitSections, type KeyImageEntry } from './model';
import { detectImageMeta, fetchVisionModels, generateFindingsMulti, modelKey, type FindingsEvent } from './service';

const entry = (name: string, sequenceOrPhase?: string): KeyImageEntry => ({
  id: `img-${name}`,
  file: new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], name, { type: 'image/png' }),
  previewUrl: '',
  source: 'file',
  addedAt: 0,
  ...(sequenceOrPhase ? { sequenceOrPhase } : {}),
});

describe('key-image calls', () => {
  withStandin({ splitStreamChunks: true });

  it('recognises the images and lists the models', async () => {
    const answer = await detectImageMeta([entry('mri_head.png').file], new AbortController().signal);
    expect(answer).toMatchObject({ modality: 'MRI', body_part: 'head', confidence: 0.92 });
    const refused = await detectImageMeta([], new AbortController().signal);
    expect(refused).toEqual({ modality: null, body_part: null, confidence: 0, reasoning: '', error: 'HTTP 422' });
    const models = await fetchVisionModels();
    expect(models.filter((m) => m.is_default).map(modelKey)).toEqual(['openai:gpt-4o', 'google:gemini-2.0-flash']);
  });

  it('streams every model to its card and the sections come out as written', async () => {
    const models = await fetchVisionModels();
    const a = entry('a.png', '動脈相');
    const g = entry('g.png');
    const lesions = [{ ...emptyLesion('L1'), name: '肝腫瘤', location: '肝S8', images: [a] }, emptyLesion('L2')];
    const context = buildContext(lesions, [g], 'CT', 'abdomen', { age: '70' });
    let results: Record<string, ModelFindingsResult> = {};
    for (const m of models.slice(0, 2)) {
      results[modelKey(m)] = { provider: m.provider, model: m.model, displayName: m.display_name, status: 'generating', text: '', warnings: [], error: null, metadata: null };
    }
    const seen: FindingsEvent['event'][] = [];
    await generateFindingsMulti([a.file, g.file], context, models.slice(0, 2), (e) => {
      seen.push(e.event);
      results = applyFindingsEvent(results, e);
    });
    expect(seen.at(-1)).toBe('all_done');
    const gpt = results['openai:gpt-4o']!;
    expect(gpt.status).toBe('success');
    expect(gpt.metadata).toEqual({ tokenCount: expect.any(Number), processingTimeMs: 1200 });
    const sections = splitSections(normalizeFindings(gpt.text))!;
    expect(sections.lesions).toEqual([{ heading: '【病変1：肝腫瘤】', body: '肝S8に1枚（動脈相）で評価される病変を認めます。' }]);
    expect(sections.overall).toMatch(/^CT abdomen、画像2枚（参照1枚）をGPT-4oで評価しました。/);
    expect(results['google:gemini-2.0-flash']!.status).toBe('success');
  });

  it('fails a request the service refuses with its status and body', async () => {
    await expect(generateFindingsMulti([entry('a.png').file], { lesions: [] }, [], () => {})).rejects.toThrow(
      /^API error: 422 \{"detail":"Field \\"models\\" must list 1 to 3 models"\}$/,
    );
  });
});
