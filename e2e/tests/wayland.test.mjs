// A Wayland session: the program chooses GTK's X11 back end itself (through XWayland there),
// whatever GDK_BACKEND says, since hotkeys, capture, paste and placement are X11's. Here the
// session's Wayland socket does not exist, so only the X11 back end can open a window at all.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchDirect, viewableWindows, xdotool } from '../lib/desktop.mjs';
import { AFTER_CAUSE_MS, holdsFor, waitFor } from '../lib/index.mjs';

describe('started in a Wayland session', { timeout: 90000 }, () => {
  /** @type {Awaited<ReturnType<typeof launchDirect>>} */
  let prog;

  before(async () => {
    prog = await launchDirect({ env: { GDK_BACKEND: 'wayland', WAYLAND_DISPLAY: 'vq-no-such-compositor', XDG_SESSION_TYPE: 'wayland' } });
  });

  after(() => prog?.close());

  const mainShown = async (visible) =>
    waitFor(async () => (await viewableWindows(prog.display, 'Velquist')).some((g) => g.width >= 400) === visible || null, {
      timeoutMs: 20000,
      what: `the main window to be ${visible ? 'shown' : 'hidden'}`,
    }).catch((err) => {
      throw new Error(`${err.message}\n${prog.logTail()}`);
    });

  test('opens its main window on the X display, and its X11 hotkeys work', async () => {
    await mainShown(true);
    // The hotkeys are taken only once the page has painted and applied its stored set (or 3 s
    // later): press until the first one lands.
    await waitFor(
      async () => {
        await xdotool(prog.display, 'key', 'ctrl+shift+r');
        return (await waitFor(async () => !(await viewableWindows(prog.display, 'Velquist')).some((g) => g.width >= 400) || null, {
          timeoutMs: 5000,
          what: 'the main window to be hidden',
        }).catch(() => false)) || null;
      },
      { timeoutMs: 30000, what: 'Ctrl+Shift+R to hide the main window' },
    );
    await xdotool(prog.display, 'key', 'ctrl+shift+r');
    await mainShown(true);
    let code = 'running';
    prog.exited.then((c) => (code = c));
    await holdsFor(() => code === 'running', { forMs: AFTER_CAUSE_MS, what: 'the program to keep running' });
  });
});
