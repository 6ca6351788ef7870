// A streamed draft from the stand-in in the chat or the editor, at the stand-in's fastest or paced:
// the stand-in sends a generation of N tokens back to back (`--stream-tokens`) or R a second
// (`--stream-rate`), the test build shows it, and the page records every animation frame, every
// React commit and when the stream's bytes and tokens arrive.
//   node bench/stream_render/main.mjs [test build binary] [tokens] [chat|editor] [rate] [keys]
//     defaults build/test/velquist, 2000, chat, 0 (full speed); keys (editor, paced): that many
//     keystrokes typed in the findings while the draft streams, and as many before it
//   STREAM_BENCH_TIMELINE=1 also prints every frame, commit and chunk on standard error.
// Prints `name value` lines, each figure beside its floor from the same run:
//   - the stand-in's send time and rate; when the stream's last bytes reached the page; when the
//     whole text was painted (backlog: after the last token was sent); frame intervals and those
//     over LONG_FRAME_MS beside as many frames of the idle page before; commits per second and
//     per frame;
//   - when the finished draft was in place (chat: its sections; editor: the text field back): the
//     frames are measured up to it;
//   - the bare stream (a floor through our own transport: the page's fetch, which is the shell's
//     fetch bridge): once the draft is done, the page reads the same request again with
//     nothing showing it, first token sent to its last bytes in the page; and that plus one idle
//     frame, the soonest a stream shorter than a frame can be painted; beside it the stand-in's
//     send time of each. The stand-in (a Node process) sends its first streams of a run two to
//     three times slower than once it has sent some WARM_TOKENS tokens, so in the editor at full
//     speed the page first reads the first draft's request again, with nothing shown, until the
//     stand-in has sent that many (2,000 tokens: three more streams; 10,000: none), and the
//     stream measured and the bare one are sent alike;
//   - paced: at every frame, the characters arrived by the frame before less those shown (the
//     typewriter's step, 8, is one frame's reveal), and from the last token's arrival to the
//     whole text painted, beside the idle page's frame interval;
//   - editor: the updates sent to the review panel per frame, and the panel's last draft against
//     the main window's (the panel in its own window); with keys: each keystroke's input event in
//     the findings to the next frame, while streaming and before it (floor).
//
// Painted: the text is in the draft's DOM (chat: the card's streaming body, or its sections once
// finished; editor: the draft field's value) after a frame's last requestAnimationFrame callback
// (the page's own included: the bench wraps requestAnimationFrame), so that frame shows it. Commits: every assignment of the React root's `current` tree, which
// React makes once per commit (production builds have no profiler); the bench wraps that
// property, the page's fetch (to time the stream's chunks) and the main window's event emit from
// outside; the program is unchanged. Stand-in times are moved onto the page's clock by the
// WebDriver round trip with the least time.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { chatSteps, chatXPaths as xp } from '../../e2e/lib/chat.mjs';
import { launch, makeTempDir, removeTempDir, startStandin, waitFor } from '../../e2e/lib/index.mjs';

const run = promisify(execFile);

const here = path.dirname(fileURLToPath(import.meta.url));
const binary = path.resolve(process.argv[2] ?? path.join(here, '../../build/test/velquist'));
const TOKENS = Number(process.argv[3] ?? 2000);
const SCREEN = process.argv[4] ?? 'chat';
const RATE = Number(process.argv[5] ?? 0);
const KEYS = Number(process.argv[6] ?? 0);
if (!['chat', 'editor'].includes(SCREEN)) throw new Error(`screen: chat or editor, not ${SCREEN}`);
const EDITOR = SCREEN === 'editor';
// One refresh at 60 Hz is 16.7 ms; a frame counts as long once it also misses the timer's
// jitter of about a millisecond.
const LONG_FRAME_MS = 18;
const TYPEWRITER_STEP = 8;
const WARM_TOKENS = 8000;

const standinArgs = ['--stream-tokens', String(TOKENS)];
if (RATE > 0) standinArgs.push('--stream-rate', String(RATE));
const standin = await startStandin({ args: standinArgs });
const settings = { apiBaseUrl: standin.url, hasSeenWelcome: true, autoUpdate: false };
if (EDITOR) Object.assign(settings, { workMode: 'editor', reviewPanelMode: 'window', streamingGeneration: true });
const app = await launch({ binary, standinUrl: standin.url, roaming: { 'settings.json': settings } });
const { clickSettled, signIn, reachFindings } = chatSteps(() => app);

const FINDINGS = 'textarea[aria-label="所見入力"]';

async function typeIntoChat(text) {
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

/** Installed in the main window: the frame, commit, chunk, emit and keystroke recorder. */
function installRecorder(editor, findingsSelector) {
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
  // When the generation stream's bytes reach the page: its response body, timed chunk by chunk,
  // with the token characters each chunk completes (its events read as the program reads them).
  // Per stream: [time, bytes, token characters so far] of each chunk. The last stream is the
  // one measured (the editor's revision: its first draft also opens the review panel's window).
  const streams = [];
  let request = null;
  const fetchBefore = window.fetch;
  // Chunks are only timed and kept while the stream runs; their token characters are counted
  // once it is over, so the bench adds no parsing of its own to the stream's time.
  const timedBody = (res, into) => {
    const decoder = new TextDecoder();
    return res.body.pipeThrough(
      new TransformStream({
        transform(chunk, out) {
          into.push([performance.now(), chunk.byteLength, decoder.decode(chunk, { stream: true })]);
          out.enqueue(chunk);
        },
      }),
    );
  };
  /** [time, bytes, token characters arrived so far] per chunk. */
  const counted = (chunks) => {
    let buffer = '';
    let chars = 0;
    return chunks.map(([at, bytes, text]) => {
      buffer += text;
      let cut;
      let from = 0;
      while ((cut = buffer.indexOf('\n\n', from)) >= 0) {
        const block = buffer.slice(from, cut);
        from = cut + 2;
        if (block.startsWith('event: token\n')) chars += JSON.parse(block.slice(block.indexOf('data: ') + 6)).text.length;
      }
      buffer = buffer.slice(from);
      return [at, bytes, chars];
    });
  };
  window.fetch = async (...args) => {
    const res = await fetchBefore(...args);
    if (!String(args[0]).endsWith('/api/generate_report/stream') || !res.body) return res;
    request = args;
    const received = [];
    streams.push(received);
    return new Response(timedBody(res, received), { status: res.status, statusText: res.statusText, headers: res.headers });
  };
  // Keystrokes in the editor's findings (listened to on the document: the field comes and goes).
  const inputs = [];
  const onInput = (e) => {
    if (e.target instanceof Element && e.target.matches(findingsSelector)) inputs.push(performance.now());
  };
  document.addEventListener('input', onInput, true);
  // [rAF timestamp, callback time, shown length of the streaming text, whole draft shown,
  // finished draft in place (chat: its sections; editor: the text field back)]
  const frames = [];
  let running = true;
  const read = (ts) => {
    let shown = 0;
    let final = false;
    let settled = false;
    if (editor) {
      // The text field, or while the draft streams its read-only view.
      const field = document.querySelector('[aria-label="生成レポート"]:is(textarea, [role="textbox"])');
      const badge = document.querySelector('.vq-review-badge');
      shown = !field ? -1 : field.tagName === 'TEXTAREA' ? field.value.length : field.textContent.length;
      final = Boolean(field && badge && !badge.classList.contains('vq-review-badge--streaming'));
      settled = final && field.tagName === 'TEXTAREA';
    } else {
      const cards = document.querySelectorAll('.vq-draft');
      const card = cards[cards.length - 1];
      const raw = card?.querySelector('.vq-draft__raw');
      shown = raw ? raw.textContent.length : 0;
      final = Boolean(card && !raw && card.querySelector('.vq-draft__section'));
      settled = final;
    }
    frames.push([ts, performance.now(), shown, final, settled]);
  };
  // A frame paints what its last requestAnimationFrame callback left, so the DOM is read after
  // the frame's last callback, the page's included: every callback is wrapped and counted by the
  // frame it runs in (one registered before a frame starts runs in it, one registered during it
  // in the next).
  const rafBefore = window.requestAnimationFrame.bind(window);
  const cancelBefore = window.cancelAnimationFrame.bind(window);
  let frameNo = 0;
  let frameTs = -1;
  const due = new Map(); // frame number -> callbacks registered for it, not yet run
  const waiting = new Map(); // handle -> frame number
  window.requestAnimationFrame = (cb) => {
    const target = frameNo + 1;
    due.set(target, (due.get(target) ?? 0) + 1);
    const handle = rafBefore((ts) => {
      if (ts !== frameTs) {
        frameTs = ts;
        frameNo += 1;
      }
      waiting.delete(handle);
      due.set(target, due.get(target) - 1);
      try {
        cb(ts);
      } finally {
        if (due.get(target) === 0) {
          due.delete(target);
          read(ts);
        }
      }
    });
    waiting.set(handle, target);
    return handle;
  };
  window.cancelAnimationFrame = (handle) => {
    const target = waiting.get(handle);
    if (target !== undefined) {
      waiting.delete(handle);
      due.set(target, due.get(target) - 1);
    }
    cancelBefore(handle);
  };
  // The bench's own callback keeps a frame coming every refresh while it records.
  const tick = () => {
    if (running) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  window.__streamBench = {
    stop() {
      running = false;
      window.fetch = fetchBefore;
      window.requestAnimationFrame = rafBefore;
      window.cancelAnimationFrame = cancelBefore;
      document.removeEventListener('input', onInput, true);
      return { origin: performance.timeOrigin, commits, frames, received: counted(streams.at(-1) ?? []), inputs };
    },
    /** The measured stream's request, for a page of its own to make again. */
    request() {
      const [url, init = {}] = request;
      if (init.body !== undefined && typeof init.body !== 'string') throw new Error('the request body is not a text');
      return { url: String(url), method: init.method ?? 'GET', headers: Object.fromEntries(new Headers(init.headers).entries()), body: init.body };
    },
    /**
     * The same request read again, its events split at blank lines and their data parsed as the
     * program's reader does, nothing shown: when that ended.
     */
    async bare() {
      // Without the run's signal: the run has ended and may have aborted it.
      const [url, init] = request;
      const res = await fetchBefore(url, { ...init, signal: undefined });
      const reader = res.body.getReader();
      const decoder = new TextDecoder();
      let buffer = '';
      let events = 0;
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        buffer += decoder.decode(value, { stream: true });
        let cut;
        let from = 0;
        while ((cut = buffer.indexOf('\n\n', from)) >= 0) {
          const block = buffer.slice(from, cut);
          from = cut + 2;
          JSON.parse(block.slice(block.indexOf('data: ') + 6));
          events += 1;
        }
        buffer = buffer.slice(from);
      }
      return { end: performance.now(), events };
    },
  };
}

/**
 * Installed in the review panel: when each update came (epoch ms) and the draft they give: a
 * whole snapshot's, or the one before with an append's tail (the panel's own rule: an append
 * whose start is not the draft's end leaves it out of step until the next whole snapshot).
 */
async function installPanelRecorder() {
  const rec = (window.__panelBench = { at: [], draft: null, outOfStep: false });
  await window.__VQ__.listen('review-sync-from-main', (e) => {
    rec.at.push(performance.timeOrigin + performance.now());
    const append = e.payload?.draftAppend;
    if (!append) {
      rec.draft = e.payload?.draftReport ?? null;
      rec.outOfStep = false;
    } else if (rec.outOfStep || rec.draft === null || rec.draft.length !== append.from) {
      rec.outOfStep = true;
    } else {
      rec.draft += append.text;
    }
  });
}

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor(q * s.length))] : NaN;
};
const median = (xs) => quantile(xs, 0.5);
const ms = (x) => x.toFixed(1);

try {
  if (EDITOR) {
    await signIn('//section[@aria-label="エディタ"]');
    await app.requireSession().elementSendKeys(await app.element('//textarea[@aria-label="所見入力"]'), '右肺上葉に8mm大の結節を認めます。');
  } else {
    await reachFindings();
    await typeIntoChat('右肺上葉に8mm大の結節を認めます。');
  }

  const clock = await pageClockOffset();
  await app.run(installRecorder, EDITOR, FINDINGS);
  // An idle stretch first, for the frame intervals of the page with nothing to do; in the
  // editor also the floor of the keystrokes: typed before the stream.
  await new Promise((resolve) => setTimeout(resolve, 3000));
  const typeKeys = async (n) => {
    const field = await app.element('//textarea[@aria-label="所見入力"]');
    for (let i = 0; i < n; i++) await app.requireSession().elementSendKeys(field, 'あいうえお'[i % 5]);
  };
  const idleUntil = await app.run(() => performance.now());
  if (EDITOR && KEYS > 0) await typeKeys(KEYS);
  const floorTypedTo = await app.run(() => performance.now());
  const editable = '//span[contains(@class, "vq-review-badge") and normalize-space()="編集可"]';
  const armPanel = async () => {
    await app.findWindow('review-panel', { timeoutMs: 20000 });
    const armed = await app.runAsync(installPanelRecorder);
    if (!armed.ok) throw new Error(`panel recorder: ${JSON.stringify(armed.error)}`);
    await app.findWindow('main');
  };
  let typedFrom = NaN;
  let typedTo = NaN;
  if (EDITOR) {
    // The first draft opens the review panel's window (a new page in the shared web process);
    // the draft measured is its revision, streamed with the panel open.
    await clickSettled('//button[@title="Shift+Enter でも実行" and not(@disabled)]');
    await app.element('//*[@aria-label="生成レポート"]', { timeoutMs: 20000 });
    if (KEYS > 0) {
      // Back to the findings while the draft streams, and typing there.
      const step = (label) => `//nav[@aria-label="ステップ"]//button[not(@disabled) and contains(normalize-space(), ${JSON.stringify(label)})]`;
      // Plain clicks: the streaming badge pulses for as long as the draft streams.
      await app.click(step('所見入力'));
      typedFrom = await app.run(() => performance.now());
      await typeKeys(KEYS);
      typedTo = await app.run(() => performance.now());
      await app.click(step('レビュー'));
    }
    await app.element(editable, { timeoutMs: 600000 });
    if (RATE === 0) {
      for (let i = 1; i * TOKENS < WARM_TOKENS; i++) {
        const warm = await app.runAsync(() => window.__streamBench.bare());
        if (!warm.ok) throw new Error(`warm-up stream: ${JSON.stringify(warm.error)}`);
      }
    }
    await armPanel();
    await app.requireSession().elementSendKeys(await app.element('//input[@aria-label="修正指示"]'), '結論を簡潔にして');
  }
  const sendAt = await app.run(() => performance.now());
  if (EDITOR) {
    await clickSettled('//button[not(@disabled) and normalize-space()="再生成"]');
    await app.element('//span[contains(@class, "vq-review-badge") and normalize-space()="生成中…"]', { timeoutMs: 20000 }).catch(() => null);
    await app.element(editable, { timeoutMs: 600000 });
  } else {
    await clickSettled(xp.send);
    await app.element(xp.enabledButtonWith('確定する'), { timeoutMs: 600000 });
  }
  await new Promise((resolve) => setTimeout(resolve, 1000));
  // The bare stream at full speed only: paced, the floor is when the tokens arrived.
  const bare = RATE > 0 ? { ok: true, value: { end: NaN, events: 0 } } : await app.runAsync(() => window.__streamBench.bare());
  if (!bare.ok) throw new Error(`bare stream: ${JSON.stringify(bare.error)}`);
  const plainRequest = await app.run(() => window.__streamBench.request());
  const rec = await app.run(() => window.__streamBench.stop());

  const timings = await (await fetch(`${standin.url}/__standin/streams`)).json();
  // The measured stream, then the bare one.
  const [timing, bareTiming] = RATE > 0 ? [timings.at(-1), null] : timings.slice(-2);
  if (!timing?.complete || timing.tokens !== TOKENS) throw new Error(`the stand-in's stream: ${JSON.stringify(timing)}`);
  // Stand-in times on the page's performance.now() scale.
  const toPage = (epoch) => epoch + clock.offset - rec.origin;
  const firstSent = toPage(timing.firstTokenAt);
  const lastSent = toPage(timing.lastTokenAt);

  const frames = rec.frames.map(([ts, at, shown, final, settled]) => ({ ts, at, shown, final, settled }));
  const whole = (f) => f.final || f.shown >= timing.length;
  const firstPainted = frames.find((f) => f.at >= firstSent && (f.shown > 0 || f.final));
  const allPainted = frames.find((f) => f.at >= firstSent && whole(f));
  if (!firstPainted || !allPainted) throw new Error('the draft was never painted');
  const lastStreaming = frames.filter((f) => f.at < allPainted.at).at(-1);
  // The finished draft in place: the chat's sections, the editor's text field back (which may
  // come a frame after the whole text was shown).
  const settled = frames.find((f) => f.at >= allPainted.at && f.settled) ?? allPainted;

  // The stream's stretch: the frames from the last one before the first token was sent to the
  // one that put the finished draft in place, and the next (its interval is that frame's own).
  const start = frames.findIndex((f) => f.at >= firstSent);
  const end = frames.indexOf(settled);
  const inStream = frames.slice(Math.max(0, start - 1), end + 2);
  const intervals = (fs) => fs.slice(1).map((f, i) => f.ts - fs[i].ts);
  const streamIntervals = intervals(inStream);
  const idleFrames = frames.filter((f) => f.at < idleUntil);
  const idleIntervals = intervals(idleFrames).slice(-streamIntervals.length);
  const long = (xs) => xs.filter((d) => d > LONG_FRAME_MS).length;

  // Commits between one frame's callback and the next, from the first token sent to the frame
  // that puts the finished draft in place (its own commit included).
  const commits = rec.commits.filter((t) => t >= firstSent && t <= settled.at);
  const lastReceived = rec.received.at(-1)?.[0] ?? NaN;
  const binned = inStream.slice(0, -1);
  const between = (times) => binned.slice(1).map((f, i) => ({ end: f.at, n: times.filter((t) => t > binned[i].at && t <= f.at).length }));
  const perFrame = between(commits);
  const receiving = perFrame.filter((b) => b.end < lastReceived);
  const maxOf = (bs) => Math.max(0, ...bs.map((b) => b.n));
  const streamSeconds = (allPainted.at - firstSent) / 1000;
  const stretchSeconds = (settled.at - firstSent) / 1000;
  const sendSeconds = (timing.lastTokenAt - timing.firstTokenAt) / 1000;
  const bareFirstSent = bareTiming ? toPage(bareTiming.firstTokenAt) : NaN;
  const bareMs = bare.value.end - bareFirstSent;

  if (process.env.STREAM_BENCH_TIMELINE) {
    const rel = (t) => (t - firstSent).toFixed(1);
    console.error(`sent ${rel(firstSent)} .. ${rel(lastSent)}`);
    for (const f of frames.filter((f) => f.at >= sendAt - 50 && f.at <= settled.at + 100)) console.error(`frame ${rel(f.at)} ts ${rel(f.ts)} shown ${f.shown} final ${f.final} settled ${f.settled}`);
    for (const c of rec.commits.filter((t) => t >= sendAt - 50 && t <= settled.at + 100)) console.error(`commit ${rel(c)}`);
    for (const [t, n, chars] of rec.received) console.error(`chunk ${rel(t)} ${n} bytes ${chars} characters`);
  }
  const out = (name, value) => console.log(`${name} ${value}`);
  out('stream_screen', `${SCREEN}${RATE > 0 ? `, paced at ${RATE} tokens/s` : ', full speed'}`);
  out('stream_tokens', `${TOKENS} (${timing.length} characters)`);
  out('stream_send_ms', ms(sendSeconds * 1000));
  out('stream_send_rate_tokens_per_s', Math.round(TOKENS / sendSeconds));
  out('stream_received_ms', `${ms(lastReceived - firstSent)} (first token sent to the stream's last bytes in the page, ${rec.received.length} chunks)`);
  if (RATE === 0) out('stream_bare_ms', `${ms(bareMs)} (floor through our own transport, the page's fetch bridge: first token sent to the same request read again and its ${bare.value.events} events parsed, nothing shown)`);
  // The stand-in's own send time of the bare stream, beside the measured stream's above: it
  // sends on the same machine, so it is slower while the program works.
  if (RATE === 0) out('stream_bare_send_ms', ms(bareTiming.lastTokenAt - bareTiming.firstTokenAt));
  out('stream_paint_ms', `${ms(streamSeconds * 1000)} (first token sent to the whole text painted)`);
  if (RATE === 0) {
    // The page's frames while the bare stream was read: what the bridge's delivery of the
    // stream's chunks costs the page's frames by itself.
    // From the last frame before its first token was sent to the first after it ended.
    const from = Math.max(0, frames.findIndex((f) => f.at >= bareFirstSent) - 1);
    const to = frames.findIndex((f) => f.at > bare.value.end);
    const bareFrames = frames.slice(from, to < 0 ? undefined : to + 1);
    out('stream_bare_frame_interval_max_ms', `${ms(Math.max(...intervals(bareFrames)))} (floor through our own transport: the page's frames while the bare stream was read)`);
  }
  if (RATE === 0) {
    out('stream_paint_over_bare', (streamSeconds * 1000 / bareMs).toFixed(2));
    // A bare stream shorter than a frame cannot be painted sooner than the frame after it ends:
    // the floor with that frame (the idle page's median frame interval, same run).
    const frameMs = median(idleIntervals);
    out('stream_paint_over_bare_and_frame', `${(streamSeconds * 1000 / (bareMs + frameMs)).toFixed(2)} (floor: the bare stream plus one frame, ${ms(bareMs + frameMs)} ms)`);
  }
  out('stream_paint_rate_tokens_per_s', Math.round(TOKENS / streamSeconds));
  out('stream_first_text_painted_after_sent_ms', ms(firstPainted.at - firstSent));
  out('stream_backlog_ms', `${ms(allPainted.at - lastSent)} (whole text painted after the last token was sent; clock uncertainty ±${ms(clock.rtt / 2)} ms)`);
  if (!EDITOR) out('stream_typewriter_shown_before_final', `${lastStreaming?.shown ?? 0} of ${timing.length} characters`);
  out('stream_settled_ms', `${ms(settled.at - firstSent)} (first token sent to the finished draft in place: ${EDITOR ? 'the text field back' : 'its sections'})`);
  out('stream_frames', binned.length);
  out('stream_frames_per_s', Math.round((binned.length - 1) / stretchSeconds));
  out('stream_frame_interval_median_ms', `${ms(median(streamIntervals))} (idle page: ${ms(median(idleIntervals))})`);
  out('stream_frame_interval_p95_ms', `${ms(quantile(streamIntervals, 0.95))} (idle page: ${ms(quantile(idleIntervals, 0.95))})`);
  out('stream_frame_interval_max_ms', `${ms(Math.max(...streamIntervals))} (idle page: ${ms(Math.max(...idleIntervals))})`);
  out(`stream_long_frames_over_${LONG_FRAME_MS}ms`, `${long(streamIntervals)} of ${streamIntervals.length} (idle page, as many frames before: ${long(idleIntervals)})`);
  out('stream_commits', commits.length);
  out('stream_commits_per_s', Math.round(commits.length / stretchSeconds));
  out('stream_max_commits_per_frame_while_receiving', `${maxOf(receiving)} (${receiving.length} frames)`);
  out('stream_max_commits_per_frame', maxOf(perFrame));

  // The floor with nothing of ours: the same request read and shown the plain way by a bare
  // WebKitGTK page (bench_stream_plain_page), on the same display, the program idle. At full
  // speed only: paced, the stand-in's rate bounds both.
  if (RATE === 0) {
    const dir = makeTempDir('vq-bench-stream-');
    try {
      const file = path.join(dir, 'request.json');
      fs.writeFileSync(file, JSON.stringify(plainRequest));
      const tool = path.join(path.dirname(binary), 'bench_stream_plain_page');
      const { stdout } = await run(tool, [`${standin.url}/`, file, SCREEN], {
        env: { ...process.env, DISPLAY: app.display, WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
        timeout: 120000,
      });
      const plain = JSON.parse(/^plain_stream (.*)$/m.exec(stdout)[1]);
      const sent = (await (await fetch(`${standin.url}/__standin/streams`)).json()).at(-1);
      if (!sent?.complete || plain.length !== timing.length) throw new Error(`the plain page's stream: ${JSON.stringify(sent)}, ${plain.length} characters`);
      const pf = plain.frames.map(([ts, at, shown, whole]) => ({ ts, at, shown, whole }));
      const painted = pf.find((f) => f.at >= sent.firstTokenAt && f.whole);
      const first = pf.findIndex((f) => f.at >= sent.firstTokenAt);
      const stretch = pf.slice(Math.max(0, first - 1), pf.indexOf(painted) + 2);
      const plainFps = (stretch.length - 2) / ((painted.at - sent.firstTokenAt) / 1000);
      const plainMax = Math.max(...intervals(stretch));
      const plainBacklog = painted.at - sent.lastTokenAt;
      const grew = pf.filter((f, i) => i > 0 && f.shown > pf[i - 1].shown).length;
      const fps = (binned.length - 1) / stretchSeconds;
      const programMax = Math.max(...streamIntervals);
      out('stream_plain_page_frames_per_s', `${Math.round(plainFps)} (floor, nothing of ours: a bare WebKitGTK page reading the same request with WebKit's own fetch and appending the text on each frame${EDITOR ? ', then a text field of it' : ''}; the text grew in ${grew} of its frames); the program ${(fps / plainFps).toFixed(2)} x it`);
      out('stream_plain_page_frame_interval_max_ms', `${ms(plainMax)}; the program ${(programMax / plainMax).toFixed(2)} x it`);
      out('stream_plain_page_backlog_ms', `${ms(plainBacklog)} (whole text painted after the last token was sent; the stand-in sent it in ${ms(sent.lastTokenAt - sent.firstTokenAt)} ms, its last bytes in the page ${ms(plain.lastByte - sent.lastTokenAt)} ms after the last token); the program ${((allPainted.at - lastSent) / plainBacklog).toFixed(2)} x it`);
    } finally {
      removeTempDir(dir);
    }
  }

  if (RATE > 0) {
    // Characters arrived by the frame before (what that frame could apply) less those shown now.
    const arrivedBy = (t) => {
      let chars = 0;
      for (const [at, , c] of rec.received) if (at <= t) chars = c;
      return chars;
    };
    const streaming = inStream.slice(1).filter((f) => !whole(f));
    const lags = streaming.map((f) => arrivedBy(inStream[inStream.indexOf(f) - 1].at) - Math.max(0, f.shown));
    const lastTokenArrived = rec.received.find(([, , c]) => c >= timing.length)?.[0] ?? NaN;
    out('paced_lag_chars_median', `${median(lags)} (one typewriter step: ${TYPEWRITER_STEP}; ${lags.length} frames)`);
    out('paced_lag_chars_p95', quantile(lags, 0.95));
    out('paced_lag_chars_max', Math.max(0, ...lags));
    out('paced_end_ms', `${ms(allPainted.at - lastTokenArrived)} (last token in the page to the whole text painted; idle frame interval ${ms(median(idleIntervals))})`);
  }

  if (EDITOR) {
    const mainDraft = await app.run(() => document.querySelector('textarea[aria-label="生成レポート"]')?.value ?? null);
    await app.findWindow('review-panel');
    const panel = await app.run(() => window.__panelBench);
    await app.findWindow('main');
    // The panel's arrivals on the main page's clock (both read the system clock), by the main
    // window's frames.
    const arrivals = panel.at.map((t) => t - rec.origin).filter((t) => t >= firstSent && t <= allPainted.at);
    out('editor_panel_updates_max_per_frame', `${maxOf(between(arrivals))} (${arrivals.length} updates while it streamed)`);
    out('editor_panel_draft_equal_at_end', `${!panel.outOfStep && panel.draft === mainDraft} (${panel.at.length} updates taken, ${mainDraft?.length ?? 0} characters)`);
    if (KEYS > 0) {
      // Each keystroke's input event to the next frame's start.
      const next = (t) => (frames.find((f) => f.at > t)?.at ?? NaN) - t;
      const during = rec.inputs.filter((t) => t > typedFrom && t < typedTo);
      const before = rec.inputs.filter((t) => t > idleUntil && t < floorTypedTo);
      out('typing_next_frame_p95_ms', `${ms(quantile(during.map(next), 0.95))} while the first draft streams (${during.length} keys; before the stream: ${ms(quantile(before.map(next), 0.95))}, ${before.length} keys)`);
      out('typing_next_frame_max_ms', `${ms(Math.max(...during.map(next)))} (before the stream: ${ms(Math.max(...before.map(next)))})`);
    }
  }
} finally {
  await app.close();
  await standin.stop();
}
