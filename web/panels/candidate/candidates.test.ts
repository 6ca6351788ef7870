// The candidate stream reader: lines cut across chunks (inside characters too), the end markers,
// skipped lines, exactly one ending per run, silence after a cancel; the cached answer; the
// request itself; the plain twin.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultSettings, useAuthStore, useSettingsStore } from '../../platform';
import { API, fakeFetch, hang, json, netError, settled, setupDesktop, streamedBody } from '../../test/helpers';
import { generateCandidatesSync, readCandidateLine, streamCandidates, type CandidateHandlers } from './candidates';

beforeEach(() => {
  setupDesktop(['candidate-panel']);
  useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: API }, loaded: true });
});

/** The answer itself, not a copy: a cancel must reach its body. */
const answerWith = (res: Response) => vi.stubGlobal('fetch', vi.fn(async () => res));

/** Runs a stream and records each handler call; `ended` resolves at the run's ending. */
function record(purpose = '頭痛精査', templateId?: string) {
  const log: unknown[][] = [];
  let resolveEnd!: () => void;
  const ended = new Promise<void>((r) => (resolveEnd = r));
  const handlers: CandidateHandlers = {
    onCategories: (s) => log.push(['categories', s]),
    onSectionSentences: (id, title, sentences) => log.push(['sentences', id, title, sentences]),
    onCacheHit: (d) => log.push(['cache', d]),
    onComplete: (d) => {
      log.push(['complete', d]);
      resolveEnd();
    },
    onError: (e) => {
      log.push(['error', e.message]);
      resolveEnd();
    },
  };
  const cancel = streamCandidates(purpose, handlers, templateId);
  return { log, ended, cancel };
}

const settle = settled;
const line = (o: unknown) => `data: ${JSON.stringify(o)}\n`;
const CATS = line({ type: 'categories', sections: [{ id: 'f', title: '所見' }] });
const SENT = line({ type: 'section_sentences', section_id: 'f', title: '所見', sentences: ['異常なし。'] });
const bytes = (s: string) => new TextEncoder().encode(s);

describe('readCandidateLine', () => {
  it.each<[string, string, unknown]>([
    ['the end marker', 'data: [DONE]', { kind: 'complete' }],
    ['"data:" without the blank', 'data:[DONE]', null],
    ['a line that is not data', 'event: categories', null],
    ['a comment', ': keep-alive', null],
    ['a payload that is not JSON', 'data: {"type": "categ', null],
    ['JSON that is no object', 'data: [1,2]', null],
    ['an unknown type', 'data: {"type":"progress"}', null],
    ['categories without a list', 'data: {"type":"categories"}', { kind: 'categories', sections: [] }],
    ['sentences without a list', 'data: {"type":"section_sentences","section_id":"a"}', { kind: 'sentences', sectionId: 'a', title: '', sentences: [] }],
    ['sentences that are not all texts', 'data: {"type":"section_sentences","section_id":"a","title":"T","sentences":["x",3,null]}', { kind: 'sentences', sectionId: 'a', title: 'T', sentences: ['x'] }],
    ['done with sections', 'data: {"type":"done","data":{"sections":[{"id":"a","title":"T","sentences":["x"]}]}}', { kind: 'complete', data: { sections: [{ id: 'a', title: 'T', sentences: ['x'] }] } }],
    ['done without sections', 'data: {"type":"done","data":{}}', { kind: 'complete', data: {} }],
    ['an error with its message', 'data: {"type":"error","message":"上限"}', { kind: 'error', message: '上限' }],
    ['an error without one', 'data: {"type":"error"}', { kind: 'error', message: '生成エラー' }],
  ])('%s', (_name, input, expected) => {
    expect(readCandidateLine(input)).toEqual(expected);
  });
});

describe('streamCandidates over a chunked body', () => {
  const categories = ['categories', [{ id: 'f', title: '所見' }]];
  const sentences = ['sentences', 'f', '所見', ['異常なし。']];
  const whole = CATS + SENT;
  const cut = bytes(whole);
  const mid = whole.indexOf('異') + 1; // a character index inside the second line
  const cutAt = new TextEncoder().encode(whole.slice(0, mid)).length - 1; // inside its UTF-8 bytes

  it.each<[string, (string | Uint8Array)[], unknown[][]]>([
    ['lines cut across chunks', [CATS.slice(0, 9), CATS.slice(9) + SENT.slice(0, 30), SENT.slice(30), 'data: [DONE]\n'], [categories, sentences, ['complete', undefined]]],
    ['a character cut between chunks', [cut.slice(0, cutAt), cut.slice(cutAt), bytes('data: [DONE]\n')], [categories, sentences, ['complete', undefined]]],
    ['CRLF lines, blanks around them, non-data lines and bad JSON skipped', [': hi\r\n', `  ${CATS.trim()}  \r\n`, 'event: x\n\ndata: {oops\n', 'data:[DONE]\n', SENT, 'data: [DONE]\n'], [categories, sentences, ['complete', undefined]]],
    ['nothing after [DONE] is read', [CATS, 'data: [DONE]\n', SENT, line({ type: 'error' })], [categories, ['complete', undefined]]],
    ['a done event gives its data', [CATS, line({ type: 'done', data: { sections: [{ id: 'f', title: '所見', sentences: ['a'] }] } })], [categories, ['complete', { sections: [{ id: 'f', title: '所見', sentences: ['a'] }] }]]],
    ['an error event ends the run', [CATS, line({ type: 'error', message: '混雑中' }), SENT], [categories, ['error', '混雑中']]],
    ['an end without marker completes; an unterminated last line is not read', [CATS, SENT.trimEnd()], [categories, ['complete', undefined]]],
  ])('%s', async (_name, chunks, expected) => {
    const body = streamedBody(chunks);
    fakeFetch(body.response);
    const run = record();
    await run.ended;
    await settle();
    expect(run.log).toEqual(expected);
  });

  it('releases the body once an end marker came while the service still writes', async () => {
    const body = streamedBody([CATS, 'data: [DONE]\n'], { open: true });
    answerWith(body.response);
    const run = record();
    await run.ended;
    await vi.waitFor(() => expect(body.cancelled()).toBe(true));
  });

  it('is silent once cancelled, mid-stream or before the answer', async () => {
    const body = streamedBody([CATS], { open: true });
    answerWith(body.response);
    const run = record();
    await vi.waitFor(() => expect(run.log).toEqual([categories]));
    run.cancel();
    await settle();
    expect(run.log).toEqual([categories]);
    expect(body.cancelled()).toBe(true);

    const f = fakeFetch(hang);
    const early = record();
    await vi.waitFor(() => expect(f.calls).toHaveLength(1));
    early.cancel();
    await settle();
    expect(f.calls).toHaveLength(1);
    expect(early.log).toEqual([]);
  });
});

describe('streamCandidates answers', () => {
  it.each<[string, Response | Error, unknown[][]]>([
    ['a cached JSON answer', json(200, { data: { sections: [{ id: 'f', title: '所見', sentences: ['a'] }] } }), [
      ['cache', { sections: [{ id: 'f', title: '所見', sentences: ['a'] }] }],
      ['complete', { sections: [{ id: 'f', title: '所見', sentences: ['a'] }] }],
    ]],
    ['a JSON answer without data', json(200, { sections: [] }), [['error', 'Invalid response format']]],
    ['an error status', json(500, { detail: 'x' }), [['error', 'Error 500']]],
    ['a stream answer without a body', new Response(null, { status: 200, headers: { 'content-type': 'text/plain' } }), [['error', 'No response body']]],
    ['a network failure', netError(), [['error', 'Load failed']]],
    ['a failure without a message', new Error(''), [['error', 'SSE接続エラー']]],
  ])('%s', async (_name, reply, expected) => {
    fakeFetch(reply);
    const run = record();
    await run.ended;
    await settle();
    expect(run.log).toEqual(expected);
  });

  it('posts the trimmed purpose to the configured service, the template id only when set, the bearer only with a session', async () => {
    const f = fakeFetch(() => streamedBody(['data: [DONE]\n']).response);
    await record('  肺結節フォロー \n').ended;
    useAuthStore.getState().setAuth('tok.en.x', { name: 'x' } as never);
    await record('頭痛', 'tpl-9').ended;
    expect(f.calls.map((c) => [c.url, c.method, c.headers['content-type'], c.headers.authorization, JSON.parse(String(c.body))])).toEqual([
      [`${API}/api/generate_candidates`, 'POST', 'application/json', undefined, { exam_purpose: '肺結節フォロー' }],
      [`${API}/api/generate_candidates`, 'POST', 'application/json', 'Bearer tok.en.x', { exam_purpose: '頭痛', exam_template_id: 'tpl-9' }],
    ]);
  });
});

describe('generateCandidatesSync', () => {
  it('gives the sections of data (none when absent); an answer without data fails', async () => {
    const f = fakeFetch(json(200, { data: { sections: [{ id: 'a', title: 'T', sentences: ['x'] }] } }), json(200, { data: {} }), json(200, {}));
    await expect(generateCandidatesSync(' 頭痛 ', 't1')).resolves.toEqual({ sections: [{ id: 'a', title: 'T', sentences: ['x'] }] });
    await expect(generateCandidatesSync('頭痛')).resolves.toEqual({ sections: [] });
    await expect(generateCandidatesSync('頭痛')).rejects.toThrow('候補文章の生成に失敗しました');
    expect(f.calls[0]).toMatchObject({ url: `${API}/api/generate_candidates/sync`, method: 'POST' });
    expect(JSON.parse(String(f.calls[0]!.body))).toEqual({ exam_purpose: '頭痛', exam_template_id: 't1' });
  });
});
