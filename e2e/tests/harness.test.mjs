// The harness itself: what it starts is reachable, and what it started is gone
// afterwards, also when the launch fails or the test process is killed.
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import { createInterface } from 'node:readline';
import { describe, test } from 'node:test';
import { promisify } from 'node:util';
import { Session, WebDriverError, driverStatus, launch, makeTempDir, ownTempDirs, processTree, removeTempDir, startDriver, startStandin, startXvfb, unexpectedGlibProblems, waitFor, x11 } from '../lib/index.mjs';
import { watchLog } from '../lib/program-log.mjs';

const exec = promisify(execFile);
const alive = (pid) => processTree(pid).length > 0;
const xenv = (display) => ({ ...process.env, DISPLAY: display });

/** Children of this process that are still running (zombies excluded). */
function ourChildren() {
  return fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d)).filter((d) => {
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const [state, ppid] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      return Number(ppid) === process.pid && state !== 'Z';
    } catch {
      return false;
    }
  });
}
// Only this process's own temp dirs: other test runs on the machine may hold theirs.
const ourTempDirs = () => ownTempDirs();

describe('Xvfb', () => {
  test('serves a 1920x1080 screen on its own display, and is gone after stop', async () => {
    const a = await startXvfb();
    const b = await startXvfb();
    try {
      assert.notEqual(a.display, b.display);
      const { stdout } = await exec('xdotool', ['getdisplaygeometry'], { env: xenv(a.display) });
      assert.equal(stdout.trim(), '1920 1080');
      const depth = execFileSync('xwininfo', ['-root'], { env: xenv(a.display) }).toString();
      assert.match(depth, /Depth: 24/);
    } finally {
      await a.stop();
      await b.stop();
    }
    assert.equal(alive(a.pid), false);
    // Its display is free again. Another file's server may take the number at once (the files
    // run side by side), so a client's failure to connect would not show it: its lock does.
    const lock = `/tmp/.X${a.display.replace(/^:/, '').split('.')[0]}-lock`;
    const holder = fs.existsSync(lock) ? Number.parseInt(fs.readFileSync(lock, 'utf8').trim(), 10) : null;
    assert.notEqual(holder, a.pid, `${lock} still names the stopped server`);
  });

  test('the property readers parse what xprop prints', async () => {
    const xs = await startXvfb();
    try {
      const env = xenv(xs.display);
      const root = Number(/Window id: (0x[0-9a-f]+)/.exec(execFileSync('xwininfo', ['-root'], { env }).toString())[1]);
      assert.deepEqual(await x11.wmState(xs.display, root), []);
      assert.equal(await x11.motifHints(xs.display, root), null);
      execFileSync('xprop', ['-root', '-f', '_NET_WM_STATE', '32a', '-set', '_NET_WM_STATE', '_NET_WM_STATE_ABOVE,_NET_WM_STATE_SKIP_TASKBAR'], { env });
      execFileSync('xprop', ['-root', '-f', '_MOTIF_WM_HINTS', '32c', '-set', '_MOTIF_WM_HINTS', '2, 0, 0, 0, 0'], { env });
      assert.deepEqual(await x11.wmState(xs.display, root), ['_NET_WM_STATE_ABOVE', '_NET_WM_STATE_SKIP_TASKBAR']);
      assert.deepEqual(await x11.motifHints(xs.display, root), { flags: 2, functions: 0, decorations: 0, inputMode: 0, status: 0 });
      const g = await x11.geometry(xs.display, root);
      assert.deepEqual([g.width, g.height, g.mapState], [1920, 1080, 'IsViewable']);
      assert.deepEqual(await x11.searchByName(xs.display, '^no such window title$'), []);
    } finally {
      await xs.stop();
    }
  });
});

describe('WebKitWebDriver', () => {
  test('answers ready on /status, maps error answers, and is gone after stop', async () => {
    const xs = await startXvfb();
    const driver = await startDriver({ env: xenv(xs.display) });
    try {
      assert.equal((await driverStatus(driver.url)).ready, true);
      await assert.rejects(new Session(driver.url, 'no-such-session', {}).title(), (err) => {
        assert.ok(err instanceof WebDriverError);
        assert.equal(err.error, 'invalid session id');
        assert.equal(err.status, 404);
        return true;
      });
    } finally {
      await driver.stop();
      await xs.stop();
    }
    assert.equal(alive(driver.pid), false);
    await assert.rejects(driverStatus(driver.url), (err) => err.error === 'driver unreachable');
  });
});

describe('service stand-in', () => {
  test('starts on a free loopback port and is gone after stop', async () => {
    const s = await startStandin();
    assert.match(s.url, /^http:\/\/127\.0\.0\.1:\d+$/);
    const res = await fetch(`${s.url}/api/health`);
    assert.deepEqual(await res.json(), { status: 'ok' });
    await s.stop();
    assert.equal(alive(s.pid), false);
    await assert.rejects(fetch(`${s.url}/api/health`));
  });
});

describe('launch cleanup', () => {
  test('a missing binary fails with a clear message and leaves nothing behind', async () => {
    const dirs = ourTempDirs();
    await assert.rejects(launch({ binary: '/nonexistent/velquist', standin: true }), /test build not found at \/nonexistent\/velquist/);
    assert.deepEqual(ourChildren(), []);
    assert.deepEqual(ourTempDirs(), dirs);
  });

  test('a program that never connects fails fast and leaves nothing behind', async () => {
    const dirs = ourTempDirs();
    const t0 = Date.now();
    await assert.rejects(launch({ binary: '/bin/true', standin: true }), /the program (exited|is not running)/);
    assert.ok(Date.now() - t0 < 20000, `took ${Date.now() - t0} ms`);
    await waitFor(() => ourChildren().length === 0, { timeoutMs: 5000, what: 'no children left' }).catch(() => {});
    assert.deepEqual(ourChildren(), []);
    assert.deepEqual(ourTempDirs(), dirs);
  });
});

describe('when the test process dies', () => {
  // A child Node process that starts Xvfb and the stand-in, reports their pids, then waits.
  const script = `
    import { startXvfb, startStandin, makeTempDir } from ${JSON.stringify(new URL('../lib/index.mjs', import.meta.url).href)};
    const xs = await startXvfb();
    const s = await startStandin();
    const dir = makeTempDir('vq-e2e-');
    console.log(JSON.stringify({ xvfb: xs.pid, standin: s.pid, dir }));
    setInterval(() => {}, 1000);`;

  async function startVictim() {
    const child = spawn(process.execPath, ['--input-type=module', '-e', script], { stdio: ['ignore', 'pipe', 'inherit'] });
    const line = await new Promise((resolve, reject) => {
      createInterface({ input: child.stdout }).once('line', resolve);
      child.once('exit', (code) => reject(new Error(`victim exited ${code}`)));
    });
    return { child, started: JSON.parse(line) };
  }

  test('SIGTERM: its handlers stop everything and remove its temp dirs', async () => {
    const { child, started } = await startVictim();
    assert.ok(alive(started.xvfb) && alive(started.standin) && fs.existsSync(started.dir));
    child.kill('SIGTERM');
    await waitFor(() => !alive(started.xvfb) && !alive(started.standin), { timeoutMs: 5000, what: 'Xvfb and stand-in gone' });
    assert.equal(fs.existsSync(started.dir), false);
  });

  test('SIGKILL: the watchdogs stop what it started', async () => {
    const { child, started } = await startVictim();
    child.kill('SIGKILL');
    await waitFor(() => !alive(started.xvfb) && !alive(started.standin), { timeoutMs: 8000, what: 'Xvfb and stand-in gone' });
    fs.rmSync(started.dir, { recursive: true, force: true }); // nothing can remove it after a SIGKILL
  });
});

describe("the program's log", () => {
  test('GLib and GTK criticals and warnings of any process count, unless the test expects them', () => {
    const cases = [
      ['(velquist:4242): Gtk-CRITICAL **: 10:11:12.131: gtk_widget_get_window: assertion \'GTK_IS_WIDGET (widget)\' failed', true],
      ['(velquist:4242): GLib-GObject-CRITICAL **: 10:11:12.131: g_object_unref: assertion \'G_IS_OBJECT (object)\' failed', true],
      ['(velquist:4242): GLib-GObject-WARNING **: 10:11:12.131: invalid cast from \'GtkWindow\' to \'GtkButton\'', true],
      ['(velquist:4242): Gdk-WARNING **: 10:11:12.131: XID collision, trouble ahead', true],
      ['(velquist:4242): GLib-CRITICAL **: 10:11:12.131: g_source_remove: assertion \'tag > 0\' failed', true],
      ['(WebKitWebProcess:77): GLib-GIO-WARNING **: 10:11:12.131: Unexpected reply', true],
      ['(velquist:4242): Gtk-WARNING **: 10:11:12.131: Theme parsing error', false], // expected below
      ['(velquist:4242): Gtk-Message: 10:11:12.131: Failed to load module "canberra-gtk-module"', false],
      ['(velquist:4242): dbind-WARNING **: 10:11:12.131: AT-SPI: Error retrieving accessibility bus', false],
      ['[updater] check failed: Could not connect to server', false],
      ['a page said (velquist:1): Gtk-CRITICAL ** in a sentence', false],
    ];
    const text = cases.map(([line]) => line).join('\n');
    const found = unexpectedGlibProblems(text, [/Gtk-WARNING \*\*: .*Theme parsing error/]);
    assert.deepEqual(found, cases.filter(([, counts]) => counts).map(([line]) => line));
  });

  test('a launch reads only what its own run added to a log it shares with a run before it', () => {
    const dir = makeTempDir('vq-e2e-log-');
    try {
      const log = `${dir}/program.log`;
      fs.writeFileSync(log, '(velquist:1): Gtk-CRITICAL **: 1: from the first run\n');
      const watch = watchLog(log);
      assert.deepEqual(watch.check([]), []);
      fs.appendFileSync(log, 'ordinary line\n(velquist:2): GLib-CRITICAL **: 2: from this run\n');
      assert.deepEqual(watch.check([]), ['(velquist:2): GLib-CRITICAL **: 2: from this run']);
    } finally {
      removeTempDir(dir);
    }
  });
});
