// What the tests that drive the chat share: the demo doctor, the chat's element paths, and the
// steps from sign-in to the findings input.
import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import { after, before } from 'node:test';
import { launch } from './app.mjs';
import { waitFor } from './procs.mjs';
import { startStandin } from './standin.mjs';

// The W3C key of an element reference given to a script as an argument.
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

/** The stand-in's demo doctor (two-step code on, every feature flag on). */
export const DEMO = { email: 'doctor@example.test', password: 'velquist-demo', code: '123456' };

export const lit = (text) => JSON.stringify(text);

/** A stand-in and the program pointed at it, past the welcome screen, signed out; `settings` adds to settings.json. */
export async function startChatProgram(settings = {}) {
  const standin = await startStandin();
  const app = await launch({
    standinUrl: standin.url,
    roaming: { 'settings.json': { apiBaseUrl: standin.url, hasSeenWelcome: true, ...settings } },
  });
  return { standin, app };
}

/**
 * One chat program for a whole test file: `startChatProgram(settings)` before its first test, both
 * stopped after its last. Call at the top of the file; `take` is given `{standin, app}` once started.
 * @param {Record<string, any>} settings
 * @param {(started: {standin: {url: string, stop: () => Promise<void>}, app: import('./app.mjs').App}) => void} take
 */
export function chatProgramForFile(settings, take) {
  let started;
  before(async () => {
    started = await startChatProgram(settings);
    take(started);
  }, { timeout: 90000 });
  after(async () => {
    await started?.app.close();
    await started?.standin.stop();
  });
}

/**
 * A call to the stand-in at `standinUrl` (its own `/__standin/...` controls or the service's
 * routes): `body` sent as JSON; an answer other than 2xx fails; the JSON answer, null for 204.
 * @param {string} standinUrl @param {string} method @param {string} path @param {any} [body]
 */
export async function standinCall(standinUrl, method, path, body) {
  const res = await fetch(`${standinUrl}${path}`, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.ok(res.ok, `${method} ${path}: ${res.status}`);
  return res.status === 204 ? null : res.json();
}

/** The main window's text. @param {import('./app.mjs').App} app */
export async function mainText(app) {
  await app.findWindow('main');
  return app.run(() => document.body.innerText);
}

/** A test's steps whose failure also says what the main window showed. @param {() => import('./app.mjs').App} app */
export const showingMain = (app) => (steps) => async () => {
  try {
    await steps();
  } catch (e) {
    e.message += `\n--- main window ---\n${await mainText(app()).catch(() => '(none)')}`;
    throw e;
  }
};

/** XPath of the chat's elements and of buttons and texts by what they say. */
export const chatXPaths = {
  heading: (text) => `//h1[normalize-space()=${lit(text)}]`,
  button: (text) => `//button[normalize-space()=${lit(text)}]`,
  enabledButton: (text) => `//button[not(@disabled) and normalize-space()=${lit(text)}]`,
  enabledButtonWith: (text) => `//button[not(@disabled) and contains(normalize-space(), ${lit(text)})]`,
  textWith: (text) => `//*[contains(normalize-space(), ${lit(text)})]`,
  chat: '//section[@aria-label="チャット"]',
  input: '//textarea[@aria-label="メッセージ入力"]',
  send: '//button[@title="送信 (Shift+Enter)"]',
};

/** The chat steps bound to one running program (`app()` gives it once it is launched). */
export function chatSteps(app) {
  const xp = chatXPaths;

  async function inputValue() {
    await app().findWindow('main');
    return app().run(() => document.querySelector('textarea[aria-label="メッセージ入力"]')?.value ?? null);
  }

  /** Waits for the chat input to hold exactly `text`; the failure says what it held. */
  async function waitForInput(text, what) {
    let last = null;
    await waitFor(async () => (last = await inputValue()) === text, { timeoutMs: 10000, what }).catch((e) => {
      e.message += `\n--- the input held ---\n${JSON.stringify(last)}`;
      throw e;
    });
  }

  /**
   * Clicks once the page has stopped moving: messages rise into place as they appear, and
   * WebDriver clicks where an element was when it looked.
   */
  async function clickSettled(xpath, options) {
    const id = await app().element(xpath, options);
    await waitFor(() => app().run(() => document.getAnimations().every((a) => a.playState !== 'running')), {
      timeoutMs: 5000,
      what: 'the entrances to end',
    });
    // A smooth scroll is no animation of the document's: the chat list follows its end after every
    // change of a message (each key typed into a card's field), and a click while it moves finds
    // the button's centre out of view ("element not interactable"). Wait for the element to keep
    // its place over two frames. An element that stands half under its list's edge is brought
    // wholly into it first, as the doctor would scroll it: WebDriver clicks its centre, and
    // WebKit scrolls only what is not in view at all. (The list's smooth scroll to a new card
    // stops short when a field of the card is focused on the way, as sending keys to it does.)
    await waitFor(
      async () => {
        const r = await app().runAsync(async (el) => {
          const frame = () => new Promise((resolve) => { requestAnimationFrame(resolve); setTimeout(resolve, 100); });
          el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
          const at = () => JSON.stringify(el.getBoundingClientRect());
          const before = at();
          await frame();
          await frame();
          return before === at();
        }, { [ELEMENT]: id });
        return r.ok && r.value;
      },
      { timeoutMs: 5000, what: `${xpath} to keep its place` },
    );
    // A list that scrolls again between that look and the click (WebKit's smooth scroll may pause a
    // frame) leaves the centre out of view once more: the click is made again once it is in view.
    for (const deadline = Date.now() + 5000; ; await new Promise((resolve) => setTimeout(resolve, 100))) {
      try {
        await app().requireSession().elementClick(id);
        return;
      } catch (e) {
        if (e?.error !== 'element not interactable' || Date.now() >= deadline) throw e;
      }
    }
  }

  /** Signs in as the demo doctor, through the two-step code, until `shown` is on screen. */
  async function signIn(shown = xp.chat) {
    await app().signInForm();
    await app().type('//input[@type="email"]', DEMO.email);
    await app().type('//input[@type="password"]', DEMO.password);
    await app().click(xp.button('ログイン'));
    await app().element(xp.heading('二段階認証'));
    await app().type('//input[@inputmode="numeric"]', DEMO.code);
    await app().click(xp.button('認証する'));
    await app().element(shown, { timeoutMs: 20000 });
  }

  /** Signs in and takes the demo patient, up to the findings input (where the panel buttons are). */
  async function reachFindings() {
    await signIn();
    await clickSettled(xp.enabledButtonWith('患者IDで検索'));
    await app().element(xp.textWith('患者IDを入力してください'));
    await app().requireSession().elementSendKeys(await app().element(xp.input), 'P-0001');
    await waitForInput('P-0001', 'the patient id in the input');
    await clickSettled(xp.send);
    await clickSettled(xp.enabledButtonWith('確認OK'));
    await app().element(xp.textWith('所見を入力してください'), { timeoutMs: 20000 });
  }

  /** Types `text` into the chat input and sends it. */
  async function typeAndSend(text) {
    await app().requireSession().elementSendKeys(await app().element(xp.input), text);
    await waitForInput(text, `"${text}" in the input`);
    await clickSettled(xp.send);
  }

  /** The chat's messages as the doctor reads them. */
  const conversation = () =>
    app()
      .run(() => document.querySelector('.vq-chat__messages')?.innerText ?? '(no chat)')
      .catch(() => '(unreadable)');

  /**
   * Runs a road of a test: a failure says what `shown` read (the conversation unless told), and
   * with VQ_E2E_KEEP the road leaves its last screen in /tmp/vq-<name>.png.
   */
  async function road(name, body, { shown = conversation, what = 'the conversation' } = {}) {
    try {
      await body();
    } catch (e) {
      e.message += `\n--- ${what} ---\n${await shown()}`;
      throw e;
    } finally {
      if (process.env.VQ_E2E_KEEP) {
        const png = await app().requireSession().screenshot().catch(() => null);
        if (png) await writeFile(`/tmp/vq-${name}.png`, Buffer.from(png, 'base64'));
      }
    }
  }

  return { inputValue, waitForInput, clickSettled, signIn, reachFindings, typeAndSend, conversation, road };
}
