// The candidate rows: the line stream and its "[DONE]", the cached JSON answer of a repeated
// request, the plain twin, and the status switch that drives the program's fall-back.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { issueToken } from '../auth.mjs';
import { CANDIDATES_PATH, CANDIDATES_SYNC_PATH, candidateSections } from '../routes-candidates.mjs';
import { startStandin } from '../server.mjs';

function startWith(options) {
  let standin;
  let token;
  before(async () => {
    standin = await startStandin(options);
    token = issueToken(standin.state, standin.state.users[0]);
  });
  after(() => standin?.close());
  return (path, body, auth = true) =>
    fetch(`${standin.url}${path}`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', ...(auth ? { authorization: `Bearer ${token}` } : {}) },
      body: JSON.stringify(body),
    });
}

describe('candidate rows', () => {
  const post = startWith({ splitStreamChunks: true });

  test('streams categories, each section, then [DONE]; the same request again comes whole from the cache', async () => {
    const body = { exam_purpose: '  頭痛精査 ', exam_template_id: 'tpl-1' };
    const res = await post(CANDIDATES_PATH, body);
    assert.equal(res.status, 200);
    assert.match(res.headers.get('content-type'), /text\/event-stream/);
    const raw = await res.text();
    assert.ok(raw.endsWith('data: [DONE]\n'));
    const lines = raw.trimEnd().split('\n');
    assert.ok(lines.every((l) => l.startsWith('data: ')));
    const events = lines.slice(0, -1).map((l) => JSON.parse(l.slice(6)));
    const sections = candidateSections('頭痛精査', 'tpl-1');
    assert.deepEqual(events[0], { type: 'categories', sections: sections.map(({ id, title }) => ({ id, title })) });
    assert.deepEqual(
      events.slice(1),
      sections.map((s) => ({ type: 'section_sentences', section_id: s.id, title: s.title, sentences: s.sentences })),
    );
    assert.equal(sections[0].sentences[0], '頭痛精査を目的に撮像しました。（テンプレート tpl-1）');

    const again = await post(CANDIDATES_PATH, body);
    assert.match(again.headers.get('content-type'), /application\/json/);
    assert.deepEqual(await again.json(), { data: { sections } });
    // Another template is another request.
    const other = await post(CANDIDATES_PATH, { exam_purpose: '頭痛精査' });
    assert.match(other.headers.get('content-type'), /text\/event-stream/);
    await other.text();
  });

  test('the plain twin answers data.sections; a blank purpose and a missing token are refused', async () => {
    const res = await post(CANDIDATES_SYNC_PATH, { exam_purpose: '肺結節フォロー' });
    assert.deepEqual(await res.json(), { data: { sections: candidateSections('肺結節フォロー') } });
    assert.equal((await post(CANDIDATES_SYNC_PATH, { exam_purpose: '  ' })).status, 422);
    assert.equal((await post(CANDIDATES_PATH, { exam_purpose: '頭痛' }, false)).status, 401);
  });
});

for (const status of [404, 500]) {
  describe(`candidate stream answering ${status}`, () => {
    const post = startWith({ candidateStreamFault: status });
    test('only the streamed row fails', async () => {
      const res = await post(CANDIDATES_PATH, { exam_purpose: '頭痛' });
      assert.equal(res.status, status);
      assert.equal(typeof (await res.json()).detail, 'string');
      assert.equal((await post(CANDIDATES_SYNC_PATH, { exam_purpose: '頭痛' })).status, 200);
    });
  });
}
