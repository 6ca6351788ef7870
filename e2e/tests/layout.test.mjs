// The layout as drawn at the windows' real sizes: every side panel, the template editor and the
// aggregation view, and the main window's chat at 430 px, read from the rendered boxes; no text or
// control clipped, overlapping another or off the window. Then the roads where it went wrong: the
// key-image panel with four lesions scrolled to the last card, a long aggregation draft with its
// buttons within reach, a long address in a draft, the style-manual menu, an undated past report.
import assert from 'node:assert/strict';
import { copyFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, describe, test } from 'node:test';
import { writeExport } from '../lib/checkup-export.mjs';
import { dragFiles, xdotool } from '../lib/desktop.mjs';
import { makeTempDir, removeTempDir, waitFor } from '../lib/index.mjs';
import { chatSteps, chatXPaths, lit, chatProgramForFile } from '../lib/chat.mjs';
import { pageLooks } from '../lib/looks.mjs';

const xp = chatXPaths;
// The boilerplate panel's folders and rows, by what they say.
const BP = {
  folder: (name) => `//button[contains(@class, "vq-bp-folder__name")][normalize-space()=${lit(`📁 ${name}`)}]`,
  row: (title) => `//ul[@aria-label="定型文"]/li[.//span[contains(@class, "vq-bp-row__title")][starts-with(normalize-space(), ${lit(title)})]]`,
};
const KEY_IMAGE = fileURLToPath(new URL('../fixtures/key-image.png', import.meta.url));
const LONG_URL = 'https://pacs.hospital.example/viewer/study/1.2.840.113619.2.55.3.604688119.969.1268071029.320.1234567890?series=3&image=117';

/** @type {{url: string, stop: () => Promise<void>}} */
let standin;
/** @type {import('../lib/index.mjs').App} */
let app;
const dir = makeTempDir('vq-e2e-layout-');

chatProgramForFile({ autoUpdate: false }, (started) => ({ standin, app } = started));

after(() => {
  removeTempDir(dir);
});

const { clickSettled, reachFindings } = chatSteps(() => app);

/** Waits for the window's entrances and loading rings to settle, then reads its layout. */
async function faultsOf(label) {
  await waitFor(() => app.run(() => document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity)), {
    timeoutMs: 5000,
    what: `${label} to settle`,
  }).catch(() => {});
  return (await app.run(pageLooks)).map((f) => `${label}: ${f}`);
}

describe('layout at the windows’ real sizes', { timeout: 600000 }, () => {
  test('the chat at 430 px: a long address wraps, the style-manual menu stays inside, the box fits its line, an undated report is amber', async () => {
    await reachFindings();
    const faults = [];
    const session = app.requireSession();
    await session.elementSendKeys(await app.element(xp.input), '所');
    // One line in the box: no scroll bar, the placeholder and the text not cut.
    const box = await app.run(() => {
      const el = document.querySelector('textarea[aria-label="メッセージ入力"]');
      return { scroll: el.scrollHeight, client: el.clientHeight };
    });
    assert.ok(box.scroll <= box.client, `the box is shorter than its one line: ${JSON.stringify(box)}`);

    await session.elementSendKeys(await app.element(xp.input), `見：${LONG_URL} 参照`);
    await clickSettled(xp.send);
    await app.element(xp.enabledButtonWith('確定する'), { timeoutMs: 30000 });
    faults.push(...(await faultsOf('chat draft')));
    await clickSettled(xp.enabledButtonWith('確定する'));
    await app.element(xp.enabledButtonWith('レポートシステムへ転送'), { timeoutMs: 30000 });
    faults.push(...(await faultsOf('chat finalised')));

    await clickSettled('//button[contains(@class, "vq-manual-picker__button")]');
    await app.element('//button[@role="switch" and @aria-label="自動適用"]');
    faults.push(...(await faultsOf('style-manual menu')));
    await clickSettled('//button[contains(@class, "vq-manual-picker__button")]');
    assert.deepEqual(faults, [], faults.join('\n'));

    // An undated past report is amber: the patient card of the next case, its first date cleared.
    await clickSettled(xp.enabledButtonWith('次のレポートを作成'));
    await clickSettled(xp.enabledButtonWith('患者IDで検索'));
    await app.element(xp.textWith('患者IDを入力してください'));
    await session.elementSendKeys(await app.element(xp.input), 'P-0001');
    await clickSettled(xp.send);
    await app.element(xp.enabledButtonWith('確認OK'), { timeoutMs: 20000 });
    const date = await app.element('(//div[contains(@class, "vq-report__date")]//input[contains(@class, "vq-input") and not(@disabled)])[1]');
    await session.elementSendKeys(date, '\uE009a\uE003');
    await app.element(xp.textWith('日付を入力してください'));
    const warn = await app.run(() => {
      const el = document.querySelector('.vq-report__date .vq-input--warn');
      return el ? getComputedStyle(el).borderTopColor : null;
    });
    assert.equal(warn, 'rgb(217, 119, 6)', 'the undated report’s date field is amber');
  });

  test('the key-image panel with four lesions, three images in the first: nothing crushed or cut, the last card reached by scrolling', async () => {
    await app.findWindow('main');
    await app.requireSession().elementSendKeys(await app.element('//input[contains(@class, "vq-input--warn")]'), '2024/01/05');
    await clickSettled(xp.enabledButtonWith('確認OK'));
    await app.element(xp.textWith('所見を入力してください'), { timeoutMs: 20000 });
    await clickSettled(xp.button('🖼 キー画像'));
    await app.findWindow('key-image-panel', { timeoutMs: 20000 });
    for (let n = 1; n < 4; n++) await clickSettled(`//button[contains(normalize-space(), "＋病変を追加（${n}/")]`);
    await app.element('//section[@aria-label="病変 4"]');
    // Three images chosen for the first lesion: its third thumbnail beside the other two, whole.
    const images = [1, 2, 3].map((n) => {
      const file = path.join(dir, `key-image-${n}.png`);
      copyFileSync(KEY_IMAGE, file);
      return file;
    });
    await app.requireSession().elementSendKeys(await app.element('//input[@data-testid="key-image-file"]'), images.join('\n'));
    await waitFor(() => app.run(() => document.querySelectorAll('section[aria-label="病変 1"] .vq-ki-thumb img').length === 3), {
      timeoutMs: 15000,
      what: 'three thumbnails in the first lesion',
    });
    const thumbs = await app.run(() => {
      const card = document.querySelector('section[aria-label="病変 1"]').getBoundingClientRect();
      return [...document.querySelectorAll('section[aria-label="病変 1"] .vq-ki-thumb')].map((t) => {
        const r = t.getBoundingClientRect();
        return Math.round(Math.max(0, r.right - card.right, card.left - r.left));
      });
    });
    assert.deepEqual(thumbs, [0, 0, 0], 'px of each thumbnail outside its lesion card');
    const faults = await faultsOf('key-image panel');
    const last = await app.run(() => {
      const body = document.querySelector('.vq-ki__body');
      body.scrollTop = body.scrollHeight;
      const card = document.querySelector('section[aria-label="病変 4"]');
      const drop = card.querySelector('.vq-ki-drop');
      const b = body.getBoundingClientRect();
      const c = card.getBoundingClientRect();
      const d = drop.getBoundingClientRect();
      const hit = document.elementFromPoint(d.left + d.width / 2, d.top + d.height / 2);
      const crushed = [...document.querySelectorAll('.vq-ki-lesion')].filter((l) => l.scrollHeight > l.clientHeight + 1).length;
      return { inside: c.top >= b.top - 1 && c.bottom <= b.bottom + 1, reachable: drop.contains(hit), crushed };
    });
    assert.deepEqual(last, { inside: true, reachable: true, crushed: 0 }, 'the fourth lesion card whole and its drop zone under the pointer');
    assert.deepEqual(faults, [], faults.join('\n'));
  });

  test('every side panel and the template editor at their own size', async () => {
    // The session the panels were opened with, as the key-image panel received it.
    await app.findWindow('key-image-panel');
    const hash = await app.run(() => window.location.hash);
    const initData = hash.slice(hash.indexOf('?d=') + 3);
    const windows = [
      ['open_candidate_panel', 'candidate-panel'],
      ['open_boilerplate_panel', 'boilerplate-panel'],
      ['open_search_qa_panel', 'search-qa-panel'],
      ['open_negative_findings_panel', 'negative-findings-panel'],
      ['open_template_gen_panel', 'template-gen-panel'],
      ['open_tnm_ref_panel', 'tnm-ref-panel'],
      ['open_hints_panel', 'hints-panel'],
      ['open_review_panel', 'review-panel'],
      ['open_template_editor', 'template-editor'],
    ];
    const faults = [];
    for (const [command, label] of windows) {
      await app.findWindow('main');
      const opened = await app.invoke(command, { initData });
      assert.ok(opened.ok, `${command}: ${opened.error}`);
      await app.findWindow(label, { timeoutMs: 20000 });
      await waitFor(() => app.run(() => !document.querySelector('.vq-panel-loading') && document.body.innerText.trim() !== ''), {
        timeoutMs: 15000,
        what: `${label} to show its content`,
      });
      // Lists and answers the panel asks for at start arrive from the stand-in meanwhile.
      await waitFor(() => app.run(() => !document.querySelector('[aria-busy="true"], .vq-sp-spinner, .vq-te-spinner')), {
        timeoutMs: 15000,
        what: `${label} to finish loading`,
      }).catch(() => {});
      if (label === 'boilerplate-panel') {
        // A template's preview: its way back is a link of its own width, not a bar across the pane.
        await app.click(BP.folder('胸部'));
        await app.click(BP.row('胸部CT 正常'));
        await app.element(xp.button('一覧に戻る'));
        const widths = await app.run(() => {
          const link = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '一覧に戻る');
          return { link: link.getBoundingClientRect().width, pane: link.parentElement.getBoundingClientRect().width };
        });
        assert.ok(widths.link < widths.pane / 3, `"一覧に戻る" spans ${widths.link} of the pane's ${widths.pane} px`);
      }
      if (label === 'search-qa-panel') {
        // An answer with its citations, as the doctor reads it: clear of the window's edges.
        const box = await app.element('//textarea[@aria-label="質問"][not(@disabled)]', { timeoutMs: 20000 });
        await app.requireSession().elementSendKeys(box, '多発性硬化症のMRI所見');
        await app.click(xp.enabledButton('送信'));
        await app.element('//footer[contains(normalize-space(), "引用 2")]', { timeoutMs: 20000 });
        const margins = await app.run(() =>
          [...document.querySelectorAll('.vq-search__answer, .vq-search__question')].map((el) => {
            const r = el.getBoundingClientRect();
            return Math.min(r.left, document.documentElement.clientWidth - r.right);
          }),
        );
        assert.ok(margins.length > 0 && margins.every((m) => m >= 8), `the answers' distance from the window's edges: ${margins}`);
      }
      faults.push(...(await faultsOf(label)));
    }
    assert.deepEqual(faults, [], faults.join('\n'));
  });

  test('the aggregation view: six-digit codes, a date without separators, a long draft with its buttons within reach', async () => {
    const long = Array.from({ length: 40 }, (_, i) => `右肺上葉結節 経過観察 ${i + 1}`).join('\n');
    const file = path.join(dir, '健診データ.csv');
    writeExport(file, [
      { code: '123456', date: '20230301', sex: '男', total: 'C', ct: 'C12', ctFinding: '右肺結節', liver: 'B', course: '日帰りドック' },
      { code: '123456', date: '2024/03/01', sex: '男', total: 'D2', ct: 'D2', ctFinding: long, liver: 'E1', liverFinding: '治療中', course: '日帰りドック' },
      { code: '234567', date: '2025/04/01', sex: '女', total: 'A', ct: 'A', liver: 'C', liverFinding: '脂肪肝', course: '２日ドック' },
    ]);
    await app.findWindow('main');
    await clickSettled(xp.button('集約'));
    await app.findWindow('aggregation-view', { timeoutMs: 15000 });
    await app.element(`//*[normalize-space()=${lit('CSVファイルをアップロードしてください。')}]`, { timeoutMs: 15000 });
    const rect = await app.requireSession().windowRect();
    const drag = await dragFiles(app.display, { x: rect.x + 100, y: rect.y + 200 }, [file]);
    assert.deepEqual(drag, { code: 0, out: 'dropped' }, 'the window took the drop');
    // The export read (a busy machine takes seconds): an Enter before it finds no member.
    await app.element(`//*[normalize-space()=${lit(`${file}（shift_jis / 対象2名）`)}]`, { timeoutMs: 15000 });
    await app.requireSession().elementSendKeys(await app.element('//input[@aria-label="受診者コード"]'), '\uE007');
    await app.element('//section[@aria-label="血液検査（経年）"]', { timeoutMs: 15000 });
    const faults = await faultsOf('aggregation view');
    // The members' names whole, six-digit codes and all (an ellipsis is no fault of the walk's).
    const names = await app.run(() =>
      [...document.querySelectorAll('.agg-member__name')].map((n) => ({ name: n.textContent, cutBy: Math.max(0, n.scrollWidth - n.clientWidth) })),
    );
    assert.deepEqual(names, [{ name: '受診者 123456', cutBy: 0 }, { name: '受診者 234567', cutBy: 0 }]);
    assert.equal(
      await app.run(() => document.querySelector('.agg-alert__badge.agg-jtext-jE')?.textContent),
      'E1・治療中',
    );

    await clickSettled(xp.button('総合コメント草案を生成'));
    await app.element('//*[@data-testid="draft-text"]', { timeoutMs: 20000 });
    faults.push(...(await faultsOf('aggregation draft')));
    const reach = await app.run(() => {
      const dialog = document.querySelector('.agg-dialog[aria-labelledby="agg-draft-title"]');
      const body = dialog.querySelector('.agg-draft__body');
      const d = dialog.getBoundingClientRect();
      const b = body.getBoundingClientRect();
      const buttons = [...dialog.querySelectorAll('.agg-dialog__buttons button')].map((button) => {
        const r = button.getBoundingClientRect();
        return { text: button.textContent, inDialog: r.bottom <= d.bottom + 1 && r.top >= d.top - 1, belowText: r.top >= b.bottom };
      });
      return { scrolls: body.scrollHeight > body.clientHeight, inWindow: d.bottom <= innerHeight + 1, buttons };
    });
    assert.deepEqual(reach, {
      scrolls: true,
      inWindow: true,
      buttons: [
        { text: '再生成', inDialog: true, belowText: true },
        { text: '本文をコピー', inDialog: true, belowText: true },
      ],
    });
    // The doctor's pointer on the button, where the screen shows it (WebDriver refuses clicks in
    // the zoomed dialog as not interactable).
    const win = await app.requireSession().windowRect();
    // Inside zoomed boxes the page's rectangles are unzoomed: scale them by the zooms above.
    const at = await app.run(() => {
      const button = [...document.querySelectorAll('.agg-dialog__buttons button')].find((b) => b.textContent === '本文をコピー');
      let k = 1;
      for (let n = button; n; n = n.parentElement) k *= parseFloat(getComputedStyle(n).zoom) || 1;
      const r = button.getBoundingClientRect();
      return { x: Math.round((r.left + r.width / 2) * k), y: Math.round((r.top + r.height / 2) * k), k };
    });
    await xdotool(app.display, 'mousemove', '--sync', String(win.x + at.x), String(win.y + at.y), 'click', '1');
    await app.element(xp.button('コピーしました'), { timeoutMs: 5000 }).catch(async (e) => {
      e.message += ` (clicked at ${JSON.stringify({ win, at })}; ${await app.run(() => document.activeElement?.outerHTML.slice(0, 80))})`;
      throw e;
    });
    assert.deepEqual(faults, [], faults.join('\n'));
  });

  test('the editor at 430 px: its findings, review and finalised steps', async () => {
    await app.findWindow('main');
    await clickSettled(xp.button('直接入力'));
    const findings = await app.element('//textarea[@aria-label="所見入力"]', { timeoutMs: 20000 });
    const faults = await faultsOf('editor findings');
    await app.requireSession().elementSendKeys(findings, `左肺下葉に5mm大の結接 ${LONG_URL}`);
    const main = (text) => `//button[@title="Shift+Enter でも実行" and not(@disabled) and contains(normalize-space(), ${lit(text)})]`;
    await clickSettled(main('草案生成'));
    await app.element(main('確定 ✧'), { timeoutMs: 30000 });
    faults.push(...(await faultsOf('editor review')));
    await clickSettled(main('確定 ✧'));
    await app.element(xp.textWith('レポート確定完了'), { timeoutMs: 20000 });
    faults.push(...(await faultsOf('editor finalised')));
    await clickSettled(xp.button('AI対話'));
    await app.element(xp.chat, { timeoutMs: 20000 });
    assert.deepEqual(faults, [], faults.join('\n'));
  });
});
