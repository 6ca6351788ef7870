// The session as the doctor meets it in the real program, against the service stand-in:
// first start, sign-in with the two-step code, a restart that signs in by itself, the
// token sealed in auth.json, sign-out from the settings window, and windows opened with the
// session.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerQuestion } from '../lib/desktop.mjs';
import { AFTER_CAUSE_MS, holdsFor, launch, startStandin, waitFor } from '../lib/index.mjs';

const DEMO = { email: 'doctor@example.test', password: 'velquist-demo', code: '123456', name: '検証 太郎' };
const JWT = /eyJ[\w-]+\.[\w-]+\.[\w-]+/;

const xp = {
  heading: (text) => `//h1[normalize-space()=${JSON.stringify(text)}]`,
  button: (text) => `//button[normalize-space()=${JSON.stringify(text)}]`,
  buttonWith: (text) => `//button[contains(normalize-space(), ${JSON.stringify(text)})]`,
  text: (text) => `//*[normalize-space()=${JSON.stringify(text)}]`,
  email: '//input[@type="email"]',
  password: '//input[@type="password"]',
  code: '//input[@inputmode="numeric"]',
  chat: '//section[@aria-label="チャット"]',
  // Offered only once the hospital-system capabilities came back for the signed-in doctor.
  linkedSource: '//button[contains(normalize-space(), "患者IDで検索")]',
};

/** @type {{url: string, stop: () => Promise<void>}} */
let standin;
/** @type {import('../lib/index.mjs').App | undefined} */
let app;
/** @type {import('../lib/index.mjs').Profile | undefined} */
let profile;

const settingsFor = (url, extra = {}) => ({ 'settings.json': { apiBaseUrl: url, ...extra } });

async function requests(url = standin.url) {
  const res = await fetch(`${url}/__standin/requests`);
  return /** @type {Array<{method: string, path: string, status?: number, auth: string}>} */ (await res.json());
}

function readAuthFile(p = profile) {
  return fs.readFileSync(path.join(/** @type {any} */ (p).roaming, 'auth.json'), 'utf8');
}

/** Signs in through the sign-in screen of the selected (main) window. */
async function signIn(a) {
  await a.signInForm();
  await a.type(xp.email, DEMO.email);
  await a.type(xp.password, DEMO.password);
  await a.click(xp.button('ログイン'));
  await a.element(xp.heading('二段階認証'));
  await a.type(xp.code, DEMO.code);
  await a.click(xp.button('認証する'));
}

before(async () => {
  standin = await startStandin();
});

after(async () => {
  await app?.close();
  await standin?.stop();
});

describe('session across restarts', { timeout: 180000 }, () => {
  test('first start shows the sign-in screen; sign-in with the code leads through the welcome screen to the work screen', async () => {
    app = await launch({ standinUrl: standin.url, roaming: settingsFor(standin.url), keepProfile: true });
    profile = app.profile;
    await signIn(app);
    await app.element(xp.heading('Velquist へようこそ'));
    // The screen's elements rise into place as they appear; WebDriver clicks where an element
    // was when it looked, so it waits for the entrance to end.
    await waitFor(() => app.run(() => document.querySelector('.vq-welcome').getAnimations({ subtree: true }).every((a) => a.playState === 'finished')), { timeoutMs: 5000, what: 'the entrance to end' });
    await app.click(xp.buttonWith('AI対話で始める'));
    await app.element(xp.chat);
    await app.element(xp.linkedSource, { timeoutMs: 20000 });

    const settings = JSON.parse(fs.readFileSync(path.join(app.profile.roaming, 'settings.json'), 'utf8'));
    assert.equal(settings.hasSeenWelcome, true);
    assert.equal(settings.workMode, 'chat');
    assert.equal(settings.autoLogin, true);
  });

  test('auth.json holds the token sealed, never in plain text, beside the e-mail', async () => {
    const text = readAuthFile();
    const stored = JSON.parse(text);
    assert.deepEqual(Object.keys(stored.token), ['$vq_protected']);
    assert.equal(typeof stored.token.$vq_protected, 'string');
    assert.equal(stored.email, DEMO.email);
    assert.doesNotMatch(text, JWT);
  });

  test('a restart on the same profile is signed in without typing', async () => {
    await app.close();
    const before = (await requests()).length;
    app = await launch({ standinUrl: standin.url, profile });
    await app.element(xp.chat, { timeoutMs: 20000 });
    await app.element(xp.linkedSource, { timeoutMs: 20000 });
    const seen = (await requests()).slice(before);
    assert.ok(
      seen.some((r) => r.method === 'GET' && r.path === '/api/auth/me' && r.status === 200 && r.auth === 'valid'),
      JSON.stringify(seen),
    );
    assert.ok(!seen.some((r) => r.path.startsWith('/api/auth/login')), 'no sign-in request on restart');
  });

  test('the boilerplate shortcut opens its panel with the main window\'s session', async () => {
    const r = await app.runAsync(() => window.__VQ__.emit('open-boilerplate-hotkey', null));
    assert.ok(r.ok, JSON.stringify(r));
    await app.findWindow('boilerplate-panel', { timeoutMs: 20000 });
    await app.element(xp.heading('定型文'));
    // The library comes from the stand-in, so the panel holds the main window's session.
    await app.element(xp.buttonWith('胸部'), { timeoutMs: 10000 });
    await app.findWindow('main');
  });

  test('sign-out from the settings window returns to the sign-in screen, removes the token and keeps the e-mail', async () => {
    await app.click('//button[@aria-label="設定"]');
    await app.findWindow('settings');
    await app.element(xp.text(DEMO.name));
    await app.click(xp.button('ログアウト'));
    await answerQuestion(app, 'はい');
    await waitFor(async () => {
      await app.findWindow('main');
      return !(await app.invoke('plugin:window|get_all_windows', {})).value.includes('settings');
    }, {
      timeoutMs: 5000,
      what: 'the settings window to close',
    });
    await app.findWindow('main');
    await app.element(xp.button('ログイン'));
    await waitFor(() => !('token' in JSON.parse(readAuthFile())), { timeoutMs: 5000, what: 'the token to leave auth.json' });
    assert.equal(JSON.parse(readAuthFile()).email, DEMO.email);
    const typed = await app.run(() => document.querySelector('input[type="email"]').value);
    assert.equal(typed, DEMO.email);
  });

  test('after sign-out a restart stays at the sign-in screen', async () => {
    await app.close();
    app = await launch({ standinUrl: standin.url, profile });
    await app.element(xp.button('ログイン'), { timeoutMs: 20000 });
    // The restore has nothing to find; the screen must not move on.
    await holdsFor(async () => (await app.run(() => document.querySelector('h1')?.textContent)) === 'Velquist', {
      forMs: AFTER_CAUSE_MS,
      what: 'the sign-in screen to stay',
    });
  });
});

describe('windows opened with init data', { timeout: 120000 }, () => {
  test('a candidate panel opened with a session asks the service with that session', async () => {
    // A session of our own from the stand-in, handed over as an opener would hand it.
    const login = await (await fetch(`${standin.url}/api/auth/login`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ email: 'direct@example.test', password: DEMO.password }),
    })).json();
    assert.ok(login.token, JSON.stringify(login));
    const initData = encodeURIComponent(JSON.stringify({ token: login.token, user: { id: login.user_id, name: login.name }, patient: null, examPurpose: '頭痛精査' }));

    if (!app) app = await launch({ standinUrl: standin.url, profile: profile ?? undefined, roaming: profile ? undefined : settingsFor(standin.url) });
    await app.findWindow('main');
    const opened = await app.invoke('open_candidate_panel', { initData });
    assert.ok(opened.ok, `open_candidate_panel: ${JSON.stringify(opened)}`);
    await app.findWindow('candidate-panel', { timeoutMs: 20000 });
    await app.element(xp.heading('候補文章'));
    await app.click(xp.button('候補文章を生成'));
    // The stand-in answers only a valid bearer token with sentences made of the purpose.
    await app.element(xp.text('頭痛精査に関連する明らかな異常所見を認めません。'));
  });
});

describe('token refresh', { timeout: 120000 }, () => {
  test('a token that expires within 6 hours is refreshed as soon as the doctor has signed in', async () => {
    const shortLived = await startStandin({ args: ['--token-ttl', String(3 * 3600)] });
    let own;
    try {
      own = await launch({ standinUrl: shortLived.url, roaming: settingsFor(shortLived.url, { hasSeenWelcome: true }) });
      await signIn(own);
      await own.element(xp.chat);
      const refreshed = await waitFor(
        async () => {
          const list = (await requests(shortLived.url)).filter((r) => r.path === '/api/auth/refresh' && r.status !== undefined);
          return list.length ? list : null;
        },
        { timeoutMs: 10000, what: 'a refresh request' },
      );
      assert.equal(refreshed.length, 1, JSON.stringify(refreshed));
      assert.deepEqual({ status: refreshed[0].status, auth: refreshed[0].auth }, { status: 200, auth: 'valid' });
      // The new token is short-lived too, yet it is not sent back at once.
      await holdsFor(async () => (await requests(shortLived.url)).filter((r) => r.path === '/api/auth/refresh').length === 1, {
        forMs: AFTER_CAUSE_MS,
        what: 'one refresh for the short-lived token',
      });
      // Stored once signed in: a token, sealed.
      const stored = await waitFor(() => {
        try {
          const text = readAuthFile(own.profile);
          return JSON.parse(text).token ? text : null;
        } catch {
          return null;
        }
      }, { timeoutMs: 10000, what: 'auth.json with the token' });
      assert.doesNotMatch(stored, JWT);
    } finally {
      await own?.close();
      await shortLived.stop();
    }
  });
});

describe('token refresh with a tool window open', { timeout: 180000 }, () => {
  test('a tool window opened before a refresh asks with the new token, not the one it was opened with', async () => {
    // 40 s tokens: refreshed at sign-in, then every 32 s. The panel opens after the first refresh
    // and asks once the second has come and every token before it has lapsed; that it takes every
    // later token as well is the panel start-up's own test.
    const shortLived = await startStandin({ args: ['--token-ttl', '40'] });
    let own;
    const refreshes = async () => (await requests(shortLived.url)).filter((r) => r.path === '/api/auth/refresh' && r.status === 200);
    try {
      own = await launch({ standinUrl: shortLived.url, roaming: settingsFor(shortLived.url, { hasSeenWelcome: true }) });
      await signIn(own);
      await own.element(xp.chat);
      await waitFor(async () => (await refreshes()).length >= 1 || null, { timeoutMs: 10000, what: 'the first refresh' });
      await own.click(xp.button('AI検索'));
      await own.findWindow('search-qa-panel', { timeoutMs: 20000 });
      const box = await own.element('//textarea[@aria-label="質問"][not(@disabled)]', { timeoutMs: 20000 });
      const issued = await waitFor(async () => {
        const list = await refreshes();
        return list.length >= 2 ? list.map((r) => r.at).sort((a, b) => a - b) : null;
      }, { timeoutMs: 60000, intervalMs: 1000, what: 'the second refresh' });
      // Every token but the newest lapsed (40 s from its issue, and a second for the clocks): the
      // sign-in's and the first refresh's, one of which the panel was opened with.
      await waitFor(() => Date.now() > issued.at(-2) + 41000, { timeoutMs: 60000, intervalMs: 250, what: 'the older tokens to lapse' });
      await own.requireSession().elementSendKeys(box, '多発性硬化症のMRI所見');
      await own.click('//button[normalize-space()="送信"][not(@disabled)]');
      await own.element('//*[contains(normalize-space(), "「多発性硬化症のMRI所見」についての回答です")]', { timeoutMs: 20000 });
      const asked = (await requests(shortLived.url)).filter((r) => r.path === '/api/search-qa/stream');
      assert.deepEqual(asked.map((r) => r.auth), asked.map(() => 'valid'));
      assert.ok(asked.length > 0);
    } finally {
      await own?.close();
      await shortLived.stop();
    }
  });
});

describe('a stored-session check that never answers', { timeout: 120000 }, () => {
  test('the main window waits in its loading state, then offers the sign-in form, and a sign-in by hand goes through', async () => {
    const hanging = await startStandin({ args: ['--hang-session-check'] });
    let own;
    try {
      own = await launch({
        standinUrl: hanging.url,
        roaming: { ...settingsFor(hanging.url), 'auth.json': { token: 'stored.session.token', email: DEMO.email } },
      });
      await own.element('//*[@role="status" and @aria-label="読み込み中"]', { timeoutMs: 20000 });
      await waitFor(async () => (await requests(hanging.url)).some((r) => r.path === '/api/auth/me'), {
        timeoutMs: 10000,
        what: 'the session check',
      });
      assert.equal(await own.run(() => document.querySelector('input[type="password"]')), null, 'no sign-in form while checking');
      // The check gives up after 10 s; the form must then work although the request still hangs.
      await signIn(own);
      await own.element(xp.heading('Velquist へようこそ'), { timeoutMs: 10000 });
    } finally {
      await own?.close();
      await hanging.stop();
    }
  });
});
