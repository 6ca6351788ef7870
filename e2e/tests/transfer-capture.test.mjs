// The report reaches another application through the clipboard and a synthetic Ctrl+V, and a
// dragged screen region comes back as a PNG, in the real program under Xvfb.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { decodePng, launch, waitFor, x11 } from '../lib/index.mjs';
import { workIn } from '../lib/paste-target.mjs';

const run = promisify(execFile);
/** @type {import('../lib/index.mjs').App} */
let app;

before(async () => {
  app = await launch();
}, { timeout: 90000 });

after(() => app?.close());

const xenv = () => ({ ...process.env, DISPLAY: app.display });

describe('report transfer', { timeout: 90000 }, () => {
  /** Transfers the text that `make` builds in the page into a fresh paste target; answers what it printed. */
  async function transferInto(make) {
    const target = spawn('zenity', ['--entry', '--title=PasteTarget', '--text=paste here'], {
      env: xenv(), stdio: ['ignore', 'pipe', 'ignore'],
    });
    let printed = '';
    target.stdout.on('data', (d) => { printed += d; });
    const exited = new Promise((resolve) => target.on('exit', resolve));
    try {
      const id = await x11.findWindowByTitle(app.display, 'PasteTarget', { timeoutMs: 15000 });
      await app.findWindow('main');
      await workIn(app, id);
      // Built in the page, so the text is exactly what the page holds.
      assert.deepEqual(await app.runAsync(`return window.__VQ__.invoke('transfer_report', { text: (${make})() });`), { ok: true, value: null });
      assert.equal((await app.invoke('plugin:window|is_visible', { label: 'main' })).value, true, 'main is back');
      await run('xdotool', ['windowfocus', '--sync', String(id)], { env: xenv() });
      await run('xdotool', ['key', '--window', String(id), 'Return'], { env: xenv() });
      await waitFor(async () => printed.includes('\n'), { timeoutMs: 10000, what: 'the paste target to answer' });
      return printed.trim();
    } finally {
      target.kill();
      await exited;
    }
  }

  test('the report text lands exactly in the application the doctor clicked into', async () => {
    const report = '【所見】右肺上葉に8mm大の結節を認める。【結論】経過観察を推奨。';
    assert.equal(await transferInto(`() => ${JSON.stringify(report)}`), report);
  });

  test('a lone surrogate in the report lands as U+FFFD, the text around it whole', async () => {
    const printed = await transferInto("() => '【所見】結節' + String.fromCharCode(0xd842) + 'を認める。𠮷'");
    assert.equal(printed, '【所見】結節\ufffdを認める。𠮷');
  });
});

describe('screen capture', { timeout: 60000 }, () => {
  /** Paints the root `colour`, captures a region of `w` × `h` to the main window's right; the PNG. */
  async function captureOn(colour, w, h) {
    await run('xsetroot', ['-solid', colour], { env: xenv() });
    await app.findWindow('main');
    await app.recordEvents('main', 'screenshot-captured-main');
    assert.deepEqual(await app.invoke('open_screenshot_overlay'), { ok: true, value: null });
    await app.findWindow('screenshot-overlay');
    await app.findWindow('main'); // the overlay's own page goes with the overlay
    // The main window covers (0,0)-(430,700); take a region to its right, on the root colour.
    const r = await app.invoke('capture_region', { x: 900, y: 300, width: w, height: h, overlayOriginX: 0, overlayOriginY: 0 });
    const ev = await app.waitForEvent('main', 'screenshot-captured-main', 5000);
    assert.match(ev.payload, /^[A-Za-z0-9+/]+=*$/);
    // The answer is the same Base64 text the event carries.
    assert.deepEqual(r, { ok: true, value: ev.payload });
    await waitFor(async () => !(await app.invoke('plugin:window|get_all_windows', {})).value.includes('screenshot-overlay'),
      { timeoutMs: 5000, what: 'the overlay to close' });
    assert.equal((await app.invoke('plugin:window|is_visible', { label: 'main' })).value, true);
    return decodePng(Buffer.from(ev.payload, 'base64'));
  }

  function assertAll(png, [r, g, b], what) {
    for (let i = 0; i < png.pixels.length; i += 4) {
      assert.deepEqual([...png.pixels.subarray(i, i + 4)], [r, g, b, 255], `${what}: pixel ${i / 4}`);
    }
  }

  test('a region of a known colour comes back as a PNG of the right size and colour', async () => {
    const png = await captureOn('#2a6f3c', 64, 48);
    assert.deepEqual({ w: png.width, h: png.height, type: png.colourType }, { w: 64, h: 48, type: 6 }, '8-bit RGBA');
    assertAll(png, [0x2a, 0x6f, 0x3c], 'green');
  });

  test('captures in a row each show the screen as it is then: the screen grab kept between them is read anew and grows', async () => {
    // Smaller, then larger than before, then smaller again, the colour changed each time.
    const rows = [['#803040', 32, 16, [0x80, 0x30, 0x40]], ['#204080', 640, 480, [0x20, 0x40, 0x80]], ['#808080', 8, 8, [0x80, 0x80, 0x80]]];
    for (const [colour, w, h, rgb] of rows) {
      const png = await captureOn(colour, w, h);
      assert.deepEqual({ w: png.width, h: png.height }, { w, h }, colour);
      assertAll(png, rgb, colour);
    }
  });

  test('a zero-sized region is refused and the overlay can still be cancelled', async () => {
    await app.findWindow('main');
    assert.deepEqual(await app.invoke('open_screenshot_overlay'), { ok: true, value: null });
    await app.findWindow('main');
    assert.deepEqual(await app.invoke('capture_region', { x: 0, y: 0, width: 0, height: 10, overlayOriginX: 0, overlayOriginY: 0 }),
      { ok: false, error: 'キャプチャ領域が無効です' });
    assert.deepEqual(await app.invoke('close_screenshot_overlay'), { ok: true, value: null });
    assert.equal((await app.invoke('plugin:window|is_visible', { label: 'main' })).value, true);
  });
});
