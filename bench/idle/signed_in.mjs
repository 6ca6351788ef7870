#!/usr/bin/env node
// Idle, signed in: the test build signed in once against the stand-in, then started again on the
// same profile (a restored session, as a doctor's morning start), left alone with the chat screen
// shown. Over the window it reads, for every thread of the program's own process, the time on a
// CPU from /proc/<pid>/task/<tid>/schedstat (nanoseconds, not clock ticks: a process that wakes
// for a few microseconds now and then is charged a whole tick by the tick count, or none) and
// the voluntary context switches (its wake-ups). The driver that launched it sends nothing in the
// window. The web content and network processes it started get a line of their own. No window
// manager: the program follows the active window through the X server's events.
//
// Usage: node bench/idle/signed_in.mjs [settle_s=40] [window_s=60]
import fs from 'node:fs';
import path from 'node:path';
import { launch, processTree, startStandin, sleep, waitFor } from '../../e2e/lib/index.mjs';
import { chatSteps, chatXPaths } from '../../e2e/lib/chat.mjs';

const settleS = Number(process.argv[2] ?? 40);
const windowS = Number(process.argv[3] ?? 60);

/** tid -> {comm, ns, switches} for every thread of `pid` now. */
function threads(pid) {
  const out = new Map();
  let tids = [];
  try {
    tids = fs.readdirSync(`/proc/${pid}/task`);
  } catch {
    // The process ended.
  }
  for (const tid of tids) {
    try {
      const base = `/proc/${pid}/task/${tid}`;
      const ns = Number(fs.readFileSync(`${base}/schedstat`, 'utf8').split(' ')[0]);
      const switches = Number(/^voluntary_ctxt_switches:\s*(\d+)/m.exec(fs.readFileSync(`${base}/status`, 'utf8'))[1]);
      out.set(tid, { comm: fs.readFileSync(`${base}/comm`, 'utf8').trim(), ns, switches });
    } catch {
      // The thread ended between the listing and the read.
    }
  }
  return out;
}

const standin = await startStandin();
const settings = { 'settings.json': { apiBaseUrl: standin.url, hasSeenWelcome: true, workMode: 'chat', autoUpdate: false } };
let app = await launch({ standinUrl: standin.url, roaming: settings, keepProfile: true });
try {
  await chatSteps(() => app).signIn();
  const { profile } = app;
  // The session is kept once the token is stored.
  await waitFor(() => fs.existsSync(path.join(profile.roaming, 'auth.json')), { timeoutMs: 10000, what: 'the stored session' });
  await app.close();
  app = await launch({ standinUrl: standin.url, profile });
  await app.element(chatXPaths.chat, { timeoutMs: 20000 }).catch(async (e) => {
    e.message += `; the window showed: ${await app.run(() => document.body.innerText).catch(() => '?')}`;
    throw e;
  });
  const [pid] = app.programPids();
  // The web content and network processes the program started: their own line, beside ours.
  const helpers = processTree(pid).filter((p) => p !== pid);
  await sleep(settleS * 1000);
  const before = [pid, ...helpers].map(threads);
  await sleep(windowS * 1000);
  const after = [pid, ...helpers].map(threads);

  const figures = (i) => {
    // A thread that started inside the window counts whole; one that ended is lost (rare at idle).
    const per = [...after[i]].map(([tid, t]) => {
      const b = before[i].get(tid) ?? { ns: 0, switches: 0 };
      return { tid, comm: t.comm, ns: t.ns - b.ns, switches: t.switches - b.switches };
    });
    return { per, ns: per.reduce((s, t) => s + t.ns, 0), switches: per.reduce((s, t) => s + t.switches, 0) };
  };
  const line = (name, { ns, switches }) => {
    console.log(`${name}_wakeups_per_s ${(switches / windowS).toFixed(2)}`);
    console.log(`${name}_cpu_percent ${((ns / (windowS * 1e9)) * 100).toFixed(3)}`);
  };
  const own = figures(0);
  line('idle_signed_in', own);
  for (const t of own.per.filter((x) => x.switches > 0 || x.ns > 0).sort((a, b) => b.ns - a.ns)) {
    console.log(`# thread ${t.comm} (${t.tid}): ${(t.ns / 1e6).toFixed(2)} ms on a CPU, ${t.switches} wake-ups`);
  }
  const web = helpers.map((_, i) => figures(i + 1)).reduce((a, b) => ({ ns: a.ns + b.ns, switches: a.switches + b.switches }), { ns: 0, switches: 0 });
  line('idle_signed_in_web_processes', web);
  const ended = before.reduce((n, b, i) => n + [...b.keys()].filter((tid) => !after[i].has(tid)).length, 0);
  if (ended) console.log(`# ${ended} thread(s) ended inside the window (not counted)`);
} finally {
  await app.close();
  await standin.stop();
}
