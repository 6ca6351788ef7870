// The updater of the test build against an HTTPS stand-in of the update endpoint on loopback:
// check, install with progress events, a tampered package refused, a good one started (a test
// installer that records it ran) and the program's exit code 0.
//
// The test preset fixes the endpoint, the public key (e2e/fixtures/updater-test-key), the token
// and the CA file the build trusts; the certificates are made here with openssl, the packages
// signed here by the release script (scripts/sign-release.sh).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { makeTestCertificates, startUpdateServer } from '../../service-standin/updates.mjs';
import { AFTER_CAUSE_MS, App, binaryPath, freePort, holdsFor, makeTempDir, processTree, removeTempDir, sleep, waitFor } from '../lib/index.mjs';

// The page's automatic check, 5 s after it starts.
const AUTO_CHECK_MS = 5000;
// A check's error leaves after 5 s and a 300 ms fade: watched a little past that.
const PAST_ERROR_DISPLAY_MS = 6000;
// The main window reads the store again on settings-updated (a native round trip) and renders; it
// shows nothing of it, so each change gets this long, some ten times what it takes.
const SETTING_TAKEN_MS = 500;

const ROOT = fileURLToPath(new URL('../..', import.meta.url));
const SECRET_KEY = path.join(ROOT, 'e2e/fixtures/updater-test-key/minisign.key');
const presetVars = JSON.parse(fs.readFileSync(path.join(ROOT, 'CMakePresets.json'), 'utf8'))
  .configurePresets.find((p) => p.name === 'test').cacheVariables;
const setting = (name) => presetVars[name].replaceAll('${sourceDir}', ROOT.replace(/\/$/, ''));
// The test build's manifest address, on a port of this file's own (VQ_TEST_UPDATER_ENDPOINT):
// files run side by side, and another file's program must never reach this update server.
const ENDPOINT = new URL(setting('VQ_UPDATER_ENDPOINT'));
const TOKEN = setting('VQ_UPDATER_TOKEN');
const CA_FILE = setting('VQ_UPDATER_TEST_CA_FILE');
const PACKAGE_PATH = '/releases/velquist-0.6.0.sh';

/**
 * The program behind a small shell wrapper that writes its exit code to a file: the driver is
 * the program's parent, so this is the only place the code can be seen.
 */
class ExitRecordingApp extends App {
  constructor(options, program) {
    super(options);
    this.program = program;
  }

  programPids() {
    if (this.driverPid === undefined) return [];
    const target = fs.realpathSync(this.program);
    return processTree(this.driverPid).filter((pid) => {
      try {
        return fs.realpathSync(`/proc/${pid}/exe`) === target;
      } catch {
        return false;
      }
    });
  }
}

/** @type {ExitRecordingApp} */
let app;
let work;
let certs;
/** @type {Awaited<ReturnType<typeof startUpdateServer>> | undefined} */
let server;
let marker;
let exitFile;
let good;
let tampered;

/** A package that is its own installer: a script recording that it ran, padded to some size. */
function makePackage(word) {
  const padding = `${'#'.repeat(999)}\n`.repeat(300);
  return Buffer.from(`#!/bin/sh\necho "${word} $0" > '${marker}'\n${padding}`);
}

/** Signed by the release script, whose signed comment names the version and the file. */
function sign(file, version) {
  const entry = execFileSync(path.join(ROOT, 'scripts/sign-release.sh'), [SECRET_KEY, file, version],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  return JSON.parse(entry.toString()).signature;
}

function offer(version, signature) {
  server.files.set(ENDPOINT.pathname, {
    body: JSON.stringify({
      version,
      notes: 'テスト用リリース',
      pub_date: '2026-01-02T03:04:05.5+09:00',
      platforms: {
        // Another host name than the endpoint's, so the token must not go there.
        'linux-x86_64': { url: `https://localhost:${ENDPOINT.port}${PACKAGE_PATH}`, signature },
        'windows-x86_64': { url: 'https://localhost:1/never.exe', signature: 'AAAA' },
      },
    }),
  });
}

async function progressEvents() {
  await app.findWindow('main');
  return app.run(() => (window.__VQ_E2E__?.events['update-progress'] ?? []).splice(0).map((e) => e.payload));
}

before(async () => {
  ENDPOINT.port = String(await freePort());
  work = makeTempDir('vq-e2e-updater-');
  certs = makeTestCertificates(path.join(work, 'tls'));
  fs.copyFileSync(certs.caFile, CA_FILE);
  marker = path.join(work, 'installer-ran');
  exitFile = path.join(work, 'exit-code');

  const goodFile = path.join(work, 'velquist-0.6.0.sh');
  fs.writeFileSync(goodFile, makePackage('installed'));
  good = { bytes: fs.readFileSync(goodFile), signature: sign(goodFile, '0.6.0') };
  // Same length, one word changed: it would run, but its signature is the good package's.
  tampered = makePackage('TAMPERED!');
  assert.equal(tampered.length, good.bytes.length);

  const program = binaryPath();
  const wrapper = path.join(work, 'velquist-wrapper.sh');
  fs.writeFileSync(wrapper, `#!/bin/sh\n'${program}' "$@"\necho $? > '${exitFile}'\n`, { mode: 0o755 });
  app = new ExitRecordingApp({ binary: wrapper, env: { VQ_TEST_UPDATER_ENDPOINT: ENDPOINT.href } }, program);
  try {
    await app.start();
  } catch (err) {
    const tail = app.logTail();
    if (tail) err.message += `\n--- driver and program output (last lines) ---\n${tail}`;
    throw err;
  }
}, { timeout: 90000 });

after(async () => {
  await app?.close();
  await server?.close();
  if (work) removeTempDir(work);
});

describe('update check and install', { timeout: 120000 }, () => {
  test('an unreachable endpoint answers the check failure and writes the diagnostic line', async () => {
    const r = await app.invoke('check_for_update');
    assert.equal(r.ok, false);
    assert.match(r.error, /^アップデート確認に失敗しました: .+/);
    if (!process.env.VQ_E2E_LOG) assert.match(app.logTail(200), /^\[updater\] check failed: .+$/m);
  });

  test("the main window's automatic check that fails is logged and shows no notice", async () => {
    // The page checks 5 s after it starts, against the endpoint that nothing serves yet. With the
    // log sent to the terminal its line cannot be read: then past the check's time, a second more.
    if (process.env.VQ_E2E_LOG) await sleep(AUTO_CHECK_MS + 1000);
    else {
      await waitFor(() => (app.logTail(400).match(/^\[updater\] check failed: /gm) ?? []).length >= 2, {
        timeoutMs: 15000,
        what: 'the automatic check beside the one asked for above',
      });
    }
    await app.findWindow('main');
    await holdsFor(() => app.run(() => document.querySelector('.vq-toast') === null), { forMs: AFTER_CAUSE_MS, what: 'no update notice' });
  });

  test('a newer release is described, with the token and Accept on the manifest request', async () => {
    server = await startUpdateServer({ port: Number(ENDPOINT.port), key: certs.key, cert: certs.cert });
    offer('0.6.0', good.signature);
    const r = await app.invoke('check_for_update');
    assert.deepEqual(r, { ok: true, value: { version: '0.6.0', body: 'テスト用リリース', date: '2026-01-02 3:04:05.5 +09:00:00' } });
    // The front end's own automatic check may ask too; every manifest request carries both.
    const seen = server.requests.filter((q) => q.path === ENDPOINT.pathname);
    assert.ok(seen.length >= 1);
    for (const q of seen) {
      assert.equal(q.authorization, `token ${TOKEN}`);
      assert.equal(q.accept, 'application/octet-stream');
    }
  });

  test('the same version is no update, and install then downloads nothing', async () => {
    offer('0.5.1', good.signature);
    assert.deepEqual(await app.invoke('check_for_update'), { ok: true, value: null });
    server.requests.length = 0;
    assert.deepEqual(await app.invoke('install_update'), { ok: true, value: null });
    assert.ok(server.requests.length >= 1);
    assert.ok(server.requests.every((q) => q.path === ENDPOINT.pathname), 'nothing but the manifest was fetched');
  });

  test('a tampered package is downloaded with progress, refused, and never started', async () => {
    offer('0.6.0', good.signature);
    server.files.set(PACKAGE_PATH, { body: tampered, chunkSize: 16 * 1024 });
    await app.recordEvents('main', 'update-progress');
    server.requests.length = 0;
    const r = await app.invoke('install_update');
    assert.deepEqual(r, { ok: false, error: 'インストールに失敗しました: the signature does not match the package' });

    const events = await progressEvents();
    assert.ok(events.length >= 2, `${events.length} progress events`);
    assert.deepEqual(events.at(-1), { downloaded: tampered.length, total: tampered.length, percent: 100 });
    for (let i = 1; i < events.length; i++) assert.ok(events[i].downloaded > events[i - 1].downloaded);
    assert.ok(events.every((e) => e.total === tampered.length && e.percent === Math.floor((e.downloaded / e.total) * 100)));

    // The package host is not the endpoint's: no token there.
    const download = server.requests.find((q) => q.path === PACKAGE_PATH);
    assert.equal(download.host, `localhost:${ENDPOINT.port}`);
    assert.equal(download.authorization, undefined);
    assert.equal(download.accept, 'application/octet-stream');
    assert.equal(fs.existsSync(marker), false);
    assert.ok(app.programPids().length > 0, 'the program still runs');
  });

  test('a download answered 404 fails with the status', async () => {
    server.files.delete(PACKAGE_PATH);
    const r = await app.invoke('install_update');
    assert.deepEqual(r, { ok: false, error: 'インストールに失敗しました: Download request failed with status: 404' });
  });

  test("the main window's notice offers the release and shows why a package was refused", async () => {
    offer('0.6.0', good.signature);
    server.files.set(PACKAGE_PATH, { body: tampered, chunkSize: 16 * 1024 });
    // The main window checks again 5 s after the automatic check is switched back on.
    await app.findWindow('main');
    for (const on of [false, true]) {
      const r = await app.runAsync(async (value) => {
        const args = { path: 'settings.json' };
        await window.__VQ__.invoke('plugin:store|set', { ...args, key: 'autoUpdate', value });
        await window.__VQ__.invoke('plugin:store|save', args);
        await window.__VQ__.emit('settings-updated', null);
      }, on);
      assert.equal(r.ok, true, JSON.stringify(r));
      // The page shows nothing of the setting it took: each one is given a render of its own, or
      // the two would meet in one and the check would not start again.
      await sleep(SETTING_TAKEN_MS);
    }
    const toast = '//div[contains(@class,"vq-toast")]';
    await app.element(`${toast}//p[contains(., "が利用可能です")]`, { timeoutMs: 15000 });
    assert.equal(await app.run(() => document.querySelector('.vq-toast__line').textContent), 'v0.6.0 が利用可能です');
    await app.click(`${toast}//button[.="今すぐ更新"]`);
    await app.element(`${toast}//span[.="更新エラー"]`, { timeoutMs: 20000 });
    // The updater's English cause stays in the log; the doctor reads what to do.
    assert.equal(
      await app.run(() => document.querySelector('.vq-toast__error').textContent),
      'インストールに失敗しました。しばらくしてからもう一度お試しください。',
    );
    // An install failure stays until the doctor closes it (a check's error leaves on its own).
    await holdsFor(() => app.run(() => [...document.querySelectorAll('.vq-toast span')].some((e) => e.textContent === '更新エラー')), {
      forMs: PAST_ERROR_DISPLAY_MS,
      what: 'the install failure to stay on screen',
    });
    await app.click(`${toast}//button[@aria-label="閉じる"]`);
    await waitFor(async () => (await app.run(() => document.querySelector('.vq-toast'))) === null, { timeoutMs: 3000, what: 'the notice to close' });
    assert.equal(fs.existsSync(marker), false);
  });

  test('a good package, installed from the settings window, is started and the program ends with exit code 0', async () => {
    server.files.set(PACKAGE_PATH, { body: good.bytes, omitLength: true });
    await app.findWindow('main');
    await app.click('//button[@aria-label="設定"]');
    await app.findWindow('settings');
    await app.click('//button[@role="tab"][contains(., "情報")]');
    await app.element('//*[contains(text(), "v0.5.1")]');
    await app.click('//button[.="最新を確認"]');
    // The install never answers: the process ends once the installer runs.
    await app.click('//button[.="v0.6.0 へ更新"]');
    await waitFor(() => fs.existsSync(exitFile) && fs.readFileSync(exitFile, 'utf8').trim() !== '', {
      timeoutMs: 30000,
      what: 'the program to exit',
    });
    assert.equal(fs.readFileSync(exitFile, 'utf8').trim(), '0');
    await waitFor(() => fs.existsSync(marker) && fs.readFileSync(marker, 'utf8').trim() !== '', {
      timeoutMs: 10000,
      what: 'the installer to run',
    });
    const ran = fs.readFileSync(marker, 'utf8').trim();
    assert.match(ran, /^installed \/.+\/jp\.ordwell\.velquist\/updates\/install-[^/]+\/velquist-0\.6\.0\.sh$/);
    assert.deepEqual(app.programPids(), []);
  });
});
