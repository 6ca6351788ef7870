// The screenshot overlay in the real program: a rectangle dragged with the mouse over a screen
// of a known colour comes back to the main window as a PNG of that size and colour, and the
// doctor can back out with Esc or a slip of the mouse.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { pointerDrag } from '../lib/desktop.mjs';
import fs from 'node:fs';
import path from 'node:path';
import { decodePng, launch, makeTempDir, pixelsOtherThan, removeTempDir, waitFor } from '../lib/index.mjs';

const run = promisify(execFile);
const ROOT_COLOUR = [0x2a, 0x6f, 0x3c, 255];

/** @type {import('../lib/index.mjs').App} */
let app;

before(async () => {
  app = await launch();
  await xdo('xsetroot', ['-solid', '#2a6f3c']);
}, { timeout: 90000 });

after(() => app?.close());

function xdo(cmd, args) {
  return run(cmd, args, { env: { ...process.env, DISPLAY: app.display }, timeout: 10000 });
}

/** Presses at `from`, moves in steps and releases at `to` on the overlay, in screen pixels. */
const drag = (from, to) => pointerDrag(app, 'screenshot-overlay', { x: from[0], y: from[1] }, { x: to[0], y: to[1] }, { steps: 4 });

const windows = async () => (await app.invoke('plugin:window|get_all_windows', {})).value ?? [];

/** Opens the overlay from the main window and waits until its screen is up; its origin and ratio. */
async function openOverlay() {
  await app.findWindow('main');
  for (const name of ['screenshot-captured-main', 'screenshot-cancelled', 'screenshot-error']) {
    await app.recordEvents('main', name);
  }
  assert.deepEqual(await app.invoke('open_screenshot_overlay'), { ok: true, value: null });
  await app.findWindow('screenshot-overlay', { timeoutMs: 15000 });
  await waitFor(() => app.run(() => document.querySelector('.vq-shot canvas') !== null && document.hasFocus()), {
    timeoutMs: 10000,
    what: 'the overlay screen to be mounted and focused',
  });
  const origin = (await app.invoke('plugin:window|outer_position', {})).value;
  const ratio = await app.run(() => window.devicePixelRatio || 1);
  await app.findWindow('main');
  return { origin, ratio };
}

async function assertOverlayGoneAndMainBack() {
  await app.findWindow('main');
  await waitFor(async () => !(await windows()).includes('screenshot-overlay'), { timeoutMs: 5000, what: 'the overlay to close' });
  assert.equal((await app.invoke('plugin:window|is_visible', { label: 'main' })).value, true, 'main is shown again');
}

describe('screenshot overlay', { timeout: 60000 }, () => {
  test('a dragged rectangle comes back to the main window as a PNG of its size and colour', async () => {
    const { origin, ratio } = await openOverlay();
    assert.equal(ratio, 1, 'Xvfb pages report a device pixel ratio of 1');
    // The main window is hidden while the overlay is up; the region is on the bare root.
    const from = [origin.x + 900, origin.y + 300];
    await drag(from, [from[0] + 64, from[1] + 48]);

    const ev = await app.waitForEvent('main', 'screenshot-captured-main', 10000);
    assert.match(ev.payload, /^[A-Za-z0-9+/]+=*$/, 'standard Base64 without a prefix');
    const png = decodePng(Buffer.from(ev.payload, 'base64'));
    assert.deepEqual({ w: png.width, h: png.height, type: png.colourType }, { w: 64, h: 48, type: 6 }, '8-bit RGBA');
    // The overlay's dimming (45 % black) would darken every pixel.
    assert.deepEqual(pixelsOtherThan(png, ROOT_COLOUR), []);
    await assertOverlayGoneAndMainBack();
  });

  // Noise that does not compress, as a CT slice's: its Base64 reaches the page in several of
  // the event's pieces, and the picture joined from them is the screen's, pixel for pixel.
  test('a large noisy rectangle comes back whole, every pixel where it was on the screen', async () => {
    const [W, H] = [1920, 1080];
    const bits = Buffer.alloc((W / 8) * H);
    let state = 2463534242;
    for (let i = 0; i < bits.length; i++) {
      state ^= state << 13;
      state ^= state >>> 17;
      state ^= state << 5;
      bits[i] = state & 0xff;
    }
    const dir = makeTempDir('vq-e2e-noise-');
    const file = path.join(dir, 'noise.xbm');
    // X reads a bitmap file by lines of under 256 characters.
    const lines = [];
    for (let i = 0; i < bits.length; i += 16) lines.push([...bits.subarray(i, i + 16)].map((b) => `0x${b.toString(16).padStart(2, '0')}`).join(','));
    fs.writeFileSync(file, `#define noise_width ${W}\n#define noise_height ${H}\nstatic unsigned char noise_bits[] = {\n${lines.join(',\n')}};\n`);
    try {
      await xdo('xsetroot', ['-bitmap', file, '-fg', '#ffffff', '-bg', '#102030']);
      const { origin } = await openOverlay();
      const [x0, y0, w, h] = [200, 100, 1200, 800];
      await drag([origin.x + x0, origin.y + y0], [origin.x + x0 + w, origin.y + y0 + h]);
      const ev = await app.waitForEvent('main', 'screenshot-captured-main', 15000);
      assert.ok(ev.payload.length > 2 * 262144, `a Base64 of ${ev.payload.length} characters spans three pieces at least`);
      const png = decodePng(Buffer.from(ev.payload, 'base64'));
      assert.deepEqual({ w: png.width, h: png.height }, { w, h });
      const odd = [];
      for (let y = 0; y < h && odd.length < 5; y++) {
        for (let x = 0; x < w && odd.length < 5; x++) {
          const [sx, sy] = [x0 + x, y0 + y];
          const set = (bits[sy * (W / 8) + (sx >> 3)] >> (sx & 7)) & 1;
          const want = set ? [0xff, 0xff, 0xff, 255] : [0x10, 0x20, 0x30, 255];
          const i = (y * w + x) * 4;
          if (want.some((v, k) => png.pixels[i + k] !== v)) odd.push(`${x},${y}: ${[...png.pixels.subarray(i, i + 4)]}`);
        }
      }
      assert.deepEqual(odd, []);
      await assertOverlayGoneAndMainBack();
    } finally {
      await xdo('xsetroot', ['-solid', '#2a6f3c']);
      removeTempDir(dir);
    }
  });

  for (const [name, cancel] of [
    ['Esc', () => xdo('xdotool', ['key', 'Escape'])],
    ['a rectangle under 10 pixels wide', ({ x, y }) => drag([x + 800, y + 400], [x + 809, y + 500])],
  ]) {
    test(`${name} cancels with screenshot-cancelled and brings the main window back`, async () => {
      const { origin } = await openOverlay();
      await cancel(origin);
      const ev = await app.waitForEvent('main', 'screenshot-cancelled', 10000);
      assert.equal(ev.payload, '');
      await assertOverlayGoneAndMainBack();
      const stray = await app.run(() => ({
        captured: window.__VQ_E2E__.events['screenshot-captured-main']?.length ?? 0,
        errors: window.__VQ_E2E__.events['screenshot-error']?.length ?? 0,
      }));
      assert.deepEqual(stray, { captured: 0, errors: 0 });
    });
  }
});
