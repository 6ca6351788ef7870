// Memory over many cases one after another in the chat: the test build, driven over WebDriver
// against the stand-in, signs in, then N times takes the patient, sends the findings, waits for
// the generated draft and starts over (新規, 保存せずに新規作成). Prints the growth of the web process
// the windows share (RSS) and of the program's own process, and beside them, in the same run,
// their floor: as many start-overs with no case in them (新規 on the chat's first screen), in a
// launch of its own; both after a warm-up of 100. Each step runs in the page (its clicks and
// typing reach React as the doctor's would), 50 cases to a script, so that WebDriver's round
// trips do not set the pace. Beside the web process's RSS, the pages' script heap as the last full
// collection before each sample left it: what the scripts keep, apart from the rest of the process.
//   node bench/generations/main.mjs [test build binary] [generations=500]
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chatSteps } from '../../e2e/lib/chat.mjs';
import { launch, processTree, sleep, startStandin } from '../../e2e/lib/index.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const binary = path.resolve(process.argv[2] ?? path.join(here, '../../build/test/velquist'));
const generations = Number(process.argv[3] ?? 500);
const WEB_GOAL_KIB = 5120; // the web process's RSS over 500 generations: within this
const BLOCK = 50;
// Cases before the first sample: over the first hundred the web process still grows by some
// 18 MB that then levels off (the series printed shows it), which is not what a case keeps.
const WARM = 100;
const FINDINGS = '右肺上葉に8mm大の結節を認めます。';

/** In the page: `count` cases (`generate`) or bare start-overs, each back at the first screen. */
async function inPage(count, generate, findings) {
  const find = (xpath) => document.evaluate(xpath, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
  const lit = (t) => JSON.stringify(t);
  const enabledWith = (t) => `//button[not(@disabled) and contains(normalize-space(), ${lit(t)})]`;
  const chat = '//section[@aria-label="チャット"]';
  const waitFor = async (xpath, what, timeoutMs = 60000) => {
    const until = performance.now() + timeoutMs;
    for (;;) {
      const el = find(xpath);
      if (el) return el;
      if (performance.now() > until) throw new Error(`timed out waiting for ${what}`);
      await new Promise((res) => setTimeout(res, 10));
    }
  };
  const type = (text) => {
    const box = /** @type {HTMLTextAreaElement} */ (find('//textarea[@aria-label="メッセージ入力"]'));
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(box, text);
    box.dispatchEvent(new Event('input', { bubbles: true }));
  };
  const send = async () => (await waitFor('//button[@title="送信 (Shift+Enter)" and not(@disabled)]', 'the send button')).click();
  // The first screen of a case: the conversation holds nothing but its opening.
  const firstScreen = `${chat}[not(.//*[contains(., "所見を入力してください")])]//button[not(@disabled) and not(@data-bench-stale) and contains(normalize-space(), "患者IDで検索")]`;
  for (let i = 0; i < count; i++) {
    if (generate) {
      (await waitFor(firstScreen, 'the first screen')).click();
      await waitFor(`${chat}//*[contains(normalize-space(), "患者IDを入力してください")]`, 'the patient question');
      type('P-0001');
      await send();
      (await waitFor(enabledWith('確認OK'), 'the patient card')).click();
      await waitFor(`${chat}//*[contains(normalize-space(), "所見を入力してください")]`, 'the findings question');
      type(findings);
      await send();
      await waitFor(enabledWith('確定する'), 'the draft');
      (await waitFor('//button[normalize-space()="新規"]', 'the new-report button')).click();
      (await waitFor(enabledWith('保存せずに新規作成'), 'the start-over question')).click();
    } else {
      // The next case's first screen is drawn anew: the old one's button is marked to tell them apart.
      find(firstScreen)?.setAttribute('data-bench-stale', '');
      (await waitFor('//button[normalize-space()="新規"]', 'the new-report button')).click();
    }
    await waitFor(firstScreen, 'the next case');
  }
}

// The page's script heap as its collector leaves it. With JSC_logGC the web process writes each
// collection's sizes to its standard error, which the harness keeps in the program's log: the
// size after the latest full collection is what the pages' scripts hold, without the garbage that
// waits for the next one (the resident memory shows both). The main page's heap is the one that
// collects most often.
function scriptHeapKib(logPath) {
  const vms = new Map(); // heap -> { kind of the collection under way, collections, last full }
  for (const line of fs.readFileSync(logPath, 'utf8').split('\n')) {
    const start = /^\[GC<(\w+)>: START \w+ \d+kb => (\w+)/.exec(line);
    const end = start ? null : /^\[GC<(\w+)>: .*=> (\d+)kb, .*END\]/.exec(line);
    const vm = vms.get((start ?? end)?.[1]) ?? { kind: '', collections: 0, full: NaN };
    if (start) vms.set(start[1], { ...vm, kind: start[2] });
    else if (end) vms.set(end[1], { kind: '', collections: vm.collections + 1, full: vm.kind === 'FullCollection' ? Number(end[2]) : vm.full });
  }
  let main = { collections: 0, full: NaN };
  for (const vm of vms.values()) if (vm.collections > main.collections) main = vm;
  return main.full;
}

const kibOf = (pid, file, field) => Number(new RegExp(`^${field}:\\s+(\\d+)`, 'm').exec(fs.readFileSync(`/proc/${pid}/${file}`, 'utf8'))?.[1] ?? NaN);
const loadAverage = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

/** One launch: `n` cases (or bare start-overs) after the warm-up; the growth over them. */
async function run(standin, generate, n) {
  const app = await launch({
    binary,
    standinUrl: standin.url,
    scriptTimeoutMs: 900000,
    env: { JSC_logGC: '1' },
    roaming: { 'settings.json': { apiBaseUrl: standin.url, hasSeenWelcome: true } },
  });
  try {
    const [pid] = app.programPids();
    const webPid = () => processTree(pid).find((p) => p !== pid && /WebKitWebProces/.test(fs.readFileSync(`/proc/${p}/comm`, 'utf8')));
    // After a pause (the page's collector and sweeper run on timers), the program's free heap
    // pages handed back: what is kept, not what was freed and not yet returned.
    const sample = async () => {
      await sleep(10000);
      await app.invoke('vq_test_trim_heap');
      return { web: kibOf(webPid(), 'status', 'VmRSS'), program: kibOf(pid, 'status', 'VmRSS'), script: scriptHeapKib(app.logPath) };
    };
    // The web process after each block (least of three readings a second apart), to tell a
    // steady growth from one that levels off.
    const series = [];
    const cases = async (count, record = false) => {
      for (let done = 0; done < count; done += BLOCK) {
        const r = await app.runAsync(inPage, Math.min(BLOCK, count - done), generate, FINDINGS);
        if (!r.ok) throw new Error(JSON.stringify(r.error));
        if (!record) continue;
        let least = Infinity;
        for (let i = 0; i < 3; i++, await sleep(1000)) least = Math.min(least, kibOf(webPid(), 'status', 'VmRSS'));
        series.push(least);
      }
    };
    await chatSteps(() => app).signIn();
    await cases(WARM);
    const from = await sample();
    const started = Date.now();
    await cases(n, true);
    const seconds = (Date.now() - started) / 1000 - series.length * 3;
    const to = await sample();
    return { web: to.web - from.web, program: to.program - from.program, script: to.script - from.script, from, to, seconds, series };
  } finally {
    await app.close();
  }
}

const standin = await startStandin();
try {
  console.log(`load_average ${loadAverage()}`);
  const floor = await run(standin, false, generations);
  const cases = await run(standin, true, generations);
  const sign = (v) => (v >= 0 ? `+${v}` : String(v));
  for (const [name, r] of [['start_over_floor', floor], ['generations', cases]]) {
    console.log(`${name}_count ${generations} (${r.seconds.toFixed(0)} s)`);
    console.log(`${name}_web_rss_kib ${r.from.web} -> ${r.to.web} (${sign(r.web)})`);
    console.log(`${name}_program_rss_kib ${r.from.program} -> ${r.to.program} (${sign(r.program)})`);
    console.log(`${name}_web_rss_every_${BLOCK}_kib ${r.series.join(' ')}`);
    console.log(`${name}_web_script_heap_kib ${r.from.script} -> ${r.to.script} (${sign(r.script)}; after the latest full collection)`);
  }
  console.log(`generations_web_rss_growth_kib ${sign(cases.web)} (floor ${sign(floor.web)}; goal <= ${WEB_GOAL_KIB} over 500: ${cases.web <= WEB_GOAL_KIB ? 'met' : 'not met'})`);
  console.log(`load_average ${loadAverage()}`);
} finally {
  await standin.stop();
}
