// A big template file imported in the real template editor: a valid file of 60 sections of 60
// items (624 KB, some 43,000 nodes), chosen through the page's file chooser as the doctor chooses
// it (WebDriver sets the file input), timed in the page:
//   import to last section drawn   the file input's change → the form and the preview show all
//                                  60 sections; both are scrolled to the end at once (the panes
//                                  draw the items of the sections near their view) → the 60th
//                                  section's 60 items drawn in both, and the frame after it (the
//                                  one that paints it)
//   longest frame                  the largest gap between animation frames meanwhile; the runs
//                                  line lists each gap over 100 ms as [start, length]
//   web process                    its resident memory (VmRSS) before the first import, its
//                                  largest while importing (sampled every 50 ms) and after the
//                                  last, settled
// Floor, in the same window and run: the same read on the page's thread, as the page did it
// before it had a worker (the program's own worker script, run in the page with its messages
// handed over directly): the parse, the bounds and the template, nothing drawn; and its longest
// frame (all of it one frame); and the idle page's longest frame over 5 s before each import (what
// the machine's load alone costs the frames). Before each import the editor holds a one-section template, so each
// run draws the big one afresh.
// Conditions: `quiet`, or `busy`: beside `stress-ng --cpu <cores>` (every core busy, as beside a
// viewer), started and ended by this script. Prints `name value` lines, the condition in each
// name, each figure the median (and the worst) of `runs`, the load average per round.
//   node bench/template_import/main.mjs [test build binary] [runs=5] [quiet|busy]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, makeTempDir, processTree, removeTempDir, sleep, waitFor } from '../../e2e/lib/index.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const binary = path.resolve(process.argv[2] ?? path.join(here, '../../build/test/velquist'));
const runs = Number(process.argv[3] ?? 5);
const condition = process.argv[4] ?? 'quiet';
if (!['quiet', 'busy'].includes(condition)) throw new Error(`condition: quiet or busy, not ${condition}`);
const SECTIONS = 60;
const ITEMS = 60;
const SETTLE_MS = 3000;

/** The file: each item a radio question with three choices. */
function bigTemplate() {
  const item = (s, i) =>
    `      - label: 第${s}区域 所見${i}：腫瘤の有無\n        type: radio\n        options:\n          - あり（明瞭）\n          - あり（不明瞭）\n          - なし\n`;
  let text = 'template_name: 大きなテンプレート\nversion: v1.0\nsections:\n';
  for (let s = 1; s <= SECTIONS; s++) {
    text += `  - title: 【セクション${s}】\n    items:\n`;
    for (let i = 1; i <= ITEMS; i++) text += item(s, i);
  }
  return text;
}

const dir = makeTempDir('vq-bench-template-');
const bigFile = path.join(dir, 'big.yaml');
const smallFile = path.join(dir, 'small.yaml');
fs.writeFileSync(bigFile, bigTemplate());
fs.writeFileSync(smallFile, 'template_name: 小さなテンプレート\nsections:\n  - title: 【一つ】\n');
const loadAverage = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

let stress;
if (condition === 'busy') {
  stress = spawn('stress-ng', ['--cpu', String(os.availableParallelism()), '--quiet'], { stdio: 'ignore', detached: true });
  await sleep(2000);
}
const app = await launch({ binary, scriptTimeoutMs: 120000 });

/** Watches the frames from the file input's change to the big template drawn; into `window.__tplBench`. */
function watchImport(sections, items) {
  window.__tplBench = null;
  const input = document.querySelector('input[type="file"]');
  let started;
  let last;
  let longest = 0;
  let watching = true;
  const long = [];
  const frame = (now) => {
    if (started !== undefined) {
      if (now - last > 100) long.push([Math.round(last - started), Math.round(now - last)]);
      longest = Math.max(longest, now - last);
    }
    last = now;
    if (watching) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  // The panes draw the items of the sections near their view: once the form and the preview show
  // all sections, both are scrolled to the end, as the doctor would to see the last section.
  const cards = () => document.querySelectorAll('[data-testid="section-card"]');
  const previews = () => document.querySelectorAll('[data-testid="template-preview"] section[aria-label^="【セクション"]');
  let scrolled = false;
  const drawn = () => {
    const form = cards();
    const preview = previews();
    if (form.length !== sections || preview.length !== sections) return false;
    if (!scrolled) {
      scrolled = true;
      for (const pane of [document.querySelector('.vq-te-left'), document.querySelector('.vq-te-tabpanel')]) pane.scrollTop = pane.scrollHeight;
    }
    return (
      form[sections - 1].querySelectorAll('[data-testid="item-editor"]').length === items &&
      preview[sections - 1].querySelectorAll('.vq-te-preview__item').length === items
    );
  };
  const check = () => {
    if (started === undefined || !drawn()) return;
    observer.disconnect();
    const at = performance.now() - started;
    // The frame that paints the last section still counts: the watch ends on the one after it.
    requestAnimationFrame(() =>
      requestAnimationFrame((now) => {
        watching = false;
        window.__tplBench = { ok: true, drawnMs: at, paintedMs: now - started, longestFrame: longest, long: JSON.stringify(long) };
      }),
    );
  };
  const observer = new MutationObserver(check);
  observer.observe(document.body, { subtree: true, childList: true });
  input.addEventListener('change', () => { started = performance.now(); }, { capture: true, once: true });
}

/** The same read on the page's thread: the worker's own script run in the page, nothing drawn. */
async function readOnPage(script, bytes) {
  const text = await (await fetch(script)).text();
  const data = Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0)).buffer;
  let answer;
  const scope = { onmessage: null, postMessage: (m) => (answer = m) };
  // eslint-disable-next-line no-new-func
  new Function('self', text)(scope);
  let longest = 0;
  let last = await new Promise((r) => requestAnimationFrame(r));
  let watching = true;
  const frame = (now) => {
    longest = Math.max(longest, now - last);
    last = now;
    if (watching) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  await new Promise((r) => setTimeout(r, 0));
  const started = performance.now();
  scope.onmessage({ data });
  const ms = performance.now() - started;
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  watching = false;
  return { ms, longestFrame: longest, ok: answer?.ok === true, sections: answer?.template?.sections?.length };
}

/** The idle page's longest frame over `ms`: what the machine's load alone does to the frames. */
async function idleFrames(ms) {
  let longest = 0;
  let last = await new Promise((r) => requestAnimationFrame(r));
  const end = last + ms;
  await new Promise((resolve) => {
    const frame = (now) => {
      longest = Math.max(longest, now - last);
      last = now;
      if (now < end) requestAnimationFrame(frame);
      else resolve();
    };
    requestAnimationFrame(frame);
  });
  return longest;
}

const kibOf = (pid, field) => Number(new RegExp(`^${field}:\\s+(\\d+)`, 'm').exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? NaN);
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor((list.length - 1) / 2)];

try {
  await app.findWindow('main');
  const opened = await app.invoke('open_template_editor', {});
  if (!opened.ok) throw new Error(JSON.stringify(opened));
  await app.findWindow('template-editor', { timeoutMs: 15000 });
  await app.element('//div[@role="toolbar"]');
  const [pid] = app.programPids();
  const webPids = processTree(pid).filter((p) => p !== pid && /WebKitWebProces/.test(fs.readFileSync(`/proc/${p}/comm`, 'utf8')));
  const webRss = () => webPids.reduce((n, p) => n + (fs.existsSync(`/proc/${p}`) ? kibOf(p, 'VmRSS') : 0), 0);
  const input = async () => app.element('//input[@type="file"]');
  const importFile = async (file) => app.session.elementSendKeys(await input(), file);

  // The address of each worker's script the page starts (the floor runs the same script).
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
  await sleep(SETTLE_MS);
  const rssBefore = webRss();
  const imports = [];
  const loads = [];
  const idles = [];
  let rssPeak = rssBefore;
  for (let i = 0; i < runs; i++) {
    await importFile(smallFile);
    await waitFor(async () => (await app.run(() => document.querySelectorAll('[data-testid="section-card"]').length === 1)) || null, {
      timeoutMs: 20000,
      what: 'the small template',
    });
    await sleep(SETTLE_MS);
    loads.push(loadAverage());
    const idle = await app.runAsync(idleFrames, 5000);
    if (!idle.ok) throw new Error(JSON.stringify(idle));
    idles.push(idle.value);
    await app.run(watchImport, SECTIONS, ITEMS);
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        rssPeak = Math.max(rssPeak, webRss());
        await sleep(50);
      }
    })();
    await importFile(bigFile);
    const r = await waitFor(() => app.run(() => window.__tplBench), { timeoutMs: 120000, intervalMs: 200, what: 'the big template drawn' });
    sampling = false;
    await sampler;
    imports.push(r);
  }
  await sleep(SETTLE_MS * 2);
  const rssAfter = webRss();

  // The floor: the worker's script as the page loaded it for the imports.
  const script = await app.run(() => window.__workers.find((n) => /yaml-file\.worker[^/]*\.js/.test(n)) ?? null);
  if (!script) throw new Error('no worker script was loaded: the import did not use the worker');
  const bytes = fs.readFileSync(bigFile).toString('base64');
  const floors = [];
  for (let i = 0; i < runs; i++) {
    await sleep(SETTLE_MS);
    const r = await app.runAsync(readOnPage, script, bytes);
    if (!r.ok || !r.value.ok || r.value.sections !== SECTIONS) throw new Error(`floor: ${JSON.stringify(r)}`);
    floors.push(r.value);
  }

  const c = condition;
  const painted = imports.map((x) => x.paintedMs);
  const frames = imports.map((x) => x.longestFrame);
  const floorMs = floors.map((x) => x.ms);
  console.log(`template_import_file_bytes ${fs.statSync(bigFile).size}`);
  console.log(`template_import_${c}_to_last_section_ms ${median(painted).toFixed(0)} (max ${Math.max(...painted).toFixed(0)})`);
  console.log(`template_import_${c}_longest_frame_ms ${median(frames).toFixed(0)} (max ${Math.max(...frames).toFixed(0)})`);
  console.log(`template_import_${c}_idle_page_longest_frame_ms ${median(idles).toFixed(0)} (max ${Math.max(...idles).toFixed(0)}, over 5 s before each import)`);
  console.log(`template_import_${c}_floor_read_on_page_ms ${median(floorMs).toFixed(0)} (max ${Math.max(...floorMs).toFixed(0)})`);
  console.log(`template_import_${c}_floor_longest_frame_ms ${median(floors.map((x) => x.longestFrame)).toFixed(0)}`);
  console.log(`template_import_${c}_ratio_to_floor ${(median(painted) / median(floorMs)).toFixed(2)}`);
  console.log(`template_import_${c}_web_rss_before_kib ${rssBefore}`);
  console.log(`template_import_${c}_web_rss_peak_above_kib ${rssPeak - rssBefore}`);
  console.log(`template_import_${c}_web_rss_after_above_kib ${rssAfter - rssBefore}`);
  const round = (o) => Object.fromEntries(Object.entries(o).map(([k, v]) => [k, typeof v === 'number' ? Math.round(v) : v]));
  console.log(`template_import_${c}_runs ${JSON.stringify({ load_average: loads, imports: imports.map(round), floors: floors.map(round) })}`);
  console.log(`load_average ${loadAverage()}`);
} finally {
  await app.close();
  if (stress) {
    try {
      process.kill(-stress.pid, 'SIGTERM');
    } catch {
      // Already gone.
    }
  }
  removeTempDir(dir);
}
