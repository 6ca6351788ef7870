// The chat's review in the real program against the stand-in, where a road used to end with
// nothing left to press or with a "done" it had not earned: after "マニュアルを適用" the styled
// draft is finalised from the message that tells it, and once the report is final no older draft
// card offers "✏️ 編集"; a check that found issues but could not check a category ends on a
// "確定レポート" card that names that category beside its transfer button.
import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import { describe, test } from 'node:test';
import { chatProgramForFile, chatSteps, chatXPaths, standinCall } from '../lib/chat.mjs';

/** @type {{url: string, stop: () => Promise<void>}} */
let standin;
/** @type {import('../lib/index.mjs').App} */
let app;

// The manual is applied by the doctor's choice, not at once after the generation.
chatProgramForFile({ styleManualAutoApply: false }, (started) => ({ standin, app } = started));

const xp = chatXPaths;
const { waitForInput, clickSettled: clickWhenSettled, reachFindings } = chatSteps(() => app);
const standinJson = (path, body) => standinCall(standin.url, body === undefined ? 'GET' : 'POST', path, body);
const finalized = () => standinJson(`/__standin/bodies?path=${encodeURIComponent('/api/report/finalize')}`);
const conversation = () => app.run(() => document.querySelector('.vq-chat__messages')?.innerText ?? '(no chat)').catch(() => '(unreadable)');

/** The update check has no server here; its error toast would cover the foot of the chat. */
async function clickSettled(xpath, options) {
  await app.run(() => {
    if (document.getElementById('e2e-no-toast')) return;
    const style = document.createElement('style');
    style.id = 'e2e-no-toast';
    style.textContent = '.vq-toast { display: none !important; }';
    document.head.append(style);
  });
  await clickWhenSettled(xpath, options);
}

async function typeAndSend(text) {
  await app.requireSession().elementSendKeys(await app.element(xp.input), text);
  await waitForInput(text, `"${text}" in the input`);
  await clickSettled(xp.send);
}

/** Runs a road; a failure says what the conversation showed. With VQ_E2E_KEEP each road leaves its last screen. */
async function road(name, body) {
  try {
    await body();
  } catch (e) {
    e.message += `\n--- the conversation ---\n${await conversation()}`;
    throw e;
  } finally {
    if (process.env.VQ_E2E_KEEP) {
      const png = await app.requireSession().screenshot().catch(() => null);
      if (png) await writeFile(`/tmp/vq-${name}.png`, Buffer.from(png, 'base64'));
    }
  }
}

describe('chat review without dead ends', { timeout: 300000 }, () => {
  test('after マニュアルを適用 the styled draft is finalised from the message that tells it; no older card stays editable', () =>
    road('manual', async () => {
      await reachFindings();
      await clickSettled('//button[@aria-haspopup="menu" and contains(@class, "vq-manual-picker__button")]');
      await clickSettled('//button[@role="menuitemradio" and contains(normalize-space(), "病院標準スタイル")]');
      await typeAndSend('右肺上葉に10mm大の結接を認めます。縦隔リンパ節腫大の疑い。');
      await clickSettled(xp.enabledButtonWith('マニュアルを適用'), { timeoutMs: 30000 });
      await app.element(xp.textWith('スタイルマニュアルを適用しました。'), { timeoutMs: 30000 });
      // The draft card's own buttons are spent; the message under it offers them again.
      const offered = await app.run(() =>
        [...document.querySelectorAll('button.vq-choice:not([disabled])')].map((b) => b.lastElementChild?.textContent?.trim() ?? ''),
      );
      assert.deepEqual(offered, ['校正を確認して確定する', '修正指示を入力して再生成', 'マニュアルを適用'], offered.join(' | '));
      await clickSettled(xp.enabledButtonWith('校正を確認して確定する'));
      await app.element(xp.enabledButtonWith('レポートシステムへ転送'), { timeoutMs: 30000 });

      const bodies = await finalized();
      assert.equal(bodies.length, 1, JSON.stringify(bodies));
      const text = bodies[0].body.report_text;
      assert.ok(text.includes('疑われる') && !text.includes('疑い。'), text);
      const editLinks = await app.run(() => [...document.querySelectorAll('button')].filter((b) => b.textContent?.includes('編集')).length);
      assert.equal(editLinks, 0, 'no draft card is editable once the report is final');
    }));

  test('an incomplete check that found issues ends on a final card naming what was not checked', () =>
    road('check', async () => {
      await standinJson('/__standin/settings', { reportStreamFault: 'error' });
      await clickSettled('//button[@aria-haspopup="menu" and contains(normalize-space(), "レポート作成")]');
      await clickSettled('//button[@role="menuitemradio" and contains(normalize-space(), "レポートチェック")]');
      await clickSettled(xp.enabledButtonWith('スキップして続行'));
      await typeAndSend('右肺上葉に10mm大の結接を認めます。');
      await clickSettled(xp.enabledButtonWith('修正内容を確定'), { timeoutMs: 30000 });
      await standinJson('/__standin/settings', { reportStreamFault: null });

      await app.element(xp.enabledButtonWith('レポートシステムへ転送'), { timeoutMs: 30000 });
      const card = await app.run(() => [...document.querySelectorAll('.vq-final')].at(-1)?.textContent ?? '');
      assert.ok(card.includes('確定レポート') && card.includes('結節'), card);
      assert.ok(card.includes('※チェックを完了できなかった項目: 所見/結論の齟齬。これらの項目は確認されていません。'), card);
    }));
});
