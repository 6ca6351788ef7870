// The main window's title bar and the mini float, driven through their pages in the real
// program. Xvfb has one 1920 × 1080 monitor at scale 1 and no window manager.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { xdotool } from '../lib/desktop.mjs';
import { launch, sleep, waitFor } from '../lib/index.mjs';

/** @type {import('../lib/index.mjs').App} */
let app;

before(async () => {
  // A saved place that nothing else gives, so the title bar's own placement at load is seen.
  app = await launch({ roaming: { 'settings.json': { autoUpdate: false, mainWindowX: 40, mainWindowY: 30 } } });
  await app.waitForMainPlacement({ x: 40, y: 30 });
}, { timeout: 90000 });

after(() => app?.close());

const button = (label) => `//button[@aria-label="${label}"]`;

async function inMain(fn) {
  await app.findWindow('main');
  return fn();
}

const stateOf = (command, label) => inMain(async () => (await app.invoke(`plugin:window|${command}`, { label })).value);

async function rectOf(label) {
  await app.findWindow(label);
  return app.session.windowRect();
}

async function labels() {
  return inMain(async () => (await app.invoke('plugin:window|get_all_windows', {})).value);
}

function savedSettings() {
  return JSON.parse(fs.readFileSync(path.join(app.profile.roaming, 'settings.json'), 'utf8'));
}

describe('title bar', { timeout: 60000 }, () => {
  test('the pin turns always-on-top off and on again', async () => {
    assert.equal(await stateOf('is_always_on_top', 'main'), true);
    await inMain(() => app.click(button('常前面: ON')));
    await waitFor(async () => (await stateOf('is_always_on_top', 'main')) === false, { timeoutMs: 5000, what: 'unpinned' });
    await inMain(() => app.click(button('常前面: OFF')));
    await waitFor(async () => (await stateOf('is_always_on_top', 'main')) === true, { timeoutMs: 5000, what: 'pinned' });
    await inMain(() => app.element(button('常前面: ON')));
  });

  test('the hide button hides the main window and remembers where it was', async () => {
    await inMain(() => app.invoke('position_main_window', { savedX: 250, savedY: 140 }));
    await inMain(() => app.click(button('閉じる（トレイに退避）')));
    await waitFor(async () => (await stateOf('is_visible', 'main')) === false, { timeoutMs: 5000, what: 'main hidden' });
    assert.deepEqual([savedSettings().mainWindowX, savedSettings().mainWindowY], [250, 140]);
    await inMain(() => app.invoke('plugin:window|show', { label: 'main' }));
  });
});

describe('mini float', { timeout: 60000 }, () => {
  test('first fold at the default corner; a click restores main where it was', async () => {
    await inMain(() => app.invoke('position_main_window', { savedX: 300, savedY: 200 }));
    await inMain(() => app.click(button('トレイに収納')));
    await waitFor(async () => (await labels()).includes('mini-float'), { timeoutMs: 5000, what: 'the mini float' });
    assert.deepEqual(await rectOf('mini-float'), { x: 1800, y: 990, width: 120, height: 120 });
    assert.equal(await stateOf('is_visible', 'main'), false);

    await app.findWindow('mini-float');
    await app.click('//div[@title="クリックで復元 / 長押しでドラッグ"]');
    await waitFor(async () => !(await labels()).includes('mini-float'), { timeoutMs: 5000, what: 'the mini float to close' });
    assert.equal(await stateOf('is_visible', 'main'), true);
    assert.deepEqual(await rectOf('main').then(({ x, y }) => ({ x, y })), { x: 300, y: 200 });
    const s = savedSettings();
    assert.deepEqual([s.miniFloatX, s.miniFloatY, s.mainWindowX, s.mainWindowY], [1800, 990, 300, 200]);
  });

  test('a long press drags the mini float; the next fold opens where it was left', async () => {
    await inMain(() => app.click(button('トレイに収納')));
    await waitFor(async () => (await labels()).includes('mini-float'), { timeoutMs: 5000, what: 'the mini float' });
    await app.findWindow('mini-float');
    await app.element('//div[@title="クリックで復元 / 長押しでドラッグ"]');
    await xdotool(app.display, 'mousemove', '1860', '1050');
    await xdotool(app.display, 'mousedown', '1');
    await sleep(400);
    for (const [x, y] of [[1700, 950], [1500, 800], [1400, 760]]) {
      await xdotool(app.display, 'mousemove', String(x), String(y));
      await sleep(100);
    }
    await xdotool(app.display, 'mouseup', '1');
    await waitFor(async () => savedSettings().miniFloatX !== 1800, { timeoutMs: 5000, what: 'the dragged position saved' });
    const moved = await rectOf('mini-float');
    assert.deepEqual([savedSettings().miniFloatX, savedSettings().miniFloatY], [moved.x, moved.y]);
    assert.deepEqual({ x: moved.x, y: moved.y }, { x: 1400 - 60, y: 760 - 60 });
    assert.equal(await stateOf('is_visible', 'main'), false, 'a drag does not restore');

    await app.findWindow('mini-float');
    await app.click('//div[@title="クリックで復元 / 長押しでドラッグ"]');
    await waitFor(async () => !(await labels()).includes('mini-float'), { timeoutMs: 5000, what: 'the mini float to close' });
    await inMain(() => app.click(button('トレイに収納')));
    await waitFor(async () => (await labels()).includes('mini-float'), { timeoutMs: 5000, what: 'the mini float' });
    assert.deepEqual(await rectOf('mini-float'), { x: 1340, y: 700, width: 120, height: 120 });
  });
});
