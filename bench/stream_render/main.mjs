// The chat's streamed draft at the stand-in's fastest: the stand-in sends a generation of N
// tokens back to back (`--stream-tokens`), the test build shows it in the chat, and the page
// records every animation frame, every React commit and when the stream's bytes arrive.
// Prints `name value` lines: the stand-in's send time and rate (first to last token handed to
// its socket), when the last bytes reached the page, when the whole text was painted (paint
// rate: tokens over first token sent to whole text painted; backlog: whole text painted after
// the last token was sent), frame intervals and those over LONG_FRAME_MS beside as many frames
// of the idle page before, commits per second and per frame.
//   node bench/stream_render/main.mjs [test build binary] [tokens]   (defaults build/test/velquist, 2000)
//   STREAM_BENCH_TIMELINE=1 also prints every frame, commit and chunk on standard error.
//
// Painted: the text is in the draft card's DOM when a frame's requestAnimationFrame callback
// runs, so that frame shows it. Commits: every assignment of the React root's `current` tree,
// which React makes once per commit (production builds have no profiler); the bench wraps that
// property and the page's fetch (to time the stream's chunks) from outside; the program is
// unchanged. Stand-in times are moved onto the page's clock by the WebDriver round trip with
// the least time.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, startStandin, waitFor } from '../../e2e/lib/index.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const binary = path.resolve(process.argv[2] ?? path.join(here, '../../build/test/velquist'));
const TOKENS = Number(process.argv[3] ?? 2000);
// One refresh at 60 Hz is 16.7 ms; a frame counts as long once it also misses the timer's
// jitter of about a millisecond.
const LONG_FRAME_MS = 18;

const lit = (text) => JSON.stringify(text);
const xp = {
  heading: (text) => `//h1[normalize-space()=${lit(text)}]`,
  button: (text) => `//button[normalize-space()=${lit(text)}]`,
  enabledButtonWith: (text) => `//button[not(@disabled) and contains(normalize-space(), ${lit(text)})]`,
  textWith: (text) => `//*[contains(normalize-space(), ${lit(text)})]`,
  chat: '//section[@aria-label="チャット"]',
  input: '//textarea[@aria-label="メッセージ入力"]',
  send: '//button[@title="送信 (Shift+Enter)"]',
};

const standin = await startStandin({ args: ['--stream-tokens', String(TOKENS)] });
const app = await launch({
  binary,
  standinUrl: standin.url,
  roaming: { 'settings.json': { apiBaseUrl: standin.url, hasSeenWelcome: true } },
});

/** Clicks once the entrance animations have ended (WebDriver clicks where it looked). */
async function clickSettled(xpath, options) {
  const id = await app.element(xpath, options);
  await waitFor(() => app.run(() => document.getAnimations().every((a) => a.playState !== 'running')), {
    timeoutMs: 5000,
    what: 'the entrances to end',
  });
  await app.requireSession().elementClick(id);
}

async function typeIntoInput(text) {
  await app.requireSession().elementSendKeys(await app.element(xp.input), text);
  await waitFor(() => app.run((t) => document.querySelector('textarea[aria-label="メッセージ入力"]')?.value.includes(t), text), {
    timeoutMs: 5000,
    what: `"${text}" in the input`,
  });
}

/**
 * The page's clock (epoch ms) minus this process's, from the round trip with the least time
 * (the stand-in, another Node process, reads the same system clock as this one).
 */
async function pageClockOffset() {
  let best = { rtt: Infinity, offset: 0 };
  for (let i = 0; i < 15; i++) {
    const before = performance.timeOrigin + performance.now();
    const page = await app.run(() => performance.timeOrigin + performance.now());
    const after = performance.timeOrigin + performance.now();
    if (after - before < best.rtt) best = { rtt: after - before, offset: page - (before + after) / 2 };
  }
  return best;
}

/** Installed in the page: the frame and commit recorder. */
function installRecorder() {
  const container = document.getElementById('root');
  const key = Object.keys(container).find((k) => k.startsWith('__reactContainer$'));
  if (!key) throw new Error('no React root on #root');
  const fiberRoot = container[key].stateNode;
  const commits = [];
  let current = fiberRoot.current;
  Object.defineProperty(fiberRoot, 'current', {
    configurable: true,
    get: () => current,
    set(tree) {
      current = tree;
      commits.push(performance.now());
    },
  });
  // When the generation stream's bytes reach the page: its response body, timed chunk by chunk.
  const received = [];
  const fetchBefore = window.fetch;
  window.fetch = async (...args) => {
    const res = await fetchBefore(...args);
    if (!String(args[0]).endsWith('/api/generate_report/stream') || !res.body) return res;
    const timed = res.body.pipeThrough(
      new TransformStream({
        transform(chunk, out) {
          received.push([performance.now(), chunk.byteLength]);
          out.enqueue(chunk);
        },
      }),
    );
    return new Response(timed, { status: res.status, statusText: res.statusText, headers: res.headers });
  };
  // [rAF timestamp, callback time, shown length of the streaming text, the final sections shown]
  const frames = [];
  let running = true;
  const frame = (ts) => {
    const cards = document.querySelectorAll('.vq-draft');
    const card = cards[cards.length - 1];
    const raw = card?.querySelector('.vq-draft__raw');
    const sections = Boolean(card && !raw && card.querySelector('.vq-draft__section'));
    frames.push([ts, performance.now(), raw ? raw.textContent.length : 0, sections]);
    if (running) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  window.__streamBench = {
    stop() {
      running = false;
      window.fetch = fetchBefore;
      return { origin: performance.timeOrigin, commits, frames, received };
    },
  };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
};

try {
  await app.element(xp.button('ログイン'), { timeoutMs: 20000 });
  await app.type('//input[@type="email"]', 'doctor@example.test');
  await app.type('//input[@type="password"]', 'velquist-demo');
  await app.click(xp.button('ログイン'));
  await app.element(xp.heading('二段階認証'));
  await app.type('//input[@inputmode="numeric"]', '123456');
  await app.click(xp.button('認証する'));
  await app.element(xp.chat, { timeoutMs: 20000 });
  await clickSettled(xp.enabledButtonWith('患者IDで検索'));
  await app.element(xp.textWith('患者IDを入力してください'));
  await typeIntoInput('P-0001');
  await clickSettled(xp.send);
  await clickSettled(xp.enabledButtonWith('確認OK'));
  await app.element(xp.textWith('所見を入力してください'), { timeoutMs: 20000 });
  await typeIntoInput('右肺上葉に8mm大の結節を認めます。');

  // The test build's update check (5 s after start) fails against a closed port; its toast
  // would cover the send button and add its own renders to the figures.
  const toastClose = '//div[contains(@class,"vq-toast")]//button[@aria-label="閉じる"]';
  const toast = await app.element(toastClose, { timeoutMs: 15000 }).catch(() => null);
  if (toast) {
    await app.requireSession().elementClick(toast);
    await waitFor(() => app.run(() => !document.querySelector('.vq-toast')), { timeoutMs: 5000, what: 'the toast to close' });
  }

  const clock = await pageClockOffset();
  await app.run(installRecorder);
  // An idle stretch first, for the frame intervals of the page with nothing to do.
  await new Promise((resolve) => setTimeout(resolve, 3000));
  const sendAt = await app.run(() => performance.now());
  await clickSettled(xp.send);
  await app.element(xp.enabledButtonWith('確定する'), { timeoutMs: 120000 });
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const rec = await app.run(() => window.__streamBench.stop());

  const [timing] = await (await fetch(`${standin.url}/__standin/streams`)).json();
  if (!timing?.complete || timing.tokens !== TOKENS) throw new Error(`the stand-in's stream: ${JSON.stringify(timing)}`);
  // Stand-in times on the page's performance.now() scale.
  const toPage = (epoch) => epoch + clock.offset - rec.origin;
  const firstSent = toPage(timing.firstTokenAt);
  const lastSent = toPage(timing.lastTokenAt);

  const frames = rec.frames.map(([ts, at, shown, final]) => ({ ts, at, shown, final }));
  const firstPainted = frames.find((f) => f.shown > 0 || f.final);
  const allPainted = frames.find((f) => f.final || f.shown >= timing.length);
  if (!firstPainted || !allPainted) throw new Error('the draft was never painted');
  const lastStreaming = frames.filter((f) => f.at < allPainted.at).at(-1);

  // The stream's stretch: the frames from the last one before the first token was sent to the
  // one that painted the whole text, and the next (its interval is that paint's own frame).
  const start = frames.findIndex((f) => f.at >= firstSent);
  const end = frames.indexOf(allPainted);
  const inStream = frames.slice(Math.max(0, start - 1), end + 2);
  const intervals = (fs) => fs.slice(1).map((f, i) => f.ts - fs[i].ts);
  const streamIntervals = intervals(inStream);
  const idleFrames = frames.filter((f) => f.at < sendAt);
  const idleIntervals = intervals(idleFrames).slice(-streamIntervals.length);
  const long = (xs) => xs.filter((d) => d > LONG_FRAME_MS).length;

  // Commits between one frame's callback and the next, from the first token sent to the frame
  // that shows the whole text (the finished draft's own commit included).
  const commits = rec.commits.filter((t) => t >= firstSent && t <= allPainted.at);
  // Apart: the frames that ended before the stream's last bytes reached the page (tokens
  // still coming), and the last, which also commits the finished draft and what follows it.
  const lastReceived = rec.received.at(-1)?.[0] ?? NaN;
  const binned = inStream.slice(0, -1);
  const perFrame = binned.slice(1).map((f, i) => ({ end: f.at, n: commits.filter((t) => t > binned[i].at && t <= f.at).length }));
  const receiving = perFrame.filter((b) => b.end < lastReceived);
  const maxOf = (bs) => Math.max(0, ...bs.map((b) => b.n));
  const framesOverOne = perFrame.filter((b) => b.n > 1).length;
  const streamSeconds = (allPainted.at - firstSent) / 1000;
  const sendSeconds = (timing.lastTokenAt - timing.firstTokenAt) / 1000;

  if (process.env.STREAM_BENCH_TIMELINE) {
    const rel = (t) => (t - firstSent).toFixed(1);
    console.error(`sent ${rel(firstSent)} .. ${rel(lastSent)}`);
    for (const f of frames.filter((f) => f.at >= sendAt - 50 && f.at <= allPainted.at + 100)) console.error(`frame ${rel(f.at)} ts ${rel(f.ts)} shown ${f.shown} final ${f.final}`);
    for (const c of rec.commits.filter((t) => t >= sendAt - 50 && t <= allPainted.at + 100)) console.error(`commit ${rel(c)}`);
    for (const [t, n] of rec.received) console.error(`chunk ${rel(t)} ${n} bytes`);
  }
  const out = (name, value) => console.log(`${name} ${value}`);
  out('stream_tokens', `${TOKENS} (${timing.length} characters)`);
  out('stream_send_ms', (sendSeconds * 1000).toFixed(1));
  out('stream_send_rate_tokens_per_s', Math.round(TOKENS / sendSeconds));
  out('stream_received_ms', `${(lastReceived - firstSent).toFixed(1)} (first token sent to the stream's last bytes in the page, ${rec.received.length} chunks)`);
  out('stream_paint_ms', `${(streamSeconds * 1000).toFixed(1)} (first token sent to the whole text painted)`);
  out('stream_paint_rate_tokens_per_s', Math.round(TOKENS / streamSeconds));
  out('stream_first_text_painted_after_sent_ms', (firstPainted.at - firstSent).toFixed(1));
  out('stream_backlog_ms', `${(allPainted.at - lastSent).toFixed(1)} (whole text painted after the last token was sent; clock uncertainty ±${(clock.rtt / 2).toFixed(1)} ms)`);
  out('stream_typewriter_shown_before_final', `${lastStreaming?.shown ?? 0} of ${timing.length} characters`);
  out('stream_frames', binned.length);
  out('stream_frame_interval_median_ms', median(streamIntervals).toFixed(1));
  out('stream_frame_interval_max_ms', Math.max(...streamIntervals).toFixed(1));
  out(`stream_long_frames_over_${LONG_FRAME_MS}ms`, `${long(streamIntervals)} of ${streamIntervals.length} (idle page, as many frames before: ${long(idleIntervals)})`);
  out('stream_commits', commits.length);
  out('stream_commits_per_s', Math.round(commits.length / streamSeconds));
  out('stream_frames_per_s', Math.round((binned.length - 1) / streamSeconds));
  out('stream_max_commits_per_frame_while_receiving', `${maxOf(receiving)} (${receiving.length} frames)`);
  out('stream_commits_in_the_frame_that_paints_the_whole_text', perFrame.at(-1)?.n ?? 0);
  out('stream_max_commits_per_frame', maxOf(perFrame));
  out('stream_frames_with_more_than_one_commit', framesOverOne);
} finally {
  await app.close();
  await standin.stop();
}
