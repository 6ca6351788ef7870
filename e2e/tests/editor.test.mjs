// The editor work mode in the real program against the stand-in, with the review step in its own
// window: findings typed, the streamed draft with its correction, the review panel mirroring the
// main window both ways while the doctor types, finalise, the transfer into another X client;
// the report edited and finalised again; a checkup report with a line above its findings; then a
// check of an existing report, its corrections applied and confirmed.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { waitFor } from '../lib/index.mjs';
import { chatSteps, chatXPaths, lit, chatProgramForFile, standinCall } from '../lib/chat.mjs';
import { transferIntoPasteTarget } from '../lib/paste-target.mjs';

const TYPED = '左肺下葉に5mm大の結接';
// The stand-in's draft of TYPED: the typing error corrected, the sections headed.
const DRAFT = '【所見】\n左肺下葉に5mm大の結節。\n\n【結論】\n結節性病変を認めます。経過観察を推奨します。';

const xp = {
  ...chatXPaths,
  editor: '//section[@aria-label="エディタ"]',
  findings: '//textarea[@aria-label="所見入力"]',
  draft: '//textarea[@aria-label="生成レポート"]',
  step: (label) => `//nav[@aria-label="ステップ"]//button[not(@disabled) and contains(normalize-space(), ${lit(label)})]`,
  mainButton: (text) => `//button[@title="Shift+Enter でも実行" and not(@disabled) and normalize-space()=${lit(text)}]`,
  // A correction's entry in the review panel, by the original text its diff shows.
  correction: (original) => `//li[contains(normalize-space(), ${lit(original)}) and .//button[normalize-space()="元に戻す"]]`,
};

/** @type {{url: string, stop: () => Promise<void>}} */
let standin;
/** @type {import('../lib/index.mjs').App} */
let app;

// No update check: its failure toast (the test build's update server is not running here) would
// lie over the footer's main button.
chatProgramForFile({ workMode: 'editor', reviewPanelMode: 'window', streamingGeneration: true, autoUpdate: false }, (started) => ({ standin, app } = started));

const standinJson = (path, body) => standinCall(standin.url, body === undefined ? 'GET' : 'POST', path, body);

const { clickSettled, signIn } = chatSteps(() => app);

/** The value of the text area labelled `label` in the main window. */
async function fieldValue(label) {
  await app.findWindow('main');
  return app.run((l) => document.querySelector(`textarea[aria-label="${l}"]`)?.value ?? null, label);
}

async function waitForField(label, wanted, what) {
  let last = null;
  await waitFor(async () => wanted(last = await fieldValue(label)), { timeoutMs: 20000, what }).catch((e) => {
    e.message += `\n--- ${label} held ---\n${JSON.stringify(last)}`;
    throw e;
  });
}

/** Types at the end of the text area (WebDriver types where the caret is: put it at the end). */
async function typeAtEnd(xpath, text) {
  await app.findWindow('main');
  const id = await app.element(xpath);
  await app.run((x) => {
    const el = document.evaluate(x, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
    el.focus();
    el.setSelectionRange(el.value.length, el.value.length);
  }, xpath);
  // WebDriver types a line break as the Enter key.
  await app.requireSession().elementSendKeys(id, text.replaceAll('\n', '\uE007'));
}

/**
 * Types at the start of the text area. WebDriver puts the caret at the end of a field it
 * focuses, so the caret goes up line by line (more presses than there are lines) and to the start.
 */
async function typeAtStart(xpath, text) {
  await app.findWindow('main');
  const id = await app.element(xpath);
  const lines = (await app.run((x) => document.evaluate(x, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.value.split('\n').length, xpath));
  await app.requireSession().elementSendKeys(id, `${'\uE013'.repeat(lines + 5)}\uE011${text.replaceAll('\n', '\uE007')}`);
}

/** "+ 新規 ✧" from step 2, then, when given, the mode of that name picked from the mode menu. */
async function newReport(mode) {
  await app.findWindow('main');
  await clickSettled(xp.mainButton('+ 新規 ✧'));
  await waitForField('所見入力', (v) => v === '', 'the new, empty case');
  if (!mode) return;
  await clickSettled('//button[@aria-haspopup="menu"]');
  await clickSettled(`//*[@role="menu"]//button[contains(normalize-space(), ${lit(mode)})]`);
}

/** The finalised reports the stand-in holds, oldest first. */
const finalisedReports = async () => (await standinJson('/__standin/reports')).filter((r) => r.status === 'finalized');

/** Presses step 2's transfer with the paste target focused; gives what it received. */
const pasteFinalised = () =>
  transferIntoPasteTarget(app, async () => {
    await clickSettled(xp.enabledButtonWith('レポートシステムへ転送'));
    await app.element(xp.textWith('レポートシステムへの転送が完了しました'), { timeoutMs: 15000 });
  });

const panelText = () => app.run(() => document.body.innerText);

/** What each window shows, for a failure's message. */
async function windowsShown() {
  const out = [];
  for (const label of ['main', 'review-panel']) {
    const text = await app.inWindow(label, () => panelText()).catch(() => '(not open)');
    out.push(`--- ${label} ---\n${text}`);
  }
  return out.join('\n');
}

/** Runs a test's steps; a failure also says what the windows showed. */
const showing = (steps) => async () => {
  try {
    await steps();
  } catch (e) {
    e.message += `\n${await windowsShown()}`;
    throw e;
  }
};

describe('editor work mode', { timeout: 300000 }, () => {
  test('findings, streamed draft, review panel in step both ways, finalise, transfer', showing(async () => {
    await signIn(xp.editor);
    await typeAtEnd(xp.findings, TYPED);
    await waitForField('所見入力', (v) => v === TYPED, 'the typed findings');
    await clickSettled(xp.mainButton('▶ 草案生成 ✧'));

    // Step 1: the streamed draft in the main window, the correction in the review panel.
    await waitForField('生成レポート', (v) => v === DRAFT, 'the whole streamed draft');
    await app.findWindow('review-panel', { timeoutMs: 20000 });
    await app.element(xp.correction('結接'), { timeoutMs: 20000 });
    await app.element(xp.textWith('臨床判定'), { timeoutMs: 20000 });

    // The doctor types in the main window's draft: the panel marks the assessment stale.
    await typeAtEnd(xp.draft, '追記');
    await waitForField('生成レポート', (v) => v === `${DRAFT}追記`, 'the typed addition');
    await app.findWindow('review-panel');
    await app.element(xp.textWith('要再計算'), { timeoutMs: 10000 });

    // A revert in the panel reaches the main window's draft and keeps what was typed there.
    await clickSettled(`${xp.correction('結接')}//button[normalize-space()="元に戻す"]`);
    await waitForField('生成レポート', (v) => v === `${DRAFT.replace('結節。', '結接。')}追記`, 'the reverted text in the main window');
    await app.findWindow('review-panel');
    await waitFor(async () => !(await panelText()).includes('結接'), { timeoutMs: 10000, what: 'the correction gone from the panel' });

    // Typing goes on in the main window after the panel's change; nothing is lost.
    await typeAtEnd(xp.draft, '。');
    const edited = `${DRAFT.replace('結節。', '結接。')}追記。`;
    await waitForField('生成レポート', (v) => v === edited, 'the second addition');

    // Finalise: the service gets the edited text; the panel closes; step 2 transfers it.
    await clickSettled(xp.mainButton('✓ 確定 ✧'));
    await app.element(xp.textWith('レポート確定完了'), { timeoutMs: 20000 });
    const finals = await standinJson(`/__standin/bodies?path=${encodeURIComponent('/api/report/finalize')}`);
    assert.equal(finals.length, 1, JSON.stringify(finals));
    assert.equal(finals[0].body.report_text, edited);
    await waitFor(async () => {
      const r = await app.invoke('plugin:window|get_all_windows');
      return r.ok && !r.value.includes('review-panel');
    }, { timeoutMs: 10000, what: 'the review panel closed at finalisation' });

    assert.equal(await pasteFinalised(), edited);
  }));

  test('finalised, edited, finalised again: the service holds the new text and the paste is that text', showing(async () => {
    // From step 2 of the test before: back to the review, a line added to the draft.
    await app.findWindow('main');
    const first = await finalisedReports();
    await clickSettled(xp.step('レビュー'));
    const before = await fieldValue('生成レポート');
    await typeAtEnd(xp.draft, '\n再読影で追記。');
    const edited = `${before}\n再読影で追記。`;
    await waitForField('生成レポート', (v) => v === edited, 'the line added after finalising');
    await clickSettled(xp.mainButton('✓ 確定 ✧'));
    await app.element(xp.textWith('レポート確定完了'), { timeoutMs: 20000 });

    // Finalised as a new report (the first one cannot change), with nothing refused on the way.
    const refused = (await standinJson('/__standin/requests')).filter((r) => r.status === 409);
    assert.deepEqual(refused, []);
    const reports = await finalisedReports();
    assert.equal(reports.length, first.length + 1, JSON.stringify(reports));
    assert.equal(reports.at(-1).report_text, edited);
    const printed = await pasteFinalised();
    assert.equal(printed, reports.at(-1).report_text);
  }));

  test('a checkup report: its 判定根拠 and a line typed above 所見 reach the service and the paste', showing(async () => {
    await newReport('健康診断');
    await typeAtEnd(xp.findings, TYPED);
    await waitForField('所見入力', (v) => v === TYPED, 'the typed findings');
    await clickSettled(xp.mainButton('▶ 草案生成 ✧'));
    // The stand-in's checkup draft ends with the criteria it judged by.
    await waitForField('生成レポート', (v) => v.startsWith(DRAFT) && v.includes('\n\n【判定根拠】\n判定基準: ') && v.endsWith('所見に基づき判定しました。'), 'the checkup draft');
    const draft = await fieldValue('生成レポート');
    await typeAtStart(xp.draft, '比較: 前回画像なし\n');
    await waitForField('生成レポート', (v) => v === `比較: 前回画像なし\n${draft}`, 'the line above the findings');
    await clickSettled(xp.mainButton('✓ 校正承認＋確定 ✧'));
    await app.element(xp.textWith('レポート確定完了'), { timeoutMs: 20000 });

    const shown = await app.run(() => [...document.querySelectorAll('.vq-final-box section[aria-label]')].map((s) => s.getAttribute('aria-label')));
    assert.deepEqual(shown, ['見出しなし', '所見', '結論', '判定根拠']);
    // The line stays straight above 【所見】, as typed.
    const expected = `比較: 前回画像なし\n${draft}`;
    const reports = await finalisedReports();
    assert.equal(reports.at(-1).report_text, expected);
    assert.equal(await pasteFinalised(), expected);
  }));

  test('a check of an existing report: corrections applied and confirmed', showing(async () => {
    await newReport('レポートチェック');
    const report = '【所見】\n右肺上葉に結接を認めます。';
    await typeAtEnd(xp.findings, report);
    await waitForField('所見入力', (v) => v === report, 'the report under check');
    await clickSettled(xp.mainButton('▶ 校正チェック ✧'));

    // The corrections arrive paced; the main button offers to apply them with the confirmation.
    await app.element(xp.mainButton('✓ 校正適用＋確定 ✧'), { timeoutMs: 30000 });
    await app.findWindow('review-panel', { timeoutMs: 20000 });
    await app.element(xp.textWith('校正チェック'), { timeoutMs: 10000 });
    await app.findWindow('main');
    await clickSettled(xp.mainButton('✓ 校正適用＋確定 ✧'));
    await app.element(xp.textWith('校正チェック完了'), { timeoutMs: 20000 });
    const shown = await app.run(() => document.querySelector('[aria-label="レポート全文"]')?.innerText ?? '');
    assert.match(shown, /右肺上葉に結節を認めます。/);
  }));
  test('at ② in window mode with the patient form open, the draft box covers neither the window note nor the revision bar', showing(async () => {
    await newReport('ノーマル');
    // A look-up by Enter leaves the patient form open: its usual state at ②.
    await clickSettled('//*[@data-testid="patient-card"]');
    const idBox = await app.element('//label[span[normalize-space()="患者ID"]]/input');
    await app.requireSession().elementSendKeys(idBox, 'P-0001\uE007');
    await waitFor(() => app.run(() => [...document.querySelectorAll('input.vq-epat-input')].some((i) => i.value !== '' && i.value !== 'P-0001')), {
      timeoutMs: 20000,
      what: 'the patient looked up into the open form',
    });
    await typeAtEnd(xp.findings, TYPED);
    await waitForField('所見入力', (v) => v === TYPED, 'the typed findings');
    await clickSettled(xp.mainButton('▶ 草案生成 ✧'));
    await waitForField('生成レポート', (v) => v === DRAFT, 'the whole draft');
    await app.findWindow('main');
    await app.element(xp.textWith('別ウィンドウ表示中'), { timeoutMs: 10000 });
    const boxes = await app.run(() => {
      const rect = (sel) => {
        const r = document.querySelector(sel)?.getBoundingClientRect();
        return r ? { top: r.top, bottom: r.bottom } : null;
      };
      return {
        form: document.querySelector('input.vq-epat-input') !== null,
        draft: rect('.vq-review-draft__box'),
        handle: rect('.vq-review-draft__handle'),
        note: rect('.vq-editor__window-note'),
        revise: rect('.vq-editor__revise'),
      };
    });
    assert.ok(boxes.form, 'the patient form is open');
    assert.ok(boxes.draft && boxes.note && boxes.revise, JSON.stringify(boxes));
    assert.ok(boxes.handle.bottom <= boxes.note.top + 0.5, `the draft ends above the window note: ${JSON.stringify(boxes)}`);
    assert.ok(boxes.note.bottom <= boxes.revise.top + 0.5, `the note lies above the revision bar: ${JSON.stringify(boxes)}`);
    await clickSettled(xp.mainButton('✓ 校正承認＋確定 ✧'));
    await app.element(xp.textWith('レポート確定完了'), { timeoutMs: 20000 });
  }));

  test('a line typed under the push-to-talk strip is scrolled clear of it', showing(async () => {
    await newReport();
    const lines = Array.from({ length: 40 }, (_, i) => `所見の行 ${i + 1}`);
    await typeAtEnd(xp.findings, lines.join('\n'));
    await waitForField('所見入力', (v) => v.endsWith('所見の行 40'), 'forty lines typed');
    // Short lines do not wrap, so line n (from 0) lies at padding + n × line height. Take the
    // first line whose bottom falls inside the lowest 32 px (under the strip), put the caret at
    // the end of the line before it, scrolled to the top, and type a line break and a letter:
    // the new line is still inside the box, so the web view itself would not scroll.
    const at = await app.run(() => {
      const el = document.querySelector('textarea[aria-label="所見入力"]');
      const style = getComputedStyle(el);
      const top = parseFloat(style.paddingTop);
      const lh = parseFloat(style.lineHeight);
      let n = 0;
      while (top + (n + 1) * lh <= el.clientHeight - 32) n += 1;
      const caret = el.value.split('\n').slice(0, n).join('\n').length;
      el.scrollTop = 0;
      el.focus();
      el.setSelectionRange(caret, caret);
      return { n, top, lh, clientHeight: el.clientHeight };
    });
    assert.ok(at.top + (at.n + 1) * at.lh <= at.clientHeight, `the new line is inside the box: ${JSON.stringify(at)}`);
    await app.requireSession().elementSendKeys(await app.element(xp.findings), '\uE007x');
    await waitForField('所見入力', (v) => v.includes('\nx\n'), 'the typed line');
    const scrollTop = await app.run(() => document.querySelector('textarea[aria-label="所見入力"]').scrollTop);
    const bottom = at.top + (at.n + 1) * at.lh;
    assert.ok(bottom <= scrollTop + at.clientHeight - 32 + 1, `the new line ends 32 px above the lower edge: ${JSON.stringify({ ...at, scrollTop })}`);
  }));

  test('keys typed into the draft while it streams are not taken without a word: it is read-only and says so', showing(async () => {
    // From the findings of the test before; the stream stops half-way and holds its connection.
    await standinJson('/__standin/settings', { reportStreamFault: 'stall' });
    await clickSettled(xp.mainButton('▶ 草案生成 ✧'));
    const streaming = '//*[@role="textbox" and @aria-label="生成レポート" and @aria-readonly="true"]';
    const box = await app.element(streaming, { timeoutMs: 20000 });
    await app.element(xp.textWith('生成が終わるまで編集できません'), { timeoutMs: 10000 });
    await app.element('//span[contains(@class, "vq-review-badge") and normalize-space()="生成中…（編集不可）"]');
    const before = await app.run(() => document.querySelector('[role="textbox"][aria-label="生成レポート"]').textContent);
    await app.requireSession().elementSendKeys(box, 'あいう');
    const after = await app.run(() => document.querySelector('[role="textbox"][aria-label="生成レポート"]').textContent);
    // The last tokens before the stall may still land between the two reads: the text may grow at
    // its end, but never by the keys.
    assert.ok(after.startsWith(before), `the streamed text changed under the keys: ${JSON.stringify(after)}`);
    assert.ok(!after.includes('あいう'), `the keys were taken: ${JSON.stringify(after)}`);
    await standinJson('/__standin/settings', { reportStreamFault: null });
  }));
});
