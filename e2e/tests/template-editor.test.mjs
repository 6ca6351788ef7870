// The template editor window in the real program: sections and items reordered by dragging
// with the X pointer (GTK's own drag and drop), and a template exported through the native save
// dialog and imported back unchanged.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launch, makeTempDir, removeTempDir, sleep, waitFor } from '../lib/index.mjs';
import { viewableWindows, xdotool } from '../lib/desktop.mjs';

/** @type {import('../lib/index.mjs').App} */
let app;
let dir;

before(async () => {
  app = await launch({});
  await app.findWindow('main');
  const opened = await app.invoke('open_template_editor', {});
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

/** Presses at `from`, moves in small steps (GTK starts a drag past its threshold) and releases at `to`. */
async function dragWithPointer(from, to) {
  const d = app.display;
  await xdotool(d, 'mousemove', String(from.x), String(from.y));
  await sleep(100);
  await xdotool(d, 'mousedown', '1');
  for (let i = 1; i <= 12; i++) {
    const x = Math.round(from.x + ((to.x - from.x) * i) / 12);
    const y = Math.round(from.y + ((to.y - from.y) * i) / 12);
    await xdotool(d, 'mousemove', String(x), String(y));
    await sleep(40);
  }
  // One more move over the target, so that its last dragover (which accepts the drop) is its own.
  await xdotool(d, 'mousemove', String(to.x + 2), String(to.y + 1));
  await sleep(300);
  await xdotool(d, 'mouseup', '1');
  await sleep(300);
}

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
  await xdotool(app.display, 'mousemove', String(dialog.x + 40), String(dialog.y + 40));
  await sleep(300);
  await xdotool(app.display, 'key', 'ctrl+a');
  await xdotool(app.display, 'type', '--delay', '20', file);
  await xdotool(app.display, 'key', 'Return');
  await waitFor(() => fs.existsSync(file) || null, { timeoutMs: 10000, what: `${file} to be written` });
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

  test('other windows cannot save files', async () => {
    await app.findWindow('main');
    const r = await app.invoke('save_text_file', { fileName: 'x.yaml', contents: 'x' });
    assert.deepEqual(r, { ok: false, error: 'このウィンドウからはファイルを保存できません' });
  });
});
