// The main window's first screen as the page draws it before its scripts run: the sign-in form,
// typed into before React is there and taken over in place, and starts whose first screen is
// not that form, which never draw it. The test build holds the pages' scripts back
// (VQ_TEST_HOLD_SCRIPTS_MS) so that the doctor's keys really come before React.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { AFTER_CAUSE_MS, holdsFor, launch, startStandin, waitFor } from '../lib/index.mjs';

const DEMO = { email: 'doctor@example.test', password: 'velquist-demo', code: '123456' };
const HOLD_MS = 6000;
const ENTER = '\uE007';

const xp = {
  email: '//input[@type="email"]',
  password: '//input[@autocomplete="current-password"]',
  heading: (text) => `//h1[normalize-space()=${JSON.stringify(text)}]`,
  button: (text) => `//button[normalize-space()=${JSON.stringify(text)}]`,
  code: '//input[@inputmode="numeric"]',
};

/** @type {{url: string, stop: () => Promise<void>}} */
let standin;
/** @type {import('../lib/index.mjs').App | undefined} */
let app;

before(async () => {
  standin = await startStandin();
});

after(async () => {
  await app?.close();
  await standin?.stop();
});

/** The main window with its scripts held back, the driver not waiting for them. */
function start(settings = {}, options = {}) {
  return launch({
    standinUrl: standin.url,
    roaming: { 'settings.json': { apiBaseUrl: standin.url, ...settings } },
    env: { VQ_TEST_HOLD_SCRIPTS_MS: String(HOLD_MS) },
    pageLoadStrategy: 'none',
    ...options,
  });
}

/** Whether React holds the sign-in form's fields, and whether the page drew its own form. */
const state = (a) =>
  a.run(() => {
    const field = document.querySelector('input[type="email"]');
    const form = document.querySelector('#root .vq-login');
    return {
      react: !!field && Object.keys(field).some((k) => k.startsWith('__react')),
      drawnForm: document.documentElement.getAttribute('data-first-screen') === 'sign-in',
      formShown: !!form && form.getClientRects().length > 0,
      entry: typeof window.__VQ_STATIC_SIGN_IN__,
    };
  });

const signIns = async () =>
  (await (await fetch(`${standin.url}/__standin/requests`)).json()).filter((r) => r.path === '/api/auth/login').length;

const reactThere = (a) => waitFor(async () => (await state(a)).react, { timeoutMs: HOLD_MS + 20000, what: 'React to take the form over' });

describe('the sign-in form drawn before the scripts', { timeout: 180000 }, () => {
  test('what the doctor typed before React stays, with the focus and the caret, and signs in once', async () => {
    const before = await signIns();
    app = await start();
    await app.type(xp.email, DEMO.email);
    await app.type(xp.password, DEMO.password.slice(0, 8));
    assert.deepEqual(await state(app), { react: false, drawnForm: true, formShown: true, entry: 'object' }, 'typed before React took the form over');
    await reactThere(app);
    const kept = await app.run(() => {
      const password = document.querySelector('input[autocomplete="current-password"]');
      return {
        email: document.querySelector('input[type="email"]').value,
        password: password.value,
        focused: document.activeElement === password,
        caret: [password.selectionStart, password.selectionEnd],
      };
    });
    assert.deepEqual(kept, { email: DEMO.email, password: DEMO.password.slice(0, 8), focused: true, caret: [8, 8] });
    // The rest typed where the caret is, into React's field now.
    await app.requireSession().elementSendKeys(await app.element(xp.password), DEMO.password.slice(8) + ENTER);
    await app.element(xp.heading('二段階認証'), { timeoutMs: 20000 });
    assert.equal((await signIns()) - before, 1);
    await app.type(xp.code, DEMO.code);
    await app.click(xp.button('認証する'));
    await app.element(xp.heading('Velquist へようこそ'), { timeoutMs: 20000 });
    await app.close();
    app = undefined;
  });

  test('a submit before React is made once React is there, with what was typed', async () => {
    const before = await signIns();
    app = await start();
    await app.type(xp.email, DEMO.email);
    await app.requireSession().elementSendKeys(await app.element(xp.password), DEMO.password + ENTER);
    await app.click(xp.button('ログイン'));
    const held = await state(app);
    assert.equal(held.react, false, 'submitted before React took the form over');
    assert.equal(await signIns(), before);
    await app.element(xp.heading('二段階認証'), { timeoutMs: HOLD_MS + 20000 });
    // The page was not reloaded: the form's answer is on the screen it was typed on.
    await holdsFor(async () => (await signIns()) - before === 1, { forMs: AFTER_CAUSE_MS, what: 'one sign-in for one submit' });
    await app.close();
    app = undefined;
  });
});

describe('starts whose first screen is not the sign-in form', { timeout: 180000 }, () => {
  for (const [name, settings, firstScreen] of [
    ['the dark theme', { theme: 'dark' }, xp.button('ログイン')],
    ['the editor work mode', { workMode: 'editor' }, xp.button('ログイン')],
  ]) {
    test(`${name}: the page's form is never drawn, React's comes`, async () => {
      app = await start(settings);
      await app.element(xp.email);
      assert.deepEqual(await state(app), { react: false, drawnForm: false, formShown: false, entry: 'undefined' });
      await app.element(firstScreen, { timeoutMs: HOLD_MS + 20000 });
      await reactThere(app);
      assert.equal((await state(app)).formShown, true);
      if (settings.theme) assert.equal(await app.run(() => document.documentElement.getAttribute('data-theme')), settings.theme);
      await app.close();
      app = undefined;
    });
  }

  test('a stored session: the page draws no form and the doctor is signed in', async () => {
    // Signed in once by hand (no scripts held), then started again on the same profile.
    const first = await launch({ standinUrl: standin.url, roaming: { 'settings.json': { apiBaseUrl: standin.url, hasSeenWelcome: true } }, keepProfile: true });
    await first.type(xp.email, DEMO.email);
    await first.type(xp.password, DEMO.password);
    await first.click(xp.button('ログイン'));
    await first.type(xp.code, DEMO.code);
    await first.click(xp.button('認証する'));
    await first.element('//section[@aria-label="チャット"]', { timeoutMs: 20000 });
    const profile = first.profile;
    const authFile = path.join(profile.roaming, 'auth.json');
    await waitFor(() => fs.existsSync(authFile) && fs.readFileSync(authFile, 'utf8').includes('"token"'), { timeoutMs: 10000, what: 'the session stored' });
    await first.close();
    app = await start({}, { profile, roaming: undefined });
    await app.element('//*[@id="root"]');
    const held = await state(app);
    assert.deepEqual([held.drawnForm, held.formShown, held.entry], [false, false, 'undefined']);
    await app.element('//section[@aria-label="チャット"]', { timeoutMs: HOLD_MS + 20000 });
    await app.close();
    app = undefined;
  });
});
