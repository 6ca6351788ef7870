// One case at a time in the real program against the stand-in: a refused session (401) ends the
// case, so the doctor who signs in next finds nothing of it (not the patient, not the unsent
// text, not "前回の続きから"); in the editor, "新規" while the generation from past reports or a
// screenshot reading still runs leaves nothing of the old patient in the new case, and nothing of
// it is sent with the next request.
import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';
import { pointerDrag } from '../lib/desktop.mjs';
import { AFTER_CAUSE_MS, holdsFor, waitFor } from '../lib/index.mjs';
import { chatSteps, chatXPaths, lit, startChatProgram, standinCall, mainText, showingMain } from '../lib/chat.mjs';

const OTHER = { email: 'direct@example.test', password: 'velquist-demo' };

const xp = {
  ...chatXPaths,
  editor: '//section[@aria-label="エディタ"]',
  findings: '//textarea[@aria-label="所見入力"]',
  newReport: '//button[normalize-space()="新規"]',
  mainButton: (text) => `//button[@title="Shift+Enter でも実行" and not(@disabled) and normalize-space()=${lit(text)}]`,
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
const standinJson = (path) => control('GET', path);
const bodiesOf = (path) => standinJson(`/__standin/bodies?path=${encodeURIComponent(path)}`);
const requestsTo = async (path) => (await standinJson('/__standin/requests')).filter((r) => r.path === path);

const pageText = () => mainText(app);
const windows = async () => (await app.invoke('plugin:window|get_all_windows', {})).value ?? [];

/** Runs a test's steps; a failure also says what the main window showed. */
const showing = showingMain(() => app);

async function signInAs({ email, password }) {
  await app.signInForm();
  await app.type('//input[@type="email"]', email);
  await app.type('//input[@type="password"]', password);
  await app.click(xp.button('ログイン'));
}

describe('the case ends with a refused session', { timeout: 240000 }, () => {
  after(async () => {
    await app?.close();
    await standin?.stop();
    app = undefined;
    standin = undefined;
  });

  test('a 401, then another doctor: nothing of the case, the unsent text or the last session is theirs', showing(async () => {
    ({ standin, app } = await startChatProgram({ autoUpdate: false }));
    await steps.reachFindings();
    await app.requireSession().elementSendKeys(await app.element(xp.input), '右肺に結節影');
    await steps.clickSettled(xp.send);
    await app.element(xp.enabledButtonWith('確定する'), { timeoutMs: 30000 });
    await app.requireSession().elementSendKeys(await app.element(xp.input), '未送信の所見メモ');
    await steps.waitForInput('未送信の所見メモ', 'the unsent text');

    // The service ends every session; the doctor's next step is refused.
    await control('POST', '/__standin/sessions/revoke');
    await steps.clickSettled(xp.enabledButtonWith('確定する'));
    await signInAs(OTHER);
    await app.element(xp.chat, { timeoutMs: 20000 });

    const shown = await pageText();
    for (const old of ['P-0001', '右肺に結節影', '未送信の所見メモ']) assert.ok(!shown.includes(old), `"${old}" is shown to the next doctor`);
    assert.equal(await steps.inputValue(), '');

    await steps.clickSettled(xp.enabledButtonWith('前回の続きから'));
    await app.element(xp.textWith('前回のセッション情報が見つかりません'), { timeoutMs: 10000 });
    assert.ok(!(await pageText()).includes('P-0001'));

    // Nothing was recorded for the second doctor under the first one's patient.
    const finals = await bodiesOf('/api/report/finalize');
    assert.deepEqual(finals.filter((b) => b.body?.patient_id === 'P-0001').map((b) => b.user_id).filter((u) => u !== 'u-0001'), []);
  }));
});

describe('editor: "新規" while work for the old patient still runs', { timeout: 300000 }, () => {
  test('during the generation from past reports and during a screenshot reading', showing(async () => {
    ({ standin, app } = await startChatProgram({ workMode: 'editor', reviewPanelMode: 'window', streamingGeneration: true, autoUpdate: false }));
    await steps.signIn(xp.editor);

    // --- The generation from past reports, answered after "新規".
    await steps.clickSettled('//*[@data-testid="patient-card"]');
    const idBox = await app.element('//label[span[normalize-space()="患者ID"]]/input');
    await app.requireSession().elementSendKeys(idBox, 'P-0001\uE007');
    await app.element(xp.enabledButton('✨ 過去レポートから生成'), { timeoutMs: 15000 });
    await control('POST', '/__standin/holds', { path: '/api/patient/past-report-hints' });
    await control('POST', '/__standin/holds', { path: '/api/generate-input-template' });
    await steps.clickSettled(xp.enabledButton('✨ 過去レポートから生成'));
    await pressInPage('選択したレポートで生成');
    await waitFor(async () => (await requestsTo('/api/generate-input-template')).length === 1, { timeoutMs: 10000, what: 'the template request' });
    await newReport();
    await control('DELETE', '/__standin/holds');
    await waitFor(async () => (await requestsTo('/api/generate-input-template')).every((r) => r.status === 200 && r.endedAt), {
      timeoutMs: 10000,
      what: 'the held answers to go out whole',
    });
    await holdsFor(async () => {
      assert.equal(await findingsValue(), '', 'the old template did not become the findings');
      assert.ok(!(await windows()).includes('hints-panel'), 'the old analysis opened no hints panel');
      assert.ok(!(await pageText()).includes('P-0001'));
      return true;
    }, { forMs: AFTER_CAUSE_MS, what: 'the new case to stay clear of the late answers' });

    // The next report goes out without the old patient's summary or id.
    await app.requireSession().elementSendKeys(await app.element(xp.findings), '左肺下葉に5mm大の結接');
    await steps.clickSettled(xp.mainButton('▶ 草案生成 ✧'));
    await waitFor(async () => (await bodiesOf('/api/generate_report/stream')).length === 1, { timeoutMs: 20000, what: 'the generation request' });
    const [sent] = await bodiesOf('/api/generate_report/stream');
    assert.equal(sent.body.past_report_summary ?? null, null, JSON.stringify(sent.body));
    assert.notEqual(sent.body.patient_id, 'P-0001');

    // --- A screenshot reading, answered after "新規".
    await newReport();
    await control('POST', '/__standin/holds', { path: '/api/ocr' });
    await app.findWindow('main');
    await app.recordEvents('main', 'screenshot-captured-main');
    await steps.clickSettled('//button[@title="スクリーンショットで取込"]');
    await steps.clickSettled(xp.enabledButtonWith('自動識別'));
    await captureRectangle();
    await app.waitForEvent('main', 'screenshot-captured-main', 15000);
    await waitFor(async () => (await requestsTo('/api/ocr')).length === 1, { timeoutMs: 10000, what: 'the reading request' });
    await app.findWindow('main');
    await newReport();
    await control('DELETE', '/__standin/holds');
    await waitFor(async () => (await requestsTo('/api/ocr')).every((r) => r.status === 200 && r.endedAt), { timeoutMs: 10000, what: 'the held reading' });
    const cardText = () => app.run(() => document.querySelector('[data-testid="patient-card"]')?.textContent ?? '');
    await waitFor(async () => (await cardText()).includes('患者情報を設定すると'), { timeoutMs: 10000, what: 'the new case\'s empty patient card' });
    await holdsFor(async () => {
      const card = await cardText();
      assert.ok(card.includes('患者情報を設定すると'), `the card shows no patient: ${card}`);
      assert.ok(!(await pageText()).includes('P-OCR-0001'));
      return true;
    }, { forMs: AFTER_CAUSE_MS, what: 'the new case to stay clear of the late reading' });
  }));
});

/** Clicks the button that says `text` from the page (it sits below the pane's fold). */
async function pressInPage(text) {
  await app.element(xp.enabledButton(text));
  await app.run((t) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === t)?.click(), text);
}

async function findingsValue() {
  await app.findWindow('main');
  return app.run(() => document.querySelector('textarea[aria-label="所見入力"]')?.value ?? null);
}

/** "新規", answering the unsaved-work question with "保存せずに新規作成" when it comes. */
async function newReport() {
  // A plain click: the busy spinner of the running work never stops moving.
  await app.findWindow('main');
  await app.click(xp.newReport);
  const discard = '//button[normalize-space()="🗑️ 保存せずに新規作成"]';
  const asked = await app.element(discard, { timeoutMs: 2000 }).then(() => true, () => false);
  if (asked) await app.click(discard);
}

/** Drags a rectangle on the overlay once it is up (xdotool, as a doctor's mouse). */
async function captureRectangle() {
  await app.findWindow('screenshot-overlay', { timeoutMs: 15000 });
  await waitFor(() => app.run(() => document.querySelector('.vq-shot canvas') !== null && document.hasFocus()), {
    timeoutMs: 10000,
    what: 'the overlay to be up',
  });
  const origin = (await app.invoke('plugin:window|outer_position', {})).value;
  const from = { x: origin.x + 900, y: origin.y + 300 };
  await pointerDrag(app, 'screenshot-overlay', from, { x: from.x + 64, y: from.y + 48 }, { steps: 4 });
}
