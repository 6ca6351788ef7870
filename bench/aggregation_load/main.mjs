// The checkup export loaded in the real aggregation window: a synthetic Shift_JIS export of 50 MB
// (members of three visits, findings with kanji, half-width kana and quoted line breaks), typed
// into the path field and loaded with Enter; then Enter in the code field (empty: every member).
// Timed in the page, beside the answer stream through our own transport alone (`read_checkup_csv`
// from the same window, the header first and then the records of the very columns the load asks
// for, chosen by the page's own dataset builder; rows taken batch by batch and let go: no table
// built) in the same run, the two taking turns:
//   load to member list   Enter in the path field → the status line → the query → "対象 N名"
//                         and the first member's sections drawn
//   longest frame         the largest gap between animation frames from the load's start until
//                         the member list is drawn (and the read alone's, for comparison); the
//                         runs line lists each gap over 100 ms as [start, length] from the load's start
// After the rounds, the same load done the plain way by a bare WebKitGTK page with nothing of ours
// in it (`bench_aggregation_plain_page`: WebKit's own scheme handler serving the file, fetch's
// reader, TextDecoder's Shift_JIS, a plain CSV reader keeping the same columns), three rounds on
// the same display, its median load and longest frame beside the program's.
// Prints `name value` lines: each round is a pair, the read and then the load; the figures are
// the medians over the rounds of each, the ratio the median of each round's own pair; the runs
// line has every pair with the load average at the start of its round.
//   node bench/aggregation_load/main.mjs [test build binary] [megabytes=50] [runs=3]
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { writeLargeExport } from '../../e2e/lib/checkup-export.mjs';
import { launch, makeTempDir, removeTempDir, sleep, waitFor } from '../../e2e/lib/index.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const binary = path.resolve(process.argv[2] ?? path.join(here, '../../build/test/velquist'));
const megabytes = Number(process.argv[3] ?? 50);
const runs = Number(process.argv[4] ?? 3);
const SETTLE_MS = 3000;
// The machine is shared: the load at the start of each round is printed beside its pair.
const loadAverage = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

const dir = makeTempDir('vq-bench-agg-');
const file = path.join(dir, 'export.csv');
const members = writeLargeExport(file, megabytes * 1e6);
const app = await launch({ binary, scriptTimeoutMs: 300000 });

/**
 * Starts one load in the page: the fields driven as a doctor's keys would, the frames watched.
 * The outcome lands in `window.__aggBench`; the harness polls it (a script may not run long).
 */
function loadInPage(csvPath) {
  window.__aggBench = null;
  const resolve = (value) => (window.__aggBench = { ok: true, value });
  const reject = (e) => (window.__aggBench = { ok: false, error: String(e) });
  {
    const field = (label) => document.querySelector(`input[aria-label="${label}"]`);
    const setValue = (input, value) => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    };
    const enter = (input) => input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', bubbles: true }));
    const text = () => document.body.innerText;
    let longest = 0;
    let last = performance.now();
    let watching = true;
    const marks = {};
    const started = performance.now();
    const long = [];
    const frame = (now) => {
      if (now - last > 100) long.push([Math.round(last - started), Math.round(now - last)]);
      longest = Math.max(longest, now - last);
      last = now;
      if (watching) requestAnimationFrame(frame);
    };
    const check = () => {
      const now = performance.now();
      // The status line comes a moment before the loading flag drops, and a query waits for that.
      const loading = [...document.querySelectorAll('button')].some((b) => b.textContent === '…');
      if (marks.status === undefined && !loading && text().includes(`${csvPath}（`)) {
        marks.status = now - started;
        marks.frameToStatus = longest;
        enter(field('受診者コード'));
      }
      if (marks.status !== undefined && marks.list === undefined && /対象 \d+名/.test(text()) && document.querySelector('section[aria-label="血液検査（経年）"]')) {
        marks.list = now - started;
        observer.disconnect();
        clearTimeout(timer);
        // The frame that paints the list still counts: the watch ends on the one after it.
        requestAnimationFrame(() => requestAnimationFrame(() => {
          watching = false;
          resolve({ ...marks, longestFrame: longest, long: JSON.stringify(long) });
        }));
      }
      const error = document.querySelector(".agg-error");
      if (error) reject(new Error(error.textContent));
    };
    const observer = new MutationObserver(check);
    observer.observe(document.body, { subtree: true, childList: true, characterData: true });
    const timer = setTimeout(() => reject(new Error(`no member list: ${text().slice(0, 300)}`)), 240000);
    requestAnimationFrame((now) => {
      last = now;
      requestAnimationFrame(frame);
      setValue(field('受診者コード'), '');
      setValue(field('CSVのパス'), csvPath);
      enter(field('CSVのパス'));
    });
  }
}

async function loadOnce(csvPath) {
  await app.run(loadInPage, csvPath);
  const r = await waitFor(() => app.run(() => window.__aggBench), { timeoutMs: 300000, intervalMs: 1000, what: 'the member list' });
  if (!r.ok) throw new Error(r.error);
  return r.value;
}

/** The columns the load's records bring: those the page's own dataset builder asks for. */
async function loadsColumns(headers) {
  // The front end's own Vite, which reads its TypeScript as its tests do.
  const { createServer } = await import(pathToFileURL(path.join(here, '../../web/node_modules/vite/dist/node/index.js')).href);
  const server = await createServer({
    root: path.join(here, '../../web'), logLevel: 'error', appType: 'custom',
    server: { middlewareMode: true, hmr: false }, optimizeDeps: { noDiscovery: true, include: [] },
  });
  try {
    const { createDatasetBuilder } = await server.ssrLoadModule('/aggregation/dataset/build.ts');
    return [...createDatasetBuilder(headers, { rowsKept: true }).columns];
  } finally {
    await server.close();
  }
}

async function readAlone(csvPath, columns) {
  const r = await app.runAsync(async (p, columns) => {
    let longest = 0;
    let last = performance.now();
    let watching = true;
    const frame = (now) => {
      longest = Math.max(longest, now - last);
      last = now;
      if (watching) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    const started = performance.now();
    // The bare answer stream: the header, then every batch of rows of the columns with data
    // arrives and is let go, no table is built.
    const head = await window.__VQ__.invoke('read_checkup_csv', { path: p, headersOnly: true });
    let rows = 0;
    await window.__VQ__.invoke('read_checkup_csv', { path: head.path, columns }, { onRows: (batch) => { rows += batch.length; } });
    const ms = performance.now() - started;
    watching = false;
    return { ms, rows, columns: columns.length, longestFrame: longest };
  }, csvPath, columns);
  if (!r.ok) throw new Error(JSON.stringify(r.error));
  return r.value;
}

try {
  await app.findWindow('main');
  const opened = await app.invoke('open_aggregation_view', {});
  if (!opened.ok) throw new Error(opened.error);
  await app.findWindow('aggregation-view', { timeoutMs: 15000 });
  await app.element('//*[normalize-space()="CSVファイルをアップロードしてください。"]', { timeoutMs: 15000 });
  const reads = [];
  const loads = [];
  const loadAverages = [];
  const head = await app.invoke('read_checkup_csv', { path: file, headersOnly: true });
  if (!head.ok) throw new Error(JSON.stringify(head.error));
  const columns = await loadsColumns(head.value.headers);
  for (let i = 0; i < runs; i++) {
    // A path of its own per run, so that the status line of the run before does not count.
    const run = path.join(dir, `export-${i + 1}.csv`);
    fs.linkSync(file, run);
    // Each measure starts on a settled page: the garbage of the one before (a whole table of the
    // read, the dataset a load replaces) is otherwise collected during it, and by chance more in
    // one than the other.
    await sleep(SETTLE_MS);
    loadAverages.push(loadAverage());
    reads.push(await readAlone(run, columns));
    await sleep(SETTLE_MS);
    loads.push(await loadOnce(run));
  }
  const median = (list, key) => {
    const sorted = list.map((x) => x[key]).sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
  };
  const read = median(reads, 'ms');
  const list = median(loads, 'list');
  console.log(`aggregation_export_megabytes ${megabytes}`);
  console.log(`aggregation_export_members ${members}`);
  console.log(`aggregation_export_rows ${reads[0].rows}`);
  console.log(`aggregation_our_transport_read_ms ${read.toFixed(0)}`);
  console.log(`aggregation_load_to_status_ms ${median(loads, 'status').toFixed(0)}`);
  console.log(`aggregation_load_to_member_list_ms ${list.toFixed(0)}`);
  const ratios = loads.map((load, i) => load.list / reads[i].ms).sort((a, b) => a - b);
  console.log(`aggregation_our_transport_read_columns ${reads[0].columns}`);
  console.log(`aggregation_load_ratio_to_our_transport_read ${ratios[Math.floor(ratios.length / 2)].toFixed(2)}`);
  console.log(`aggregation_load_ratios_to_our_transport_read ${JSON.stringify(ratios.map((r) => +r.toFixed(2)))}`);
  console.log(`aggregation_longest_frame_ms ${Math.max(...loads.map((x) => x.longestFrame)).toFixed(0)}`);
  console.log(`aggregation_our_transport_read_longest_frame_ms ${Math.max(...reads.map((x) => x.longestFrame)).toFixed(0)}`);
  const plainPage = path.join(path.dirname(binary), 'bench_aggregation_plain_page');
  const plain = await new Promise((resolve, reject) =>
    execFile(plainPage, [file, columns.join(','), '3'], { env: { ...process.env, DISPLAY: app.display, WEBKIT_DISABLE_COMPOSITING_MODE: '1' }, timeout: 300000 },
      (e, stdout) => (e ? reject(e) : resolve(stdout))));
  const plainLoad = Number(/plain_page_load_ms (\d+)/.exec(plain)[1]);
  const plainFrame = Number(/plain_page_longest_frame_ms (\d+)/.exec(plain)[1]);
  const longest = Math.max(...loads.map((x) => x.longestFrame));
  console.log(`aggregation_plain_page_load_ms ${plainLoad} (a bare WebKitGTK page doing the load the plain way, nothing of ours, median of 3; ${/plain_page_reader_chunks (.*)/.exec(plain)[1]} in its fetch's reader); the program's load ${(list / plainLoad).toFixed(2)} x it`);
  console.log(`aggregation_plain_page_longest_frame_ms ${plainFrame} (the longest of its 3 rounds); the program's ${(longest / plainFrame).toFixed(2)} x it`);
  console.log(`aggregation_plain_page_rounds ${/plain_page_rounds (.*)/.exec(plain)[1]} (rows ${/plain_page_rows (\d+)/.exec(plain)[1]})`);
  const round = (o) => Object.fromEntries(Object.entries(o).map(([k, v]) => [k, typeof v === 'number' ? Math.round(v) : v]));
  const pairs = reads.map((r, i) => ({ load_average: loadAverages[i], read_ms: Math.round(r.ms), load_ms: Math.round(loads[i].list) }));
  console.log(`aggregation_rounds ${JSON.stringify(pairs)}`);
  console.log(`aggregation_runs ${JSON.stringify({ reads: reads.map(round), loads: loads.map(round) })}`);
} finally {
  await app.close();
  removeTempDir(dir);
}
