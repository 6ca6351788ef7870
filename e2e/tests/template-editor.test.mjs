// The template editor window in the real program, against the stand-in: sections and items
// reordered by dragging with the X pointer (GTK's own drag and drop), a template exported through
// the native save dialog and imported back unchanged, a save that reaches the stand-in with the
// loaded template's level and the next revision, and the question before closing.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launch, makeTempDir, removeTempDir, waitFor } from '../lib/index.mjs';
import { answerQuestion, movePointer, pointerDrag, viewableWindows, xdotool } from '../lib/desktop.mjs';

/** @type {import('../lib/index.mjs').App} */
let app;
let dir;
let token;

async function standinCall(method, path, body) {
  const res = await fetch(`${app.standinUrl}${path}`, {
    method,
    headers: { 'content-type': 'application/json', ...(token ? { authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return res.json();
}

before(async () => {
  app = await launch({ standin: true, roaming: ({ standinUrl }) => ({ 'settings.json': { apiBaseUrl: standinUrl } }) });
  // A session of our own from the stand-in, handed over as the main window hands it.
  const login = await standinCall('POST', '/api/auth/login', { email: 'direct@example.test', password: 'velquist-demo' });
  assert.ok(login.token, JSON.stringify(login));
  token = login.token;
  const initData = encodeURIComponent(JSON.stringify({ token, user: { id: login.user_id, name: login.name } }));
  await app.findWindow('main');
  const opened = await app.invoke('open_template_editor', { initData });
  assert.deepEqual(opened, { ok: true, value: null });
  await app.findWindow('template-editor');
  await app.element('//div[@role="toolbar"]');
  dir = makeTempDir('vq-template-files-');
}, { timeout: 90000 });

after(async () => {
  await app?.close();
  if (dir) removeTempDir(dir);
});

const button = (text) => `//button[normalize-space()="${text}"]`;

/**
 * The screen point at the middle of the element `selector` picks (the window has no frame). No
 * scrolling: a point taken earlier stays where it was.
 */
async function centreOf(selector, index = 0) {
  const win = await app.session.windowRect();
  const r = await app.run((sel, i) => {
    const b = document.querySelectorAll(sel)[i].getBoundingClientRect();
    return { x: b.x + b.width / 2, y: b.y + Math.min(b.height / 2, 14), inView: b.bottom <= window.innerHeight };
  }, selector, index);
  assert.ok(r.inView, `${selector} [${index}] is in view`);
  return { x: Math.round(win.x + r.x), y: Math.round(win.y + r.y) };
}

/** GTK's own drag and drop in the template editor, with the X pointer (see `pointerDrag`). */
const dragWithPointer = (from, to) => pointerDrag(app, 'template-editor', from, to, { nudge: true });

const itemLabels = () =>
  app.run(() =>
    [...document.querySelectorAll('[data-testid="section-card"]')].map((s) =>
      [...s.querySelectorAll('.vq-te-item__label')].map((l) => l.textContent),
    ),
  );
const sectionTitles = () =>
  app.run(() => [...document.querySelectorAll('[data-testid="section-card"] input[aria-label="セクション名"]')].map((i) => i.value));

/** Answers the native save dialog with `file`: the name field takes a whole path. */
async function answerSaveDialog(file) {
  const dialog = await waitFor(
    async () => (await viewableWindows(app.display, '名前を付けて保存'))[0] ?? null,
    { timeoutMs: 10000, what: 'the save dialog' },
  );
  // The keys go where the pointer is once it is there.
  await movePointer(app.display, dialog.x + 40, dialog.y + 40);
  await xdotool(app.display, 'key', 'ctrl+a');
  await xdotool(app.display, 'type', '--delay', '20', file);
  await xdotool(app.display, 'key', 'Return');
  await waitFor(() => fs.existsSync(file) || null, { timeoutMs: 10000, what: `${file} to be written` });
}

/** Presses OK on the program's message dialog (titled "Velquist", smaller than the main window). */
async function dismissMessage() {
  const dialog = await waitFor(
    async () => (await viewableWindows(app.display, 'Velquist')).find((g) => g.width < 430 && g.x >= 0 && g.y >= 0) ?? null,
    { timeoutMs: 10000, what: 'the message dialog' },
  );
  await movePointer(app.display, dialog.x + 10, dialog.y + 10);
  await xdotool(app.display, 'key', 'Return');
  await waitFor(async () => !(await viewableWindows(app.display, 'Velquist')).some((g) => g.id === dialog.id) || null, {
    timeoutMs: 5000,
    what: 'the message to close',
  });
}

describe('the template editor', { timeout: 120000 }, () => {
  test('items and sections move by dragging them with the pointer', async () => {
    await app.findWindow('template-editor');
    await app.type('//input[@placeholder="例: 膀胱癌 CT（病期診断）"]', 'E2E テンプレ');
    for (let i = 0; i < 3; i++) await app.click(button('+ セクション追加'));
    for (let i = 0; i < 3; i++) {
      await app.click(`(//section[@data-testid="section-card"])[1]//button[normalize-space()="+ 項目を追加"]`);
      await app.click(`(//section[@data-testid="section-card"])[1]//button[normalize-space()="追加"]`);
    }
    assert.deepEqual(await itemLabels(), [['質問1', '質問2', '質問3'], [], []]);

    // The last item onto the first item's row.
    await dragWithPointer(await centreOf('[data-testid="item-row"]', 2), await centreOf('[data-testid="item-row"]', 0));
    await waitFor(async () => JSON.stringify(await itemLabels()) === JSON.stringify([['質問3', '質問1', '質問2'], [], []]) || null, {
      timeoutMs: 5000,
      what: `the item moved to the front (now ${JSON.stringify(await itemLabels())})`,
    });

    // The third section onto the first section's card (at its handle, away from the fields).
    await dragWithPointer(await centreOf('.vq-te-section__head .vq-te-handle', 2), await centreOf('.vq-te-section__head .vq-te-handle', 0));
    await waitFor(async () => (await sectionTitles())[0] === '【セクション3】' || null, {
      timeoutMs: 5000,
      what: `the section moved to the front (now ${JSON.stringify(await sectionTitles())})`,
    });
    assert.deepEqual(await sectionTitles(), ['【セクション3】', '【セクション1】', '【セクション2】']);
    assert.deepEqual(await itemLabels(), [[], ['質問3', '質問1', '質問2'], []]);
  });

  test('an exported file is written where the doctor chose and imports back unchanged', async () => {
    await app.findWindow('template-editor');
    const first = path.join(dir, 'exported.yaml');
    await app.click(button('YAMLエクスポート'));
    await answerSaveDialog(first);
    const text = fs.readFileSync(first, 'utf8');
    assert.match(text, /^template_name: E2E テンプレ\nversion: v1.0\nsections:\n {2}- title: 【セクション3】\n/);
    assert.ok(text.indexOf('label: 質問3') < text.indexOf('label: 質問1'), text);

    // Something else in the form, then the file back in through the page's file chooser.
    await app.click(button('+ セクション追加'));
    const input = await app.element('//input[@type="file"]');
    await app.session.elementSendKeys(input, first);
    await waitFor(async () => (await sectionTitles()).length === 3 || null, { timeoutMs: 5000, what: 'the import' });

    const second = path.join(dir, 'again.yaml');
    await app.click(button('YAMLエクスポート'));
    await answerSaveDialog(second);
    assert.equal(fs.readFileSync(second, 'utf8'), text);
  });

  test('a big file is read in a worker from the program\'s own pages; the pane draws the sections near its view', async () => {
    await app.findWindow('template-editor');
    // 60 sections of 60 radio items (some 620 KB): read on the page, it froze the window for seconds.
    let text = 'template_name: 大きなテンプレート\nsections:\n';
    for (let s = 1; s <= 60; s++) {
      text += `  - title: 【セクション${s}】\n    items:\n`;
      for (let i = 1; i <= 60; i++) text += `      - label: 第${s}区域 所見${i}\n        type: radio\n        options:\n          - あり\n          - なし\n`;
    }
    const file = path.join(dir, 'big.yaml');
    fs.writeFileSync(file, text);
    // Every worker the page starts, by the address of its script.
    await app.run(() => {
      window.__workers = [];
      const Original = window.Worker;
      window.Worker = class extends Original {
        constructor(url, options) {
          super(url, options);
          window.__workers.push(String(url));
        }
      };
    });
    await app.session.elementSendKeys(await app.element('//input[@type="file"]'), file);
    // All sections at once; the items of those near the pane's view, the last ones once scrolled to.
    await waitFor(async () => (await app.run(() => document.querySelectorAll('[data-testid="section-card"]').length === 60)) || null, {
      timeoutMs: 30000,
      what: 'the big template drawn',
    });
    const itemsIn = (i) => app.run((n) => document.querySelectorAll('[data-testid="section-card"]')[n].querySelectorAll('[data-testid="item-editor"]').length, i);
    await waitFor(async () => (await itemsIn(0)) === 60 || null, { timeoutMs: 10000, what: 'the first section\'s items' });
    assert.equal(await itemsIn(59), 0);
    await app.run(() => document.querySelectorAll('[data-testid="section-card"]')[59].scrollIntoView());
    await waitFor(async () => (await itemsIn(59)) === 60 || null, { timeoutMs: 10000, what: 'the last section\'s items' });
    await waitFor(async () => (await itemsIn(0)) === 0 || null, { timeoutMs: 10000, what: 'the first section\'s items let go' });
    const { workers, origin } = await app.run(() => ({ workers: window.__workers, origin: `${location.protocol}//${location.host}` }));
    assert.equal(workers.length, 1, JSON.stringify(workers));
    assert.ok(workers[0].startsWith(`${origin}/assets/yaml-file.worker`), `${workers[0]} from ${origin}`);
    assert.equal(await app.run(() => document.querySelector('[data-testid="template-preview"] h2').textContent), '大きなテンプレート');
  });

  test('files whose one label or one select would hold a frame for seconds, and 100,000 document ends, are refused with a message; the template stays', async () => {
    await app.findWindow('template-editor');
    // Drawn, the label held one frame for 2.7 s and the select for 1.2 s; the document ends took
    // the reader 9 s and were refused without a reason.
    const item = (fields) => `template_name: 大きな項目\nsections:\n  - title: 【巨大】\n    items:\n      - label: 部位\n${fields}`;
    const files = {
      'long-label.yaml': item('').replace('label: 部位', `label: ${'あ'.repeat(262_000)}`),
      'many-choices.yaml': item(`        type: select\n        options:\n${'          - 肝\n'.repeat(20_000)}`),
      'document-ends.yaml': `template_name: a\n${'...\n'.repeat(100_000)}`,
    };
    const titles = await sectionTitles();
    for (const [name, text] of Object.entries(files)) {
      const file = path.join(dir, name);
      fs.writeFileSync(file, text);
      // The message with its reason is wider than the short ones: it is the window that is new.
      const before = new Set((await viewableWindows(app.display, 'Velquist')).map((g) => g.id));
      await app.session.elementSendKeys(await app.element('//input[@type="file"]'), file);
      const dialog = await waitFor(
        async () => (await viewableWindows(app.display, 'Velquist')).find((g) => !before.has(g.id) && g.x >= 0 && g.y >= 0) ?? null,
        { timeoutMs: 10000, what: `the message refusing ${name}` },
      );
      await movePointer(app.display, dialog.x + 10, dialog.y + 10);
      await xdotool(app.display, 'key', 'Return');
      await waitFor(async () => !(await viewableWindows(app.display, 'Velquist')).some((g) => g.id === dialog.id) || null, {
        timeoutMs: 5000,
        what: 'the message to close',
      });
      assert.deepEqual(await sectionTitles(), titles, name);
    }
    assert.equal(await app.run(() => document.querySelectorAll('.vq-te-item__label').length > 0 && document.body.innerText.includes('大きな項目')), false);
  });

  test('a loaded facility template is saved back at its level, one revision up', async () => {
    await app.findWindow('template-editor');
    const before = (await standinCall('GET', '/api/doctor/templates')).find((t) => t.id === 'dt-facility-1');
    await app.click(button('DB読込'));
    await app.click('//div[@role="dialog"]//button[contains(., "頭部CT（救急）")]');
    await waitFor(async () => (await app.run(() => document.querySelector('[role="dialog"]') === null)) || null, {
      timeoutMs: 5000,
      what: 'the list to close',
    });
    await app.element(`//span[normalize-space()="v${before.version}"]`);
    assert.equal(await app.run(() => document.querySelector('select[aria-label="保存先"]').value), '2');
    await app.click(button('+ セクション追加'));
    await app.click(button('💾 DB保存'));
    await dismissMessage();
    await app.element(`//span[normalize-space()="v${before.version + 1}"]`);
    const after = (await standinCall('GET', '/api/doctor/templates')).find((t) => t.id === 'dt-facility-1');
    assert.deepEqual({ version: after.version, owner_level: after.owner_level }, { version: before.version + 1, owner_level: 2 });
  });

  test('closing with unsaved changes asks; no keeps the window as it was, yes closes it', async () => {
    await app.findWindow('template-editor');
    await app.click(button('+ セクション追加'));
    const titles = await sectionTitles();
    await app.click('//button[@aria-label="閉じる"]');
    await answerQuestion(app, 'いいえ');
    await app.findWindow('template-editor');
    assert.deepEqual(await sectionTitles(), titles);
    await app.element('//*[normalize-space()="●未保存"]');
    await app.click('//button[@aria-label="閉じる"]');
    await answerQuestion(app, 'はい');
    await app.findWindow('main');
    await waitFor(async () => !(await app.invoke('plugin:window|get_all_windows', {})).value.includes('template-editor') || null, {
      timeoutMs: 5000,
      what: 'the editor to close',
    });
  });

  test('other windows cannot save files', async () => {
    await app.findWindow('main');
    const r = await app.invoke('save_text_file', { fileName: 'x.yaml', contents: 'x' });
    assert.deepEqual(r, { ok: false, error: 'このウィンドウからはファイルを保存できません' });
  });
});
