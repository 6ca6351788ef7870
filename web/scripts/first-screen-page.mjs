// index.html's first screen, generated: the build (vite.config.ts) and the first screen's test
// both write the page with these, so the page tested is the page built (types: first-screen-page.d.mts).
import { execFile } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

// Spelt out, not `new URL(…, import.meta.url)`, which Vite would read as an asset of the module.
const SCRIPT = path.join(path.dirname(fileURLToPath(import.meta.url)), 'first-screen.mjs');

/** Renders the first screen in a process of its own (scripts/first-screen.mjs). */
export async function renderFirstScreen() {
  const { stdout } = await promisify(execFile)(process.execPath, [SCRIPT], { maxBuffer: 16 * 1024 * 1024 });
  return JSON.parse(stdout);
}

export const ROOT_PLACE = '<div id="root"></div>';
export const SETTINGS_PLACE = '__FIRST_SCREEN_SETTINGS__';

/** index.html's source with the first screen in #root and its settings in the page's script. */
export function withFirstScreen(html, screen) {
  if (!html.includes(ROOT_PLACE)) throw new Error(`index.html: no empty ${ROOT_PLACE} for the first screen`);
  if (!html.includes(SETTINGS_PLACE)) throw new Error(`index.html: no ${SETTINGS_PLACE} for the first screen's settings`);
  if (!screen.markup.includes('vq-login')) throw new Error('the first screen rendered without its sign-in form');
  return html.replace(ROOT_PLACE, `<div id="root">${screen.markup}</div>`).replace(SETTINGS_PLACE, JSON.stringify(screen.settings));
}
