// The contrast of what the main window draws, in the light and the dark theme: every screen of
// the chat (sign-in, the steps up to a finalised report, its menus and the history drawer open),
// of the chat's check with its category tiles, of the editor (its steps and menus) and of the
// key-image, candidate and AI search panels, each visible text, control and icon measured from
// its rendered colours against the background it sits on.
import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';
import { waitFor } from '../lib/index.mjs';
import { chatSteps, chatXPaths, lit, startChatProgram } from '../lib/chat.mjs';
import { contrastFailures } from '../lib/looks.mjs';

const xp = {
  ...chatXPaths,
  editor: '//section[@aria-label="エディタ"]',
  findings: '//textarea[@aria-label="所見入力"]',
  mainButton: (text) => `//button[@title="Shift+Enter でも実行" and not(@disabled) and normalize-space()=${lit(text)}]`,
  modeMenu: '//button[@aria-haspopup="menu"]',
  manualPicker: '//button[contains(@class, "vq-manual-picker__button")]',
};

// Not the default navy: the screens must follow the doctor's accent (a green preset).
const ACCENT = '#1B4332';

const running = [];
after(async () => {
  for (const stop of running.reverse()) await stop();
});

async function walk(theme) {
  // No update check: its failure toast would lie over the screens measured.
  const { standin, app } = await startChatProgram({ theme, accentColor: ACCENT, autoUpdate: false });
  running.push(() => standin.stop(), () => app.close());
  const { clickSettled, signIn } = chatSteps(() => app);
  const failures = [];

  /** Measures a window (the main one unless named) as it is now, under `screen`'s name. */
  async function measure(screen, window = 'main') {
    await app.findWindow(window);
    await waitFor(() => app.run(() => document.getAnimations().every((a) => a.playState !== 'running')), {
      timeoutMs: 5000,
      what: 'the entrances to end',
    }).catch(() => {}); // a spinner runs for ever: measure it as it is
    const label = `${theme}-${screen}`;
    for (const f of await contrastFailures(app)) {
      failures.push(`${label}: ${f.name} — ${f.ratio} : 1 (needs ${f.need}; ${f.fg} on ${f.bg}; ${f.by})`);
    }
  }
  const session = () => app.requireSession();
  const standinSettings = async (body) => {
    const res = await fetch(`${standin.url}/__standin/settings`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
    assert.equal(res.status, 200, 'the stand-in took its settings');
  };

  await app.element(xp.button('ログイン'), { timeoutMs: 20000 });
  await measure('sign-in');

  // The chat, step by step.
  await signIn();
  await measure('chat-start');
  await clickSettled(xp.enabledButtonWith('患者IDで検索'));
  await app.element(xp.textWith('患者IDを入力してください'));
  await session().elementSendKeys(await app.element(xp.input), 'P-0001');
  await clickSettled(xp.send);
  await app.element(xp.enabledButtonWith('確認OK'));
  await measure('chat-patient-card');
  await clickSettled(xp.enabledButtonWith('確認OK'));
  await app.element(xp.textWith('所見を入力してください'), { timeoutMs: 20000 });
  await clickSettled(xp.modeMenu);
  await app.element('//*[@role="menu"]');
  await measure('chat-mode-menu');
  await clickSettled(xp.modeMenu);
  await clickSettled(xp.manualPicker);
  await app.element('//*[contains(@class, "vq-manual-picker__popover")]');
  await measure('chat-style-manual-menu');
  await clickSettled(xp.manualPicker);
  await clickSettled(xp.button('履歴'));
  await app.element('//*[contains(@class, "vq-history__panel")]');
  await waitFor(() => app.run(() => !document.querySelector('.vq-history__state .vq-spinner, .vq-history__state [role="status"]')), {
    timeoutMs: 10000,
    what: 'the history to load',
  }).catch(() => {});
  await measure('chat-history');
  await clickSettled('//button[contains(@class, "vq-history__close")]');

  await session().elementSendKeys(await app.element(xp.input), '左肺下葉に5mm大の結接');
  await measure('chat-findings');

  // A side panel takes the theme and the accent too: the key-image panel, its first lesion active.
  await clickSettled(xp.button('🖼 キー画像'));
  await app.findWindow('key-image-panel', { timeoutMs: 20000 });
  await app.element('//section[@aria-label="病変 1"]', { timeoutMs: 20000 });
  await measure('key-image-panel', 'key-image-panel');
  const panel = await app.run(() => ({
    page: getComputedStyle(document.querySelector('.vq-ki')).backgroundColor,
    ring: getComputedStyle(document.querySelector('.vq-ki-lesion--active')).borderTopColor,
  }));
  assert.equal(panel.page, theme === 'dark' ? 'rgb(19, 22, 28)' : 'rgb(255, 255, 255)', 'the panel on the theme’s page colour');
  assert.notEqual(panel.ring, 'rgb(11, 27, 58)', 'the active ring in the doctor’s accent, not the default navy');
  // The window goes with the click, before WebDriver answers it.
  const closePanel = () => clickSettled('//button[@aria-label="閉じる"]').catch((e) => {
    if (!/no such window/.test(e.message)) throw e;
  });
  await closePanel();
  // The candidate panel: the patient has no examination purpose, so its hint shows.
  await app.findWindow('main');
  await clickSettled(xp.button('候補文章'));
  await app.findWindow('candidate-panel', { timeoutMs: 20000 });
  await app.element(xp.textWith('患者情報が未入力です。検査目的を手動で入力してください。'), { timeoutMs: 20000 });
  await measure('candidate-panel', 'candidate-panel');
  await closePanel();
  // The AI search panel with an answer: its provider badges over the columns' headers.
  await app.findWindow('main');
  await clickSettled(xp.button('AI検索'));
  await app.findWindow('search-qa-panel', { timeoutMs: 20000 });
  await session().elementSendKeys(await app.element('//textarea[@aria-label="質問"][not(@disabled)]', { timeoutMs: 20000 }), '多発性硬化症のMRI所見');
  await app.click(xp.enabledButton('送信'));
  await app.element('//section[@aria-label="GPT-4o Search"]//footer[contains(normalize-space(), "引用 2")]', { timeoutMs: 20000 });
  await measure('search-qa-panel', 'search-qa-panel');
  await closePanel();
  await app.findWindow('main');
  await clickSettled(xp.send);
  await app.element(xp.enabledButtonWith('確定する'), { timeoutMs: 30000 });
  await measure('chat-draft');
  await clickSettled(xp.enabledButtonWith('確定する'));
  await app.element(xp.enabledButtonWith('レポートシステムへ転送'), { timeoutMs: 30000 });
  await measure('chat-finalised');

  // The chat's check of a written report, its last category failing to answer: the tiles of a
  // finding, of categories found fine and of one in error, side by side.
  await standinSettings({ reportStreamFault: 'error' });
  await clickSettled('//button[@aria-haspopup="menu" and contains(normalize-space(), "レポート作成")]');
  await clickSettled('//button[@role="menuitemradio" and contains(normalize-space(), "レポートチェック")]');
  await clickSettled(xp.enabledButtonWith('スキップして続行'));
  await session().elementSendKeys(await app.element(xp.input), '左肺下葉に5mm大の結接を認める。');
  await clickSettled(xp.send);
  await app.element(xp.textWith('チェックを完了できなかった項目'), { timeoutMs: 30000 });
  const tiles = await app.run(() => [...document.querySelectorAll('.vq-tile')].map((t) => t.className.match(/vq-tile--(pass|fail|error)/)?.[1]));
  assert.deepEqual([...new Set(tiles)].sort(), ['error', 'fail', 'pass'], `the check's tiles: ${tiles}`);
  await measure('chat-check');
  await standinSettings({ reportStreamFault: null });

  // The editor: its patient and findings step, the menus, the review and the finalised step.
  await clickSettled(xp.button('直接入力'));
  await app.element(xp.editor, { timeoutMs: 20000 });
  await app.element(xp.findings, { timeoutMs: 20000 });
  await measure('editor-findings');
  await clickSettled(xp.modeMenu);
  await app.element('//*[@role="menu"]');
  await measure('editor-mode-menu');
  await clickSettled(xp.modeMenu);
  const findings = await app.element(xp.findings);
  await session().elementSendKeys(findings, '左肺下葉に5mm大の結接');
  await clickSettled(xp.mainButton('▶ 草案生成 ✧'));
  await waitFor(async () => (await app.run(() => document.querySelector('textarea[aria-label="生成レポート"]')?.value ?? '')).includes('【結論】'), {
    timeoutMs: 30000,
    what: 'the editor draft',
  });
  // With the correction pending the button reads "✓ 校正承認＋確定 ✧".
  const confirm = '//button[@title="Shift+Enter でも実行" and not(@disabled) and contains(normalize-space(), "確定 ✧")]';
  await app.element(confirm, { timeoutMs: 20000 });
  await measure('editor-review');
  await clickSettled(confirm);
  await app.element(xp.textWith('レポート確定完了'), { timeoutMs: 20000 });
  await measure('editor-finalised');
  return failures;
}

describe('contrast of the main window', { timeout: 600000 }, () => {
  for (const theme of ['light', 'dark']) {
    test(`every screen in the ${theme} theme: texts 4.5 : 1, large texts and icons 3 : 1`, async () => {
      const failures = await walk(theme);
      assert.deepEqual(failures, [], `too little contrast in the ${theme} theme:\n${failures.join('\n')}`);
    });
  }
});
