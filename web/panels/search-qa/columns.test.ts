// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  STOPPED_MESSAGE,
  applySearchEvent,
  askQuestion,
  citationLabel,
  finishColumn,
  newColumn,
  toSearchEvent,
  webAddress,
  type SearchQaColumn,
} from './columns';

const model = { provider: 'openai', model: 'gpt-x', display_name: 'GPT X', is_default: true };

/** Asks `n` questions, each answered "A{i}" and done; returns the column and every request. */
function conversation(n: number) {
  let column = newColumn(model);
  const requests: string[][] = [];
  for (let i = 1; i <= n; i++) {
    const asked = askQuestion(column, `Q${i}`);
    requests.push(asked.messages.map((m) => m.content));
    column = applySearchEvent(applySearchEvent(asked.column, { type: 'chunk', text: `A${i}` }), { type: 'done' });
  }
  return { column, requests };
}

describe('history', () => {
  it('keeps the last 20 questions with their answers; the 21st request still carries the first', () => {
    const { column, requests } = conversation(22);
    expect(column.messages).toHaveLength(40);
    expect(column.messages[0]!.content).toBe('Q3');
    expect(requests[20]!.slice(0, 2)).toEqual(['Q1', 'A1']);
    expect(requests[20]).toHaveLength(41);
    expect(requests[21]!.slice(0, 2)).toEqual(['Q2', 'A2']);
    expect(requests[21]!.at(-1)).toBe('Q22');
  });

  it('leaves a failed answer without text out of the next request, but keeps its question', () => {
    let column = askQuestion(newColumn(model), 'Q1').column;
    column = applySearchEvent(column, { type: 'error', error: 'quota' });
    expect(column).toMatchObject({ status: 'error', error: 'quota' });
    const next = askQuestion(column, 'Q2');
    expect(next.messages).toEqual([
      { role: 'user', content: 'Q1' },
      { role: 'user', content: 'Q2' },
    ]);
    expect(next.column).toMatchObject({ status: 'generating', error: null });
  });
});

describe('events', () => {
  const asking = (): SearchQaColumn => askQuestion(newColumn(model), 'Q').column;
  const answer = (c: SearchQaColumn) => c.messages.at(-1)!;

  it('appends text and de-duplicates citations and images by address; empty ones are dropped', () => {
    let c = asking();
    for (const e of [
      { type: 'chunk', text: '多発性' },
      { type: 'chunk', text: '' },
      { type: 'chunk', text: '硬化症' },
      { type: 'citation', url: 'https://a.example/1', title: 'A', snippet: '', position: 1 },
      { type: 'citation', url: 'https://a.example/1', title: 'A again', snippet: '', position: 2 },
      { type: 'citation', url: '', title: 'none', snippet: '', position: null },
      { type: 'image', url: 'https://img.example/1.png', thumbnail_url: null, source_url: null, alt: null },
      { type: 'image', url: 'https://img.example/1.png', thumbnail_url: 'x', source_url: null, alt: null },
    ] as const) c = applySearchEvent(c, e);
    expect(answer(c).content).toBe('多発性硬化症');
    expect(answer(c).citations.map((x) => x.title)).toEqual(['A']);
    expect(answer(c).images).toHaveLength(1);
  });

  it.each<[string, (c: SearchQaColumn) => SearchQaColumn, string, string | null]>([
    ['done', (c) => applySearchEvent(c, { type: 'done' }), 'success', null],
    ['error then done', (c) => applySearchEvent(applySearchEvent(c, { type: 'error', error: 'x' }), { type: 'done' }), 'error', 'x'],
    ['a stop', (c) => finishColumn(c, 'error', STOPPED_MESSAGE), 'error', STOPPED_MESSAGE],
  ])('%s ends column and answer', (_name, end, status, error) => {
    const c = end(asking());
    expect(c.status).toBe(status);
    expect(c.error).toBe(error);
    expect(answer(c).status).toBe(status);
  });

  it('does nothing that needs an answer when the last message is not one', () => {
    const c = newColumn(model);
    expect(applySearchEvent(c, { type: 'chunk', text: 'x' })).toEqual(c);
  });
});

describe('toSearchEvent', () => {
  it.each<[string, string, unknown]>([
    ['chunk', '{"provider":"openai","model":"m"}', { type: 'chunk', text: '' }],
    ['citation', '{"url":"u","position":"3"}', { type: 'citation', url: 'u', title: '', snippet: '', position: null }],
    ['image', '{"url":"u","alt":"a"}', { type: 'image', url: 'u', thumbnail_url: null, source_url: null, alt: 'a' }],
    ['metadata', '{"token_count":5,"processing_time_ms":1200}', { type: 'metadata', tokenCount: 5, citationCount: 0, imageCount: 0, processingTimeMs: 1200 }],
    ['error', '{}', { type: 'error', error: '' }],
    ['done', '{}', { type: 'done' }],
    ['chunk', 'not json', null],
    ['ping', '{}', null],
  ])('%s %s', (name, data, event) => expect(toSearchEvent(name, data)).toEqual(event));
});

it.each([
  [{ title: '日本医学放射線学会', url: 'https://www.radiology.jp/x' }, '日本医学放射線学会'],
  [{ title: '', url: 'https://www.radiology.jp/x' }, 'radiology.jp'],
  [{ title: '', url: 'https://pubs.example.org/a' }, 'pubs.example.org'],
  [{ title: '', url: 'not an address' }, 'not an address'],
])('citation label %#', (c, label) => expect(citationLabel(c)).toBe(label));

it.each([
  ['https://a.example/x', true],
  ['http://a.example/x', true],
  ['javascript:alert(1)', false],
  ['file:///C:/Windows/win.ini', false],
  ['', false],
])('web address %s', (address, ok) => expect(webAddress(address) !== null).toBe(ok));
