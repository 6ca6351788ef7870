// The boilerplate library in the real program against the stand-in: a template chosen in the
// boilerplate panel lands in the main window's chat input, template shortcuts pressed on the X
// keyboard insert their bodies (the seeded one and one set in the panel; a key another template
// holds is refused before saving), and a report transfer made while they are registered still
// pastes into another X client.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { movePointer, pointerDrag, xdotool } from '../lib/desktop.mjs';
import { transferIntoPasteTarget } from '../lib/paste-target.mjs';
import { AFTER_CAUSE_MS, holdsFor, sleep, waitFor } from '../lib/index.mjs';
import { chatSteps, chatProgramForFile, chatXPaths, lit } from '../lib/chat.mjs';

// The stand-in's seed: "胸部CT 正常" carries Ctrl+Alt+1, "胸水なし" no shortcut.
const NORMAL_CT = '両肺野に明らかな異常陰影を認めない。\n縦隔・肺門リンパ節腫大なし。';
const NO_EFFUSION = '胸水貯留なし。';
// A click on a row opens its preview after the page's wait for a second click (250 ms): four times
// that, so that a late timer on a loaded machine still falls inside the watch.
const PAST_SINGLE_CLICK_MS = 1000;

const xp = {
  ...chatXPaths,
  folder: (name) => `//button[contains(@class, "vq-bp-folder__name")][normalize-space()=${lit(`📁 ${name}`)}]`,
  row: (title) => `//ul[@aria-label="定型文"]/li[.//span[contains(@class, "vq-bp-row__title")][starts-with(normalize-space(), ${lit(title)})]]`,
  folderRow: (name) => `//div[contains(@class, "vq-bp-folder")][./button[contains(@class, "vq-bp-folder__name")][normalize-space()=${lit(`📁 ${name}`)}]]`,
};

/** @type {{url: string, stop: () => Promise<void>}} */
let standin;
/** @type {import('../lib/index.mjs').App} */
let app;

chatProgramForFile({}, (started) => ({ standin, app } = started));

const key = (...args) => xdotool(app.display, ...args);

const { inputValue, waitForInput, clickSettled, reachFindings } = chatSteps(() => app);

/**
 * The screen point in the middle of the element at `xpath` in the selected window (side panels
 * have no frame, so the page's origin is the window's).
 */
async function screenPointOf(xpath) {
  await app.element(xpath);
  const win = await app.requireSession().windowRect();
  const r = await app.run((path) => {
    const el = document.evaluate(path, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
    const b = el.getBoundingClientRect();
    return { x: b.x + b.width / 2, y: b.y + b.height / 2, inView: b.bottom <= window.innerHeight };
  }, xpath);
  assert.ok(r.inView, `${xpath} is in view`);
  return { x: Math.round(win.x + r.x), y: Math.round(win.y + r.y) };
}

/** The screen box of the element at `xpath` in the selected window. */
async function screenBoxOf(xpath) {
  await app.element(xpath);
  const win = await app.requireSession().windowRect();
  const b = await app.run((path) => {
    const el = document.evaluate(path, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
    const r = el.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  }, xpath);
  return { ...b, left: Math.round(win.x + b.left), top: Math.round(win.y + b.top) };
}

/** A drag with the X pointer in the boilerplate panel (see `pointerDrag`). */
const dragInPanel = (from, to, during) => pointerDrag(app, 'boilerplate-panel', from, to, { during });

const statusIs = (text) => app.element(`//p[contains(@class, "vq-bp-status")][normalize-space()=${lit(text)}]`);

/**
 * Presses `keys` on the X keyboard until the input holds `expected`. The chat registers the
 * stored shortcuts once its list has come, so an early press may find the key not yet grabbed;
 * each press gets time to arrive before the next, so a late one cannot insert twice unseen.
 */
async function pressUntilInput(keys, expected) {
  const before = await inputValue();
  let last = before;
  for (let attempt = 0; attempt < 5 && last === before; attempt++) {
    await key('key', keys);
    const until = Date.now() + 3000;
    while ((last = await inputValue()) === before && Date.now() < until) await sleep(100);
  }
  assert.equal(last, expected, `${keys} inserts its template`);
  await holdsFor(async () => (await inputValue()) === expected, { forMs: AFTER_CAUSE_MS, what: `${keys} to insert its template once` });
}

describe('boilerplate library', { timeout: 240000 }, () => {
  let expected = '';

  test('a template chosen in the boilerplate panel lands in the chat input', async () => {
    await reachFindings();
    await waitForInput('', 'the findings input to be empty');
    await clickSettled(xp.button('定型文'));
    await app.findWindow('boilerplate-panel', { timeoutMs: 20000 });
    await app.click(xp.folder('胸部'));

    // A double click on a row inserts the template (with the X pointer: a real double click).
    const row = await screenPointOf(xp.row('胸水なし'));
    await key('mousemove', String(row.x), String(row.y));
    await key('click', '--repeat', '2', '--delay', '80', '1');
    expected = NO_EFFUSION;
    await waitForInput(expected, 'the double-clicked template in the input');
    await app.findWindow('boilerplate-panel');
    await holdsFor(() => app.run(() => document.querySelector('.vq-bp-preview') === null), {
      forMs: PAST_SINGLE_CLICK_MS,
      what: 'a double click to open no preview',
    });

    // A single click opens the preview; its "使用" inserts after what the input holds.
    await app.findWindow('boilerplate-panel');
    await app.click(xp.row('胸部CT 正常'));
    await app.element('//h2[normalize-space()="胸部CT 正常"]');
    await app.element(xp.textWith('⌨️ Ctrl+Alt+1'));
    await app.click(xp.button('使用'));
    expected = `${NO_EFFUSION}\n${NORMAL_CT}`;
    await waitForInput(expected, 'the previewed template after the first');
  });

  test('template shortcuts pressed on the keyboard insert their bodies: the stored one and one set in the panel', async () => {
    expected = `${expected}\n${NORMAL_CT}`;
    await pressUntilInput('ctrl+alt+1', expected);

    // Ctrl+Alt+2 given to "胸水なし" in the panel's edit view works at once.
    await app.findWindow('boilerplate-panel');
    await app.click(xp.button('一覧に戻る'));
    await app.click(xp.row('胸水なし'));
    await app.element('//h2[normalize-space()="胸水なし"]');
    await app.click(xp.button('編集'));
    await app.click('//button[@aria-pressed][normalize-space()="Ctrl"]');
    await app.click('//button[@aria-pressed][normalize-space()="Alt"]');
    // Ctrl+Alt+1 is 胸部CT 正常's: refused before saving, with its name (it was saved, and the
    // shell's refusal came after).
    await app.click('//select[@aria-label="キー"]/option[@value="1"]');
    await app.element(`//*[@role="alert"][normalize-space()=${lit('Ctrl+Alt+1は定型文「胸部CT 正常」のショートカットに使われているため、ショートカットにできません')}]`);
    await app.element('//button[@type="submit"][normalize-space()="保存"][@disabled]');
    await app.click('//select[@aria-label="キー"]/option[@value="2"]');
    await app.element('//kbd[normalize-space()="Ctrl+Alt+2"]');
    await app.click(xp.enabledButtonWith('保存'));
    await app.element(xp.textWith('⌨️ Ctrl+Alt+2'));
    assert.deepEqual(await app.run(() => [...document.querySelectorAll('[role="alert"]')].map((e) => e.textContent)), [],
      'the key was registered');

    // The chat reads the templates afresh on a press, so this also shows the key was stored.
    expected = `${expected}\n${NO_EFFUSION}`;
    await pressUntilInput('ctrl+alt+2', expected);
  });

  test('with shortcuts registered, Ctrl+V is refused as one and a transfer still pastes the report exactly', async () => {
    await app.findWindow('main');
    assert.deepEqual(await app.invoke('register_template_shortcut', { shortcutKey: 'Ctrl+V', templateId: 'bt-5' }), {
      ok: false,
      error: 'Ctrl+Vは貼り付け・コピー・切り取り・全選択・元に戻すに使うキーのため、ショートカットにできません',
    });

    const report = '【所見】\n両肺野に明らかな異常陰影を認めない。\n\n【結論】\n異常なし。';
    await app.findWindow('main');
    const printed = await transferIntoPasteTarget(app, async () => {
      assert.deepEqual(await app.invoke('transfer_report', { text: report }), { ok: true, value: null });
    });
    assert.equal(printed, report);
    assert.equal(await inputValue(), expected, 'the transfer set off no template');
    // The shortcuts still work after the transfer.
    expected = `${expected}\n${NORMAL_CT}`;
    await pressUntilInput('ctrl+alt+1', expected);
  });

  test('a real pointer drag drops on the row under the pointer: a reorder, a template into a folder, a folder before another', async () => {
    // The transfer closed the panel.
    await app.findWindow('main');
    await clickSettled(xp.button('定型文'));
    await app.findWindow('boilerplate-panel', { timeoutMs: 20000 });
    await app.click(xp.folder('胸部'));
    await app.element(xp.row('胸水なし'));
    const titles = () => app.run(() => [...document.querySelectorAll('ul[aria-label="定型文"] .vq-bp-row__title')].map((e) => e.firstChild.textContent.trim()));
    assert.deepEqual(await titles(), ['胸部CT 正常', '胸水なし']);

    // 胸水なし taken by its handle and let go over 胸部CT 正常: the list is reordered, no text was
    // selected on the way, and the release opens no preview.
    const handle = (title) => `${xp.row(title)}//span[contains(@class, "vq-bp-handle")]`;
    let selected = null;
    await dragInPanel(await screenPointOf(handle('胸水なし')), await screenPointOf(xp.row('胸部CT 正常')), async () => {
      selected = await app.inWindow('boilerplate-panel', () => app.run(() => String(getSelection())));
    });
    await waitFor(async () => (await titles())[0] === '胸水なし', { timeoutMs: 10000, what: 'the reordered list' });
    assert.equal(selected, '', 'no text selected during the drag');
    await holdsFor(() => app.run(() => document.querySelector('.vq-bp-preview') === null), {
      forMs: PAST_SINGLE_CLICK_MS,
      what: 'the release to open no preview',
    });

    // 胸部CT 正常 let go over the folder row 腹部 lands in 腹部.
    await dragInPanel(await screenPointOf(handle('胸部CT 正常')), await screenPointOf(xp.folder('腹部')));
    await statusIs('定型文を移動しました');
    await waitFor(async () => (await titles()).join() === '胸水なし', { timeoutMs: 10000, what: '胸部 without the moved template' });
    await app.click(xp.folder('腹部'));
    await app.element(xp.row('胸部CT 正常'));

    // 腹部, let go over the top quarter of 肺結節, goes before it, under 胸部.
    const nodule = await screenBoxOf(xp.folderRow('肺結節'));
    const abdomen = await screenPointOf(xp.folder('腹部'));
    await movePointer(app.display, abdomen.x, abdomen.y); // the row's tools show while the pointer is over it
    await app.element(`${xp.folderRow('腹部')}//span[@title="ドラッグして移動"]`);
    await waitFor(() => app.run((path) => {
      const el = document.evaluate(path, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
      return el && getComputedStyle(el).visibility === 'visible' && +getComputedStyle(el).opacity > 0.99 && el.getBoundingClientRect().width > 0;
    }, `${xp.folderRow('腹部')}//span[@title="ドラッグして移動"]`), { timeoutMs: 5000, what: 'the folder row\'s tools under the pointer' });
    const folderHandle = await screenPointOf(`${xp.folderRow('腹部')}//span[@title="ドラッグして移動"]`);
    // Let go once the row shows where the folder would land (its top edge marked): the pointer on
    // the top quarter of 肺結節 as it is drawn while the rows make room for the dragged one.
    const noduleRow = xp.folderRow('肺結節');
    await dragInPanel(folderHandle, { x: nodule.left + Math.round(nodule.width / 2), y: nodule.top + 2 }, async () => {
      let rows = [];
      await waitFor(async () => {
        const win = await app.requireSession().windowRect();
        const r = await app.run((path) => {
          const el = document.evaluate(path, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
          const b = el.getBoundingClientRect();
          return { x: b.left + b.width / 2, y: b.top + 2, before: el.classList.contains('vq-bp-folder--drop-before') };
        }, noduleRow);
        if (r.before) return true;
        rows = await app.run(() => [...document.querySelectorAll('.vq-bp-folder')].map((e) => `${e.textContent.trim().slice(0, 6)}: ${e.className}`));
        await movePointer(app.display, Math.round(win.x + r.x), Math.round(win.y + r.y));
        return false;
      }, { timeoutMs: 30000, intervalMs: 200, what: '肺結節 to mark its top edge for the drop' }).catch((e) => {
        e.message += `\n--- the folder rows ---\n${rows.join('\n')}`;
        throw e;
      });
    });
    await statusIs('フォルダーを移動しました');
    await waitFor(
      async () => {
        const rows = await app.run(() =>
          [...document.querySelectorAll('.vq-bp-folder')].map((r) => [r.querySelector('.vq-bp-folder__name')?.textContent.trim(), r.style.paddingLeft]),
        );
        return JSON.stringify(rows) === JSON.stringify([['📁 胸部', '0px'], ['📁 腹部', '14px'], ['📁 肺結節', '14px']]);
      },
      { timeoutMs: 10000, what: '腹部 before 肺結節 under 胸部' },
    );
  });
});
