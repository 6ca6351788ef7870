// The main window's title bar and the mini float, driven through their pages in the real
// program. Xvfb has one 1920 × 1080 monitor at scale 1 and no window manager.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { movePointer, xdotool } from '../lib/desktop.mjs';
import { decodePng, launch, sleep, waitFor } from '../lib/index.mjs';

// Longer than the mini float's long press (180 ms), with room for a busy machine's late timer.
const LONG_PRESS_HOLD_MS = 400;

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
    await movePointer(app.display, 1860, 1050);
    await xdotool(app.display, 'mousedown', '1');
    // The gesture itself: a long press is the press held still past the page's 180 ms, after
    // which the window's drag begins where the pointer is.
    await sleep(LONG_PRESS_HOLD_MS);
    // The drag follows the pointer, its centre under it: each point is moved to again (from a
    // pixel beside it) until the window is there.
    for (const [x, y] of [[1700, 950], [1500, 800], [1400, 760]]) {
      let at;
      await waitFor(async () => {
        await movePointer(app.display, x + 1, y);
        await movePointer(app.display, x, y);
        at = await rectOf('mini-float');
        return at.x === x - 60 && at.y === y - 60;
      }, { timeoutMs: 10000, intervalMs: 200, what: `the mini float dragged under the pointer at (${x}, ${y})` }).catch((e) => {
        e.message += `; it was at ${JSON.stringify(at)}`;
        throw e;
      });
    }
    await xdotool(app.display, 'mouseup', '1');
    // The window's last move may land after the first save of the drag (a pixel short of the
    // pointer's last point): the settings end where the window ends.
    let moved;
    await waitFor(async () => {
      moved = await rectOf('mini-float');
      return savedSettings().miniFloatX === moved.x && savedSettings().miniFloatY === moved.y;
    }, { timeoutMs: 5000, what: 'the dragged position saved' }).catch((e) => {
      e.message += `; saved (${savedSettings().miniFloatX}, ${savedSettings().miniFloatY}), the window at ${JSON.stringify(moved)}`;
      throw e;
    });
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

/**
 * The characters of `chars` that no installed font can draw, judged in the page with the page's
 * own font list: a character drawn like an unassigned code point (the missing-glyph box), or not
 * drawn at all, has no glyph.
 */
function missingGlyphs(chars) {
  const size = 32;
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 2 * size;
  const g = canvas.getContext('2d', { willReadFrequently: true });
  const family = getComputedStyle(document.body).fontFamily;
  const shape = (ch) => {
    g.clearRect(0, 0, canvas.width, canvas.height);
    g.font = `${size}px ${family}`;
    g.textBaseline = 'top';
    g.fillStyle = '#000';
    g.fillText(ch, 4, 4);
    const d = g.getImageData(0, 0, canvas.width, canvas.height).data;
    let ink = 0;
    let hash = 0;
    for (let i = 3; i < d.length; i += 4) {
      if (d[i]) ink++;
      hash = (Math.imul(hash, 31) + d[i]) | 0;
    }
    return `${ink}:${hash}`;
  };
  const box = new Set(['\u0378', '\u{10FFFD}'].map(shape));
  return chars.filter((ch) => {
    const s = shape(ch);
    return s.startsWith('0:') || box.has(s);
  });
}

describe('symbols', { timeout: 60000 }, () => {
  test('every character the front end ships has a glyph on this machine', async () => {
    const assets = path.join(path.dirname(app.binary), 'web-dist', 'assets');
    const shipped = fs.readdirSync(assets).filter((f) => /\.(js|css)$/.test(f)).map((f) => fs.readFileSync(path.join(assets, f), 'utf8'));
    // Marks, format and control characters (the emoji presentation selector, the joiner, the
    // next-line control a parser names) draw nothing alone.
    const chars = [...new Set([...shipped.join('')].filter((ch) => ch.codePointAt(0) > 0x7f && !/[\s\p{M}\p{Cf}\p{Cc}]/u.test(ch)))];
    assert.ok(chars.includes('検'), 'the Japanese texts are among them');
    const missing = await inMain(() => app.run(missingGlyphs, [...chars, '\u0379']));
    // The unassigned code point shows the check can tell; nothing else may be missing.
    assert.deepEqual(missing, ['\u0379'], `no glyph for: ${missing.map((c) => `U+${c.codePointAt(0).toString(16).toUpperCase()}`).join(' ')}`);
  });

  test('the pin button, a symbol alone, draws it and is named', async () => {
    await inMain(() => app.invoke('plugin:window|show', { label: 'main' }));
    const win = await rectOf('main');
    const pin = await inMain(() => app.run(() => {
      const b = document.querySelector('button[aria-pressed][aria-label^="常前面"]');
      const r = b.getBoundingClientRect();
      return { x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height), text: b.textContent };
    }));
    assert.equal(pin.text, '', 'no text glyph in it');
    // The screen's own pixels where the button is (the window has no frame here), read again
    // until the window, just shown, has painted them there.
    await app.recordEvents('main', 'screenshot-captured-main');
    let drawn = 0;
    await waitFor(async () => {
      const shot = await inMain(() => app.invoke('capture_region', {
        x: win.x + pin.x, y: win.y + pin.y, width: pin.width, height: pin.height, overlayOriginX: 0, overlayOriginY: 0,
      }));
      assert.equal(shot.ok, true, JSON.stringify(shot));
      const image = await app.waitForEvent('main', 'screenshot-captured-main', 5000);
      const png = decodePng(Buffer.from(image.payload, 'base64'));
      const colour = (x, y) => png.pixels.subarray((y * png.width + x) * 4, (y * png.width + x) * 4 + 3).join(',');
      const background = colour(1, 1);
      drawn = 0;
      for (let y = 2; y < png.height - 2; y++) for (let x = 2; x < png.width - 2; x++) if (colour(x, y) !== background) drawn++;
      return drawn >= 15;
    }, { timeoutMs: 10000, intervalMs: 200, what: 'the pin drawn on the screen' }).catch((e) => {
      e.message += `: only ${drawn} pixels of the pin differ from the button's background`;
      throw e;
    });
  });
});
