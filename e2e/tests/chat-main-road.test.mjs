// The chat's main road in the real program against the stand-in: sign-in, the patient looked up
// by id, findings typed and dictated (mock microphone, speech stand-in), the streamed draft with
// its correction, confirm, the finalise request, and the transfer into another X client.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { waitFor } from '../lib/index.mjs';
import { transferIntoPasteTarget } from '../lib/paste-target.mjs';
import { chatSteps, chatProgramForFile, chatXPaths, standinCall } from '../lib/chat.mjs';

const FINAL_TEXT = '右肺上葉に結節影を認めます。'; // the speech stand-in's final result

const xp = chatXPaths;

/** @type {{url: string, stop: () => Promise<void>}} */
let standin;
/** @type {import('../lib/index.mjs').App} */
let app;

chatProgramForFile({}, (started) => ({ standin, app } = started));

const emit = (event) => app.runAsync((name) => window.__VQ__.emit(name, null), event);

const standinJson = (path, body) => standinCall(standin.url, body === undefined ? 'GET' : 'POST', path, body);

const { inputValue, clickSettled, signIn } = chatSteps(() => app);

/** Types into the chat input after what it holds (no clearing), then waits for the value. */
async function typeIntoInput(text) {
  const session = app.requireSession();
  const id = await app.element(xp.input);
  await session.elementSendKeys(id, text);
  await waitFor(async () => (await inputValue())?.includes(text), { timeoutMs: 5000, what: `"${text}" in the input` });
}

/** What the conversation shows, for a failure's message. */
const conversation = () => app.run(() => document.querySelector('.vq-chat__messages')?.innerText ?? '(no chat)').catch(() => '(unreadable)');

describe('chat main road', { timeout: 240000 }, () => {
  test('sign-in, patient, typed and dictated findings, streamed draft, confirm, finalise, transfer', async () => {
    try {
      await mainRoad();
    } catch (e) {
      e.message += `\n--- the conversation ---\n${await conversation()}`;
      throw e;
    }
  });
});

async function mainRoad() {
  {
    await signIn();

    // The patient, looked up through the hospital-system link of the stand-in.
    await clickSettled(xp.enabledButtonWith('患者IDで検索'));
    await app.element(xp.textWith('患者IDを入力してください'));
    await typeIntoInput('P-0001');
    await clickSettled(xp.send);
    await clickSettled(xp.enabledButtonWith('確認OK'));
    await app.element(xp.textWith('所見を入力してください'), { timeoutMs: 20000 });

    // Findings: a typed line with a typing error, then a dictated one by push-to-talk.
    await typeIntoInput('左肺下葉に5mm大の結接');
    assert.equal((await emit('voice-ptt-start')).ok, true);
    await waitFor(async () => (await standinJson('/__standin/speech')).some((s) => s.samples > 16000), {
      timeoutMs: 20000,
      what: 'a second of audio at the speech stand-in',
    });
    assert.equal((await emit('voice-ptt-stop')).ok, true);
    await waitFor(async () => (await inputValue())?.includes(FINAL_TEXT), { timeoutMs: 15000, what: 'the dictated text' });
    assert.equal(await inputValue(), `左肺下葉に5mm大の結接\n${FINAL_TEXT}`);
    await clickSettled(xp.send);

    // The streamed draft, corrected, with its proofreading note; then confirm.
    // With a correction the confirm choice reads "校正を確認して確定する".
    await clickSettled(xp.enabledButtonWith('確定する'));
    await app.element(xp.enabledButtonWith('レポートシステムへ転送'), { timeoutMs: 30000 });
    const streamed = (await standinJson('/__standin/requests')).filter((r) => r.path === '/api/generate_report/stream');
    assert.equal(streamed.length, 1, JSON.stringify(streamed));

    const finals = await standinJson(`/__standin/bodies?path=${encodeURIComponent('/api/report/finalize')}`);
    assert.equal(finals.length, 1, JSON.stringify(finals));
    const body = finals[0].body;
    assert.equal(body.report_text, [
      '【所見】\n左肺下葉に5mm大の結節。\n右肺上葉に結節影を認めます。',
      '【結論】\n結節性病変を認めます。経過観察を推奨します。',
    ].join('\n\n'));
    assert.deepEqual(
      { id: body.patient_id, name: body.patient_name, mode: body.report_mode, type: body.report_type, draft: body.draft_report_id },
      { id: 'P-0001', name: '検証 花子', mode: 'create', type: 'standard', draft: null },
    );

    // The transfer lands in the application that had the focus: the sections without headings.
    const printed = await transferIntoPasteTarget(app, async () => {
      await clickSettled(xp.enabledButtonWith('レポートシステムへ転送'));
      await app.element(xp.textWith('レポートシステムへの転送が完了しました'), { timeoutMs: 15000 });
    });
    assert.equal(printed, '左肺下葉に5mm大の結節。\n右肺上葉に結節影を認めます。\n\n結節性病変を認めます。経過観察を推奨します。');
  }
}
