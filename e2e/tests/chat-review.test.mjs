// The chat's draft review in the real program against the stand-in: corrections the doctor
// unticked stay unticked over a switch to 直接入力 and back and are left out of the finalised
// report; a generation whose stream falls silent is given up with the stall message, the
// findings back in the focused input, and the next send goes through, the correction of its
// draft applied though the doctor never touched the card;
// Esc at the capture question offers the patient sources again; a check with a category that
// failed to answer is not called fine.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { waitFor } from '../lib/index.mjs';
import { chatSteps, chatXPaths, lit, chatProgramForFile, standinCall } from '../lib/chat.mjs';

// The stream watch of the chat and the editor gives a stream up after a minute of silence.
const STALL_MS = 60_000;
const STALLED = '応答が途絶えたため中断しました。もう一度お試しください';

const xp = {
  ...chatXPaths,
  tick: (label) => `//input[@type="checkbox" and @aria-label=${lit(label)}]`,
  workMode: (text) => `//div[@aria-label="作業モード"]/button[contains(normalize-space(), ${lit(text)})]`,
};

/** @type {{url: string, stop: () => Promise<void>}} */
let standin;
/** @type {import('../lib/index.mjs').App} */
let app;

// No update check: its failure toast (no update server here) would cover the foot of the chat.
chatProgramForFile({ autoUpdate: false }, (started) => ({ standin, app } = started));

const { inputValue, clickSettled, reachFindings, typeAndSend, road } = chatSteps(() => app);

const standinJson = (path, body) => standinCall(standin.url, body === undefined ? 'GET' : 'POST', path, body);

const finalized = () => standinJson(`/__standin/bodies?path=${encodeURIComponent('/api/report/finalize')}`);
const generations = async () => (await standinJson('/__standin/requests')).filter((r) => r.path === '/api/generate_report/stream');
const ticked = (label) => app.run((x) => document.evaluate(x, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue?.checked ?? null, xp.tick(label));

describe('chat draft review', { timeout: 300000 }, () => {
  test('unticked corrections stay unticked over 直接入力 and back, and stay out of the report', () =>
    road('ticks', async () => {
      // A service that proposes its corrections instead of making them: the typing errors stand
      // in the draft until the doctor's ticks apply them.
      await standinJson('/__standin/settings', { draftKeepsTypos: true });
      await reachFindings();
      await typeAndSend('左肺下葉に5mm大の結接。肝S6に低吸集域。');
      await app.element(xp.tick('結接 → 結節'), { timeoutMs: 30000 });
      assert.deepEqual([await ticked('結接 → 結節'), await ticked('低吸集 → 低吸収')], [true, true]);
      // Every correction unticked: nothing is left ticked for the card to start from.
      await clickSettled(xp.tick('低吸集 → 低吸収'));
      await clickSettled(xp.tick('結接 → 結節'));
      await waitFor(async () => (await ticked('結接 → 結節')) === false && (await ticked('低吸集 → 低吸収')) === false, {
        timeoutMs: 5000,
        what: 'the unticks',
      });

      // The editor work mode and back: the chat is shown again over the same conversation.
      await clickSettled(xp.workMode('直接入力'));
      await waitFor(async () => (await app.run(() => document.querySelector('section[aria-label="チャット"]'))) === null, {
        timeoutMs: 15000,
        what: 'the editor in place of the chat',
      });
      await clickSettled(xp.workMode('AI対話'));
      await app.element(xp.tick('低吸集 → 低吸収'), { timeoutMs: 15000 });
      assert.deepEqual([await ticked('結接 → 結節'), await ticked('低吸集 → 低吸収')], [false, false]);

      await clickSettled(xp.enabledButtonWith('校正を確認して確定する'));
      await app.element(xp.enabledButtonWith('レポートシステムへ転送'), { timeoutMs: 30000 });
      const bodies = await finalized();
      assert.equal(bodies.length, 1, JSON.stringify(bodies));
      const text = bodies[0].body.report_text;
      assert.ok(text.includes('5mm大の結接') && !text.includes('結節'), text);
      assert.ok(text.includes('低吸集域') && !text.includes('低吸収'), text);
    }));

  test('a silent generation is given up with the findings kept; the next goes through, its corrections applied untouched', { timeout: 200000 }, () =>
    road('stall', async () => {
      await standinJson('/__standin/settings', { reportStreamFault: 'stall' });
      await clickSettled(xp.enabledButtonWith('次のレポートを作成'));
      await clickSettled(xp.enabledButtonWith('患者IDで検索'));
      await app.element(xp.textWith('患者IDを入力してください'));
      await typeAndSend('P-0001');
      await clickSettled(xp.enabledButtonWith('確認OK'));
      await app.element(xp.textWith('所見を入力してください'), { timeoutMs: 20000 });

      const findings = '右肺上葉に結接影';
      await typeAndSend(findings);
      await app.element(xp.textWith('生成中'), { timeoutMs: 20000 });
      const started = Date.now();
      await app.element(xp.textWith(STALLED), { timeoutMs: STALL_MS + 30000 });
      assert.ok(Date.now() - started > STALL_MS / 2, 'the stream was given up by the watch, not at once');
      assert.equal(await inputValue(), findings);
      // The input has the focus back: the doctor sends again without a click.
      await waitFor(() => app.run(() => document.activeElement?.getAttribute('aria-label') === 'メッセージ入力'), {
        timeoutMs: 5000,
        what: 'the focus in the input',
      });

      await standinJson('/__standin/settings', { reportStreamFault: null });
      await clickSettled(xp.send);
      // The card is left as it came: its correction, ticked from the start, goes into the report.
      await clickSettled(xp.enabledButtonWith('校正を確認して確定する'), { timeoutMs: 30000 });
      await app.element(xp.enabledButtonWith('レポートシステムへ転送'), { timeoutMs: 30000 });
      assert.equal((await generations()).length, 3);
      const bodies = await finalized();
      assert.equal(bodies.length, 2, JSON.stringify(bodies));
      const text = bodies[1].body.report_text;
      assert.ok(text.includes('結節影') && !text.includes('結接'), text);
      await standinJson('/__standin/settings', { draftKeepsTypos: false });
    }));

  test('Esc at the capture question offers the patient sources again', () =>
    road('escape', async () => {
      await clickSettled(xp.enabledButtonWith('次のレポートを作成'));
      await clickSettled(xp.enabledButtonWith('PACSからスクリーンショット貼付'));
      await app.element(xp.textWith('何をキャプチャしますか？'));
      assert.equal(await app.run(() => document.querySelectorAll('button:not([disabled])').length > 0), true);
      await app.run(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
      await app.element(xp.textWith('キャンセルしました'));
      // The step's choices again, live: the doctor takes another source or the same one.
      await clickSettled(xp.enabledButtonWith('PACSからスクリーンショット貼付'));
      await waitFor(async () => (await app.run(() => document.body.innerText.split('何をキャプチャしますか？').length - 1)) === 2, {
        timeoutMs: 10000,
        what: 'the capture question asked again',
      });
    }));

  test('a check whose category failed to answer is not called fine', () =>
    road('check', async () => {
      await standinJson('/__standin/settings', { reportStreamFault: 'error' });
      await clickSettled('//button[@aria-haspopup="menu" and contains(normalize-space(), "レポート作成")]');
      await clickSettled('//button[@role="menuitemradio" and contains(normalize-space(), "レポートチェック")]');
      await clickSettled(xp.enabledButtonWith('スキップして続行'));
      await typeAndSend('右肺に異常所見なし。');
      await app.element(xp.textWith('校正チェックを完了できませんでした'), { timeoutMs: 30000 });
      const card = await app.run(() => [...document.querySelectorAll('.vq-proof, .vq-proof-ok')].at(-1)?.textContent ?? '');
      assert.ok(card.includes('未完了') && !card.includes('校正チェック：問題なし'), card);
      assert.equal(await app.run(() => document.querySelector('.vq-proof .vq-proof__status')?.textContent), '未完了');
      await standinJson('/__standin/settings', { reportStreamFault: null });
    }));
});
