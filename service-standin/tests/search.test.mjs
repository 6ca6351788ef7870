// The AI-search rows: the model list, the answer stream's events and fields, refusals, and the
// images the answers point at.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { issueToken } from '../auth.mjs';
import { SEARCH_MODELS_PATH, SEARCH_STREAM_PATH } from '../routes-search.mjs';
import { startStandin } from '../server.mjs';

let standin;
let token;
before(async () => {
  standin = await startStandin({});
  token = issueToken(standin.state, standin.state.users[0]);
});
after(() => standin?.close());

const ask = (body, auth = `Bearer ${token}`) =>
  fetch(`${standin.url}${SEARCH_STREAM_PATH}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', ...(auth ? { authorization: auth } : {}) },
    body: JSON.stringify(body),
  });

async function events(res) {
  const raw = await res.text();
  return raw
    .slice(0, -2)
    .split('\n\n')
    .map((block) => {
      const [e, d] = block.split('\n');
      return { event: e.slice('event: '.length), data: JSON.parse(d.slice('data: '.length)) };
    });
}

const QUESTION = { messages: [{ role: 'user', content: '多発性硬化症のMRI所見' }], provider: 'openai', model: 'gpt-4o-search' };

describe('models', () => {
  test('a bare list with exactly one default; no session is refused', async () => {
    const res = await fetch(`${standin.url}${SEARCH_MODELS_PATH}`, { headers: { authorization: `Bearer ${token}` } });
    assert.equal(res.status, 200);
    const models = await res.json();
    assert.ok(Array.isArray(models));
    for (const m of models) assert.deepEqual(Object.keys(m).sort(), ['display_name', 'is_default', 'model', 'provider']);
    assert.equal(models.filter((m) => m.is_default).length, 1);
    for (const auth of [undefined, 'Bearer null']) {
      const refused = await fetch(`${standin.url}${SEARCH_MODELS_PATH}`, { headers: auth ? { authorization: auth } : {} });
      assert.equal(refused.status, 401);
    }
  });
});

describe('stream', () => {
  test('chunks, citations, images, metadata and done, each naming the model; the same question the same answer', async () => {
    const res = await ask(QUESTION);
    assert.equal(res.status, 200);
    assert.match(res.headers.get('content-type') ?? '', /^text\/event-stream/);
    const list = await events(res);
    const names = list.map((e) => e.event);
    const chunks = names.filter((n) => n === 'chunk').length;
    assert.ok(chunks > 1);
    assert.deepEqual(names, [...Array(chunks).fill('chunk'), 'citation', 'citation', 'citation', 'image', 'image', 'metadata', 'done']);
    for (const e of list) assert.deepEqual([e.data.provider, e.data.model], ['openai', 'gpt-4o-search']);
    const text = list.filter((e) => e.event === 'chunk').map((e) => e.data.text).join('');
    assert.match(text, /多発性硬化症のMRI所見/);

    const citations = list.filter((e) => e.event === 'citation').map((e) => e.data);
    assert.deepEqual(Object.keys(citations[0]).sort(), ['model', 'position', 'provider', 'snippet', 'title', 'url']);
    assert.equal(new Set(citations.map((c) => c.url)).size, 2, 'one address sent twice');
    const images = list.filter((e) => e.event === 'image').map((e) => e.data);
    assert.deepEqual(Object.keys(images[0]).sort(), ['alt', 'model', 'provider', 'source_url', 'thumbnail_url', 'url']);
    assert.equal(images[1].thumbnail_url, null);
    const meta = list.find((e) => e.event === 'metadata').data;
    assert.equal(meta.citation_count, 2);
    assert.equal(meta.image_count, 2);

    for (const image of images) {
      for (const address of [image.url, image.thumbnail_url].filter(Boolean)) {
        assert.ok(address.startsWith(standin.url), address);
        const png = await fetch(address);
        assert.equal(png.status, 200);
        assert.equal(png.headers.get('content-type'), 'image/png');
        assert.equal((await png.arrayBuffer()).byteLength > 0, true);
      }
    }
    assert.deepEqual(await events(await ask(QUESTION)), list);
  });

  test('the answer counts the questions of the conversation', async () => {
    const list = await events(
      await ask({ ...QUESTION, messages: [{ role: 'user', content: 'Q1' }, { role: 'assistant', content: 'A1' }, { role: 'user', content: 'Q2' }] }),
    );
    assert.match(list.filter((e) => e.event === 'chunk').map((e) => e.data.text).join(''), /2件目/);
  });

  for (const [name, body, status] of [
    ['no messages', { ...QUESTION, messages: [] }, 422],
    ['a message without content', { ...QUESTION, messages: [{ role: 'user' }] }, 422],
    ['an answer last', { ...QUESTION, messages: [{ role: 'assistant', content: 'A' }] }, 422],
    ['no model', { messages: QUESTION.messages }, 422],
    ['an unknown model', { ...QUESTION, model: 'gpt-0' }, 404],
  ]) {
    test(`refuses ${name} before streaming`, async () => {
      const res = await ask(body);
      assert.equal(res.status, status);
      assert.equal(typeof (await res.json()).detail, 'string');
    });
  }

  test('refuses a request without a session, and unknown images', async () => {
    assert.equal((await ask(QUESTION, null)).status, 401);
    assert.equal((await fetch(`${standin.url}/__standin/search-images/../../etc/passwd`)).status, 404);
    assert.equal((await fetch(`${standin.url}/__standin/search-images/other.png`)).status, 404);
  });
});
