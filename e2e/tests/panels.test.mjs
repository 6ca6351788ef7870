// The assistant panels in the real program against the stand-in: a key image pasted from the X
// clipboard into the key-image panel becomes findings that replace the main window's, and a
// citation of an AI search answer opens in the profile's default browser (the recording one).
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { fileURLToPath } from 'node:url';
import { describe, test } from 'node:test';
import { xdotool } from '../lib/desktop.mjs';
import { AFTER_CAUSE_MS, holdsFor, waitFor, x11 } from '../lib/index.mjs';
import { chatSteps, chatProgramForFile, chatXPaths, standinCall } from '../lib/chat.mjs';

const run = promisify(execFile);
const KEY_IMAGE = fileURLToPath(new URL('../fixtures/key-image.png', import.meta.url));
const TYPED = '仮の所見。';
// The stand-in's findings for one pasted image (its name has no hint: a chest CT) from the one
// default model a doctor without the model choice gets, as the card shows them.
const FINDINGS =
  '【病変1】\n指摘部位に1枚で評価される病変を認めます。\n' +
  '【統合所見】\nCT chest、画像1枚（参照0枚）をGPT-4oで評価しました。経過観察を推奨します。';
const CITATIONS = ['https://www.radiology-reference.example/articles/1', 'https://journal.example.org/review/2'];

const xp = chatXPaths;

/** @type {{url: string, stop: () => Promise<void>}} */
let standin;
/** @type {import('../lib/index.mjs').App} */
let app;

chatProgramForFile({}, (started) => ({ standin, app } = started));

const standinJson = (path, body) => standinCall(standin.url, body === undefined ? 'GET' : 'POST', path, body);

const { waitForInput, clickSettled, reachFindings } = chatSteps(() => app);

/** Owns the X clipboard with `file` as image/png until stopped, as an image viewer's copy does. */
async function copyImageToClipboard(file) {
  const owner = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', 'image/png', '-i', file], {
    env: { ...process.env, DISPLAY: app.display },
    stdio: 'ignore',
  });
  const exited = new Promise((resolve) => owner.on('exit', resolve));
  // xclip takes the selection right after it starts: the clipboard offers the image then.
  await waitFor(async () => {
    const { stdout } = await run('xclip', ['-selection', 'clipboard', '-t', 'TARGETS', '-o'], { env: { ...process.env, DISPLAY: app.display }, timeout: 5000 });
    return stdout.includes('image/png');
  }, { timeoutMs: 10000, what: 'xclip to own the clipboard with the image' });
  return async () => {
    owner.kill();
    await exited;
  };
}

const windowLabels = async () => {
  await app.findWindow('main');
  const r = await app.invoke('plugin:window|get_all_windows');
  assert.ok(r.ok, `the window list: ${r.error}`);
  return r.value;
};

describe('assistant panels', { timeout: 240000 }, () => {
  test('a key image pasted into the key-image panel becomes findings that replace the main window’s', async () => {
    await reachFindings();
    await app.requireSession().elementSendKeys(await app.element(xp.input), TYPED);
    await waitForInput(TYPED, 'the typed findings');
    await clickSettled(xp.button('🖼 キー画像'));
    await app.findWindow('key-image-panel', { timeoutMs: 20000 });
    await app.element('//p[contains(@class, "vq-ki-guide")][contains(normalize-space(), "0/20枚")]', { timeoutMs: 20000 });

    const stopClipboard = await copyImageToClipboard(KEY_IMAGE);
    try {
      // Ctrl+V on the X keyboard, with the focus outside every field of the panel.
      await app.run(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
      const panel = String(await x11.findWindowByTitle(app.display, 'Velquist - キー画像所見生成', { timeoutMs: 10000 }));
      await xdotool(app.display, 'windowfocus', '--sync', panel);
      await xdotool(app.display, 'key', '--window', panel, 'ctrl+v');
      await app.element('//section[@aria-label="病変 1"]//div[contains(@class, "vq-ki-thumb")]/img', { timeoutMs: 10000 });
    } finally {
      await stopClipboard();
    }
    await holdsFor(async () => (await app.run(() => document.querySelectorAll('.vq-ki-thumb').length)) === 1, {
      forMs: AFTER_CAUSE_MS,
      what: 'one image from one press',
    });
    assert.equal(
      await app.run(() => document.querySelectorAll('.vq-ki-thumb').length),
      1,
      'one press adds exactly one image',
    );
    await app.element('//p[contains(@class, "vq-ki-guide")][contains(normalize-space(), "1/20枚")]');

    // Recognition follows the paste: the stand-in saw the pasted PNG and the selectors took its answer.
    let seen = null;
    await waitFor(
      async () => {
        seen = await app.run(() => ({
          modality: document.querySelector('select[aria-label="モダリティ"]')?.value,
          bodyPart: document.querySelector('select[aria-label="検査部位"]')?.value,
          status: [...document.querySelectorAll('.vq-ki-status, [role="alert"]')].map((e) => e.textContent),
        }));
        return seen.modality === 'CT' && seen.bodyPart === 'chest';
      },
      { timeoutMs: 10000, what: 'the recognised modality and body region' },
    ).catch((e) => {
      e.message += `\n--- the panel showed ---\n${JSON.stringify(seen)}`;
      throw e;
    });
    const detections = await standinJson(`/__standin/bodies?path=${encodeURIComponent('/api/detect-image-meta')}`);
    assert.equal(detections.length, 1, 'one recognition for one image');
    const [sent] = detections[0].body.files;
    assert.equal(sent.name, 'images');
    assert.equal(sent.contentType, 'image/png');
    assert.match(sent.filename, /^clipboard-\d+\.png$/);
    assert.ok(sent.size > 0, 'the image has content');

    await app.click(xp.enabledButton('所見を生成（1件）'));
    const card = '//article[@aria-label="GPT-4o"]';
    await app.element(`${card}//button[not(@disabled) and normalize-space()="全文挿入"]`, { timeoutMs: 20000 });
    assert.equal(await app.run(() => document.querySelectorAll('.vq-ki-card').length), 1, 'one card for the one default model');
    await app.click(`${card}//button[normalize-space()="全文挿入"]`);

    await waitForInput(FINDINGS, 'the findings in place of the typed text');
    await waitFor(async () => !(await windowLabels()).includes('key-image-panel'), {
      timeoutMs: 10000,
      what: 'the key-image panel to close itself',
    });
    const generated = await standinJson(`/__standin/bodies?path=${encodeURIComponent('/api/generate-findings-multi')}`);
    assert.equal(generated.length, 1);
    assert.deepEqual(JSON.parse(generated[0].body.fields.models), [{ provider: 'openai', model: 'gpt-4o' }]);
  });

  test('a citation of an AI search answer opens in the default browser (recorded, not launched)', async () => {
    await app.findWindow('main');
    assert.deepEqual(app.openedUrls(), [], 'nothing opened yet');
    await clickSettled(xp.button('AI検索'));
    await app.findWindow('search-qa-panel', { timeoutMs: 20000 });
    const box = await app.element('//textarea[@aria-label="質問"][not(@disabled)]', { timeoutMs: 20000 });
    await app.requireSession().elementSendKeys(box, '多発性硬化症のMRI所見');
    await app.click(xp.enabledButton('送信'));

    const column = '//section[@aria-label="GPT-4o Search"]';
    await app.element(`${column}//footer[contains(normalize-space(), "引用 2")]`, { timeoutMs: 20000 });
    await app.element(`${column}//*[contains(normalize-space(), "「多発性硬化症のMRI所見」についての回答です")]`);
    // The repeated source is listed once; the one without a title goes by its host.
    assert.deepEqual(
      await app.run(() => [...document.querySelectorAll('.vq-search__citation')].map((b) => b.textContent)),
      ['1. radiology-reference.example', '2. 画像診断のレビュー'],
    );

    await app.click(xp.button('1. radiology-reference.example'));
    await waitFor(() => app.openedUrls().length === 1, { timeoutMs: 10000, what: 'the browser to be given the first citation' });
    await app.click(xp.button('2. 画像診断のレビュー'));
    await waitFor(() => app.openedUrls().length === 2, { timeoutMs: 10000, what: 'the browser to be given the second citation' });
    await holdsFor(() => app.openedUrls().length === 2, { forMs: AFTER_CAUSE_MS, what: 'one launch of the browser for each click' });
    assert.deepEqual(app.openedUrls(), CITATIONS, 'each click opens its own address, once');
  });
});
