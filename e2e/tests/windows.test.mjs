// Tool windows, side panels, the main window's events and the mini float in the real program.
// Xvfb has one 1920 × 1080 monitor at scale 1 and no window manager, so positions are exact.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { answerQuestion, viewableWindows } from '../lib/desktop.mjs';
import { launch, waitFor } from '../lib/index.mjs';

/** @type {import('../lib/index.mjs').App} */
let app;

before(async () => {
  // A saved place that nothing else gives, so the title bar's own placement at load is seen.
  app = await launch({ roaming: { 'settings.json': { mainWindowX: 40, mainWindowY: 30 } } });
  await app.waitForMainPlacement({ x: 40, y: 30 });
}, { timeout: 90000 });

after(() => app?.close());

async function inMain(fn) {
  await app.findWindow('main');
  return fn();
}

async function ok(name, args) {
  const r = await inMain(() => app.invoke(name, args));
  assert.deepEqual(r, { ok: true, value: null }, `${name} ${JSON.stringify(args)}`);
}

async function rectOf(label) {
  await app.findWindow(label);
  return app.session.windowRect();
}

async function labels() {
  return inMain(async () => (await app.invoke('plugin:window|get_all_windows', {})).value.sort());
}

async function waitGone(label) {
  await waitFor(async () => !(await labels()).includes(label), { timeoutMs: 5000, what: `${label} to close` });
}

describe('side panels', { timeout: 60000 }, () => {
  test('dock right of the main window with a 4 px gap, top level with it', async () => {
    await ok('position_main_window', { savedX: 100, savedY: 60 });
    await ok('open_tnm_ref_panel', {});
    const main = await rectOf('main');
    const panel = await rectOf('tnm-ref-panel');
    assert.deepEqual({ x: main.x, y: main.y }, { x: 100, y: 60 });
    assert.deepEqual(panel, { x: main.x + main.width + 4, y: main.y, width: 400, height: 620 });
  });

  test('dock left when the panel does not fit on the right', async () => {
    await ok('position_main_window', { savedX: 1400, savedY: 100 });
    await ok('open_candidate_panel', { initData: 'first' });
    const panel = await rectOf('candidate-panel');
    assert.deepEqual(panel, { x: 1400 - 700 - 4, y: 100, width: 700, height: 600 });
  });

  test('a re-created panel carries the new init data in its route', async () => {
    await app.findWindow('candidate-panel');
    await app.run(() => { window.__e2eMarker = 'old window'; });
    await ok('open_candidate_panel', { initData: '%7B%22n%22%3A2%7D' });
    await waitFor(async () => {
      await app.findWindow('candidate-panel');
      return (await app.run(() => window.__e2eMarker ?? null)) === null;
    }, { timeoutMs: 5000, what: 'the rebuilt candidate panel' });
    assert.equal(await app.run(() => window.location.hash), '#candidate-panel?d=%7B%22n%22%3A2%7D');
  });

  test('the review panel, opened twice, is the same window with its state', async () => {
    await ok('open_review_panel', { initData: 'one' });
    await app.findWindow('review-panel');
    await app.run(() => { window.__e2eMarker = 'kept'; });
    await ok('open_review_panel', { initData: 'two' });
    await app.findWindow('review-panel');
    assert.equal(await app.run(() => window.__e2eMarker), 'kept');
    assert.equal(await app.run(() => window.location.hash), '#review-panel?d=one');
  });

  test('set_always_on_top from main reaches the open panels; from a panel only that panel', async () => {
    const above = async (label) => inMain(async () => (await app.invoke('plugin:window|is_always_on_top', { label })).value);
    assert.equal(await above('review-panel'), true, 'panels open pinned like the main window');
    await ok('set_always_on_top', { enabled: false });
    for (const label of ['main', 'review-panel', 'candidate-panel', 'tnm-ref-panel']) assert.equal(await above(label), false, label);
    await app.findWindow('review-panel');
    assert.deepEqual(await app.invoke('set_always_on_top', { enabled: true }), { ok: true, value: null });
    assert.equal(await above('review-panel'), true);
    assert.equal(await above('main'), false);
    assert.equal(await above('candidate-panel'), false);
    await ok('set_always_on_top', { enabled: true });
  });

  test('tool windows open centred on the monitor', async () => {
    await ok('open_settings_window', { initData: 'x' });
    assert.deepEqual(await rectOf('settings'), { x: 560, y: 240, width: 800, height: 600 });
    await ok('close_settings_window', {});
    await waitGone('settings');
  });
});

describe('closes while a native dialog is open', { timeout: 90000 }, () => {
  /** Puts a question over the selected window; its answer is kept in window.__e2eAnswer. */
  const ask = () => app.run(() => {
    window.__e2eAnswer = 'open';
    window.__VQ__.invoke('plugin:dialog|message', { message: '閉じますか', buttons: 'YesNo' })
      .then((v) => { window.__e2eAnswer = v; }, (e) => { window.__e2eAnswer = `failed ${e}`; });
  });
  const dialogs = async () => (await viewableWindows(app.display, 'Velquist')).filter((g) => g.width < 430 && g.x >= 0 && g.y >= 0);

  test('panels closed by the program and by their own page go while the main window asks; the question stays', async () => {
    await ok('open_tnm_ref_panel', {});
    await ok('open_template_gen_panel', {});
    await app.findWindow('template-gen-panel');
    await app.findWindow('main');
    await ask();
    await waitFor(async () => (await dialogs()).length === 1, { timeoutMs: 10000, what: 'the question' });
    await ok('close_side_panel', { label: 'tnm-ref-panel' });
    await app.findWindow('template-gen-panel');
    assert.deepEqual(await app.invoke('plugin:window|close', {}), { ok: true, value: null });
    await waitGone('tnm-ref-panel');
    await waitGone('template-gen-panel');
    assert.equal((await dialogs()).length, 1, 'the main window still asks');
    await answerQuestion(app, 'いいえ');
    await app.findWindow('main');
    await waitFor(async () => (await app.run(() => window.__e2eAnswer)) === false, { timeoutMs: 5000, what: 'the answer' });
  });

  test('a panel closed while its own question is up takes the question with it', async () => {
    await ok('open_tnm_ref_panel', {});
    await app.findWindow('tnm-ref-panel');
    await ask();
    await waitFor(async () => (await dialogs()).length === 1, { timeoutMs: 10000, what: 'the panel\'s question' });
    await ok('close_side_panel', { label: 'tnm-ref-panel' });
    await waitGone('tnm-ref-panel');
    await waitFor(async () => (await dialogs()).length === 0, { timeoutMs: 5000, what: 'the question to go' });
    assert.deepEqual(await inMain(() => app.invoke('get_app_version')), { ok: true, value: '0.5.1' });
  });
});

describe('main window events', { timeout: 60000 }, () => {
  test('closing the main window hides it and closes the panels; the process lives on', async () => {
    await ok('open_hints_panel', {});
    await app.findWindow('hints-panel');
    await inMain(() => app.invoke('plugin:window|close', { label: 'main' }));
    await waitFor(async () => {
      const l = await labels();
      return !l.some((x) => x.endsWith('-panel'));
    }, { timeoutMs: 5000, what: 'the panels to close' });
    assert.deepEqual(await labels(), ['main']);
    assert.equal((await inMain(() => app.invoke('plugin:window|is_visible', { label: 'main' }))).value, false);
    assert.deepEqual(await inMain(() => app.invoke('get_app_version')), { ok: true, value: '0.5.1' });
    await inMain(() => app.invoke('plugin:window|show', { label: 'main' }));
  });
});

describe('mini float', { timeout: 60000 }, () => {
  test('folds the main window into the mini float and back', async () => {
    await ok('open_key_image_panel', {});
    await ok('open_negative_findings_panel', {});
    await ok('open_mini_float', {});
    assert.deepEqual(await rectOf('mini-float'), { x: 1800, y: 990, width: 120, height: 120 });
    const l = await labels();
    assert.ok(!l.includes('key-image-panel'), 'the mini float closes the key-image panel');
    assert.ok(l.includes('negative-findings-panel'), 'and leaves the negative-findings panel');
    assert.equal((await inMain(() => app.invoke('plugin:window|is_visible', { label: 'main' }))).value, false);

    // Called from the hidden main window's page: the mini float's own page goes with its window.
    await ok('close_mini_float', { savedX: 200, savedY: 150 });
    await waitGone('mini-float');
    assert.equal((await inMain(() => app.invoke('plugin:window|is_visible', { label: 'main' }))).value, true);
    const main = await rectOf('main');
    assert.deepEqual({ x: main.x, y: main.y }, { x: 200, y: 150 });
  });
});
