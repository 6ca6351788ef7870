// The command bridge's refusals and the windows' life in the real program: deep messages,
// pages of other origins, navigation away, reloads, the context menu and what a closed window
// leaves behind. Foreign pages come from a loopback server that records every request.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import http from 'node:http';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';
import { AFTER_CAUSE_MS, holdsFor, launch, waitFor } from '../lib/index.mjs';
import { xdotool } from '../lib/desktop.mjs';

const run = promisify(execFile);
const TOO_DEEP = 'bridge message refused: nested deeper than 256 levels';

/** @type {import('../lib/index.mjs').App} */
let app;
let mainX;
/** @type {http.Server} */
let server;
let foreign;
/** @type {string[]} */
const requests = [];

before(async () => {
  // Every page it serves tries the bridge and tells its parent (if any) what happened.
  server = http.createServer((req, res) => {
    requests.push(req.url ?? '');
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end(`<script>${BRIDGE_ATTEMPT}</script>`);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  foreign = `http://127.0.0.1:${/** @type {import('node:net').AddressInfo} */ (server.address()).port}`;
  app = await launch({});
  mainX = await app.xWindow('Velquist');
}, { timeout: 90000 });

after(async () => {
  await app?.close();
  server?.closeAllConnections();
  server?.close();
});

const BRIDGE_ATTEMPT = `
  var report = function (t) { try { parent.postMessage(t, '*'); } catch (e) {} };
  try {
    report('vq ' + typeof window.__VQ__);
    window.webkit.messageHandlers.vq.postMessage(JSON.stringify({ cmd: 'get_app_version', args: {} }))
      .then(function (r) { report('answered ' + r); }, function (e) { report('refused ' + e); });
  } catch (e) { report('threw ' + e); }`;

async function alive() {
  assert.deepEqual(await app.invoke('get_app_version'), { ok: true, value: '0.5.1' });
}

describe('deep messages', { timeout: 60000 }, () => {
  test('300,000 nested arrays are refused with a clear error, and the program goes on', async () => {
    const deep = (n) => '['.repeat(n) + ']'.repeat(n);
    const send = (text) => app.runAsync((t) => window.webkit.messageHandlers.vq.postMessage(t), text);
    for (const [cmd, args] of [
      ['get_app_version', deep(300000)],
      ['plugin:event|emit', `{"event":"e2e-deep","payload":${deep(100000)}}`],
      ['plugin:store|set', `{"path":"e2e-deep.json","key":"k","value":${deep(100000)}}`],
    ]) {
      const r = await send(`{"cmd":${JSON.stringify(cmd)},"args":${args}}`);
      assert.deepEqual(r, { ok: true, value: JSON.stringify({ err: TOO_DEEP }) }, cmd);
    }
    await alive();
  });

  test('a payload well inside the limit arrives whole; one past it is refused through invoke too', async () => {
    await app.recordEvents('main', 'e2e-nested');
    const nested = (n) => { let v = ['底']; for (let i = 1; i < n; i++) v = [v]; return v; };
    const sent = await app.runAsync((n) => { let v = ['底']; for (let i = 1; i < n; i++) v = [v]; return window.__VQ__.emit('e2e-nested', v); }, 200);
    assert.ok(sent.ok, JSON.stringify(sent));
    assert.deepEqual((await app.waitForEvent('main', 'e2e-nested', 5000)).payload, nested(200));
    const refused = await app.runAsync((n) => { let v = []; for (let i = 1; i < n; i++) v = [v]; return window.__VQ__.invoke('plugin:store|set', { path: 'e2e-deep.json', key: 'k', value: v }); }, 300);
    assert.equal(refused.ok, false);
    assert.ok(JSON.stringify(refused.error).includes(TOO_DEEP), JSON.stringify(refused.error));
    await alive();
  });
});

describe('malformed messages', { timeout: 60000 }, () => {
  test('every field of another type, a field missing or unknown, and a root that is no object is refused; the program lives', async () => {
    const MALFORMED = JSON.stringify({ err: 'malformed bridge message' });
    // Texts as a page could post them, and values that are no text at all.
    const texts = [
      '', 'not json', '{', 'null', 'true', '42', '-1', '"get_app_version"', '["get_app_version"]',
      '{}', '{"args":{}}', '{"cmd":""}', '{"cmd":null}', '{"cmd":7}', '{"cmd":true}', '{"cmd":["get_app_version"]}',
      '{"cmd":{"name":"get_app_version"}}',
      '{"cmd":"get_app_version","bytes":"yes"}', '{"cmd":"get_app_version","bytes":1}',
      '{"cmd":"get_app_version","bytes":null}', '{"cmd":"get_app_version","bytes":true,"args":{}}',
      '{"cmd":"get_app_version","args":null}', '{"cmd":"get_app_version","args":[]}', '{"cmd":"get_app_version","args":"x"}',
      '{"cmd":"get_app_version","args":{},"id":1}', '{"cmd":"get_app_version","id":-1}',
      '{"cmd":"get_app_version","id":18446744073709551616}', '{"cmd":"get_app_version","id":1e400}',
    ];
    for (const text of texts) {
      const r = await app.runAsync((t) => window.webkit.messageHandlers.vq.postMessage(t), text);
      assert.deepEqual(r, { ok: true, value: MALFORMED }, text);
    }
    const values = await app.runAsync(async () => {
      const out = [];
      for (const v of [42, null, true, { cmd: 'get_app_version' }, ['get_app_version']]) {
        out.push(await window.webkit.messageHandlers.vq.postMessage(v).then(String, (e) => `threw ${e}`));
      }
      return out;
    });
    assert.deepEqual(values, { ok: true, value: Array(5).fill(MALFORMED) });
    await alive();
  });

  test('arguments of the wrong type inside a well-formed message are refused by the command', async () => {
    for (const [cmd, args, key] of [
      ['plugin:store|set', { path: 'e2e-types.json', key: 'k', value: 1, protect: 'yes' }, 'protect'],
      ['plugin:http|fetch_send', { rid: -1 }, null],
      ['plugin:http|fetch_send', { rid: 1e30 }, null],
      // What the page's fetch() refuses is refused here too: nothing goes onto the wire.
      ['plugin:http|fetch', { method: 'GET', url: 'http://127.0.0.1:9/', headers: [['X-A', 'a\r\nX-Injected: 1']] }, null],
      ['plugin:http|fetch', { method: 'GET', url: 'http://127.0.0.1:9/', headers: [['X-A\r\nX-B', 'a']] }, null],
      ['plugin:http|fetch', { method: 'GET / HTTP/1.1\r\nHost: x\r\n\r\nGET', url: 'http://127.0.0.1:9/', headers: [] }, null],
      ['plugin:http|fetch', { method: 'GET', url: 'http://127.0.0.1:9/', headers: [['Host', 'other.example']] }, null],
    ]) {
      const r = await app.invoke(cmd, args);
      assert.equal(r.ok, false, `${cmd} ${JSON.stringify(args)}`);
      if (key) assert.match(r.error, new RegExp(`invalid args \`${key}\``));
    }
    await alive();
  });
});

describe('lone surrogates', { timeout: 60000 }, () => {
  // Half of a surrogate pair, as a cut string leaves it; the pair 𠮷 beside it must stay whole.
  test('a store write keeps the text around it, the half becoming U+FFFD', async () => {
    const r = await app.runAsync(async () => {
      const text = '所見' + String.fromCharCode(0xd842) + '𠮷' + String.fromCharCode(0xdfb7) + '終';
      const args = { path: 'e2e-lone.json' };
      await window.__VQ__.invoke('plugin:store|set', { ...args, key: 'text', value: { [text]: text } });
      return window.__VQ__.invoke('plugin:store|get', { ...args, key: 'text' });
    });
    const want = '所見\ufffd𠮷\ufffd終';
    assert.deepEqual(r, { ok: true, value: { [want]: want } });
  });

  test('an event carries it to its listeners', async () => {
    await app.recordEvents('main', 'e2e-lone');
    const sent = await app.runAsync(() => window.__VQ__.emit('e2e-lone', { text: 'a' + String.fromCharCode(0xdc00) + 'b' }));
    assert.ok(sent.ok, JSON.stringify(sent));
    assert.deepEqual((await app.waitForEvent('main', 'e2e-lone', 5000)).payload, { text: 'a\ufffdb' });
  });
});

describe('pages of another origin', { timeout: 60000 }, () => {
  /** Adds a frame to the main page, waits, and returns what its page reported and where it is. */
  const FRAME_WATCH_MS = 1500;
  const frame = (src, attrs = {}) => app.runAsync(async (src, attrs, FRAME_WATCH_MS) => {
    const got = [];
    const onMessage = (e) => got.push(String(e.data));
    window.addEventListener('message', onMessage);
    const f = document.createElement('iframe');
    for (const [k, v] of Object.entries(attrs)) f.setAttribute(k, v);
    if (src) f.src = src;
    document.body.appendChild(f);
    // A page from the loopback server, or from the frame's own text, would have loaded and posted
    // its message within this, many times over.
    await new Promise((r) => setTimeout(r, FRAME_WATCH_MS));
    window.removeEventListener('message', onMessage);
    let href;
    try { href = f.contentWindow.location.href; } catch { href = 'another origin'; }
    f.remove();
    return { got, href };
  }, src, attrs, FRAME_WATCH_MS);

  test('a frame of another origin never loads, so nothing in it reaches the bridge', async () => {
    const before = requests.length;
    const r = await frame(`${foreign}/frame`);
    assert.deepEqual(r, { ok: true, value: { got: [], href: 'about:blank' } });
    assert.equal(requests.length, before, `the foreign server was asked: ${requests.slice(before)}`);
  });

  test('frames of opaque origin (data:, sandboxed) do not load either', async () => {
    const page = `<script>${BRIDGE_ATTEMPT}</script>`;
    for (const [src, attrs] of [
      [`data:text/html,${encodeURIComponent(page)}`, {}],
      ['', { sandbox: 'allow-scripts', srcdoc: page }],
    ]) {
      const r = await frame(src, attrs);
      assert.ok(r.ok, JSON.stringify(r));
      assert.deepEqual(r.value.got, [], `${src || 'srcdoc'}: ${r.value.got}`);
    }
    await alive();
  });

  test('a navigation of the window away from the application is cancelled', async () => {
    const before = requests.length;
    await app.run(() => { window.__e2eStay = 'here'; });
    await app.run((u) => { window.location.href = u; }, `${foreign}/away`);
    await app.run((u) => { const a = document.createElement('a'); a.href = u; document.body.appendChild(a); a.click(); a.remove(); }, `${foreign}/link`);
    // A navigation to the loopback server would have reached it, and left the page, by then.
    await holdsFor(async () => {
      assert.equal(await app.run(() => window.__e2eStay), 'here');
      assert.match(await app.run(() => window.location.href), /^velquist:\/\/app\//);
      assert.equal(requests.length, before, `the foreign server was asked: ${requests.slice(before)}`);
      return true;
    }, { forMs: AFTER_CAUSE_MS, what: 'the page to stay' });
    await alive();
  });

  test('window.open of another origin (or of ours) opens nothing inside the program', async () => {
    const before = requests.length;
    const handles = (await app.session.windowHandles()).length;
    const opened = await app.run((u) => [String(window.open(u)), String(window.open(u, '_blank')), String(window.open('/#main'))], `${foreign}/popup`);
    assert.deepEqual(opened, ['null', 'null', 'null']);
    await holdsFor(async () => {
      assert.equal((await app.session.windowHandles()).length, handles);
      assert.deepEqual((await app.invoke('plugin:window|get_all_windows', {})).value, ['main']);
      assert.equal(requests.length, before, `the foreign server was asked: ${requests.slice(before)}`);
      return true;
    }, { forMs: AFTER_CAUSE_MS, what: 'no window opened' });
  });
});

/** Viewable override-redirect windows: where GTK shows menus. */
async function popups() {
  const env = { ...process.env, DISPLAY: app.display };
  const tree = (await run('xwininfo', ['-root', '-children'], { env })).stdout;
  const ids = [...tree.matchAll(/^\s+(0x[0-9a-f]+)/gm)].map((m) => m[1]);
  const out = [];
  for (const id of ids) {
    const info = (await run('xwininfo', ['-id', id], { env }).catch(() => ({ stdout: '' }))).stdout;
    if (/Map State: IsViewable/.test(info) && /Override Redirect State: yes/.test(info)) out.push(id);
  }
  return out;
}

describe('context menu and reloading', { timeout: 90000 }, () => {
  before(async () => {
    // A known layout over the page: a plain area and a field.
    await app.run(() => {
      const pad = document.createElement('div');
      pad.id = 'e2e-pad';
      pad.style.cssText = 'position:fixed;inset:0;z-index:2147483647;background:#fff';
      pad.innerHTML = '<p style="margin:20px">所見なし</p><input id="e2e-field" value="右肺" style="position:absolute;left:40px;top:200px;width:300px;height:30px">';
      document.body.appendChild(pad);
    });
    await app.invoke('vq_test_context_menus');
  });

  // The menus the program was asked for: each look takes the records since the last.
  const menusSeen = [];
  const takeMenus = () => menusSeen.splice(0);
  /** A right click at (x, y) of the main window, once the program has recorded its menu. */
  const rightClickAt = async (x, y) => {
    await xdotool(app.display, 'mousemove', '--window', String(mainX), String(x), String(y));
    const had = menusSeen.length;
    await xdotool(app.display, 'click', '3');
    await waitFor(async () => {
      menusSeen.push(...(await app.invoke('vq_test_context_menus')).value);
      return menusSeen.length > had;
    }, { timeoutMs: 10000, what: `the context menu of a right click at (${x}, ${y})` });
  };

  test('outside fields a right click shows no menu', async () => {
    const before = await popups();
    await rightClickAt(100, 400);
    await rightClickAt(40, 30);
    await holdsFor(async () => JSON.stringify(await popups()) === JSON.stringify(before), { forMs: AFTER_CAUSE_MS, what: 'no menu window' });
    const menus = takeMenus();
    assert.deepEqual(menus, [{ editable: false, shown: false, actions: [] }, { editable: false, shown: false, actions: [] }]);
  });

  test('in a field the menu holds only the editing items', async () => {
    const before = await popups();
    await rightClickAt(120, 215);
    let shown = before;
    await waitFor(async () => (shown = await popups()).length > before.length, { timeoutMs: 5000, what: 'the menu window' }).catch(() => {});
    await xdotool(app.display, 'key', 'Escape');
    assert.ok(shown.length > before.length, 'no menu window appeared over the field');
    const menus = takeMenus();
    assert.equal(menus.length, 1);
    assert.equal(menus[0].editable, true);
    assert.equal(menus[0].shown, true);
    assert.ok(menus[0].actions.includes('paste') && menus[0].actions.includes('select-all'), JSON.stringify(menus[0]));
    for (const a of menus[0].actions) assert.ok(['cut', 'copy', 'paste', 'select-all'].includes(a), a);
    await waitFor(async () => (await popups()).length === before.length, { timeoutMs: 3000, what: 'the menu to close' });
  });

  test('reload and history keys and buttons leave the page as it is', async () => {
    await app.run(() => {
      window.__e2eKept = 'state';
      window.__e2ePops = 0;
      window.addEventListener('popstate', () => window.__e2ePops++);
      history.pushState({ step: 2 }, '', window.location.href);
      document.getElementById('e2e-pad').focus();
    });
    await xdotool(app.display, 'mousemove', '--window', String(mainX), '100', '400');
    await xdotool(app.display, 'click', '1');
    for (const key of ['F5', 'ctrl+r', 'ctrl+shift+r', 'alt+Left', 'BackSpace', 'XF86Back', 'XF86Reload']) {
      await xdotool(app.display, 'key', key);
    }
    await xdotool(app.display, 'click', '8');
    const kept = (what, { noPops = false } = {}) => holdsFor(async () => {
      assert.equal(await app.run(() => window.__e2eKept), 'state', what);
      if (noPops) assert.equal(await app.run(() => window.__e2ePops), 0, 'the window stepped back through its history');
      return true;
    }, { forMs: AFTER_CAUSE_MS, what });
    await kept('the keys and the back button to leave the page', { noPops: true });
    // The page's own history steps are refused too: nothing may take the window off its page.
    await app.run(() => history.back());
    await kept('history.back() to leave the page');
    await app.run(() => { window.location.reload(); });
    await kept('reload() to leave the page');
    await app.run(() => document.getElementById('e2e-pad').remove());
  });
});

describe('closed windows', { timeout: 180000 }, () => {
  test('leave no window record, view, content manager, bridge context or key-binding view behind', async () => {
    const live = async () => (await app.invoke('vq_test_live_windows')).value;
    const only = { records: 1, bridges: 1, gtkWindows: 1, views: 1, contentManagers: 1, keyBindingViews: 1 };
    const pick = (v) => Object.fromEntries(Object.keys(only).map((k) => [k, v[k]]));
    assert.deepEqual(pick(await live()), only);
    const r = await app.runAsync(async () => {
      const gone = async (label) => {
        for (let k = 0; k < 200; k++) {
          if (!(await window.__VQ__.invoke('plugin:window|get_all_windows', {})).includes(label)) return;
          await new Promise((res) => setTimeout(res, 10));
        }
        throw new Error(`${label} did not close`);
      };
      let during;
      for (let i = 0; i < 8; i++) {
        await window.__VQ__.invoke('open_tnm_ref_panel', {});
        await window.__VQ__.invoke('open_hints_panel', {});
        if (i === 0) during = await window.__VQ__.invoke('vq_test_live_windows', {});
        await window.__VQ__.invoke('close_side_panel', { label: 'tnm-ref-panel' });
        await window.__VQ__.invoke('close_side_panel', { label: 'hints-panel' });
        await gone('tnm-ref-panel');
        await gone('hints-panel');
      }
      for (let i = 0; i < 3; i++) {
        await window.__VQ__.invoke('open_mini_float', {});
        await window.__VQ__.invoke('close_mini_float', {});
        await gone('mini-float');
      }
      return during;
    });
    assert.ok(r.ok, JSON.stringify(r));
    assert.deepEqual(pick(r.value), { records: 3, bridges: 3, gtkWindows: 3, views: 3, contentManagers: 3, keyBindingViews: 3 });
    // Finalisation may trail the window's destruction by a turn of the loop.
    await waitFor(async () => JSON.stringify(pick(await live())) === JSON.stringify(only), { timeoutMs: 5000, what: 'every closed window to be freed' });
  });
});
