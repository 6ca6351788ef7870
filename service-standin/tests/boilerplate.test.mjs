// The boilerplate endpoints: each answer's fields as the program reads them, and the per-user
// library that the calls change.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { issueToken } from '../auth.mjs';
import { startStandin } from '../server.mjs';

let standin;
let token;
let otherToken;

before(async () => {
  standin = await startStandin();
  token = issueToken(standin.state, standin.state.users[0]);
  otherToken = issueToken(standin.state, standin.state.users[1]);
});
after(() => standin?.close());
// Every test starts from the seeded library.
beforeEach(() => standin.state.boilerplate.clear());

async function call(method, path, body, auth = token) {
  const res = await fetch(`${standin.url}${path}`, {
    method,
    headers: { ...(body === undefined ? {} : { 'content-type': 'application/json' }), ...(auth ? { authorization: `Bearer ${auth}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  return { status: res.status, body: text ? JSON.parse(text) : null };
}

const ok = async (...args) => {
  const r = await call(...args);
  assert.ok(r.status >= 200 && r.status < 300, `${args[0]} ${args[1]}: ${r.status} ${JSON.stringify(r.body)}`);
  return r.body;
};

const B = '/api/boilerplate';
const isText = (v) => typeof v === 'string';
const isTextOrNull = (v) => v === null || typeof v === 'string';
const FOLDER = { id: isText, name: isText, parent_id: isTextOrNull, sort_order: (v) => typeof v === 'number' };
const TEMPLATE = { id: isText, title: isText, body: isText, modality: isTextOrNull, shortcut: (v) => v === undefined || isText(v), folder_id: isText };
const GENERATED = { title: isText, body: isText, modality: isTextOrNull };

function assertShape(value, shape, where) {
  for (const [key, check] of Object.entries(shape)) assert.ok(check(value?.[key]), `${where}: field ${key} = ${JSON.stringify(value?.[key])}`);
}
const listOf = (shape) => (value, where) => {
  assert.ok(Array.isArray(value), `${where}: a bare list`);
  value.forEach((v, i) => assertShape(v, shape, `${where}[${i}]`));
};
const one = (shape) => (value, where) => assertShape(value, shape, where);

describe('answer fields', () => {
  test('each endpoint answers the fields its callers read', async () => {
    const folders = await ok('GET', `${B}/folders`);
    const chest = folders.find((f) => f.name === '胸部');
    const [first] = await ok('GET', `${B}/templates?folder_id=${chest.id}`);
    const endpoints = [
      ['GET', `${B}/folders`, undefined, listOf(FOLDER)],
      ['POST', `${B}/folders`, { name: '頭部', parent_id: null }, one(FOLDER)],
      ['GET', `${B}/folders/${chest.id}/delete-impact`, undefined,
        one({ subfolder_count: Number.isInteger, template_count: Number.isInteger })],
      ['PATCH', `${B}/folders/${chest.id}`, { name: '胸部（改）' }, () => {}],
      ['POST', `${B}/folders/reorder`, { folder_ids: folders.filter((f) => f.parent_id === null).map((f) => f.id) }, () => {}],
      ['POST', `${B}/templates/reorder`, { template_ids: [first.id] }, () => {}],
      ['GET', `${B}/templates?q=${encodeURIComponent('異常')}`, undefined, listOf(TEMPLATE)],
      ['POST', `${B}/templates`, { folder_id: chest.id, title: '無気肺', body: '無気肺を認める。', modality: null, tags: [] }, one(TEMPLATE)],
      ['PATCH', `${B}/templates/${first.id}`, { title: '胸部CT 正常所見' }, one(TEMPLATE)],
      ['GET', `${B}/templates/with-shortcuts`, undefined, listOf({ id: isText, body: isText, shortcut: isText })],
      ['POST', `${B}/generate`, { description: '頭部CT 正常', modality: null }, one(GENERATED)],
      ['POST', `${B}/generate/revise`, { messages: [{ role: 'user', content: '頭部CT 正常' }], instruction: '短く', modality: null }, one(GENERATED)],
      ['POST', `${B}/generate-suggestions`, { folder_name: '胸部', modality: null, count: 12 }, listOf({ title: isText })],
      ['POST', `${B}/generate-batch`, { folder_id: chest.id, items: ['a'], modality: null },
        one({ created: Array.isArray, failed: Array.isArray })],
      ['DELETE', `${B}/templates/${first.id}`, undefined, (v) => assert.equal(v, null)],
      ['DELETE', `${B}/folders/${chest.id}`, undefined, (v) => assert.equal(v, null)],
    ];
    for (const [method, path, body, check] of endpoints) check(await ok(method, path, body), `${method} ${path}`);
  });

  test('every endpoint refuses a request without a valid token', async () => {
    for (const [method, path, body] of [['GET', `${B}/folders`], ['POST', `${B}/templates`, {}], ['DELETE', `${B}/folders/bf-1`], ['POST', `${B}/generate`, {}]]) {
      const r = await call(method, path, body, 'forged');
      assert.equal(r.status, 401, path);
      assert.equal(typeof r.body.detail, 'string');
    }
  });

  test('bad requests get a text detail', async () => {
    const cases = [
      ['POST', `${B}/folders`, { name: '  ' }, 422],
      ['POST', `${B}/folders`, { name: 'x', parent_id: 'bf-none' }, 404],
      ['POST', `${B}/templates`, { folder_id: 'bf-none', title: 'x', body: 'y' }, 404],
      ['POST', `${B}/templates`, { folder_id: 'bf-1', title: 'x' }, 422],
      ['PATCH', `${B}/templates/bt-none`, { title: 'x' }, 404],
      ['PATCH', `${B}/folders/bf-1`, { parent_id: 'bf-3' }, 422],
      ['POST', `${B}/folders/reorder`, { folder_ids: ['bf-1', 'bf-3'] }, 422],
      ['POST', `${B}/generate`, { description: '' }, 422],
      ['POST', `${B}/generate-batch`, { folder_id: 'bf-1' }, 422],
    ];
    for (const [method, path, body, status] of cases) {
      const r = await call(method, path, body);
      assert.equal(r.status, status, `${method} ${path} ${JSON.stringify(body)}`);
      assert.equal(typeof r.body.detail, 'string');
    }
  });
});

describe('the library changes', () => {
  const names = (folders, parent) => folders.filter((f) => f.parent_id === parent).sort((a, b) => a.sort_order - b.sort_order).map((f) => f.name);

  test('folders: create, rename, move to the root with the empty text, reorder', async () => {
    const head = await ok('POST', `${B}/folders`, { name: '頭部', parent_id: null });
    const sub = await ok('POST', `${B}/folders`, { name: '脳血管', parent_id: head.id });
    assert.equal(sub.parent_id, head.id);
    await ok('PATCH', `${B}/folders/${sub.id}`, { name: '脳血管障害' });
    let folders = await ok('GET', `${B}/folders`);
    assert.deepEqual(names(folders, null), ['胸部', '腹部', '頭部']);
    assert.deepEqual(names(folders, head.id), ['脳血管障害']);

    const moved = await ok('PATCH', `${B}/folders/${sub.id}`, { parent_id: '' });
    assert.equal(moved.parent_id, null);
    folders = await ok('GET', `${B}/folders`);
    assert.deepEqual(names(folders, null), ['胸部', '腹部', '頭部', '脳血管障害']);

    const top = folders.filter((f) => f.parent_id === null);
    const order = [top[3], top[0], top[2], top[1]].map((f) => f.id);
    await ok('POST', `${B}/folders/reorder`, { folder_ids: order });
    folders = await ok('GET', `${B}/folders`);
    assert.deepEqual(names(folders, null), ['脳血管障害', '胸部', '頭部', '腹部']);
  });

  test('a folder cannot move under itself', async () => {
    const chest = (await ok('GET', `${B}/folders`)).find((f) => f.name === '胸部');
    const nodule = (await ok('GET', `${B}/folders`)).find((f) => f.parent_id === chest.id);
    for (const target of [chest.id, nodule.id]) {
      assert.equal((await call('PATCH', `${B}/folders/${chest.id}`, { parent_id: target })).status, 422);
    }
  });

  test('deleting a folder takes what its impact said', async () => {
    const chest = (await ok('GET', `${B}/folders`)).find((f) => f.name === '胸部');
    assert.deepEqual(await ok('GET', `${B}/folders/${chest.id}/delete-impact`), { subfolder_count: 1, template_count: 3 });
    await ok('DELETE', `${B}/folders/${chest.id}`);
    assert.deepEqual((await ok('GET', `${B}/folders`)).map((f) => f.name), ['腹部']);
    assert.deepEqual(await ok('GET', `${B}/templates`), []);
    assert.equal((await call('GET', `${B}/folders/${chest.id}/delete-impact`)).status, 404);
  });

  test('templates: create, filter, edit, shortcut, move, reorder, delete', async () => {
    const [chest, abdomen] = await ok('GET', `${B}/folders`);
    const made = await ok('POST', `${B}/templates`, { folder_id: abdomen.id, title: ' 肝嚢胞 ', body: '肝に嚢胞を認める。', modality: 'CT', tags: [] });
    assert.deepEqual(made, { id: made.id, title: '肝嚢胞', body: '肝に嚢胞を認める。', modality: 'CT', shortcut: '', folder_id: abdomen.id });
    assert.deepEqual((await ok('GET', `${B}/templates?folder_id=${abdomen.id}`)).map((t) => t.id), [made.id]);
    assert.deepEqual((await ok('GET', `${B}/templates?q=${encodeURIComponent('嚢胞')}`)).map((t) => t.id), [made.id]);
    assert.equal((await ok('GET', `${B}/templates?modality=CT`)).length, 3);

    const edited = await ok('PATCH', `${B}/templates/${made.id}`, { shortcut: 'Ctrl+Shift+1', body: '肝S6に嚢胞。' });
    assert.equal(edited.shortcut, 'Ctrl+Shift+1');
    assert.deepEqual((await ok('GET', `${B}/templates/with-shortcuts`)).map((t) => t.shortcut), ['Ctrl+Alt+1', 'Ctrl+Shift+1']);
    await ok('PATCH', `${B}/templates/${made.id}`, { shortcut: '' });
    assert.deepEqual((await ok('GET', `${B}/templates/with-shortcuts`)).map((t) => t.shortcut), ['Ctrl+Alt+1']);

    const moved = await ok('PATCH', `${B}/templates/${made.id}`, { folder_id: chest.id });
    assert.equal(moved.folder_id, chest.id);
    const inChest = (await ok('GET', `${B}/templates?folder_id=${chest.id}`)).map((t) => t.id);
    assert.equal(inChest.at(-1), made.id);
    await ok('POST', `${B}/templates/reorder`, { template_ids: [...inChest].reverse() });
    assert.deepEqual((await ok('GET', `${B}/templates?folder_id=${chest.id}`)).map((t) => t.id), [...inChest].reverse());

    await ok('DELETE', `${B}/templates/${made.id}`);
    assert.equal((await call('DELETE', `${B}/templates/${made.id}`)).status, 404);
  });

  test('ids arrive percent-decoded as one path segment', async () => {
    assert.equal((await call('GET', `${B}/folders/${encodeURIComponent('bf-1/delete-impact')}/delete-impact`)).status, 404);
    assert.equal((await call('GET', `${B}/folders/${encodeURIComponent('bf-1')}/delete-impact`)).status, 200);
  });

  test('each user has a library of their own', async () => {
    await ok('POST', `${B}/folders`, { name: '自分用', parent_id: null });
    assert.ok(!(await ok('GET', `${B}/folders`, undefined, otherToken)).some((f) => f.name === '自分用'));
    assert.ok((await ok('GET', `${B}/folders`)).some((f) => f.name === '自分用'));
  });
});

describe('writing templates', () => {
  test('the same request gives the same template, derived from it', async () => {
    const request = { description: '外傷後 頭部CT単純 正常所見', modality: null };
    const a = await ok('POST', `${B}/generate`, request);
    assert.deepEqual(await ok('POST', `${B}/generate`, request), a);
    assert.equal(a.title, '外傷後 頭部CT単純 正常所見');
    assert.match(a.body, /外傷後 頭部CT単純 正常所見/);
    assert.equal(a.modality, 'CT');
    assert.equal((await ok('POST', `${B}/generate`, { description: '腹部エコー', modality: 'US' })).modality, 'US');
    assert.equal((await ok('POST', `${B}/generate`, { description: '所見なし', modality: null })).modality, null);
  });

  test('a revision builds on the last template of the conversation', async () => {
    const first = await ok('POST', `${B}/generate`, { description: '胸部CT 正常', modality: null });
    const revised = await ok('POST', `${B}/generate/revise`, {
      messages: [{ role: 'user', content: '胸部CT 正常' }, { role: 'assistant', content: JSON.stringify(first) }],
      instruction: 'リンパ節にも触れる',
      modality: null,
    });
    assert.equal(revised.title, first.title);
    assert.equal(revised.body, `${first.body}\n（修正: リンパ節にも触れる）`);
  });

  test('suggestions: 12 unless told, titled from the folder', async () => {
    const twelve = await ok('POST', `${B}/generate-suggestions`, { folder_name: '胸部', modality: null, count: 12 });
    assert.equal(twelve.length, 12);
    assert.ok(twelve.every((s) => s.title.startsWith('胸部 ')));
    assert.equal((await ok('POST', `${B}/generate-suggestions`, { folder_name: '胸部', count: 3 })).length, 3);
  });

  test('a batch files one template per title and lists the ones it could not write', async () => {
    const [chest] = await ok('GET', `${B}/folders`);
    const before = (await ok('GET', `${B}/templates?folder_id=${chest.id}`)).length;
    const result = await ok('POST', `${B}/generate-batch`, { folder_id: chest.id, items: ['胸部 正常所見', '', '胸部 石灰化'], modality: null });
    assert.deepEqual(result.created.map((t) => [t.title, t.folder_id]), [['胸部 正常所見', chest.id], ['胸部 石灰化', chest.id]]);
    assert.equal(result.failed.length, 1);
    assert.equal((await ok('GET', `${B}/templates?folder_id=${chest.id}`)).length, before + 2);
  });
});

describe('a library with a folder loop and an orphan folder', () => {
  let broken;
  let brokenToken;
  before(async () => {
    broken = await startStandin({ brokenBoilerplateTree: true });
    brokenToken = issueToken(broken.state, broken.state.users[0]);
  });
  after(() => broken?.close());

  const brokenCall = async (method, path) => {
    const res = await fetch(`${broken.url}${path}`, { method, headers: { authorization: `Bearer ${brokenToken}` } });
    const text = await res.text();
    return { status: res.status, body: text ? JSON.parse(text) : null };
  };

  test('lists the loop and the orphan, counts and deletes a loop member without hanging', async () => {
    const { body: folders } = await brokenCall('GET', `${B}/folders`);
    const byName = Object.fromEntries(folders.map((f) => [f.name, f]));
    assert.equal(byName['ループA'].parent_id, byName['ループB'].id);
    assert.equal(byName['ループB'].parent_id, byName['ループA'].id);
    assert.ok(byName['親なし'].parent_id && !folders.some((f) => f.id === byName['親なし'].parent_id));

    const impact = await brokenCall('GET', `${B}/folders/${byName['ループA'].id}/delete-impact`);
    assert.deepEqual(impact.body, { subfolder_count: 1, template_count: 1 });
    assert.equal((await brokenCall('DELETE', `${B}/folders/${byName['ループA'].id}`)).status, 204);
    const left = (await brokenCall('GET', `${B}/folders`)).body.map((f) => f.name);
    assert.ok(!left.includes('ループA') && !left.includes('ループB') && left.includes('親なし'));
  });
});
