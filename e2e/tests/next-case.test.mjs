// The next case stays clean, in the real program against the stand-in. Chat: choices the
// conversation has moved past are drawn disabled; a draft save held at the stand-in while the
// doctor presses "新規" again, discards and begins the next patient lands nowhere; Shift+Enter
// held on a failing look-up sends it once; the check stream is closed the moment the case ends,
// not at its next event. Editor: a round trip to AI対話 keeps the template mode of the findings
// and the hints panel; "元に戻す" pressed in the review panel while a revision streams stands in
// the revised draft.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { after, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { AFTER_CAUSE_MS, holdsFor, launch, startStandin, waitFor } from '../lib/index.mjs';
import { chatSteps, chatXPaths, lit, startChatProgram, standinCall, mainText, showingMain } from '../lib/chat.mjs';

const run = promisify(execFile);

const xp = {
  ...chatXPaths,
  editor: '//section[@aria-label="エディタ"]',
  findings: '//textarea[@aria-label="所見入力"]',
  draft: '//textarea[@aria-label="生成レポート"]',
  newReport: '//button[normalize-space()="新規"]',
  workMode: (text) => `//div[@aria-label="作業モード"]/button[contains(normalize-space(), ${lit(text)})]`,
  mainButton: (text) => `//button[@title="Shift+Enter でも実行" and not(@disabled) and normalize-space()=${lit(text)}]`,
  correction: (original) => `//li[contains(normalize-space(), ${lit(original)}) and .//button[normalize-space()="元に戻す"]]`,
};

/** @type {{url: string, stop: () => Promise<void>}} */
let standin;
/** @type {import('../lib/index.mjs').App} */
let app;

after(async () => {
  await app?.close();
  await standin?.stop();
});

const steps = chatSteps(() => app);

const control = (method, path, body) => standinCall(standin.url, method, path, body);
const requestsTo = async (method, path) => (await control('GET', '/__standin/requests')).filter((r) => r.method === method && r.path === path);

const pageText = () => mainText(app);
const windows = async () => (await app.invoke('plugin:window|get_all_windows', {})).value ?? [];

/** Runs a test's steps; a failure also says what the main window showed. */
const showing = showingMain(() => app);

/** The disabled flags of the main window's buttons whose text holds `label`, in page order. */
const buttonsDisabled = (label) =>
  app.run((l) => [...document.querySelectorAll('button')].filter((b) => b.textContent.includes(l)).map((b) => b.disabled), label);

/** "新規", answering the unsaved-work question with "保存せずに新規作成" when it comes. */
async function newReport() {
  await app.findWindow('main');
  await app.click(xp.newReport);
  const asked = await app.element(xp.enabledButtonWith('保存せずに新規作成'), { timeoutMs: 2000 }).then(() => true, () => false);
  if (asked) await press('保存せずに新規作成');
}

/**
 * Clicks the last enabled button whose text holds `text`, from the page: while work is pending
 * its spinner never stops moving, so the page never settles for a pointer click.
 */
async function press(text) {
  await app.element(xp.enabledButtonWith(text), { timeoutMs: 15000 });
  await app.run((t) => [...document.querySelectorAll('button')].filter((b) => !b.disabled && b.textContent.includes(t)).at(-1)?.click(), text);
}

const typeIntoInput = async (text) => {
  await app.requireSession().elementSendKeys(await app.element(xp.input), text);
  await steps.waitForInput(text, `"${text}" in the input`);
};

describe('chat: the next case stays clean', { timeout: 360000 }, () => {
  after(async () => {
    await app?.close();
    await standin?.stop();
    app = undefined;
    standin = undefined;
  });

  test('older choices are drawn disabled; a draft save answered after a discard and the next patient lands nowhere', showing(async () => {
    ({ standin, app } = await startChatProgram({ autoUpdate: false }));
    await steps.reachFindings();
    await typeIntoInput('右肺に結節影');
    await steps.clickSettled(xp.send);
    await app.element(xp.enabledButtonWith('修正指示を入力して再生成'), { timeoutMs: 30000 });

    // A revision typed in place of the card's choices: the first card's buttons no longer act.
    await typeIntoInput('結論を簡潔に');
    await steps.clickSettled(xp.send);
    await app.element(xp.textWith('修正後の草案'), { timeoutMs: 30000 });
    await waitFor(async () => (await buttonsDisabled('修正指示を入力して再生成')).length === 2, { timeoutMs: 10000, what: 'the second draft card' });
    // Checked at the end with the save's outcome, so that a failure shows both.
    const olderChoicesDisabled = await buttonsDisabled('修正指示を入力して再生成');

    // The draft save is held; "新規" again, and this time the work is discarded.
    await control('POST', '/__standin/holds', { path: '/api/reports/draft' });
    await app.click(xp.newReport);
    await press('下書き保存して新規作成');
    await waitFor(async () => (await requestsTo('POST', '/api/reports/draft')).length === 1, { timeoutMs: 10000, what: 'the held draft save' });
    await app.click(xp.newReport);
    await press('保存せずに新規作成');

    // The next patient is begun while the old save still waits.
    await press('患者IDで検索');
    await app.element(xp.textWith('患者IDを入力してください'));
    await typeIntoInput('KV 2024/002');
    await steps.clickSettled(xp.send);
    await app.element(xp.textWith('患者情報を取得しました'), { timeoutMs: 20000 });
    const before = await pageText();

    await control('DELETE', '/__standin/holds');
    await waitFor(async () => (await requestsTo('POST', '/api/reports/draft')).every((r) => r.status === 200 && r.endedAt), {
      timeoutMs: 10000,
      what: 'the held save to be answered',
    });
    let shown = before;
    await holdsFor(async () => (shown = await pageText()) === before, { forMs: AFTER_CAUSE_MS, what: 'the screen to stay as it was' }).catch(() => {});
    assert.deepEqual(
      {
        olderChoicesDisabled,
        savedToldInTheNextCase: shown.includes('下書きを保存しました'),
        nextPatientShown: shown.includes('患者情報を取得しました') && shown.includes('KV 2024/002'),
        screenUnchanged: shown === before,
      },
      { olderChoicesDisabled: [true, false], savedToldInTheNextCase: false, nextPatientShown: true, screenUnchanged: true },
    );
  }));

  test('Shift+Enter held on a failing look-up sends it once', showing(async () => {
    await newReport();
    await press('患者IDで検索');
    await app.element(xp.textWith('患者IDを入力してください'));
    await typeIntoInput('KV');
    const armed = await app.run(() => {
      window.__enterDowns = 0;
      window.addEventListener('keydown', (e) => {
        if (e.key === 'Enter') window.__enterDowns += 1;
      }, true);
      document.querySelector('textarea[aria-label="メッセージ入力"]').focus();
      return document.activeElement?.getAttribute('aria-label');
    });
    assert.equal(armed, 'メッセージ入力');

    // The key held as a doctor's finger holds it: the X server repeats it.
    const xdo = (args) => run('xdotool', args, { env: { ...process.env, DISPLAY: app.display }, timeout: 10000 });
    await xdo(['windowfocus', '--sync', String(await app.xWindow('Velquist'))]);
    await waitFor(() => app.run(() => document.hasFocus()), { timeoutMs: 5000, what: 'the main window\'s page to have the keyboard' });
    await xdo(['keydown', 'shift']);
    await xdo(['keydown', 'Return']);
    // Held until the X server has repeated it a few times into the page.
    try {
      await waitFor(() => app.run(() => window.__enterDowns >= 6), { timeoutMs: 15000, what: 'Return to repeat while held' });
    } finally {
      await xdo(['keyup', 'Return']);
      await xdo(['keyup', 'shift']);
    }
    await app.element(xp.textWith('患者情報の取得に失敗しました'), { timeoutMs: 15000 });
    await holdsFor(async () => {
      assert.equal((await requestsTo('GET', '/api/patient/KV')).length, 1);
      const failures = (await pageText()).split('患者情報の取得に失敗しました').length - 1;
      assert.equal(failures, 1);
      return true;
    }, { forMs: AFTER_CAUSE_MS, what: 'one look-up for the held key' });
    assert.equal(await steps.inputValue(), 'KV');
  }));

  test('the check stream is closed the moment "新規" ends the case', showing(async () => {
    // The check sends its first category's result, then nothing: only the client can close it.
    await control('POST', '/__standin/settings', { reportStreamFault: 'stall' });
    try {
      await newReport();
      await steps.clickSettled('//button[@aria-haspopup="menu"]');
      await steps.clickSettled(`//*[@role="menu"]//*[contains(normalize-space(), "レポートチェック")]`);
      await press('スキップして続行');
      await app.element(xp.input);
      await typeIntoInput('【所見】右肺上葉に結接を認めます。');
      await steps.clickSettled(xp.send);
      const path = '/api/proofread/check-all/stream';
      await waitFor(async () => (await requestsTo('POST', path)).length === 1, { timeoutMs: 15000, what: 'the check stream' });
      await app.element(xp.textWith('患者整合性'), { timeoutMs: 15000 });
      assert.equal((await requestsTo('POST', path))[0].endedAt, undefined, 'the stalled stream is still open');

      const pressedAt = Date.now();
      await app.click(xp.newReport);
      // Nothing more comes on the stream; the case's end itself must close it.
      await waitFor(async () => (await requestsTo('POST', path))[0].endedAt !== undefined, {
        timeoutMs: 2000,
        what: 'the check stream closed with the case',
      });
      console.log(`the check stream closed ${(await requestsTo('POST', path))[0].endedAt - pressedAt} ms after the click on 新規`);
      await app.element(xp.enabledButtonWith('スキップして続行'), { timeoutMs: 10000 });
    } finally {
      await control('POST', '/__standin/settings', { reportStreamFault: null });
    }
  }));
});

describe('editor: the case kept over a round trip, a revert kept over a revision', { timeout: 360000 }, () => {
  after(async () => {
    await app?.close();
    await standin?.stop();
    app = undefined;
    standin = undefined;
  });

  /** The value of the main window's text area labelled `label`. */
  async function fieldValue(label) {
    await app.findWindow('main');
    return app.run((l) => document.querySelector(`textarea[aria-label="${l}"]`)?.value ?? null, label);
  }

  const templateShown = () =>
    app.run(() => ({
      banner: document.querySelector('.vq-findings__template')?.innerText.replace(/\s+/g, ' ').trim() ?? null,
      marks: document.querySelectorAll('[data-testid="template-overlay"] .vq-findings__mark').length,
    }));

  test('a round trip to AI対話 keeps the template mode and the hints panel', showing(async () => {
    // Streams of 800 tokens, at full speed until the revision below, which is paced so that it
    // is still running when the doctor reverts a correction.
    standin = await startStandin({ args: ['--stream-tokens', '800'] });
    app = await launch({
      standinUrl: standin.url,
      roaming: {
        'settings.json': {
          apiBaseUrl: standin.url, hasSeenWelcome: true, autoUpdate: false, workMode: 'editor', reviewPanelMode: 'window', streamingGeneration: true,
        },
      },
    });
    await steps.signIn(xp.editor);
    await steps.clickSettled('//*[@data-testid="patient-card"]');
    const idBox = await app.element('//label[span[normalize-space()="患者ID"]]/input');
    await app.requireSession().elementSendKeys(idBox, 'P-0001\uE007');
    await steps.clickSettled(xp.enabledButton('✨ 過去レポートから生成'), { timeoutMs: 15000 });
    await app.element(xp.enabledButton('選択したレポートで生成'));
    await app.run(() => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '選択したレポートで生成')?.click());
    await waitFor(async () => (await fieldValue('所見入力'))?.includes('??') && (await windows()).includes('hints-panel'), {
      timeoutMs: 20000,
      what: 'the input template and the hints panel',
    });
    await app.findWindow('main');
    await waitFor(async () => (await templateShown()).marks > 0, { timeoutMs: 10000, what: 'the ?? marks' });
    const before = { ...(await templateShown()), findings: await fieldValue('所見入力') };
    assert.match(before.banner ?? '', /テンプレートモード — \?\? の箇所を実測値で書き換えてください \?\? 残 \d+件/);

    await steps.clickSettled(xp.workMode('AI対話'));
    await app.element(xp.chat, { timeoutMs: 15000 });
    await app.element(xp.enabledButtonWith('患者IDで検索'), { timeoutMs: 15000 });
    await waitFor(() => app.run(() => !document.querySelector('section[aria-label="エディタ"], textarea[aria-label="所見入力"]')), {
      timeoutMs: 10000,
      what: 'the editor to be gone for the chat',
    });
    await steps.clickSettled(xp.workMode('直接入力'));
    await app.element(xp.findings, { timeoutMs: 15000 });

    await waitFor(async () => (await templateShown()).marks === before.marks, { timeoutMs: 5000, what: 'the ?? marks again' });
    assert.deepEqual({ ...(await templateShown()), findings: await fieldValue('所見入力') }, before);
    assert.ok((await windows()).includes('hints-panel'), 'the hints panel is still open');
  }));

  test('"元に戻す" in the review panel while the revision streams stands in the revised draft', showing(async () => {
    // A new report, whatever the test before left.
    await app.findWindow('main');
    await app.click(xp.newReport);
    const discard = '//button[normalize-space()="🗑️ 保存せずに新規作成"]';
    if (await app.element(discard, { timeoutMs: 2000 }).then(() => true, () => false)) await app.click(discard);
    await waitFor(async () => (await fieldValue('所見入力')) === '', { timeoutMs: 10000, what: 'the new, empty case' });
    await app.run(() => {
      const box = document.querySelector('textarea[aria-label="所見入力"]');
      box.focus();
      box.select();
    });
    await app.requireSession().elementSendKeys(await app.element(xp.findings), '左肺下葉に5mm大の結接');
    await waitFor(async () => (await fieldValue('所見入力')) === '左肺下葉に5mm大の結接', { timeoutMs: 10000, what: 'the typed findings' });
    await steps.clickSettled(xp.mainButton('▶ 草案生成 ✧'));
    await app.findWindow('review-panel', { timeoutMs: 20000 });
    await app.element(xp.correction('結接'), { timeoutMs: 30000 });
    await app.findWindow('main');
    await app.element('//span[contains(@class, "vq-review-badge") and normalize-space()="編集可"]', { timeoutMs: 30000 });

    await app.recordEvents('review-panel', 'review-sync-from-main');
    await app.findWindow('main');
    await app.requireSession().elementSendKeys(await app.element('//input[@aria-label="修正指示"]'), '結論を簡潔に');
    // 40 tokens a second: 20 s for the revision, of which the steps up to the revert take a few.
    await control('POST', '/__standin/settings', { streamRate: 40 });
    await press('再生成');
    // The corrected words have streamed in; the rest is still coming. The main window shows the
    // streaming draft as text, the review panel (which is not told of the stream) in its field.
    const revising = async () => {
      await app.findWindow('main');
      return app.run(() => document.body.innerText.includes('再生成中...'));
    };
    await waitFor(revising, { timeoutMs: 30000, what: 'the revision under way' });
    // Its first line in, its conclusion (the stream's end) not yet. The main window shows the
    // streaming draft as text; the review panel, which draws only the corrections, holds it too.
    const draftNow = () =>
      app.run(() => {
        const el = document.querySelector('[aria-label="生成レポート"]:is(textarea, [role="textbox"])');
        return el ? (el.value ?? el.textContent) : '';
      });
    let seen = '';
    await waitFor(async () => {
      seen = await draftNow();
      return seen.includes('5mm大の結節') && !seen.includes('【結論】');
    }, { timeoutMs: 30000, what: 'the revision half-way' }).catch((e) => {
      e.message += `\n--- the draft held ---\n${seen.slice(0, 80)}`;
      throw e;
    });
    // The panel's copy follows the main window's by a frame or two: its draft, as the messages it
    // has been sent make it (whole snapshots, and tails appended to them), holds the corrected words.
    await app.findWindow('review-panel');
    await waitFor(() => app.run(() => {
      let draft = '';
      for (const { payload: m } of window.__VQ_E2E__.events['review-sync-from-main'] ?? []) {
        if (m && m.draftAppend) draft = draft.slice(0, m.draftAppend.from) + m.draftAppend.text;
        else if (m && typeof m.draftReport === 'string') draft = m.draftReport;
      }
      return draft.includes('5mm大の結節');
    }), { timeoutMs: 10000, what: 'the review panel to be sent the revision half-way' });
    await steps.clickSettled(`${xp.correction('結接')}//button[normalize-space()="元に戻す"]`);
    await app.findWindow('main');
    assert.ok(await revising(), 'the revert came while the revision streamed');
    await waitFor(async () => !(await revising()) && (await fieldValue('生成レポート'))?.includes('反映しました'), {
      timeoutMs: 60000,
      what: 'the revision to end',
    });
    const draft = await fieldValue('生成レポート');
    assert.ok(draft.startsWith('【所見】\n左肺下葉に5mm大の結接。'), `the revert stands: ${draft.slice(0, 80)}`);
  }));
});
