// Reads what the X server knows about a window: ids by title (xdotool), properties
// (xprop) and geometry (xwininfo). The window manager's view is not needed: tests run
// without one, and GTK writes these properties itself.
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { binaryPath } from './app.mjs';
import { waitFor } from './procs.mjs';

const run = promisify(execFile);

/** @param {string} display @param {string} cmd @param {string[]} args */
async function x(display, cmd, args) {
  const { stdout } = await run(cmd, args, { env: { ...process.env, DISPLAY: display }, timeout: 10000 });
  return stdout;
}

/**
 * X window ids (decimal) whose name matches the regular expression `pattern`.
 * @param {string} display @param {string} pattern
 * @returns {Promise<number[]>}
 */
export async function searchByName(display, pattern) {
  try {
    const out = await x(display, 'xdotool', ['search', '--name', pattern]);
    return out.split(/\s+/).filter(Boolean).map(Number);
  } catch (err) {
    if (err.code === 1) return []; // xdotool's answer for "none"
    throw err;
  }
}

/**
 * @typedef {{id: number, x: number, y: number, width: number, height: number, border: number, mapState: string}} Geometry
 */

/** @param {string} display @param {number} id @returns {Promise<Geometry>} */
export async function geometry(display, id) {
  const out = await x(display, 'xwininfo', ['-id', String(id)]);
  const num = (label) => Number((new RegExp(`${label}:\\s*(-?\\d+)`).exec(out) || [])[1]);
  return {
    id,
    x: num('Absolute upper-left X'),
    y: num('Absolute upper-left Y'),
    width: num('Width'),
    height: num('Height'),
    border: num('Border width'),
    mapState: (/Map State:\s*(\w+)/.exec(out) || [])[1] ?? '',
  };
}

/**
 * The one viewable top-level window titled exactly `title`, waiting for it to appear.
 * @param {string} display @param {string} title @param {{timeoutMs?: number}} [options]
 * @returns {Promise<number>}
 */
export function findWindowByTitle(display, title, { timeoutMs = 10000 } = {}) {
  const pattern = `^${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`;
  return waitFor(
    async () => {
      const viewable = [];
      for (const id of await searchByName(display, pattern)) {
        if ((await geometry(display, id)).mapState === 'IsViewable') viewable.push(id);
      }
      if (viewable.length > 1) throw new Error(`${viewable.length} viewable windows titled ${JSON.stringify(title)}`);
      return viewable[0];
    },
    { timeoutMs, what: `a viewable X window titled ${JSON.stringify(title)}` },
  );
}

/**
 * Properties of a window. A value is the text after "=" (atoms and numbers
 * comma-separated); an absent property is null.
 * @param {string} display @param {number} id @param {string[]} names
 * @returns {Promise<Record<string, string | null>>}
 */
export async function properties(display, id, names) {
  const out = await x(display, 'xprop', ['-id', String(id), '-notype', ...names]);
  /** @type {Record<string, string | null>} */
  const props = Object.fromEntries(names.map((n) => [n, null]));
  for (const line of out.split('\n')) {
    const m = /^([A-Za-z0-9_]+)(?:\([^)]*\))?\s*[=:]\s?(.*)$/.exec(line);
    if (m && m[1] in props && !/not found\.$|no such atom/.test(m[2])) props[m[1]] = m[2].trim();
  }
  return props;
}

/** The atoms of _NET_WM_STATE. @param {string} display @param {number} id @returns {Promise<string[]>} */
export async function wmState(display, id) {
  const { _NET_WM_STATE: v } = await properties(display, id, ['_NET_WM_STATE']);
  return v ? v.split(',').map((s) => s.trim()).filter(Boolean) : [];
}

/**
 * _MOTIF_WM_HINTS as numbers {flags, functions, decorations, inputMode, status},
 * or null when the window has none.
 * @param {string} display @param {number} id
 */
export async function motifHints(display, id) {
  const { _MOTIF_WM_HINTS: v } = await properties(display, id, ['_MOTIF_WM_HINTS']);
  if (!v) return null;
  const [flags, functions, decorations, inputMode, status] = v.split(',').map((s) => Number(s.trim()));
  return { flags, functions, decorations, inputMode, status };
}

/**
 * What the screen shows, read from the root window with one GetImage by the test build's
 * `vq_read_screen` (beside the test binary), independently of the program: `pixel(x, y)` gives
 * [r, g, b]. Not `xwd -root`: where windows have a colormap of their own (every GTK window
 * here) it puts the picture together window by window, and one lying wholly inside another
 * comes out black, however it is painted.
 * @param {string} display
 */
export async function screenPixels(display) {
  const helper = path.join(path.dirname(binaryPath()), 'vq_read_screen');
  const { stdout } = await run(helper, [], {
    env: { ...process.env, DISPLAY: display }, encoding: 'buffer', maxBuffer: 64 * 1024 * 1024, timeout: 10000,
  });
  const buf = /** @type {Buffer} */ (stdout);
  const header = /^P6\n(\d+) (\d+)\n255\n/.exec(buf.subarray(0, 32).toString('latin1'));
  if (!header) throw new Error('vq_read_screen: not a binary PPM');
  const [width, height] = [Number(header[1]), Number(header[2])];
  const data = header[0].length;
  return {
    width,
    height,
    pixel(px, py) {
      const at = data + (py * width + px) * 3;
      return [buf[at], buf[at + 1], buf[at + 2]];
    },
  };
}
