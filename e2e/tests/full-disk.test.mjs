// A full data disk at the first sign-in, in the real program: a small tmpfs mounted as the
// machine-local data folder (where the protection key lives) and filled to the last byte. The
// token cannot be stored then; once space is freed, the next sign-in stores it for good. Needs
// root (mount); skipped otherwise.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { chatSteps, chatXPaths as xp } from '../lib/chat.mjs';
import { IDENTIFIER, launch, makeTempDir, removeTempDir, sleep, startStandin } from '../lib/index.mjs';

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

/** Writes until the file system refuses another byte. */
function fillUp() {
  const fd = fs.openSync(filler, 'w');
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
  removeTempDir(root);
});

const authFile = () => JSON.parse(fs.readFileSync(path.join(root, 'config', IDENTIFIER, 'auth.json'), 'utf8'));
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
    await sleep(500);
    assert.equal(authFile().token, undefined);
    assert.match(programLog(), /\[protect\] key file could not be stored/);
    assert.deepEqual(fs.readdirSync(local).filter((f) => f.startsWith('protect')), [], 'neither a cut key nor its temporary file');
    await app.close();
    app = undefined;
  });

  test('with space freed, the next sign-in stores the token and the restart after it needs no code', async () => {
    fs.rmSync(filler);
    app = await launch({ standinUrl: standin.url, profile: root });
    await steps.signIn();
    await sleep(500);
    assert.deepEqual(Object.keys(authFile().token ?? {}), ['$vq_protected']);
    assert.equal(fs.statSync(path.join(local, 'protect.key')).size, 32);
    await app.close();

    app = await launch({ standinUrl: standin.url, profile: root });
    await app.element(xp.chat, { timeoutMs: 20000 });
  });
});
