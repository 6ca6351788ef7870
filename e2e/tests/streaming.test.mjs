// Long streamed drafts in the real program against the stand-in's paced stream: in the editor,
// the review panel (its own window) holds the main window's draft when the stream ends; in the
// chat, the doctor's mouse-wheel scroll stays while the draft streams on, and the end is followed
// again once the doctor is back at the bottom.
import assert from 'node:assert/strict';
import { afterEach, describe, test } from 'node:test';
import { launch, startStandin, waitFor } from '../lib/index.mjs';
import { chatSteps, chatXPaths as xp } from '../lib/chat.mjs';
import { xdotool } from '../lib/desktop.mjs';

let standin;
let app;

afterEach(async () => {
  await app?.close();
  await standin?.stop();
  app = standin = undefined;
});

/** The stand-in sending `tokens` tokens at `rate` a second, and the program signed out before it. */
async function start(tokens, rate, settings = {}) {
  standin = await startStandin({ args: ['--stream-tokens', String(tokens), '--stream-rate', String(rate)] });
  app = await launch({
    standinUrl: standin.url,
    roaming: { 'settings.json': { apiBaseUrl: standin.url, hasSeenWelcome: true, autoUpdate: false, ...settings } },
  });
  return chatSteps(() => app);
}

describe('streamed drafts', { timeout: 300000 }, () => {
  test('a long draft streamed in the editor: the review panel ends with the main window’s text', async () => {
    const { clickSettled, signIn } = await start(2000, 500, { workMode: 'editor', reviewPanelMode: 'window', streamingGeneration: true });
    await signIn('//section[@aria-label="エディタ"]');
    await app.requireSession().elementSendKeys(await app.element('//textarea[@aria-label="所見入力"]'), '右肺上葉に8mm大の結節');
    await clickSettled('//button[@title="Shift+Enter でも実行" and not(@disabled)]');

    // The panel's own listener beside the page's, while the draft still streams (4 s). While
    // the draft only grows, the main window sends its new tail; the listener follows the
    // panel's rule (a tail that does not start at the draft's end is not taken) from a whole
    // snapshot, asked for as a panel opened mid-stream asks.
    await app.findWindow('review-panel', { timeoutMs: 20000 });
    const armed = await app.runAsync(async () => {
      const rec = (window.__streamTest = { snapshots: 0, appends: 0, misfits: 0, draft: null });
      await window.__VQ__.listen('review-sync-from-main', (e) => {
        const append = e.payload?.draftAppend;
        if (!append) {
          rec.snapshots += 1;
          rec.draft = e.payload?.draftReport ?? null;
        } else if (rec.draft !== null && rec.draft.length === append.from) {
          rec.appends += 1;
          rec.draft += append.text;
        } else {
          rec.misfits += 1;
        }
      });
      await window.__VQ__.emit('review-sync-request-snapshot', null);
    });
    assert.ok(armed.ok, JSON.stringify(armed.error));
    await app.findWindow('main');
    await app.element('//span[contains(@class, "vq-review-badge") and normalize-space()="編集可"]', { timeoutMs: 60000 });
    // The text field comes back a frame after the draft's last tokens are shown.
    await app.element('//textarea[@aria-label="生成レポート"]', { timeoutMs: 10000 });
    const main = await app.run(() => document.querySelector('textarea[aria-label="生成レポート"]').value);
    const [timing] = await (await fetch(`${standin.url}/__standin/streams`)).json();
    assert.ok(main.length >= timing.length - 100, `the whole draft in the main window (${main.length} of ${timing.length})`);

    await app.findWindow('review-panel');
    let panel = null;
    await waitFor(async () => (panel = await app.run(() => window.__streamTest)).draft === main, { timeoutMs: 10000, what: 'the panel to hold the draft' }).catch((e) => {
      e.message += `\n--- the panel's last draft (${JSON.stringify(panel)}) ---\n${panel?.draft?.slice(-200)}`;
      throw e;
    });
    // While it streamed, tails, one per frame at most (not one per token); whole snapshots only
    // for the answers to requests and the finished draft.
    assert.ok(panel.appends > 1 && panel.appends < 2000, `${panel.appends} tails`);
    assert.ok(panel.snapshots >= 1 && panel.snapshots < 10, `${panel.snapshots} whole snapshots`);
  });

  test('the doctor’s scroll stays while the chat’s draft streams; back at the bottom, the end is followed', async () => {
    // 60 s of stream: it must still be streaming when the doctor has scrolled back down, however
    // slowly the wheel's clicks go through on a busy machine (the typewriter keeps the stream's
    // pace, so the draft is whole soon after the last token).
    const { clickSettled, reachFindings } = await start(9000, 150);
    await reachFindings();
    await app.requireSession().elementSendKeys(await app.element(xp.input), '右肺上葉に8mm大の結節を認めます。');
    await clickSettled(xp.send);
    await app.element('//div[contains(@class, "vq-draft__raw")]', { timeoutMs: 20000 });

    const list = () =>
      app.run(() => {
        const el = document.querySelector('[data-testid="chat-messages"]');
        const r = el.getBoundingClientRect();
        const shown = document.querySelector('.vq-draft__raw')?.textContent.length ?? -1;
        return { top: el.scrollTop, gap: el.scrollHeight - el.scrollTop - el.clientHeight, shown, x: r.x + r.width / 2, y: r.y + r.height / 2 };
      });
    // The draft has grown well past the view, which has followed it.
    await waitFor(async () => (await list()).shown > 1500, { timeoutMs: 30000, what: 'the draft to outgrow the view' });
    const at = await list();
    assert.ok(at.gap < 80, `following the end: ${JSON.stringify(at)}`);

    // The real wheel, over the conversation.
    const { x: wx, y: wy } = await app.requireSession().windowRect();
    await xdotool(app.display, 'mousemove', String(Math.round(wx + at.x)), String(Math.round(wy + at.y)));
    for (let i = 0; i < 5; i++) await xdotool(app.display, 'click', '4');
    let up = at;
    await waitFor(async () => (up = await list()).top < at.top - 100, { timeoutMs: 10000, what: 'the wheel to scroll the view up' }).catch((e) => {
      e.message += `: ${JSON.stringify({ at, up })}`;
      throw e;
    });
    // Scrolling ends where the wheel left it: the same place on two looks a frame apart.
    up = await waitFor(async () => {
      const a = await list();
      await app.runAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const b = await list();
      return a.top === b.top ? b : null;
    }, { timeoutMs: 10000, what: 'the view to come to rest' });
    // The draft grows on by a good deal (several lines' worth); the view stays where the doctor put it.
    let later = up;
    await waitFor(async () => (later = await list()).shown > up.shown + 200, { timeoutMs: 30000, what: 'the draft to grow on' }).catch((e) => {
      e.message += `: ${JSON.stringify({ up, later })}`;
      throw e;
    });
    assert.ok(Math.abs(later.top - up.top) <= 1, `the view stayed where the doctor put it: ${JSON.stringify({ up, later })}`);

    // Back to the bottom with the wheel: the end is followed again as the draft grows.
    // Five clicks to an xdotool call: one call per click is slow to start on a loaded machine.
    for (let i = 0; i < 40 && (await list()).gap > 4; i++) await xdotool(app.display, 'click', '--repeat', '5', '--delay', '20', '5');
    const back = await list();
    let followed = back;
    await waitFor(async () => {
      followed = await list();
      return followed.shown > back.shown && followed.top > back.top && followed.gap < 80;
    }, { timeoutMs: 30000, what: 'the view to follow the end again' }).catch((e) => {
      e.message += `: ${JSON.stringify({ back, followed })}`;
      throw e;
    });
  });
});
