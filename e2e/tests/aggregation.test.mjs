// The checkup aggregation window in the real program: opened from the signed-in main window's
// toolbar, a Shift_JIS export dropped on it from another client (an XDND drag), one member shown
// with all five sections and the service's summary; and, with the service's checkup rows down
// (the stand-in's --fail-checkup-ai), the local summary and draft instead.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { writeExport } from '../lib/checkup-export.mjs';
import { answerQuestion, dragFiles, startWindowManager, viewableWindows } from '../lib/desktop.mjs';
import { launch, makeTempDir, removeTempDir, startStandin, waitFor, x11 } from '../lib/index.mjs';
import { contrastFailures } from '../lib/looks.mjs';

const DEMO = { email: 'doctor@example.test', password: 'velquist-demo', code: '123456' };
const SECTIONS = ['要対応・要観察サマリ', '経年判定マトリクス', '経年の変化・差分', '問診サマリ（経年）', '血液検査（経年）'];
const LOCAL_NOTICE = 'バックエンドに接続できないため、ローカル簡易生成です（AI生成ではありません）。';

const lit = (text) => JSON.stringify(text);
const xp = {
  heading: (text) => `//h1[normalize-space()=${lit(text)}]`,
  button: (text) => `//button[normalize-space()=${lit(text)}]`,
  section: (label) => `//section[@aria-label=${lit(label)}]`,
};

const VISITS = [
  { code: 'D', date: '2024/03/01', sex: '男', total: 'C', ct: 'C12', ctFinding: '右肺結節', liver: 'B', smoke: '喫煙している', symptom: '特になし', course: '日帰りドック', labs: { HbA1c: '5.4', 血色素量: '15.0' } },
  { code: 'D', date: '2025/03/01', sex: '男', total: 'D2', ct: 'D2', ctFinding: '右肺結節\n縦隔ﾘﾝﾊﾟ節腫大', liver: 'D1', liverFinding: 'AST高値', smoke: '', symptom: '頭痛', course: '日帰りドック', labs: { HbA1c: '6.1', 血色素量: '14.0' } },
  { code: 'E', date: '2025/04/01', sex: '女', total: 'A', ct: 'A', liver: 'C', liverFinding: '脂肪肝', course: '２日ドック' },
];

const dir = makeTempDir('vq-e2e-agg-');
const running = [];
after(async () => {
  for (const stop of running.reverse()) await stop();
  removeTempDir(dir);
});

/**
 * The program against a stand-in started with `args`, signed in, the aggregation window open;
 * `settings` adds to settings.json, `launchOptions` to the launch (a window manager).
 */
async function openAggregation(args, settings = {}, launchOptions = {}) {
  const standin = await startStandin({ args });
  running.push(() => standin.stop());
  const app = await launch({
    ...launchOptions,
    standinUrl: standin.url,
    roaming: { 'settings.json': { apiBaseUrl: standin.url, hasSeenWelcome: true, ...settings } },
  });
  running.push(() => app.close());
  await app.findWindow('main');
  await app.signInForm();
  await app.type('//input[@type="email"]', DEMO.email);
  await app.type('//input[@type="password"]', DEMO.password);
  await app.click(xp.button('ログイン'));
  await app.element(xp.heading('二段階認証'));
  await app.type('//input[@inputmode="numeric"]', DEMO.code);
  await app.click(xp.button('認証する'));
  // The toolbar's opener, shown for an account with the aggregation flag.
  await app.element(xp.button('集約'), { timeoutMs: 20000 });
  await app.click(xp.button('集約'));
  await app.findWindow('aggregation-view', { timeoutMs: 15000 });
  await app.element(`//*[normalize-space()=${lit('CSVファイルをアップロードしてください。')}]`, { timeoutMs: 15000 });
  return { app, standin };
}

/** Drops the fixture on the window from another client, then shows member D. */
async function dropAndShow(app) {
  const file = path.join(dir, '健診データ 2025.csv');
  writeExport(file, VISITS);
  const rect = await app.requireSession().windowRect();
  const drag = await dragFiles(app.display, { x: rect.x + 100, y: rect.y + 200 }, [file]);
  assert.deepEqual(drag, { code: 0, out: 'dropped' }, 'the window took the drop');
  await app.element(`//*[normalize-space()=${lit(`${file}（shift_jis / 対象2名）`)}]`, { timeoutMs: 15000 });
  assert.equal(await app.run(() => document.querySelector('input[aria-label="CSVのパス"]')?.value), file);
  const session = app.requireSession();
  // Enter in the code field runs the query; WebDriver refuses its click on the zoomed pane's 集約
  // button as not interactable.
  await session.elementSendKeys(await app.element('//input[@aria-label="受診者コード"]'), 'D\uE007');
  // The questionnaire and laboratory sections come a frame after the others: the member is shown
  // when the last one is there.
  await app.element(xp.section(SECTIONS[SECTIONS.length - 1]), { timeoutMs: 10000 });
  return file;
}

const sectionTexts = (app) =>
  app.run((labels) => labels.map((l) => document.querySelector(`section[aria-label="${l}"]`)?.innerText ?? null), SECTIONS);
const summaryText = (app) => app.run(() => document.querySelector('[data-testid="summary-text"]')?.textContent ?? '');
const summaryBox = (app) => app.run(() => document.querySelector('section[aria-label="AI集約コメント"]')?.innerText ?? '');

describe('checkup aggregation window', { timeout: 240000 }, () => {
  test('a dropped Shift_JIS export shows the member with all five sections and the service summary', async () => {
    const { app } = await openAggregation([]);
    await dropAndShow(app);
    const [alerts, matrix, changes, monshin, labs] = await sectionTexts(app);
    assert.match(alerts, /胸部CT[\s\S]*D2[\s\S]*右肺結節/);
    assert.match(alerts, /肝機能[\s\S]*D1[\s\S]*AST高値/);
    assert.match(matrix, /総合判定[\s\S]*C[\s\S]*D2/);
    // The half-width kana of the file arrive decoded.
    assert.match(changes, /縦隔ﾘﾝﾊﾟ節腫大/);
    assert.match(monshin, /頭痛/);
    assert.match(labs, /HbA1c[\s\S]*6\.1/);
    const summary = await waitFor(async () => {
      const text = await summaryText(app);
      return text.includes('代替サービス') ? text : null;
    }, { timeoutMs: 20000, what: 'the service summary' });
    assert.match(summary, /受診者Dさん/);
    assert.doesNotMatch(await summaryBox(app), /ローカル生成/);
    await app.close();
  });

  test('in the dark theme the member reads as well as in the light theme', async () => {
    const { app } = await openAggregation([], { theme: 'dark' });
    await dropAndShow(app);
    await waitFor(async () => (await summaryText(app)).includes('代替サービス'), { timeoutMs: 20000, what: 'the service summary' });
    assert.equal(await app.run(() => document.documentElement.dataset.theme), 'dark');
    const failures = async () => (await contrastFailures(app)).map((f) => f.name);
    const dark = await failures();
    // The light theme as the window applies it: its attribute, no accent of the dark one inline.
    await app.run(() => {
      document.documentElement.removeAttribute('style');
      document.documentElement.dataset.theme = 'light';
    });
    // The view's fixed colours (its accent under white text, some judgment colours) fall short of
    // 4.5 : 1 in every theme; the dark theme must add no text of its own to them.
    const light = new Set(await failures());
    assert.deepEqual(dark.filter((name) => !light.has(name)), []);
  });

  test('with the service down the summary and the draft are the local texts', async () => {
    const { app, standin } = await openAggregation(['--fail-checkup-ai']);
    await dropAndShow(app);
    assert.ok((await sectionTexts(app)).every((t) => t !== null), 'all five sections');
    await waitFor(async () => (await summaryBox(app)).includes(LOCAL_NOTICE), { timeoutMs: 20000, what: 'the local summary' });
    assert.match(await summaryBox(app), /（ローカル生成）/);
    assert.notEqual(await summaryText(app), '');

    await app.click(xp.button('総合コメント草案を生成'));
    const draft = await waitFor(async () => {
      const text = await app.run(() => document.querySelector('[data-testid="draft-text"]')?.textContent ?? '');
      return text || null;
    }, { timeoutMs: 20000, what: 'the local draft' });
    assert.match(draft, /右肺結節|縦隔ﾘﾝﾊﾟ節腫大/);
    assert.match(await app.run(() => document.querySelector('[role="dialog"]')?.innerText ?? ''), /（ローカル生成）/);
    // The service was asked and refused: the texts are the fallback, not a skipped call.
    const rows = await (await fetch(`${standin.url}/__standin/requests`)).json();
    assert.ok(rows.some((r) => r.path === '/api/aggregation/summarize' && r.status === 503), JSON.stringify(rows.slice(-5)));
  });
});

/**
 * Signing out while the aggregation view's file chooser is open closes every window but the
 * main one, and touches no window already gone: the program's log holds no GLib critical (they
 * came twice, an invalid cast to GtkWindow and a gtk_window_get_transient_for assertion).
 */
async function signOutWithTheFileChooserOpen(launchOptions) {
  const { app, standin } = await openAggregation(undefined, {}, launchOptions);
  try {
    await signOut(app);
  } finally {
    await app.close();
    await standin.stop();
  }
}

async function signOut(app) {
  // The source pane's 選択 button (a DOM click: the zoomed pane refuses WebDriver's).
  await app.run(() => {
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '選択');
    button.click();
  });
  await x11.findWindowByTitle(app.display, 'ファイルを開く', { timeoutMs: 10000 });
  await app.findWindow('main');
  await app.click('//button[@aria-label="設定"]');
  await app.findWindow('settings', { timeoutMs: 15000 });
  await app.click(xp.button('ログアウト'));
  await answerQuestion(app, 'はい');
  await waitFor(async () => {
    await app.findWindow('main');
    const open = (await app.invoke('plugin:window|get_all_windows', {})).value;
    return (open.length === 1 && open[0] === 'main') || null;
  }, { timeoutMs: 10000, what: 'every window but the main one to close' });
  await app.element(xp.button('ログイン'), { timeoutMs: 10000 });
  assert.deepEqual(await viewableWindows(app.display, 'ファイルを開く'), [], 'the file chooser went with its window');
  const log = fs.readFileSync(/** @type {string} */ (app.logPath), 'utf8');
  assert.doesNotMatch(log, /-CRITICAL \*\*|invalid unclassed pointer/, 'no GLib critical in the program\'s log');
}

describe('signing out with the file chooser open', { timeout: 240000 }, () => {
  test('without a window manager', () => signOutWithTheFileChooserOpen({}));
  test('under openbox', () =>
    signOutWithTheFileChooserOpen({ beforeProgram: async ({ display }) => (await startWindowManager(display)).stop }));
});
