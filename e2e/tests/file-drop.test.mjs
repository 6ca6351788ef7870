// Files dropped on a window by another program (a file manager's XDND drag, made by the
// test build's vq_drag_files). A tool window takes them natively and tells its page the paths
// as its "drag-drop" event; a side panel leaves the drop to the page's own DOM events.
// Xvfb has one 1920 × 1080 monitor at scale 1 and no window manager, so positions are exact.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { dragFiles } from '../lib/desktop.mjs';
import { AFTER_CAUSE_MS, holdsFor, launch, makeTempDir, removeTempDir, waitFor } from '../lib/index.mjs';

/** @type {import('../lib/index.mjs').App} */
let app;
let dir;

before(async () => {
  app = await launch();
  dir = makeTempDir('vq-e2e-drop-');
}, { timeout: 90000 });

after(async () => {
  await app?.close();
  if (dir) removeTempDir(dir);
});

function fixture(name, text) {
  const file = path.join(dir, name);
  fs.writeFileSync(file, text);
  return file;
}

async function ok(name, args) {
  await app.findWindow('main');
  assert.deepEqual(await app.invoke(name, args), { ok: true, value: null }, name);
}

// Records in window `label` every native drag-drop event and every DOM drag event (taking
// DOM drops, as a page that reads dropped files does, with the drop's data types); returns the
// window's screen rectangle.
async function watch(label) {
  await app.recordEvents(label, 'drag-drop');
  return app.inWindow(label, async () => {
    await app.run(() => {
      window.__e2eDom = [];
      for (const type of ['dragenter', 'dragover', 'drop']) {
        document.addEventListener(type, (e) => {
          e.preventDefault();
          const types = type === 'drop' ? Array.from(e.dataTransfer?.types ?? []) : undefined;
          window.__e2eDom.push(types ? { type, types } : { type });
        }, true);
      }
    });
    return app.session.windowRect();
  });
}

const nativeEvents = (label) =>
  app.inWindow(label, () => app.run(() => (window.__VQ_E2E__?.events['drag-drop'] ?? []).map((e) => e.payload)));
const domEvents = (label) => app.inWindow(label, () => app.run(() => window.__e2eDom));

describe('file drop', { timeout: 90000 }, () => {
  test('a tool window hands its page the dropped files as the drag-drop event, and nothing to the DOM', async () => {
    const png = fixture('key image.png', 'not really a picture');
    const csv = fixture('健診 2026#1.csv', '受診者コード,受診日\r\nD,2026-04-01\r\n');
    await ok('open_aggregation_view', {});
    const rect = await watch('aggregation-view');
    const hash = await app.inWindow('aggregation-view', () => app.run(() => window.location.href));
    const at = { x: rect.x + 300, y: rect.y + 200 };

    const drag = await dragFiles(app.display, at, [png, 'https://example.org/report.csv', csv]);
    assert.deepEqual(drag, { code: 0, out: 'dropped' }, 'the window took the drop');

    const events = await waitFor(async () => {
      const got = await nativeEvents('aggregation-view');
      return got.some((e) => e.type === 'drop') ? got : null;
    }, { timeoutMs: 5000, what: 'the drop event' });
    const types = events.map((e) => e.type);
    assert.equal(types[0], 'enter');
    assert.equal(types.at(-1), 'drop');
    assert.ok(types.slice(1, -1).every((t) => t === 'over'), types.join(' '));
    // The web link is no file: only the local paths, in drop order.
    assert.deepEqual(events[0].paths, [png, csv]);
    const drop = events.at(-1);
    assert.deepEqual(drop.paths, [png, csv]);
    // The helper's last move is 2 px right and 1 px down of the point it was given.
    assert.deepEqual(drop.position, { x: 302, y: 201 });

    // A late DOM event or a navigation would come right behind the native drop.
    await holdsFor(async () => {
      assert.deepEqual(await domEvents('aggregation-view'), [], 'the page saw no DOM drag events');
      assert.equal(await app.inWindow('aggregation-view', () => app.run(() => window.location.href)), hash);
      return true;
    }, { forMs: AFTER_CAUSE_MS, what: 'no DOM drag event and no navigation' });
  });

  test('a drag that crosses a tool window without dropping ends with leave', async () => {
    const csv = fixture('passing.csv', 'x\r\n');
    const rect = await app.inWindow('aggregation-view', () => app.session.windowRect());
    await app.inWindow('aggregation-view', () => app.run(() => { window.__VQ_E2E__.events['drag-drop'] = []; }));
    // Over the view, then released beside it where no window takes drops.
    const via = { x: rect.x + 200, y: rect.y + 150 };
    const drag = await dragFiles(app.display, { x: rect.x + rect.width + 40, y: rect.y + 150 }, [csv], { via });
    assert.equal(drag.code, 1, drag.out);
    const events = await waitFor(async () => {
      const got = await nativeEvents('aggregation-view');
      return got.some((e) => e.type === 'leave') ? got : null;
    }, { timeoutMs: 5000, what: 'the leave event' });
    const types = events.map((e) => e.type);
    assert.equal(types[0], 'enter');
    assert.deepEqual(events[0].paths, [csv]);
    assert.deepEqual(types.slice(1, -1).filter((t) => t !== 'over'), [], types.join(' '));
    assert.equal(types.at(-1), 'leave');
  });

  test('a side panel gets the drop as DOM events, not as the native event', async () => {
    const png = fixture('findings.png', 'not really a picture');
    await ok('open_key_image_panel', {});
    const rect = await watch('key-image-panel');
    const drag = await dragFiles(app.display, { x: rect.x + Math.floor(rect.width / 2), y: rect.y + 200 }, [png]);
    assert.equal(drag.code, 0, drag.out);

    const dom = await waitFor(async () => {
      const got = await domEvents('key-image-panel');
      return got.some((e) => e.type === 'drop') ? got : null;
    }, { timeoutMs: 5000, what: 'the DOM drop in the panel' });
    // The page's own drop, carrying the file drag (WebKit hides the file URI from getData).
    assert.ok(dom.find((e) => e.type === 'drop').types.includes('text/uri-list'), JSON.stringify(dom));
    assert.equal(dom[0].type, 'dragenter');
    assert.deepEqual(await nativeEvents('key-image-panel'), []);
  });
});
