// A full disk in the real program: a small tmpfs mounted as the machine-local data folder (where
// the protection key lives) and filled to the last byte. At the first sign-in the token cannot be
// stored then; once space is freed, the next sign-in stores it for good. A template exported over
// a file on the full disk leaves that file as it was and no temporary file beside it, and the
// doctor is told in Japanese. With the roaming folder full, a sign-out still leaves no token the
// next start could use. Needs root (mount); skipped otherwise.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { chatSteps, chatXPaths as xp } from '../lib/chat.mjs';
import { answerQuestion, movePointer, viewableWindows, xdotool } from '../lib/desktop.mjs';
import { AFTER_CAUSE_MS, IDENTIFIER, holdsFor, launch, makeTempDir, removeTempDir, startStandin, waitFor, x11 } from '../lib/index.mjs';

const root = makeTempDir('vq-e2e-full-');
const local = path.join(root, 'data', IDENTIFIER);
const filler = path.join(local, 'filler');
let mounted = false;
try {
  fs.mkdirSync(local, { recursive: true, mode: 0o700 });
  execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=256k,mode=0700', 'tmpfs', local], { stdio: 'ignore' });
  mounted = true;
} catch {
  // not root, or no mount here
}

// The roaming folder (settings and the session) on a full disk of its own.
const roamingRoot = makeTempDir('vq-e2e-full-roaming-');
const roamingDir = path.join(roamingRoot, 'config', IDENTIFIER);
let roamingMounted = false;
if (mounted) {
  try {
    fs.mkdirSync(roamingDir, { recursive: true, mode: 0o700 });
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=256k,mode=0700', 'tmpfs', roamingDir], { stdio: 'ignore' });
    roamingMounted = true;
  } catch {
    // as above
  }
}

/** Writes until the file system refuses another byte. */
function fillUp(file = filler) {
  const fd = fs.openSync(file, 'w');
  const block = Buffer.alloc(4096, 0x78);
  try {
    for (;;) fs.writeSync(fd, block);
  } catch (e) {
    if (/** @type {NodeJS.ErrnoException} */ (e).code !== 'ENOSPC') throw e;
  }
  for (let n = 1024; n >= 1; n = Math.floor(n / 2)) {
    try { for (;;) fs.writeSync(fd, block.subarray(0, n)); } catch { /* the next smaller piece */ }
  }
  fs.closeSync(fd);
}

/** @type {{url: string, stop: () => Promise<void>}} */
let standin;
/** @type {import('../lib/index.mjs').App | undefined} */
let app;
const steps = chatSteps(() => /** @type {any} */ (app));

before(async () => {
  if (mounted) standin = await startStandin();
});

after(async () => {
  await app?.close();
  await standin?.stop();
  if (mounted) execFileSync('umount', [local]);
  if (roamingMounted) execFileSync('umount', [roamingDir]);
  removeTempDir(root);
  removeTempDir(roamingRoot);
});

const authFile = () => JSON.parse(fs.readFileSync(path.join(root, 'config', IDENTIFIER, 'auth.json'), 'utf8'));
// The stored session, or none when no file is there (a save that could not be made removes it).
const storedAuth = () => (fs.existsSync(path.join(root, 'config', IDENTIFIER, 'auth.json')) ? authFile() : {});
const programLog = () => fs.readFileSync(/** @type {any} */ (app).logPath, 'utf8');

describe('a full data disk at the first sign-in', { timeout: 240000, skip: mounted ? false : 'needs root to mount a tmpfs' }, () => {
  test('the token is not stored, the failure is logged, and no broken key is left', async () => {
    fillUp();
    app = await launch({
      standinUrl: standin.url,
      profile: root,
      roaming: { 'settings.json': { apiBaseUrl: standin.url, hasSeenWelcome: true } },
    });
    await steps.signIn();
    // The sign-in's save has run once its failure is logged.
    await waitFor(() => /\[protect\] key file could not be stored/.test(programLog()) || null, { timeoutMs: 20000, what: 'the failed key store in the log' });
    assert.equal(storedAuth().token, undefined);
    assert.deepEqual(fs.readdirSync(local).filter((f) => f.startsWith('protect')), [], 'neither a cut key nor its temporary file');
    await app.close();
    app = undefined;
  });

  test('with space freed, the next sign-in stores the token and the restart after it needs no code', async () => {
    fs.rmSync(filler);
    app = await launch({ standinUrl: standin.url, profile: root });
    await steps.signIn();
    await waitFor(() => Object.keys(storedAuth().token ?? {}).join() === '$vq_protected' || null, { timeoutMs: 20000, what: 'the sealed token on disk' });
    assert.equal(fs.statSync(path.join(local, 'protect.key')).size, 32);
    await app.close();

    app = await launch({ standinUrl: standin.url, profile: root });
    await app.element(xp.chat, { timeoutMs: 20000 });
  });
});

/** Answers the native save dialog with `file`, which exists: the name field takes a whole path, and the question whether to replace it is answered yes. */
async function replaceThroughSaveDialog(file) {
  const dialog = await waitFor(
    async () => (await viewableWindows(/** @type {any} */ (app).display, '名前を付けて保存'))[0] ?? null,
    { timeoutMs: 10000, what: 'the save dialog' },
  );
  const d = /** @type {any} */ (app).display;
  // The keys go where the pointer is once it is there .
  await movePointer(d, dialog.x + 40, dialog.y + 40);
  await xdotool(d, 'key', 'ctrl+a');
  await xdotool(d, 'type', '--delay', '20', file);
  await xdotool(d, 'key', 'Return');
  // The chooser's own question, a window mapped over it (transient for it), with "replace" as its default answer.
  const question = await waitFor(async () => {
    for (const id of await x11.searchByName(d, '.*')) {
      if (id === dialog.id) continue;
      const g = await x11.geometry(d, id).catch(() => null);
      if (!g || g.mapState !== 'IsViewable') continue;
      const { WM_TRANSIENT_FOR: owner } = await x11.properties(d, id, ['WM_TRANSIENT_FOR']).catch(() => ({ WM_TRANSIENT_FOR: null }));
      if (owner && Number.parseInt(owner.replace(/^.*#\s*/, ''), 16) === dialog.id) return g;
    }
    return null;
  }, { timeoutMs: 10000, what: 'the chooser\'s question whether to replace the file' });
  await movePointer(d, question.x + Math.round(question.width / 2), question.y + Math.round(question.height / 2));
  await xdotool(d, 'key', 'Return');
  await waitFor(async () => (await viewableWindows(d, '名前を付けて保存')).length === 0 || null, { timeoutMs: 10000, what: 'the save dialog to close' });
}

describe('a template exported over a file on a full disk', { timeout: 120000, skip: mounted ? false : 'needs root to mount a tmpfs' }, () => {
  test('leaves the old file byte for byte and no temporary file, and says so in Japanese', async () => {
    const folder = path.join(local, 'templates');
    const old = path.join(folder, 'old.yaml');
    const oldText = 'template_name: 前のテンプレ\nversion: v1.0\nsections: []\n';
    await app?.close();
    fs.rmSync(filler, { force: true });
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(old, oldText);
    fillUp();

    app = await launch({ standinUrl: standin.url, profile: root });
    // The first part's stored session signs the main window in; the editor opens once it has.
    await app.element(xp.chat, { timeoutMs: 20000 });
    const login = await (await fetch(`${standin.url}/api/auth/login`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ email: 'direct@example.test', password: 'velquist-demo' }),
    })).json();
    const initData = encodeURIComponent(JSON.stringify({ token: login.token, user: { id: login.user_id, name: login.name } }));
    assert.deepEqual(await app.invoke('open_template_editor', { initData }), { ok: true, value: null });
    await app.findWindow('template-editor');
    await app.element('//div[@role="toolbar"]');
    // A template whose text takes more than the pages the old file frees: written in place, the
    // old file would be cut at the first page the disk refuses.
    const big = path.join(root, 'big.yaml');
    const items = (s) => Array.from({ length: 5 }, (_, i) => `      - label: 項目${s}-${i + 1}\n        type: text_input\n`).join('');
    const sections = Array.from({ length: 40 }, (_, s) => `  - title: 【セクション${s + 1}】\n    items:\n${items(s + 1)}`).join('');
    fs.writeFileSync(big, `template_name: 満杯のディスク\nversion: v1.0\nsections:\n${sections}`);
    await app.session.elementSendKeys(await app.element('//input[@type="file"]'), big);
    await waitFor(async () => (await app.run(() => document.querySelectorAll('[data-testid="section-card"]').length)) === 40 || null, {
      timeoutMs: 10000,
      what: 'the import',
    });
    // The messages the page hands the shell, read as they go out (the bridge's own handler, wrapped).
    await app.run(() => {
      const proto = Object.getPrototypeOf(window.webkit.messageHandlers.vq);
      const post = proto.postMessage;
      window.__sent = [];
      proto.postMessage = function (text) {
        window.__sent.push(text);
        return post.call(this, text);
      };
    });
    await app.click('//button[normalize-space()="YAMLエクスポート"]');
    await replaceThroughSaveDialog(old);

    const shown = await waitFor(
      async () => (await app.run(() => window.__sent.map((t) => JSON.parse(t)).find((m) => m.cmd === 'plugin:dialog|message')?.args.message)) ?? null,
      { timeoutMs: 10000, what: 'the error message' },
    );
    assert.equal(shown, 'YAMLの書き出しに失敗しました: ファイルの保存に失敗しました: ディスクの空き容量が足りません');
    // On screen: the program's message dialog (titled "Velquist", far lower than the main window).
    await waitFor(async () => (await viewableWindows(app.display, 'Velquist')).some((g) => g.height < 300 && g.x >= 0 && g.y >= 0) || null, {
      timeoutMs: 10000,
      what: 'the message dialog',
    });
    assert.equal(fs.readFileSync(old, 'utf8'), oldText);
    assert.deepEqual(fs.readdirSync(folder), ['old.yaml'], 'no temporary file beside it');
  });
});

describe('a sign-out with the roaming folder full', { timeout: 240000, skip: roamingMounted ? false : 'needs root to mount a tmpfs' }, () => {
  test('leaves no token in auth.json, and the next start asks for the sign-in again', async () => {
    await app?.close();
    app = await launch({
      standinUrl: standin.url,
      profile: roamingRoot,
      roaming: { 'settings.json': { apiBaseUrl: standin.url, hasSeenWelcome: true } },
    });
    await steps.signIn();
    const stored = () => JSON.parse(fs.readFileSync(path.join(roamingDir, 'auth.json'), 'utf8'));
    await waitFor(() => 'token' in stored() || null, { timeoutMs: 5000, what: 'the token in auth.json' });
    fillUp(path.join(roamingDir, 'filler'));

    await app.click('//button[@aria-label="設定"]');
    await app.findWindow('settings');
    await app.click('//button[normalize-space()="ログアウト"]');
    await answerQuestion(app, 'はい');
    await waitFor(async () => {
      await app.findWindow('main');
      return !(await app.invoke('plugin:window|get_all_windows', {})).value.includes('settings') || null;
    }, { timeoutMs: 10000, what: 'the settings window to close' });
    await app.findWindow('main');
    await app.element('//button[normalize-space()="ログイン"]');
    // The file could not be written on the full disk: it was removed, and what its removal freed
    // took the rest (the e-mail) again.
    await waitFor(() => (fs.existsSync(path.join(roamingDir, 'auth.json')) && !('token' in stored())) || null, {
      timeoutMs: 10000,
      what: 'the token to leave the disk',
    });
    assert.equal(typeof stored().email, 'string');
    assert.match(programLog(), /\[store\] auth\.json could not be written; removed so that no protected value stays in it, then written again/);
    await app.close();

    fs.rmSync(path.join(roamingDir, 'filler'));
    app = await launch({ standinUrl: standin.url, profile: roamingRoot });
    await app.element('//button[normalize-space()="ログイン"]', { timeoutMs: 20000 });
    // The restore has nothing to find; the screen must not move on.
    await holdsFor(async () => (await app.run(() => document.querySelector('h1')?.textContent)) === 'Velquist', {
      forMs: AFTER_CAUSE_MS,
      what: 'the sign-in screen to stay',
    });
  });
});
