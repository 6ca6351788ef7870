// The screen capture as the doctor meets it, in the real program (test build): the overlay's
// page invokes `capture_region` over the whole 1920 × 1080 screen, as the doctor's drag does, and
// the image arrives in the main window's page as the `screenshot-captured-main` event; timed from
// the invoke to the event on the two pages' common clock (their time origins). Only the main page
// reads the image: the command's own answer goes to the overlay, closed by then, as on the
// doctor's path (a main page that invoked would read the same megabytes a second time, beside the
// event's, and the two reads would share the shell's main loop). Beside it,
// in the same round, the floor: one bare GetImage of the same area into a new buffer, by a
// process of its own (`bench_capture_screen floor`). Rounds take turns between the two, and each
// ratio is of one round's pair.
// Screens (`bench_capture_screen paint`): `ct`, a CT viewer's four slices with coloured
// annotations, and `flat`, one colour. With a compositor (xcompmgr) the capture reads the screen when
// it is asked; without one it is cut from the overlay's picture taken when the overlay opened
// (that grab is then timed from the overlay's invoke to its page, `overlay_open`). The overlay is
// built hidden and shown by its page once it has drawn the screen: `overlay_shown`, from the
// open's invoke until the window is visible.
// As a doctor does, the overlay is held 300 ms before the drag (the capture's invoke).
// Frames: the main window is hidden from the overlay's open until the image is there, so the
// settings window, which stays open, is watched from the overlay's invoke until the main window
// has drawn its first frame with the image: its longest frame, beside its own longest over a
// second of nothing before; and the wait from the image to the main window's first frame.
// Floors printed beside the ratio, in the same round: the bare GetImage (the ratio's floor) and
// the grab into a shared segment kept between reads, as the program grabs (`shm_grab`); after the
// rounds, a bare WebKitGTK page with nothing of ours handed the image's text once
// (`bench_capture_bare_page`, `bare_page_one_copy`), and the whole capture done the plain way by a
// bare WebKitGTK program, each step as its library offers it (`bench_capture_same_work_floor`:
// GetImage, libpng's own writer at the program's settings, GLib's Base64, one script to a blank
// page), with the program's median over it; and the doctor's whole path done the plain way by a
// bare WebKitGTK program (`bench_capture_overlay_floor`: a new full-screen overlay built hidden and
// shown once its page has drawn, held 300 ms, the capture encoded in a GTask's thread and handed
// to the main page in one script, a third window drawing all the while), its overlay shown and
// its watched window's longest frame beside the program's.
// bench/run.sh runs it quiet and beside a CPU load on every core.
//   node bench/capture/program.mjs [test build binary] [rounds=9]
import { execFile } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { startCompositor } from '../../e2e/lib/desktop.mjs';
import { launch, waitFor } from '../../e2e/lib/index.mjs';

const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));
const binary = path.resolve(process.argv[2] ?? path.join(here, '../../build/test/velquist'));
const rounds = Number(process.argv[3] ?? 9);
const screenTool = path.join(path.dirname(binary), 'bench_capture_screen');
const barePage = path.join(path.dirname(binary), 'bench_capture_bare_page');
const sameWorkFloor = path.join(path.dirname(binary), 'bench_capture_same_work_floor');
const overlayFloor = path.join(path.dirname(binary), 'bench_capture_overlay_floor');
const W = 1920;
const H = 1080;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fixed = (x) => x.toFixed(x < 10 ? 2 : 0);
const loadAverage = () => os.loadavg()[0].toFixed(1);

/** In the selected window: the longest frame gap over `ms` with nothing happening. */
function idleFrames(ms) {
  return new Promise((done) => {
    let last = performance.now();
    let longest = 0;
    const start = last;
    const frame = (now) => {
      longest = Math.max(longest, now - last);
      last = now;
      if (now - start < ms) requestAnimationFrame(frame);
      else done(longest);
    };
    requestAnimationFrame(frame);
  });
}

/** In the main window: the image's event awaited, its arrival noted on the common clock. */
async function listenForImage() {
  window.__captured = null;
  window.__stopListening = await window.__VQ__.listen('screenshot-captured-main', (e) => {
    window.__captured = { at: performance.timeOrigin + performance.now(), payload: e.payload };
  });
}

/** In the overlay: the capture invoked as its drag does; its start on the common clock. */
function invokeCapture(w, h) {
  window.__captureFailure = null;
  const start = performance.timeOrigin + performance.now();
  window.__VQ__.invoke('capture_region', { x: 0, y: 0, width: w, height: h, overlayOriginX: 0, overlayOriginY: 0 }).then(
    (answer) => { if (answer && answer.ok === false) window.__captureFailure = answer.error; },
    (e) => { window.__captureFailure = String(e); },
  );
  return start;
}

/** In the main window: the image, once there, and the window's first frame with it. */
async function imageInPage() {
  const until = performance.now() + 10000;
  while (!window.__captured) {
    if (performance.now() > until) return { missing: true };
    await new Promise((r) => setTimeout(r, 1));
  }
  const got = window.__captured;
  // The main window's first frame once the image is there.
  const drawn = await new Promise((r) => requestAnimationFrame(() => r(performance.timeOrigin + performance.now())));
  window.__stopListening();
  window.__captured = null;
  // The PNG's own size from its header: the image is whole and of the area asked.
  const head = atob(got.payload.slice(0, 32));
  const be32 = (i) => ((head.charCodeAt(i) << 24) | (head.charCodeAt(i + 1) << 16) | (head.charCodeAt(i + 2) << 8) | head.charCodeAt(i + 3)) >>> 0;
  return { at: got.at, toFrame: drawn - got.at, width: be32(16), height: be32(20), bytes: got.payload.length };
}

async function paintScreen(display, screen) {
  const env = { ...process.env, DISPLAY: display };
  await run(screenTool, ['paint', screen], { env });
}

/** The whole capture done the plain way by a bare WebKitGTK program: {ms, steps}. */
async function sameWork(display) {
  const { stdout } = await run(sameWorkFloor, [String(W), String(H), '5'], { env: { ...process.env, DISPLAY: display }, timeout: 120000 });
  return { ms: Number(/same_work_floor_ms ([\d.]+)/.exec(stdout)[1]), steps: /same_work_steps_ms (.*)/.exec(stdout)[1] };
}

/** The doctor's whole path done the plain way by a bare WebKitGTK program, composited as the program is. */
async function overlayPath(display, compositing) {
  const env = { ...process.env, DISPLAY: display, WEBKIT_DISABLE_COMPOSITING_MODE: compositing ? '0' : '1' };
  const { stdout } = await run(overlayFloor, [String(W), String(H), '5'], { env, timeout: 120000 });
  const watched = /overlay_floor_watched_longest_frame_ms ([\d.]+) \(idle ([\d.]+)\)/.exec(stdout);
  return { shown: Number(/overlay_floor_shown_ms ([\d.]+)/.exec(stdout)[1]), watched: Number(watched[1]), idle: Number(watched[2]) };
}

/** The floor with nothing of ours: a bare WebKitGTK page handed a text of `bytes` once. */
async function barePageCopy(display, bytes) {
  const { stdout } = await run(barePage, [String(bytes), '5'], { env: { ...process.env, DISPLAY: display }, timeout: 60000 });
  return Number(/bare_page_one_copy_ms ([\d.]+)/.exec(stdout)[1]);
}

async function floorOnce(display) {
  const { stdout } = await run(screenTool, ['floor', String(W), String(H)], { env: { ...process.env, DISPLAY: display } });
  return { floor: Number(/floor_ms ([\d.]+)/.exec(stdout)[1]), shm: Number(/shm_grab_ms (-?[\d.]+)/.exec(stdout)[1]) };
}

/** In the watched window: frames recorded from now on, until `stopWatch`. */
function startWatch() {
  const w = (window.__captureWatch = { longest: 0, last: performance.now(), on: true });
  const frame = (now) => {
    w.longest = Math.max(w.longest, now - w.last);
    w.last = now;
    if (w.on) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

/** In the watched window: the longest frame since `startWatch`, the gap still open counted too. */
function stopWatch() {
  const w = window.__captureWatch;
  w.on = false;
  return Math.max(w.longest, performance.now() - w.last);
}

const HOLD_MS = 300;

async function measure(compositing) {
  // With the compositor the web views composite as the run command has them: the program takes
  // a screen drawn without their compositing for one without a compositor.
  const app = await launch({
    binary,
    beforeProgram: compositing ? async ({ display }) => (await startCompositor(display)).stop : undefined,
    env: compositing ? { WEBKIT_DISABLE_COMPOSITING_MODE: '0' } : undefined,
  });
  const figures = {};
  try {
    await app.findWindow('main');
    const settings = await app.invoke('open_settings_window');
    if (!settings.ok) throw new Error(settings.error);
    await app.findWindow('settings');
    await app.findWindow('main');
    for (const screen of ['ct', 'flat']) {
      await paintScreen(app.display, screen);
      const runs = [];
      for (let i = 0; i < rounds + 1; i++) {
        const { floor, shm } = await floorOnce(app.display);
        await app.findWindow('settings');
        const idle = await app.runAsync(idleFrames, 1000);
        await app.run(startWatch);
        await app.findWindow('main');
        const opening = performance.now();
        const opened = await app.invoke('open_screenshot_overlay');
        if (!opened.ok) throw new Error(opened.error);
        // The overlay is built hidden and shown by its page once the screen is drawn on it: the
        // time from the hotkey's invoke until it is on the screen.
        let overlayShown = null;
        for (;;) {
          const v = await app.invoke('plugin:window|is_visible', { label: 'screenshot-overlay' });
          if (v.ok && v.value === true) {
            overlayShown = performance.now() - opening;
            break;
          }
          if (performance.now() - opening > 10000) throw new Error('the overlay was not shown within 10 s');
        }
        await app.findWindow('screenshot-overlay');
        const overlayOpen = performance.now() - opening;
        await app.findWindow('main');
        await new Promise((r) => setTimeout(r, HOLD_MS));
        const listening = await app.runAsync(listenForImage);
        if (!listening.ok) throw new Error(JSON.stringify(listening.error));
        await app.findWindow('screenshot-overlay');
        const start = await app.run(invokeCapture, W, H);
        await app.findWindow('main');
        const r = await app.runAsync(imageInPage);
        if (r.ok && r.value.missing) {
          await app.findWindow('screenshot-overlay');
          throw new Error(`no image within 10 s: ${JSON.stringify(await app.run(() => window.__captureFailure))}`);
        }
        if (!r.ok) throw new Error(JSON.stringify(r.error));
        r.value.ms = r.value.at - start;
        await app.findWindow('settings');
        const watched = await app.run(stopWatch);
        await app.findWindow('main');
        if (r.value.width !== W || r.value.height !== H) throw new Error(`image of ${r.value.width} x ${r.value.height}`);
        // The slices' noise does not compress: an image of a few kilobytes is not of this screen.
        if (screen === 'ct' && r.value.bytes < 2500000) throw new Error(`a capture of ${r.value.bytes} bytes of Base64 did not see the CT screen (it makes at least 2.5 MB)`);
        await waitFor(async () => !(await app.invoke('plugin:window|get_all_windows', {})).value.includes('screenshot-overlay'),
          { timeoutMs: 10000, what: 'the overlay to close' });
        // The first round warms the program, the X server and the page.
        if (i > 0) runs.push({ ...r.value, floor, shm, idle: idle.value, watched, overlayOpen, overlayShown, load: loadAverage() });
      }
      const name = `capture_${screen}_${compositing ? 'composited' : 'backdrop'}`;
      figures[name] = runs;
      console.log(`${name}_median_ms ${fixed(median(runs.map((x) => x.ms)))}`);
      console.log(`${name}_floor_median_ms ${fixed(median(runs.map((x) => x.floor)))}`);
      console.log(`${name}_shm_grab_median_ms ${fixed(median(runs.map((x) => x.shm)))}`);
      console.log(`${name}_ratio_median ${median(runs.map((x) => x.ms / x.floor)).toFixed(2)}`);
      console.log(`${name}_image_to_frame_median_ms ${fixed(median(runs.map((x) => x.toFrame)))}`);
      console.log(`${name}_watched_window_longest_frame_median_ms ${fixed(median(runs.map((x) => x.watched)))}`);
      console.log(`${name}_watched_window_longest_frame_max_ms ${fixed(Math.max(...runs.map((x) => x.watched)))}`);
      console.log(`${name}_idle_longest_frame_ms ${fixed(Math.max(...runs.map((x) => x.idle)))}`);
      if (!compositing) console.log(`${name}_overlay_open_median_ms ${fixed(median(runs.map((x) => x.overlayOpen)))}`);
      console.log(`${name}_overlay_shown_median_ms ${fixed(median(runs.map((x) => x.overlayShown)))} (max ${fixed(Math.max(...runs.map((x) => x.overlayShown)))}; from the open's invoke until the overlay is on the screen, its page having drawn it)`);
      console.log(`${name}_base64_bytes ${runs[0].bytes}`);
      console.log(`${name}_bare_page_one_copy_ms ${fixed(await barePageCopy(app.display, runs[0].bytes))} (floor: a bare WebKitGTK page handed that text once, median of 5)`);
      const same = await sameWork(app.display);
      console.log(`${name}_same_work_floor_ms ${fixed(same.ms)} (${same.steps}; a bare WebKitGTK program grabbing with GetImage, encoding with libpng's own writer at the same settings, GLib's Base64, one script to a blank page, median of 5)`);
      console.log(`${name}_ratio_to_same_work_floor ${(median(runs.map((x) => x.ms)) / same.ms).toFixed(2)}`);
      const plain = await overlayPath(app.display, compositing);
      const shownMedian = median(runs.map((x) => x.overlayShown));
      const watchedMedian = median(runs.map((x) => x.watched));
      console.log(`${name}_overlay_shown_floor_ms ${fixed(plain.shown)} (a bare WebKitGTK program opening the same overlay the plain way, median of 5); the program ${(shownMedian / plain.shown).toFixed(2)} x it`);
      console.log(`${name}_watched_window_longest_frame_floor_ms ${fixed(plain.watched)} (idle ${fixed(plain.idle)}; that program's third window over its whole path, median of 5); the program ${(watchedMedian / plain.watched).toFixed(2)} x it`);
      console.log(`${name}_rounds ${JSON.stringify(runs.map(({ ms, floor, shm, toFrame, watched, idle, load }) => [Math.round(ms), +floor.toFixed(1), +shm.toFixed(1), Math.round(toFrame), Math.round(watched), Math.round(idle), load]))}`);
    }
  } finally {
    await app.close();
  }
  return figures;
}

console.log('# capture_<screen>_<path>_rounds: [ms, floor ms, shared-memory grab ms, image to the main window’s frame, the watched window’s longest frame during the capture, its idle longest frame, load average] per round');
await measure(true);
await measure(false);
