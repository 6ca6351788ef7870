// What the screens show is what happened, in the real program against the stand-in: a generation
// whose body closes early (after one token, inside an event line, `done` without `complete`) is a
// cut draft that nothing confirms; a stream answered 503 with a Japanese detail says that
// sentence only; a failed transfer is told under the report; a finalisation answered after the
// case was left is told in the next case; in the editor a failure before the first token stays at
// ① with the reason, a check that did not complete names what did not run and cannot be
// confirmed; a session refused mid-case ends on a sign-in screen that says why.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { waitFor } from '../lib/index.mjs';
import { chatSteps, chatXPaths, lit, chatProgramForFile, standinCall } from '../lib/chat.mjs';

const CUT_NOTE = '草案は途中までのため、このままでは確定できません。';
const ENDED_EARLY = 'サービスの応答が完了の前に途切れました。';
const MAINTENANCE = '只今メンテナンス中です';
const PASTE_FAILED = '貼り付け先のウィンドウに転送できませんでした。レポートはクリップボードにコピーされています。';
const LATE_FINALIZED = '新規作成の前に送った確定が完了し、前のレポートは確定されました。本日のレポートに数えています。';
const SESSION_REFUSED = 'ログインの有効期限が切れたため、ログアウトしました。作業中の内容は閉じられています。もう一度ログインしてください。';

const xp = {
  ...chatXPaths,
  workMode: (text) => `//div[@aria-label="作業モード"]/button[contains(normalize-space(), ${lit(text)})]`,
  toolbarNew: '//div[contains(@class, "vq-toolbar")]//button[normalize-space()="新規"]',
  findings: '//textarea[@aria-label="所見入力"]',
  draft: '//textarea[@aria-label="生成レポート"]',
  mainButton: (text) => `//button[@title="Shift+Enter でも実行" and normalize-space()=${lit(text)}]`,
  alertWith: (text) => `//*[@role="alert" and contains(normalize-space(), ${lit(text)})]`,
};

/** @type {{url: string, stop: () => Promise<void>}} */
let standin;
/** @type {import('../lib/index.mjs').App} */
let app;

// No update check: its failure toast (no update server here) would lie over the buttons.
chatProgramForFile({ streamingGeneration: true, reviewPanelMode: 'inline', autoUpdate: false }, (started) => ({ standin, app } = started));

const steps = chatSteps(() => app);
const { inputValue, waitForInput, clickSettled, reachFindings, signIn, typeAndSend } = steps;

const standinPost = (path, body, method = 'POST') => standinCall(standin.url, method, path, body);
const fault = (reportStreamFault) => standinPost('/__standin/settings', { reportStreamFault });

const shown = () => app.run(() => document.body.innerText).catch(() => '(unreadable)');
const enabledConfirms = () =>
  app.run(() => [...document.querySelectorAll('button:not([disabled])')].filter((b) => /この内容で確定する|校正を確認して確定する/.test(b.textContent ?? '')).length);

/**
 * Clicks until `then` is shown: a card that has just risen into place may let a click through to
 * nothing (or refuse it) for a moment.
 */
async function clickUntil(xpath, then) {
  const done = async () => (typeof then === 'string' ? (await shown()).includes(then) : then(await shown()));
  await waitFor(
    async () => {
      if (await done()) return true;
      await clickSettled(xpath, { timeoutMs: 30000 }).catch(() => {});
      return done();
    },
    { timeoutMs: 40000, what: `${then} after a click on ${xpath}` },
  );
}

/** Presses the first enabled button under `selector` whose text holds `text`, once it is there. */
async function pressInPage(selector, text) {
  await waitFor(
    () =>
      app.run(
        (sel, t) => {
          const b = [...document.querySelectorAll(sel)].find((e) => !e.disabled && (e.textContent ?? '').includes(t));
          b?.click();
          return b !== undefined;
        },
        selector,
        text,
      ),
    { timeoutMs: 10000, what: `the button ${text}` },
  );
}

/** Sends `text`, typing it first unless the input holds it already (put back after a failure). */
async function send(text) {
  if ((await inputValue()) === text) await clickSettled(xp.send);
  else await typeAndSend(text);
}

/** Runs a road; a failure says what the window showed. */
const road = (name, body) => steps.road(`results-${name}`, body, { shown, what: 'the window showed' });

describe('a result says what happened', { timeout: 400000 }, () => {
  test('chat: a generation whose body closes early is a cut draft, never a confirmable one', () =>
    road('cut', async () => {
      await reachFindings();
      const findings = '右肺上葉に10mm大の結節';
      for (const ending of ['one-token', 'half-line', 'no-complete']) {
        await fault(ending);
        const cuts = (await shown()).split(CUT_NOTE).length;
        await send(findings);
        await waitFor(async () => (await shown()).split(CUT_NOTE).length > cuts, { timeoutMs: 30000, what: `the cut note after ${ending}` });
        const text = await shown();
        assert.ok(text.includes(`草案の生成が途中で止まりました: ${ENDED_EARLY}`), ending);
        assert.ok(!text.includes('レポート草案を生成しました'), `${ending}: not called generated`);
        assert.equal(await enabledConfirms(), 0, `${ending}: no live confirm`);
        // The findings went back into the input: one send tries again.
        await waitForInput(findings, `${ending}: the findings back in the input`);
      }
    }));

  test("chat: a stream refused with the service's Japanese reason says that sentence only", () =>
    road('chat-503', async () => {
      await fault('unavailable');
      await send('右肺上葉に10mm大の結節');
      await app.element(xp.textWith(`エラーが発生しました: ${MAINTENANCE}`), { timeoutMs: 30000 });
      const text = await shown();
      assert.ok(!text.includes('generate_report') && !text.includes('503') && !text.includes('detail'), text);
      await fault(null);
    }));

  test('chat: a failed transfer is told on the report; a finalisation answered after 新規 is told in the next case', () =>
    road('transfer-late', async () => {
      await send('右肺上葉に10mm大の結節');
      await clickUntil(xp.enabledButtonWith('この内容で確定する'), 'レポートを確定しました');
      // No window took input before ours: the paste has nowhere to go. One press: the button
      // rests while its transfer runs, and a press again once it is back would clear the outcome.
      await clickSettled(xp.enabledButtonWith('レポートシステムへ転送'));
      await app.element(xp.alertWith(PASTE_FAILED), { timeoutMs: 20000 });
      await app.element(xp.enabledButtonWith('レポートシステムへ転送'));

      await clickUntil(xp.enabledButtonWith('次のレポートを作成'), (text) => !text.includes('レポートを確定しました'));
      await clickSettled(xp.enabledButtonWith('患者IDで検索'));
      await app.element(xp.textWith('患者IDを入力してください'));
      await send('P-0001');
      await clickSettled(xp.enabledButtonWith('確認OK'));
      await app.element(xp.textWith('所見を入力してください'), { timeoutMs: 20000 });
      await send('左肺下葉に5mm大の結節');
      await standinPost('/__standin/holds', { path: '/api/report/finalize' });
      let held = 0;
      try {
        await clickUntil(xp.enabledButtonWith('この内容で確定する'), 'この内容で確定します');
        held = Date.now();
        // The finalisation waits 30 s for its answer: these two presses are made in the page, at
        // once, so that the service still answers within that.
        await pressInPage('.vq-toolbar button', '新規');
        await pressInPage('button', '保存せずに新規作成');
        // The next case is open before the service answers.
        await waitFor(async () => !(await shown()).includes('この内容で確定します'), { timeoutMs: 10000, what: 'the next case' });
      } finally {
        await standinPost('/__standin/holds', undefined, 'DELETE');
      }
      // The call waits 30 s for its answer; the hold must end well within that.
      const heldMs = Date.now() - held;
      assert.ok(heldMs < 25000, `the finalisation was held ${heldMs} ms`);
      await app.element(xp.textWith(LATE_FINALIZED), { timeoutMs: 20000 });
      assert.ok(!(await shown()).includes('左肺下葉に5mm大の結節'), 'nothing of the earlier case');
    }));

  test('editor: a failure before the first token stays at ① with the reason', () =>
    road('editor-503', async () => {
      await clickSettled(xp.workMode('直接入力'));
      await app.element(xp.findings, { timeoutMs: 15000 });
      await app.requireSession().elementSendKeys(await app.element(xp.findings), '右肺上葉に10mm大の結節');
      await fault('unavailable');
      await clickSettled(xp.mainButton('▶ 草案生成 ✧'));
      await app.element(xp.alertWith(MAINTENANCE), { timeoutMs: 30000 });
      const alert = await app.run(() => document.querySelector('.vq-editor__error')?.textContent ?? '');
      assert.equal(alert, MAINTENANCE);
      // Still at ①: the findings are there to send again, no empty draft field.
      await app.element(xp.findings);
      assert.equal(await app.run(() => document.querySelector('textarea[aria-label="生成レポート"]')), null);
      await fault(null);
    }));

  test('editor: a check that did not complete names what did not run and cannot be confirmed', () =>
    road('editor-check', async () => {
      await clickSettled('//button[@aria-haspopup="menu"]');
      await clickSettled('//*[@role="menu"]//button[contains(normalize-space(), "レポートチェック")]');
      await app.element(xp.mainButton('▶ 校正チェック ✧'), { timeoutMs: 15000 });
      // Whatever the findings held goes (as a cut would), then the report to check is typed.
      await app.run(() => {
        const el = document.querySelector('textarea[aria-label="所見入力"]');
        Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(el, '');
        el.dispatchEvent(new Event('input', { bubbles: true }));
      });
      await app.requireSession().elementSendKeys(await app.element(xp.findings), '右肺に異常所見なし。');
      await waitFor(async () => (await app.run(() => document.querySelector('textarea[aria-label="所見入力"]')?.value)) === '右肺に異常所見なし。', {
        timeoutMs: 10000,
        what: 'the report to check',
      });
      for (const [ending, missing] of [
        ['partial', '医学用語の妥当性、所見/結論の齟齬'],
        ['error', '所見/結論の齟齬'],
      ]) {
        await fault(ending);
        if (ending !== 'partial') await clickSettled(`//nav[@aria-label="ステップ"]//button[contains(normalize-space(), "所見入力")]`);
        await clickSettled(xp.mainButton('▶ 校正チェック ✧'));
        await app.element(xp.alertWith(`校正チェックを完了できませんでした（未完了: ${missing}）`), { timeoutMs: 30000 });
        // The main button offers nothing to confirm, and ③ is not reached.
        await waitFor(
          () => app.run(() => [...document.querySelectorAll('button[title="Shift+Enter でも実行"]')].every((b) => b.disabled)),
          { timeoutMs: 10000, what: 'the main button disabled' },
        );
        assert.ok(!(await shown()).includes('校正チェック完了'), ending);
      }
      await fault(null);
    }));

  test('a session refused mid-case ends on a sign-in screen that says why', () =>
    road('refused', async () => {
      await standinPost('/__standin/sessions/revoke');
      await clickSettled(`//nav[@aria-label="ステップ"]//button[contains(normalize-space(), "所見入力")]`);
      await clickSettled(xp.mainButton('▶ 校正チェック ✧'));
      await app.element(xp.alertWith(SESSION_REFUSED), { timeoutMs: 30000 });
      await app.element('//input[@type="email"]');
      // Signed in again, the reason is over.
      await signIn('//section[@aria-label="エディタ"]');
      assert.ok(!(await shown()).includes(SESSION_REFUSED));
    }));
});
