// The windows share one web process; when it ends, every window comes back at its own route.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { AFTER_CAUSE_MS, holdsFor, launch, processTree, waitFor } from '../lib/index.mjs';

/** @type {import('../lib/index.mjs').App} */
let app;

before(async () => {
  app = await launch();
}, { timeout: 90000 });

after(() => app?.close());

const panels = [
  ['open_tnm_ref_panel', {}, 'tnm-ref-panel', '#tnm-ref-panel'],
  ['open_hints_panel', {}, 'hints-panel', '#hints-panel'],
  ['open_candidate_panel', { initData: '%7B%22n%22%3A7%7D' }, 'candidate-panel', '#candidate-panel?d=%7B%22n%22%3A7%7D'],
];

function webProcesses() {
  const [pid] = app.programPids();
  return processTree(pid).filter((p) => {
    try {
      return fs.readFileSync(`/proc/${p}/cmdline`, 'utf8').split('\0')[0].endsWith('/WebKitWebProcess');
    } catch {
      return false;
    }
  });
}

async function routeOf(label) {
  return app.inWindow(label, () => app.run(() => window.location.hash));
}

describe('the shared web process', { timeout: 90000 }, () => {
  test('one web process serves the main window and the panels', async () => {
    await app.findWindow('main');
    for (const [cmd, args] of panels) assert.deepEqual(await app.invoke(cmd, args), { ok: true, value: null }, cmd);
    for (const [, , label, route] of panels) assert.equal(await routeOf(label), route);
    assert.equal(webProcesses().length, 1, `web processes: ${webProcesses().join(' ')}`);
  });

  test('runs the page scripts without the script engine\'s top compiler tier', () => {
    // Its compiled code grew over case after case in the web process and was never handed back.
    const [web] = webProcesses();
    const environment = fs.readFileSync(`/proc/${web}/environ`, 'utf8').split('\0');
    assert.ok(environment.includes('JSC_useFTLJIT=false'), 'JSC_useFTLJIT=false in the web process');
  });

  test('killed, every window is loaded again at its route, works, and the doctor is told once', async () => {
    const labels = ['main', ...panels.map((p) => p[2])];
    for (const label of labels) await app.inWindow(label, () => app.run(() => { window.__e2eMarker = 'before'; }));
    await app.findWindow('main');
    assert.equal((await app.invoke('vq_test_web_process_notices')).value, 0);
    const [victim] = webProcesses();
    process.kill(victim, 'SIGKILL');
    // The driver ends its session when a page's process ends; a new one takes the program over.
    await waitFor(() => app.session.windowHandles().then(() => false, () => true), { timeoutMs: 10000, what: 'the old session to end' });
    await app.reattach();

    for (const label of labels) {
      await waitFor(async () => {
        try {
          return await app.inWindow(label, () => app.run(() => window.__e2eMarker === undefined && !!window.__VQ__));
        } catch {
          return false;
        }
      }, { timeoutMs: 20000, what: `${label} loaded again` });
    }
    assert.equal(await routeOf('main'), '');
    for (const [, , label, route] of panels) assert.equal(await routeOf(label), route);
    assert.equal(webProcesses().length, 1, 'the windows share the new web process too');

    // The bridge of a reloaded panel: its label, a command, an event to the main window.
    await app.recordEvents('main', 'e2e-after-crash');
    await app.inWindow('candidate-panel', async () => {
      assert.equal(await app.run(() => window.__VQ_WINDOW__.label), 'candidate-panel');
      const all = await app.invoke('plugin:window|get_all_windows', {});
      assert.deepEqual([...all.value].sort(), [...labels].sort());
      const sent = await app.runAsync(() => window.__VQ__.emit('e2e-after-crash', { from: 'candidate-panel' }));
      assert.equal(sent.ok, true, JSON.stringify(sent));
    });
    const got = await app.waitForEvent('main', 'e2e-after-crash');
    assert.deepEqual(got.payload, { from: 'candidate-panel' });

    await app.findWindow('main');
    await waitFor(async () => (await app.invoke('vq_test_web_process_notices')).value === 1, { timeoutMs: 5000, what: 'the notice' });
    // Each look takes the notices since the last: none more may come.
    await holdsFor(async () => (await app.invoke('vq_test_web_process_notices')).value === 0, { forMs: AFTER_CAUSE_MS, what: 'one notice per crash' });
  });
});
