// Memory of the program's own process over many opened and closed windows: the test build,
// driven over WebDriver, opens and closes a side panel N times and the mini float M times from
// the main window's page, and prints RSS, PSS and the malloc heap before and after.
//   node bench/window_cycles.mjs [panels=1000] [floats=200]
import fs from 'node:fs';
import { launch, processTree } from '../e2e/lib/index.mjs';

const panels = Number(process.argv[2] ?? 1000);
const floats = Number(process.argv[3] ?? 200);
const GOAL_KIB = 2048; // growth allowed over 1,000 panel cycles

const app = await launch({ scriptTimeoutMs: 600000 });
const [pid] = app.programPids();
const kibOf = (p, file, field) => Number(new RegExp(`^${field}:\\s+(\\d+)`, 'm').exec(fs.readFileSync(`/proc/${p}/${file}`, 'utf8'))?.[1] ?? NaN);
const kib = (file, field) => kibOf(pid, file, field);
// The web process the windows share (related views): the program's WebKitWebProcess child.
const webPid = () =>
  processTree(pid).find((p) => p !== pid && /WebKitWebProces/.test(fs.readFileSync(`/proc/${p}/comm`, 'utf8')));

async function cycles(kind, n) {
  for (let done = 0; done < n; done += 100) {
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
        } else {
          await vq.invoke('open_mini_float', {});
          await vq.invoke('close_mini_float', {});
          await gone('mini-float');
        }
      }
    }, kind, Math.min(100, n - done));
    if (!r.ok) throw new Error(JSON.stringify(r.error));
  }
}

async function sample() {
  const live = (await app.invoke('vq_test_live_windows')).value;
  const web = webPid();
  return {
    rss: kib('status', 'VmRSS'),
    pss: kib('smaps_rollup', 'Pss'),
    heap: Math.round(live.heapBytes / 1024),
    web_rss: web ? kibOf(web, 'status', 'VmRSS') : NaN,
    live,
  };
}

function report(name, n, a, b) {
  const d = (k) => b[k] - a[k];
  console.log(`${name}_cycles ${n}`);
  for (const k of ['rss', 'pss', 'heap', 'web_rss']) console.log(`${name}_${k}_kib ${a[k]} -> ${b[k]} (${d(k) >= 0 ? '+' : ''}${d(k)}, ${(d(k) / n).toFixed(1)} per cycle)`);
  console.log(`${name}_windows_left ${JSON.stringify(b.live)}`);
}

// The program's one-time loads (the update check brings libcurl and TLS in a few seconds after
// start) must be done before the first sample: wait until its memory has held still for a while.
async function settle() {
  const SETTLED_KIB = 256;
  let last = kib('status', 'VmRSS');
  for (let still = 0, waited = 0; still < 3 && waited < 60; waited++) {
    await new Promise((res) => setTimeout(res, 1000));
    const now = kib('status', 'VmRSS');
    still = Math.abs(now - last) < SETTLED_KIB ? still + 1 : 0;
    last = now;
  }
}

try {
  await cycles('panel', 20); // warm the caches first
  await settle();
  const start = await sample();
  await cycles('panel', panels);
  const afterPanels = await sample();
  await cycles('float', floats);
  const afterFloats = await sample();
  report('panel', panels, start, afterPanels);
  report('mini_float', floats, afterPanels, afterFloats);
  const growth = ((afterPanels.rss - start.rss) * 1000) / panels;
  console.log(`panel_rss_growth_per_1000_kib ${Math.round(growth)} (goal < ${GOAL_KIB}: ${growth < GOAL_KIB ? 'met' : 'not met'})`);
} finally {
  await app.close();
}
