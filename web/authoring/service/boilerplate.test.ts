import { beforeEach, describe, expect, it, vi } from 'vitest';
import { API, empty, fakeFetch, hang, json, netError, setupDesktop, type FetchReply } from '../../test/helpers';
import { ApiError, defaultSettings, useAppStore, useAuthStore, useSettingsStore } from '../../platform';
import {
  createFolder,
  createTemplate,
  deleteFolder,
  deleteTemplate,
  fetchFolderDeleteImpact,
  fetchFolders,
  fetchTemplates,
  fetchTemplatesWithShortcuts,
  generateBatch,
  generateSuggestions,
  generateTemplate,
  reorderFolders,
  reorderTemplates,
  reviseTemplate,
  updateFolder,
  updateTemplate,
  BATCH_TIMEOUT_MS,
} from './boilerplate';

const B = `${API}/api/boilerplate`;
const folder = { id: 'f1', name: '胸部', parent_id: null, sort_order: 0 };
const template = { id: 't1', title: '正常', body: '異常なし。', modality: 'CT', shortcut: 'Ctrl+Alt+K', folder_id: 'f1' };
const generated = { title: '頭部CT 正常', body: '頭蓋内に異常なし。', modality: 'CT', tags: ['頭部'] };

beforeEach(() => {
  setupDesktop(['main']);
  useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: API }, loaded: true });
});

const bodyOf = (body: unknown) => (body === undefined ? undefined : JSON.parse(String(body)));

describe('boilerplate calls on the wire', () => {
  it.each<[string, () => Promise<unknown>, string, string, unknown, FetchReply, unknown]>([
    ['fetchFolders', () => fetchFolders(), 'GET', `${B}/folders`, undefined, json(200, [folder]), { value: [folder], failed: false, error: null }],
    ['createFolder at the top', () => createFolder('一般'), 'POST', `${B}/folders`, { name: '一般', parent_id: null }, json(200, folder), folder],
    ['createFolder in a parent', () => createFolder('肺', 'f1'), 'POST', `${B}/folders`, { name: '肺', parent_id: 'f1' }, json(200, folder), folder],
    ['fetchFolderDeleteImpact', () => fetchFolderDeleteImpact('f1'), 'GET', `${B}/folders/f1/delete-impact`, undefined,
      json(200, { subfolder_count: 2, template_count: 5 }), { subfolder_count: 2, template_count: 5 }],
    ['deleteFolder', () => deleteFolder('f1'), 'DELETE', `${B}/folders/f1`, undefined, empty(204), undefined],
    ['updateFolder: rename', () => updateFolder('f1', { name: '腹部' }), 'PATCH', `${B}/folders/f1`, { name: '腹部' }, json(200, { ok: true }), { ok: true }],
    ['updateFolder: to the top level', () => updateFolder('f2', { parent_id: '' }), 'PATCH', `${B}/folders/f2`, { parent_id: '' }, empty(200), null],
    ['reorderFolders', () => reorderFolders(['f2', 'f1']), 'POST', `${B}/folders/reorder`, { folder_ids: ['f2', 'f1'] }, empty(200), undefined],
    ['reorderTemplates', () => reorderTemplates(['t2', 't1']), 'POST', `${B}/templates/reorder`, { template_ids: ['t2', 't1'] }, json(200, {}), undefined],
    ['fetchTemplates of a folder', () => fetchTemplates({ folder_id: 'f1' }), 'GET', `${B}/templates?folder_id=f1`, undefined,
      json(200, [template]), { value: [template], failed: false, error: null }],
    ['fetchTemplates: only q, form-encoded', () => fetchTemplates({ q: '肺 結節&x' }), 'GET',
      `${B}/templates?q=%E8%82%BA+%E7%B5%90%E7%AF%80%26x`, undefined, json(200, []), { value: [], failed: false, error: null }],
    ['fetchTemplates: all three in order, empty ones left out', () => fetchTemplates({ q: 'a', modality: 'MR', folder_id: 'f1' }), 'GET',
      `${B}/templates?folder_id=f1&modality=MR&q=a`, undefined, json(200, []), { value: [], failed: false, error: null }],
    ['fetchTemplates: nothing gives no "?"', () => fetchTemplates({ folder_id: '', q: '' }), 'GET', `${B}/templates`, undefined,
      json(200, []), { value: [], failed: false, error: null }],
    ['createTemplate: empty modality is null, tags empty', () => createTemplate({ folder_id: 'f1', title: '正常', body: '異常なし。', modality: '' }),
      'POST', `${B}/templates`, { folder_id: 'f1', title: '正常', body: '異常なし。', modality: null, tags: [] }, json(200, template), template],
    ['createTemplate with a modality', () => createTemplate({ folder_id: 'f1', title: 'x', body: 'y', modality: 'CT' }),
      'POST', `${B}/templates`, { folder_id: 'f1', title: 'x', body: 'y', modality: 'CT', tags: [] }, json(200, template), template],
    ['updateTemplate: an empty shortcut', () => updateTemplate('t1', { title: '正常', shortcut: '' }), 'PATCH', `${B}/templates/t1`,
      { title: '正常', shortcut: '' }, json(200, template), template],
    ['fetchTemplatesWithShortcuts', () => fetchTemplatesWithShortcuts(), 'GET', `${B}/templates/with-shortcuts`, undefined,
      json(200, [template]), { value: [template], failed: false, error: null }],
    ['deleteTemplate', () => deleteTemplate('t1'), 'DELETE', `${B}/templates/t1`, undefined, new Response('ok', { status: 200 }), undefined],
    ['generateTemplate', () => generateTemplate({ description: '頭部CT 正常', modality: '' }), 'POST', `${B}/generate`,
      { description: '頭部CT 正常', modality: null }, json(200, generated), generated],
    ['reviseTemplate', () => reviseTemplate({ messages: [{ role: 'user', content: 'a' }, { role: 'assistant', content: 'b' }], instruction: '短く', modality: 'CT' }),
      'POST', `${B}/generate/revise`, { messages: [{ role: 'user', content: 'a' }, { role: 'assistant', content: 'b' }], instruction: '短く', modality: 'CT' },
      json(200, generated), generated],
    ['generateSuggestions asks for 12 by default', () => generateSuggestions({ folder_name: '一般' }), 'POST', `${B}/generate-suggestions`,
      { folder_name: '一般', modality: null, count: 12 }, json(200, [{ title: 'a' }, { title: 'b', modality: 'CT' }]), [{ title: 'a' }, { title: 'b', modality: 'CT' }]],
    ['generateSuggestions with a count', () => generateSuggestions({ folder_name: '胸部', modality: 'CT', count: 3 }), 'POST', `${B}/generate-suggestions`,
      { folder_name: '胸部', modality: 'CT', count: 3 }, json(200, { not: 'a list' }), []],
    ['generateBatch', () => generateBatch({ folder_id: 'f1', items: ['a', 'b'], modality: '' }), 'POST', `${B}/generate-batch`,
      { folder_id: 'f1', items: ['a', 'b'], modality: null }, json(200, { created: [template], failed: ['b'] }), { created: [template], failed: ['b'] }],
    ['generateBatch: a missing list counts as empty', () => generateBatch({ folder_id: 'f1', items: ['a'] }), 'POST', `${B}/generate-batch`,
      { folder_id: 'f1', items: ['a'], modality: null }, json(200, { created: [template] }), { created: [template], failed: [] }],
  ])('%s', async (_name, invoke, method, url, body, reply, result) => {
    useAuthStore.getState().setAuth('tok', { name: '検証 太郎' } as never);
    const f = fakeFetch(reply);
    await expect(invoke()).resolves.toEqual(result);
    expect(f.calls).toHaveLength(1);
    expect(f.calls[0]).toMatchObject({ method, url, headers: { authorization: 'Bearer tok' } });
    expect(bodyOf(f.calls[0]!.body)).toEqual(body);
  });
});

describe('ids in paths', () => {
  const odd = 'a/b c?#%';
  const enc = 'a%2Fb%20c%3F%23%25';
  it.each<[string, () => Promise<unknown>, string]>([
    ['fetchFolderDeleteImpact', () => fetchFolderDeleteImpact(odd), `${B}/folders/${enc}/delete-impact`],
    ['deleteFolder', () => deleteFolder(odd), `${B}/folders/${enc}`],
    ['updateFolder', () => updateFolder(odd, { name: 'x' }), `${B}/folders/${enc}`],
    ['updateTemplate', () => updateTemplate(odd, { body: 'x' }), `${B}/templates/${enc}`],
    ['deleteTemplate', () => deleteTemplate(odd), `${B}/templates/${enc}`],
  ])('%s percent-encodes the id as one segment', async (_name, invoke, url) => {
    const f = fakeFetch(json(200, {}));
    await invoke();
    expect(f.calls[0]!.url).toBe(url);
  });
});

describe('failures', () => {
  it.each<[string, () => Promise<{ value: unknown[]; failed: boolean }>]>([
    ['fetchFolders', fetchFolders],
    ['fetchTemplates', () => fetchTemplates({ folder_id: 'f1' })],
    ['fetchTemplatesWithShortcuts', fetchTemplatesWithShortcuts],
  ])('%s tells a failure from an empty library', async (_name, list) => {
    for (const reply of [json(500, { detail: 'down' }), json(200, { items: [] }), new Response('<html>', { status: 200 })]) {
      fakeFetch(reply);
      await expect(list()).resolves.toEqual({ value: [], failed: true, error: expect.any(String) });
    }
    fakeFetch(json(200, []));
    await expect(list()).resolves.toEqual({ value: [], failed: false, error: null });
  });

  it('the other calls pass the service error on', async () => {
    fakeFetch(json(409, { detail: '同名のフォルダーがあります' }));
    const error = await createFolder('胸部').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ message: '同名のフォルダーがあります', status: 409 });
    fakeFetch(json(500, {}));
    await expect(generateTemplate({ description: 'x' })).rejects.toMatchObject({ message: 'エラー (500)', status: 500 });
  });

  it('deleteFolder answered 401 raises a plain error and keeps the session', async () => {
    useAuthStore.getState().setAuth('tok', { name: '検証 太郎' } as never);
    useAppStore.getState().goTo('chat');
    fakeFetch(json(401, { detail: '権限がありません' }));
    const error = await deleteFolder('f1').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect(error).not.toBeInstanceOf(ApiError);
    expect((error as Error).message).toBe('権限がありません');
    expect(useAuthStore.getState().token).toBe('tok');
    expect(useAppStore.getState().screen).toBe('chat');
  });
});

describe('retries after a network failure', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  async function attempts(invoke: () => Promise<unknown>) {
    const f = fakeFetch(netError(), json(200, { id: 'x', created: [], failed: [] }));
    const outcome = invoke().then(
      () => 'resolved',
      (e: Error) => e.message,
    );
    await vi.runAllTimersAsync();
    return { outcome: await outcome, calls: f.calls.length };
  }

  it.each<[string, () => Promise<unknown>]>([
    ['createFolder', () => createFolder('一般')],
    ['createTemplate', () => createTemplate({ folder_id: 'f1', title: 'x', body: 'y' })],
    ['generateBatch', () => generateBatch({ folder_id: 'f1', items: ['a'] })],
  ])('%s is sent once, so a lost answer files no duplicate', async (_name, invoke) => {
    expect(await attempts(invoke)).toEqual({ outcome: 'サーバーに接続できませんでした。しばらくしてから再試行してください。', calls: 1 });
  });

  it('a batch, which the service may take three minutes to write, is not cut off after the usual 30 s', async () => {
    fakeFetch(hang);
    const outcome = generateBatch({ folder_id: 'f1', items: ['a'] }).then(
      () => 'resolved',
      (e: Error) => e.message,
    );
    let settled = false;
    void outcome.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(180_000);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(BATCH_TIMEOUT_MS - 180_000);
    expect(await outcome).toBe('タイムアウトしました。ネットワーク接続を確認してください。');
  });

  it.each<[string, () => Promise<unknown>]>([
    ['updateTemplate', () => updateTemplate('t1', { title: 'x' })],
    ['reorderFolders', () => reorderFolders(['f1'])],
    ['generateTemplate', () => generateTemplate({ description: 'x' })],
  ])('%s is tried again as usual', async (_name, invoke) => {
    expect(await attempts(invoke)).toEqual({ outcome: 'resolved', calls: 2 });
  });
});
