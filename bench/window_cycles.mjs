// Memory over many opened and closed windows: the test build, driven over WebDriver, opens and
// closes a side panel N times and the mini float M times from the main window's page, and prints
// the growth of the program's own process (RSS, PSS, malloc heap) and of the web process the
// windows share (RSS). Beside the panel, in the same run, its floor: the same cycles of a window
// with an empty page (the framework's page scripts only), in a launch of its own, so that neither
// carries the other's one-time growth or garbage.
//   node bench/window_cycles.mjs [panels=1000] [floats=200]
import fs from 'node:fs';
import { launch, processTree } from '../e2e/lib/index.mjs';

const panels = Number(process.argv[2] ?? 1000);
const floats = Number(process.argv[3] ?? 200);
const PROGRAM_GOAL_KIB = 2048; // the program's RSS over 1,000 panel cycles: less than this
const WEB_GOAL_KIB = 5120; // the web process's RSS over 1,000 panel cycles: within this
const BLOCK = 100;

let app;
let pid;
const kibOf = (p, file, field) => Number(new RegExp(`^${field}:\\s+(\\d+)`, 'm').exec(fs.readFileSync(`/proc/${p}/${file}`, 'utf8'))?.[1] ?? NaN);
const kib = (file, field) => kibOf(pid, file, field);
// The web process the windows share (related views): the program's WebKitWebProcess child.
const webPid = () =>
  processTree(pid).find((p) => p !== pid && /WebKitWebProces/.test(fs.readFileSync(`/proc/${p}/comm`, 'utf8')));
const sleep = (ms) => new Promise((res) => setTimeout(res, ms));

async function cycles(kind, n) {
  const r = await app.runAsync(async (kind, count) => {
    const vq = window.__VQ__;
    const gone = async (label) => {
      for (let k = 0; k < 500; k++) {
        if (!(await vq.invoke('plugin:window|get_all_windows', {})).includes(label)) return;
        await new Promise((res) => setTimeout(res, 5));
      }
      throw new Error(`${label} did not close`);
    };
    for (let i = 0; i < count; i++) {
      if (kind === 'panel') {
        await vq.invoke('open_tnm_ref_panel', {});
        await vq.invoke('close_side_panel', { label: 'tnm-ref-panel' });
        await gone('tnm-ref-panel');
      } else if (kind === 'floor') {
        await vq.invoke('vq_test_open_floor_window', {});
        await vq.invoke('plugin:window|close', { label: 'vq-test-floor' });
        await gone('vq-test-floor');
      } else {
        await vq.invoke('open_mini_float', {});
        await vq.invoke('close_mini_float', {});
        await gone('mini-float');
      }
    }
  }, kind, n);
  if (!r.ok) throw new Error(JSON.stringify(r.error));
}

const FIELDS = ['rss_untrimmed', 'rss', 'pss', 'heap', 'web_rss'];

// After a pause (the page's collector and sweeper run on timers once the cycles stop) and with
// the program's free heap pages handed back (the RSS before that beside it): what is kept, not
// what was freed and not yet returned.
// The web process's figure is the least of ten readings over 20 s: its collections come when
// they come, and what it keeps is what is left between them.
async function sample() {
  await sleep(4000);
  const web = webPid();
  let webRss = Infinity;
  for (let i = 0; i < 10; i++) {
    webRss = Math.min(webRss, web ? kibOf(web, 'status', 'VmRSS') : NaN);
    await sleep(2000);
  }
  const untrimmed = kib('status', 'VmRSS');
  await app.invoke('vq_test_trim_heap');
  const live = (await app.invoke('vq_test_live_windows')).value;
  return {
    rss_untrimmed: untrimmed,
    rss: kib('status', 'VmRSS'),
    pss: kib('smaps_rollup', 'Pss'),
    heap: Math.round(live.heapBytes / 1024),
    web_rss: webRss,
    live,
  };
}

const growth = (a, b) => Object.fromEntries(FIELDS.map((k) => [k, b[k] - a[k]]));
function report(name, n, d, live) {
  console.log(`${name}_cycles ${n}`);
  const sign = (v) => (v >= 0 ? '+' : '');
  for (const k of FIELDS) console.log(`${name}_${k}_growth_kib ${sign(d[k])}${d[k]} (${(d[k] / n).toFixed(1)} per cycle)`);
  console.log(`${name}_windows_left ${JSON.stringify(live)}`);
}

// The program's one-time loads (the update check brings libcurl and TLS in a few seconds after
// start) must be done before the first sample: wait until its memory has held still for a while.
async function settle() {
  const SETTLED_KIB = 256;
  let last = kib('status', 'VmRSS');
  for (let still = 0, waited = 0; still < 3 && waited < 60; waited++) {
    await sleep(1000);
    const now = kib('status', 'VmRSS');
    still = Math.abs(now - last) < SETTLED_KIB ? still + 1 : 0;
    last = now;
  }
}

const perThousand = (v, n) => Math.round((v * 1000) / n);

const loadAverage = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

/** One launch: `kind` cycled `n` times after a warm-up (then, for the panel, the mini float). */
async function run(kind, n) {
  app = await launch({ scriptTimeoutMs: 600000 });
  [pid] = app.programPids();
  try {
    await cycles(kind, 20); // warm the caches first
    await settle();
    const from = await sample();
    for (let done = 0; done < n; done += BLOCK) await cycles(kind, Math.min(BLOCK, n - done));
    const to = await sample();
    report(kind, n, growth(from, to), to.live);
    console.log(`${kind}_from_to_kib program ${from.rss} -> ${to.rss}, web ${from.web_rss} -> ${to.web_rss}`);
    if (kind !== 'panel' || floats === 0) return growth(from, to);
    for (let done = 0; done < floats; done += BLOCK) await cycles('float', Math.min(BLOCK, floats - done));
    const afterFloats = await sample();
    report('mini_float', floats, growth(to, afterFloats), afterFloats.live);
    return growth(from, to);
  } finally {
    await app.close();
  }
}

console.log(`load_average ${loadAverage()}`);
const floor = await run('floor', panels);
const panel = await run('panel', panels);
const program = perThousand(panel.rss, panels);
const web = perThousand(panel.web_rss, panels);
console.log(`panel_rss_growth_per_1000_kib ${program} (floor ${perThousand(floor.rss, panels)}; goal < ${PROGRAM_GOAL_KIB}: ${program < PROGRAM_GOAL_KIB ? 'met' : 'not met'})`);
console.log(`panel_web_rss_growth_per_1000_kib ${web} (floor ${perThousand(floor.web_rss, panels)}; goal <= ${WEB_GOAL_KIB}: ${web <= WEB_GOAL_KIB ? 'met' : 'not met'})`);
console.log(`load_average ${loadAverage()}`);
