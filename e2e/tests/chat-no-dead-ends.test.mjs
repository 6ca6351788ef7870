// The chat's review in the real program against the stand-in, where a road used to end with
// nothing left to press or with a "done" it had not earned: after "マニュアルを適用" the styled
// draft is finalised from the message that tells it, and once the report is final no older draft
// card offers "✏️ 編集"; a check that found issues but could not check a category ends on a
// "確定レポート" card that names that category beside its transfer button; while a finalisation is
// on its way the go-home question offers no draft save, and the report is recorded once.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { chatProgramForFile, chatSteps, chatXPaths, standinCall } from '../lib/chat.mjs';

/** @type {{url: string, stop: () => Promise<void>}} */
let standin;
/** @type {import('../lib/index.mjs').App} */
let app;

// The manual is applied by the doctor's choice, not at once after the generation. No update
// check: its failure toast (no update server here) would cover the foot of the chat.
chatProgramForFile({ styleManualAutoApply: false, autoUpdate: false }, (started) => ({ standin, app } = started));

const xp = chatXPaths;
const { clickSettled, reachFindings, typeAndSend, road } = chatSteps(() => app);
const standinJson = (path, body) => standinCall(standin.url, body === undefined ? 'GET' : 'POST', path, body);
const finalized = () => standinJson(`/__standin/bodies?path=${encodeURIComponent('/api/report/finalize')}`);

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

  test('while a finalisation is on its way, going home offers no draft save; the report is recorded once', () =>
    road('finalising', async () => {
      await clickSettled('//button[@aria-haspopup="menu" and contains(normalize-space(), "レポートチェック")]');
      await clickSettled('//button[@role="menuitemradio" and contains(normalize-space(), "ノーマル")]');
      await clickSettled(xp.enabledButtonWith('患者IDで検索'));
      await app.element(xp.textWith('患者IDを入力してください'));
      await typeAndSend('P-0001');
      await clickSettled(xp.enabledButtonWith('確認OK'));
      await app.element(xp.textWith('所見を入力してください'), { timeoutMs: 20000 });
      await typeAndSend('左肺下葉に5mm大の結節。');
      const before = (await finalized()).length;

      // The service takes the finalisation and answers only once released.
      await standinJson('/__standin/holds', { path: '/api/report/finalize' });
      try {
        await clickSettled(xp.enabledButtonWith('確定する'), { timeoutMs: 30000 });
        await app.element(xp.textWith('✅ この内容で確定します'));
        // The busy dots move while the finalisation waits: clicks here do not wait for the page to stand still.
        await app.click('//button[contains(normalize-space(), "新規") and not(@disabled)]');
        await app.element(xp.textWith('レポートの確定を送信中のため、下書きとしては保存できません'));
        const offered = await app.run(() =>
          [...document.querySelectorAll('button.vq-choice:not([disabled])')].map((b) => b.lastElementChild?.textContent?.trim() ?? ''),
        );
        assert.deepEqual(offered, ['保存せずに新規作成', 'キャンセル'], offered.join(' | '));
        await app.click(xp.enabledButtonWith('キャンセル'));
        await app.element(xp.textWith('↩️ キャンセル'));
      } finally {
        await standinCall(standin.url, 'DELETE', '/__standin/holds');
      }
      await app.element(xp.textWith('レポートを確定しました'), { timeoutMs: 30000 });
      assert.equal((await finalized()).length, before + 1);
      const drafts = await standinJson(`/__standin/bodies?path=${encodeURIComponent('/api/reports/draft')}`);
      assert.equal(drafts.length, 0, JSON.stringify(drafts));
    }));
});
