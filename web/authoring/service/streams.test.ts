import { beforeEach, describe, expect, it, vi } from 'vitest';
import { API, fakeFetch, hang, json, setupDesktop, streamedBody, type FetchCall } from '../../test/helpers';
import { PRODUCTION_API_BASE_URL, defaultSettings, useAuthStore, useSettingsStore } from '../../platform';
import type { GenerateReportRequest } from './records';
import { streamGenerateReport, streamProofread, type GenerateStreamEvent, type ProofreadStreamEvent } from './streams';
import { checkComplete } from './done';

const TOKEN = 'tok-main';
const request: GenerateReportRequest = { patientId: 'P1', findings: '右肺に結節', subMode: 'normal' };

beforeEach(() => {
  setupDesktop(['main']);
  useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: API }, loaded: true });
  useAuthStore.getState().setAuth(TOKEN, { name: '検証 太郎' } as never);
});

async function collect<T>(events: AsyncIterable<T>): Promise<T[]> {
  const out: T[] = [];
  for await (const e of events) out.push(e);
  return out;
}

const sse = (...blocks: string[]) => streamedBody([blocks.join('\n\n')]).response;
const ev = (name: string, data: unknown) => `event: ${name}\ndata: ${JSON.stringify(data)}`;

const generate = () => collect(streamGenerateReport(request));
const proofread = () => collect(streamProofread('右肺に結節', { patientGender: '男性', patientAge: 60 }));

describe('the request', () => {
  it.each([
    ['generation', generate, `${API}/api/generate_report/stream`, { patient_id: 'P1', mode: 'create', findings_text: '右肺に結節' }],
    [
      'proofreading',
      proofread,
      `${API}/api/proofread/check-all/stream`,
      { findings_text: '右肺に結節', conclusion_text: '', exam_purpose: '', patient_gender: '男性', patient_age: 60 },
    ],
  ])('%s: POST to the base address with JSON and the bearer token', async (_name, run, url, body) => {
    const f = fakeFetch(sse(ev('done', {})));
    await run();
    const call = f.calls[0]!;
    expect([call.url, call.method]).toEqual([url, 'POST']);
    expect(call.headers['content-type']).toBe('application/json');
    expect(call.headers.authorization).toBe(`Bearer ${TOKEN}`);
    expect(JSON.parse(call.body as string)).toEqual(body);
  });

  it('sends no bearer header without a session, and a blank base address is the default one', async () => {
    useAuthStore.setState({ token: null, user: null });
    useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: '  ' } });
    const f = fakeFetch(sse(ev('done', {})));
    await generate();
    expect(f.calls[0]!.url).toBe(`${PRODUCTION_API_BASE_URL}/api/generate_report/stream`);
    expect(f.calls[0]!.headers.authorization).toBeUndefined();
  });
});

describe('streamed generation events', () => {
  it('maps each known event in arrival order, skips the rest, and stops at done', async () => {
    fakeFetch(
      sse(
        ev('token', { text: '【所見】\n' }),
        ev('token', {}),
        'event: token\ndata: {not json',
        ev('citation', { text: 'x' }),
        'data: {"text":"unnamed"}',
        ev('corrections', { corrections: [{ id: 'c1', original: '結説', corrected: '結節', reason: '誤変換' }] }),
        ev('complete', { content: '【所見】\n結節', token_usage: { model: 'm', prompt_tokens: 3, extra: 1 } }),
        ev('done', {}),
        ev('corrections', { corrections: [] }),
        ev('error', { error: '生成に失敗しました' }),
      ),
    );
    expect(await generate()).toEqual<GenerateStreamEvent[]>([
      { type: 'token', text: '【所見】\n' },
      {
        type: 'corrections',
        corrections: [{ id: 'c1', type: 'warning', original: '結説', suggestion: '結節', reason: '誤変換', applied: false }],
      },
      {
        type: 'complete',
        content: '【所見】\n結節',
        citations: [],
        tokenUsage: { model: 'm', prompt_tokens: 3, completion_tokens: 0, total_tokens: 0, total_cost_usd: 0, extra: 1 },
      },
      { type: 'done' },
    ]);
  });

  it.each([
    ['generation', () => streamGenerateReport(request), [ev('token', { text: '所見' }), ev('complete', { content: '所見' }), ev('done', {})]],
    ['proofreading', () => streamProofread('所見'), [ev('category_result', { category: 'typo', status: 'pass' }), ev('done', {})]],
  ] as const)('%s: done ends the reading and releases a body whose connection stays open', async (_name, open, events) => {
    const body = streamedBody([events.map((e) => `${e}\n\n`).join('')], { open: true });
    vi.stubGlobal('fetch', () => Promise.resolve(body.response));
    const seen: string[] = [];
    for await (const e of open()) seen.push(e.type);
    expect(seen.at(-1)).toBe('done');
    expect(body.cancelled()).toBe(true);
  });

  it('tokens read together come as one, joined; another event and a later read keep them apart', async () => {
    const { response, push, end } = streamedBody([`${ev('token', { text: '右肺' })}\n\n${ev('token', { text: 'に' })}\n\n`], { open: true });
    vi.stubGlobal('fetch', () => Promise.resolve(response));
    const seen: GenerateStreamEvent[] = [];
    for await (const e of streamGenerateReport(request)) {
      seen.push(e);
      if (seen.length === 1) {
        push(`${ev('token', { text: '結節' })}\n\n${ev('corrections', { corrections: [] })}\n\n${ev('token', { text: 'を' })}\n\n`);
        push(`${ev('token', { text: '認める' })}\n\n`);
        end();
      }
    }
    expect(seen).toEqual<GenerateStreamEvent[]>([
      { type: 'token', text: '右肺に' },
      { type: 'token', text: '結節' },
      { type: 'corrections', corrections: [] },
      { type: 'token', text: 'を' },
      { type: 'token', text: '認める' },
    ]);
  });

  it('a complete without token usage has none', async () => {
    fakeFetch(sse(ev('complete', { content: 'x', citations: [{ title: 't' }] })));
    expect(await generate()).toEqual([{ type: 'complete', content: 'x', citations: [{ title: 't' }] }]);
  });
});

describe('streamed proofreading events', () => {
  const wire = (fields: Record<string, unknown>) => ({ original: '結説', corrected: '結節', explanation: '誤変換', correction_type: 'typo', ...fields });

  it('filters, numbers and folds the corrections of each result; a width-only change stays', async () => {
    fakeFetch(
      sse(
        ev('category_start', { category: 'typo' }),
        ev('category_result', {
          category: 'typo',
          status: 'fail',
          summary: '2件',
          token_usage: { model: 'm', total_tokens: 9 },
          corrections: [
            wire({ original: ' ' }),
            wire({ corrected: undefined }),
            wire({ corrected: ' 結説 ' }),
            wire({}),
            wire({ id: 's-1', original: 'ＣＴ', corrected: 'CT' }),
            wire({ original: '8mmの結説', corrected: '8mmの結節' }),
          ],
        }),
        ev('category_result', { category: 'inconsistency', status: 'error', corrections: [wire({ correction_type: 'inconsistency' })] }),
        ev('category_result', { category: 'spelling', status: 'fail', corrections: [wire({})] }),
        ev('category_start', { category: 'spelling' }),
        ev('done', {}),
      ),
    );
    const events = await proofread();
    expect(events.map((e) => [e.type, 'category' in e ? e.category : null])).toEqual([
      ['category_start', 'typo'],
      ['category_result', 'typo'],
      ['category_result', 'inconsistency'],
      ['done', null],
    ]);
    const typo = events[1] as Extract<ProofreadStreamEvent, { type: 'category_result' }>;
    expect(typo).toMatchObject({ status: 'fail', summary: '2件', tokenUsage: { model: 'm', total_tokens: 9 } });
    // The longer correction of the same place takes the first one's place.
    expect(typo.corrections.map((c) => [c.id, c.original, c.suggestion, c.type, c.reason])).toEqual([
      ['stream_issue_2', '8mmの結説', '8mmの結節', 'warning', '誤変換'],
      ['s-1', 'ＣＴ', 'CT', 'warning', '誤変換'],
    ]);
    const inconsistency = events[2] as Extract<ProofreadStreamEvent, { type: 'category_result' }>;
    expect(inconsistency).toMatchObject({ status: 'error', summary: '' });
    expect(inconsistency.corrections.map((c) => [c.id, c.type])).toEqual([['stream_issue_3', 'error']]);
  });

  it('numbers each check from 1 again', async () => {
    const body = () => sse(ev('category_result', { category: 'typo', status: 'fail', corrections: [wire({})] }));
    fakeFetch(body(), body());
    for (let i = 0; i < 2; i++) {
      const [result] = (await proofread()) as Extract<ProofreadStreamEvent, { type: 'category_result' }>[];
      expect(result!.corrections[0]!.id).toBe('stream_issue_1');
    }
  });
});

describe('without a streaming endpoint (404)', () => {
  const notFound = () => json(404, { detail: 'Not Found' });

  it.each([
    [
      'with corrections',
      { content: '【所見】\n結節\n\n\n\n【結論】\n要精査', corrections: [{ id: 'g1', original: '結説', corrected: '結節', reason: 'r' }] },
      ['token', 'corrections', 'complete', 'done'],
    ],
    ['without corrections', { content: '【所見】\n結節\n\n\n\n【結論】\n要精査' }, ['token', 'complete', 'done']],
  ])('generation replays the plain answer %s', async (_name, answer, order) => {
    const f = fakeFetch(notFound(), json(200, answer));
    const events = await generate();
    expect(f.calls.map((c) => c.url)).toEqual([`${API}/api/generate_report/stream`, `${API}/api/generate_report`]);
    expect(JSON.parse(f.calls[1]!.body as string)).toEqual(JSON.parse(f.calls[0]!.body as string));
    expect(events.map((e) => e.type)).toEqual(order);
    const normalised = '【所見】\n結節\n\n【結論】\n要精査';
    expect(events[0]).toEqual({ type: 'token', text: normalised });
    expect(events.at(-2)).toEqual({ type: 'complete', content: normalised, citations: [] });
  });

  it('proofreading replays four results in the fixed order, then done', async () => {
    const f = fakeFetch(
      notFound(),
      json(200, {
        // No patient_context key: that category was not checked.
        typo: { has_issues: true, summary: '1件', corrections: [{ original: '結説', corrected: '結節', explanation: 'e', correction_type: 'typo' }] },
        medical_term: { has_issues: false },
        inconsistency: { has_issues: true, summary: '', corrections: [{ original: 'ＣＴ', corrected: 'CT', correction_type: 'inconsistency' }] },
      }),
    );
    const events = await proofread();
    expect(f.calls[1]!.url).toBe(`${API}/api/proofread/check-all`);
    expect(events.map((e) => [e.type, 'status' in e ? e.status : null, 'category' in e ? e.category : null])).toEqual([
      ['category_result', 'error', 'patient_context'],
      ['category_result', 'fail', 'typo'],
      ['category_result', 'pass', 'medical_term'],
      // The plain call drops a width-only change, so nothing is left to fail.
      ['category_result', 'pass', 'inconsistency'],
      ['done', null, null],
    ]);
    expect(events[1]).toMatchObject({ summary: '1件', corrections: [{ id: 'issue_1', original: '結説', suggestion: '結節' }] });
  });

  it('a category the plain answer marks "error" is replayed as "error", so the check is not complete', async () => {
    fakeFetch(notFound(), json(200, { patient_context: {}, typo: { status: 'error' }, medical_term: {}, inconsistency: {} }));
    const answered: Record<string, string> = {};
    for (const e of await proofread()) if (e.type === 'category_result') answered[e.category] = e.status;
    expect(answered).toEqual({ patient_context: 'pass', typo: 'error', medical_term: 'pass', inconsistency: 'pass' });
    expect(checkComplete(answered)).toBe(false);
  });

  it("the plain call's failure reaches the caller", async () => {
    fakeFetch(notFound(), json(500, { detail: '生成できません' }));
    await expect(generate()).rejects.toThrow('生成できません');
  });
});

describe('error statuses', () => {
  it.each([
    ['generation', generate, 500, 'internal', 'generate_report/stream error: 500 internal'],
    ['generation', generate, 422, '{"detail":"bad"}', 'generate_report/stream error: 422 {"detail":"bad"}'],
    ['proofreading', proofread, 503, '', 'proofread/check-all/stream error: 503 '],
    ['proofreading', proofread, 401, 'expired', 'proofread/check-all/stream error: 401 expired'],
  ])('%s %i fails with the status and the body', async (_name, run, status, body, message) => {
    fakeFetch(new Response(body, { status }));
    await expect(run()).rejects.toThrow(message);
    // A refused session ends here as for every other call; other failures leave it alone.
    expect(useAuthStore.getState().token).toBe(status === 401 ? null : TOKEN);
  });

  it("keeps the service's detail as the error's detail, the sentence a screen may show", async () => {
    fakeFetch(json(503, { detail: '只今メンテナンス中です' }));
    const error = await generate().catch((e: unknown) => e);
    expect(error).toMatchObject({ status: 503, detail: '只今メンテナンス中です', message: 'generate_report/stream error: 503 {"detail":"只今メンテナンス中です"}' });
    fakeFetch(new Response('<html>busy</html>', { status: 503 }));
    expect(await proofread().catch((e: unknown) => e)).toMatchObject({ status: 503, detail: '' });
  });

  it('a network failure fails the sequence', async () => {
    fakeFetch(new TypeError('Load failed'));
    await expect(generate()).rejects.toThrow('Load failed');
  });
});

describe('abort', () => {
  it.each([
    ['generation', (signal: AbortSignal) => streamGenerateReport(request, { signal }), ev('token', { text: 'a' })],
    [
      'proofreading',
      (signal: AbortSignal) => streamProofread('x', {}, { signal }),
      ev('category_start', { category: 'typo' }),
    ],
  ])('%s: mid-stream ends the sequence cleanly and releases the body', async (_name, start, first) => {
    const body = streamedBody([`${first}\n\n`], { open: true });
    let signalSeen: AbortSignal | undefined;
    vi.stubGlobal('fetch', (_url: string, init: RequestInit) => {
      signalSeen = init.signal ?? undefined;
      return Promise.resolve(body.response);
    });
    const abort = new AbortController();
    const seen: unknown[] = [];
    for await (const e of start(abort.signal) as AsyncIterable<unknown>) {
      seen.push(e);
      body.push(`${first}\n\n`);
      abort.abort();
    }
    expect(seen).toHaveLength(1);
    expect(signalSeen).toBe(abort.signal);
    expect(body.cancelled()).toBe(true);
    expect(body.response.body!.locked).toBe(false);
  });

  it('before the answer ends the sequence with no events', async () => {
    fakeFetch((call: FetchCall, signal?: AbortSignal) => hang(call, signal));
    const abort = new AbortController();
    const run = collect(streamGenerateReport(request, { signal: abort.signal }));
    abort.abort();
    expect(await run).toEqual([]);
  });
});
