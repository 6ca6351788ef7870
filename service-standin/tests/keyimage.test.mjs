// The key-image rows: recognition by file name, the model list, and the findings stream with
// its events per model, its interleaving and its refusals.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { issueToken } from '../auth.mjs';
import { VISION_MODELS } from '../routes-keyimage.mjs';
import { startStandin } from '../server.mjs';

const png = (name, size = 8) => new File([Buffer.alloc(size, 1)], name, { type: 'image/png' });

function form(images, fields = {}) {
  const f = new FormData();
  for (const img of images) f.append('images', img, img.name);
  for (const [k, v] of Object.entries(fields)) f.append(k, typeof v === 'string' ? v : JSON.stringify(v));
  return f;
}

/** The events of a stream body, by the service's framing. */
async function readEvents(res) {
  const raw = Buffer.from(await res.arrayBuffer()).toString('utf8');
  assert.ok(raw.endsWith('\n\n'));
  return raw
    .slice(0, -2)
    .split('\n\n')
    .map((block) => {
      const [e, d] = block.split('\n');
      return { event: e.slice('event: '.length), data: JSON.parse(d.slice('data: '.length)) };
    });
}

describe('key-image rows', () => {
  let standin;
  let token;
  before(async () => {
    standin = await startStandin();
    token = issueToken(standin.state, standin.state.users[0]);
  });
  after(() => standin?.close());

  const call = (path, init = {}, auth = `Bearer ${token}`) =>
    fetch(`${standin.url}${path}`, { ...init, headers: { ...(auth ? { authorization: auth } : {}), ...(init.headers ?? {}) } });

  test('recognition answers by the first file name, with every field', async () => {
    const cases = [
      ['mri_head.png', { modality: 'MRI', body_part: 'head', confidence: 0.92 }],
      ['scan.png', { modality: 'CT', body_part: 'chest', confidence: 0.6 }],
      ['unknown.png', { modality: null, body_part: null, confidence: 0.2 }],
    ];
    for (const [name, expected] of cases) {
      const res = await call('/api/detect-image-meta', { method: 'POST', body: form([png(name), png('ct_pelvis.png')]) });
      assert.equal(res.status, 200, name);
      const answer = await res.json();
      assert.deepEqual({ modality: answer.modality, body_part: answer.body_part, confidence: answer.confidence }, expected, name);
      assert.equal(typeof answer.reasoning, 'string');
      assert.ok(!('error' in answer));
    }
  });

  test('refuses what the service refuses', async () => {
    const big = new File([Buffer.alloc(10 * 1024 * 1024 + 1)], 'big.png', { type: 'image/png' });
    const cases = [
      [form([]), `Bearer ${token}`, 422],
      [form([new File(['g'], 'a.gif', { type: 'image/gif' })]), `Bearer ${token}`, 415],
      [form([big]), `Bearer ${token}`, 413],
      [form(Array.from({ length: 21 }, (_, i) => png(`${i}.png`))), `Bearer ${token}`, 422],
      [form([png('a.png')]), '', 401],
    ];
    for (const [body, auth, status] of cases) {
      const res = await call('/api/detect-image-meta', { method: 'POST', body }, auth);
      assert.equal(res.status, status);
      assert.equal(typeof (await res.json()).detail, 'string');
    }
  });

  test('lists the vision models with two defaults', async () => {
    const res = await call('/api/vision-models');
    assert.equal(res.status, 200);
    const list = await res.json();
    assert.deepEqual(list, JSON.parse(JSON.stringify(VISION_MODELS)));
    assert.deepEqual(list.filter((m) => m.is_default).length, 2);
    assert.equal((await call('/api/vision-models', {}, '')).status, 401);
  });

  const CONTEXT = {
    modality: 'CT',
    body_part: 'chest',
    patient_context: { age: '67' },
    lesions: [
      { lesion_id: 'L1', name: '右肺結節 癌疑い', location: '右肺S6', memo: '', images: [{ image_index: 0, sequence_or_phase: '動脈相' }] },
      { lesion_id: 'L2', name: '', location: '', memo: '', images: [] },
    ],
    general_images: [{ image_index: 1 }],
  };

  test('streams each model interleaved, then its warning, metadata and done, then all_done', async () => {
    const models = [
      { provider: 'openai', model: 'gpt-4o' },
      { provider: 'nobody', model: 'm' },
      { provider: 'google', model: 'gemini-2.0-flash' },
    ];
    const res = await call('/api/generate-findings-multi', {
      method: 'POST',
      body: form([png('a.png'), png('b.png')], { context: CONTEXT, models }),
    });
    assert.equal(res.status, 200);
    assert.match(res.headers.get('content-type'), /^text\/event-stream/);
    const events = await readEvents(res);
    assert.deepEqual(events[0], { event: 'error', data: { provider: 'nobody', model: 'm', error: 'Unknown model: nobody:m' } });
    const chunks = events.filter((e) => e.event === 'chunk');
    assert.deepEqual(chunks.slice(0, 2).map((e) => e.data.provider), ['openai', 'google']);
    const text = (provider) => chunks.filter((e) => e.data.provider === provider).map((e) => e.data.text).join('');
    assert.match(text('openai'), /^【病変1：右肺結節 癌疑い】\n右肺S6に1枚（動脈相）で評価される病変を認めます。\n\n【統合所見】\nCT chest、画像2枚（参照1枚）を/);
    const tail = events.filter((e) => e.data.provider === 'openai' && e.event !== 'chunk');
    assert.deepEqual(tail.map((e) => e.event), ['warning', 'metadata', 'done']);
    assert.deepEqual(tail[0].data.warnings, [{ text: '癌' }]);
    assert.deepEqual(Object.keys(tail[1].data).sort(), ['image_count', 'model', 'processing_time_ms', 'provider', 'token_count']);
    assert.equal(typeof tail[2].data.findings_id, 'string');
    assert.equal(events.at(-1).event, 'all_done');
  });

  test('refuses a generation request it cannot read', async () => {
    const models = [{ provider: 'openai', model: 'gpt-4o' }];
    const out = { ...CONTEXT, lesions: [{ ...CONTEXT.lesions[0], images: [{ image_index: 5 }] }] };
    const cases = [
      [form([png('a.png')], { context: '{', models }), 422],
      [form([png('a.png')], { context: CONTEXT }), 422],
      [form([png('a.png')], { context: CONTEXT, models: [...models, ...models, ...models, ...models] }), 422],
      [form([png('a.png')], { context: out, models }), 422],
      [form([], { context: CONTEXT, models }), 422],
    ];
    for (const [body, status] of cases) {
      const res = await call('/api/generate-findings-multi', { method: 'POST', body });
      assert.equal(res.status, status);
      assert.equal(typeof (await res.json()).detail, 'string');
    }
  });
});
