// The editor's review step split over two windows: keystrokes in the main window's draft editor
// and the same text arriving in the review panel's store, in the real program (test build,
// driven over WebDriver, against the stand-in).
//   sync      a keystroke's input event in the main window (its time on the system clock) to the
//             moment the panel's own listener of `review-sync-from-main` has run with a draft
//             equal to the text after that keystroke (the panel's store then holds it)
//   floor     the bare event bus in the same run: the main window emits an event of the same size
//             to all windows at the same pace, the panel's listener notes its arrival
// Keys are typed one at a time (one WebDriver call each, about a fast typist's pace).
// Prints `name value` lines: median, 95th percentile and largest of each, in milliseconds.
//   node bench/review_sync/main.mjs [test build binary] [keystrokes=200]
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chatSteps, startChatProgram } from '../../e2e/lib/chat.mjs';
import { waitFor } from '../../e2e/lib/index.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
process.env.VQ_BINARY ??= path.resolve(process.argv[2] ?? path.join(here, '../../build/test/velquist'));
const KEYS = Number(process.argv[3] ?? 200);
const DRAFT_FIELD = 'textarea[aria-label="生成レポート"]';

const { standin, app } = await startChatProgram({ workMode: 'editor', reviewPanelMode: 'window', streamingGeneration: true, autoUpdate: false });
const { clickSettled, signIn } = chatSteps(() => app);

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor(q * s.length))] : NaN;
};
const print = (name, xs) => {
  console.log(`${name}_median_ms ${quantile(xs, 0.5).toFixed(2)}`);
  console.log(`${name}_p95_ms ${quantile(xs, 0.95).toFixed(2)}`);
  console.log(`${name}_max_ms ${Math.max(...xs).toFixed(2)}`);
};

try {
  await signIn('//section[@aria-label="エディタ"]');
  const findings = await app.element('//textarea[@aria-label="所見入力"]');
  await app.requireSession().elementSendKeys(findings, '左肺下葉に5mm大の結節');
  await clickSettled('//button[@title="Shift+Enter でも実行" and not(@disabled)]');
  await app.element(`//textarea[@aria-label="生成レポート" and contains(., "結論")]`, { timeoutMs: 30000 });
  await app.findWindow('review-panel', { timeoutMs: 20000 });
  await app.element('//*[contains(normalize-space(), "臨床判定")]', { timeoutMs: 20000 });

  // The panel: its own listeners beside the page's, registered after them, so they run after the
  // store has taken the snapshot.
  // The draft each update gives: a whole snapshot's, or the one before with an append's tail.
  const armed = await app.runAsync(async () => {
    const rec = (window.__syncBench = { drafts: [], pings: [], draft: null });
    await window.__VQ__.listen('review-sync-from-main', (e) => {
      const append = e.payload?.draftAppend;
      if (!append) rec.draft = e.payload?.draftReport ?? null;
      else rec.draft = rec.draft !== null && rec.draft.length === append.from ? rec.draft + append.text : null;
      rec.drafts.push([performance.timeOrigin + performance.now(), rec.draft]);
    });
    await window.__VQ__.listen('bench-ping', (e) => {
      rec.pings.push([performance.timeOrigin + performance.now(), e.payload?.n]);
    });
  });
  if (!armed.ok) throw new Error(`panel listeners: ${JSON.stringify(armed.error)}`);
  // The listener's first draft: the whole snapshot the main window answers a request with.
  await app.runAsync(() => window.__VQ__.emit('review-sync-request-snapshot', null));
  await waitFor(() => app.run(() => window.__syncBench.draft !== null), { timeoutMs: 5000, what: 'the whole snapshot in the panel' });

  // The main window: the time of every input event of the draft editor, with the text after it.
  await app.findWindow('main');
  await app.run((sel) => {
    const rec = (window.__syncBench = { inputs: [] });
    const field = document.querySelector(sel);
    field.addEventListener('input', () => rec.inputs.push([performance.timeOrigin + performance.now(), field.value]), { capture: true });
    field.focus();
    field.setSelectionRange(field.value.length, field.value.length);
  }, DRAFT_FIELD);
  const draft = await app.element(`//textarea[@aria-label="生成レポート"]`);
  const session = app.requireSession();
  for (let i = 0; i < KEYS; i++) await session.elementSendKeys(draft, 'abcdefghij'[i % 10]);

  // The floor: the same number of broadcasts of a snapshot-sized payload, at the same pace.
  const size = await app.run((sel) => document.querySelector(sel).value.length, DRAFT_FIELD);
  const pings = [];
  for (let i = 0; i < KEYS; i++) {
    pings.push(
      await app.run((n, len) => {
        const at = performance.timeOrigin + performance.now();
        window.__VQ__.emit('bench-ping', { n, draftReport: 'x'.repeat(len), corrections: [], judgmentResult: null });
        return at;
      }, i, size),
    );
  }
  const inputs = await app.run(() => window.__syncBench.inputs);

  await app.findWindow('review-panel');
  await waitFor(async () => (await app.run(() => window.__syncBench.pings.length)) >= KEYS, { timeoutMs: 20000, what: 'every ping in the panel' });
  const { drafts, pings: arrived } = await app.run(() => window.__syncBench);

  const sync = [];
  let missing = 0;
  for (const [at, text] of inputs) {
    const hit = drafts.find(([t, d]) => t >= at && d === text);
    if (hit) sync.push(hit[0] - at);
    else missing += 1;
  }
  const floor = arrived.map(([t, n]) => t - pings[n]);
  console.log(`keystrokes ${inputs.length}`);
  console.log(`keystrokes_not_seen_in_panel ${missing}`);
  print('review_sync', sync);
  print('event_floor', floor);
} finally {
  await app.close();
  await standin.stop();
}
