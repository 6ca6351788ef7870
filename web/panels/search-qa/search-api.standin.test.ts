// The AI search's calls against the local stand-in over loopback, chunks cut inside characters:
// the model list, an answer applied to a column, and a stop on a real connection.
import { describe, expect, it } from 'vitest';
import { withStandin } from '../../test/standin';
import { applySearchEvent, askQuestion, newColumn, type SearchEvent } from './columns';
import { fetchSearchModels, streamSearchAnswer } from './search-api';

describe('AI search against the stand-in', () => {
  const standin = withStandin({ splitStreamChunks: true });

  it('loads the models and streams one answer into a column', async () => {
    const models = await fetchSearchModels();
    const model = models.find((m) => m.is_default)!;
    expect(model).toBeDefined();
    const asked = askQuestion(newColumn(model), '多発性硬化症のMRI所見');
    let column = asked.column;
    for await (const event of streamSearchAnswer(
      { messages: asked.messages, provider: model.provider, model: model.model },
      new AbortController().signal,
    )) {
      column = applySearchEvent(column, event);
    }
    const answer = column.messages.at(-1)!;
    expect(column).toMatchObject({ status: 'success', error: null, metadata: { citationCount: 2, imageCount: 2 } });
    expect(answer).toMatchObject({ role: 'assistant', status: 'success' });
    expect(answer.content).toContain('「多発性硬化症のMRI所見」');
    expect(answer.citations).toHaveLength(2);
    expect(answer.images.map((i) => i.url.startsWith(standin.current.url))).toEqual([true, true]);
  });

  it('a stop ends the events without an error', async () => {
    const [model] = await fetchSearchModels();
    const controller = new AbortController();
    const seen: SearchEvent[] = [];
    for await (const event of streamSearchAnswer(
      { messages: [{ role: 'user', content: '質問' }], provider: model!.provider, model: model!.model },
      controller.signal,
    )) {
      seen.push(event);
      controller.abort();
    }
    expect(seen).toHaveLength(1);
  });

  it('a refused request fails with the status and the body', async () => {
    const stream = streamSearchAnswer({ messages: [], provider: 'openai', model: 'nope' }, new AbortController().signal);
    await expect(stream.next()).rejects.toThrow(/^search-qa\/stream error: 404 .*Unknown model/);
  });
});
