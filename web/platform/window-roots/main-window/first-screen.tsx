// The main window's first screen as index.html draws it before the bundle runs: React's server
// render of the root the entry mounts, for the start the page's script lets it draw (a first
// start, or settings that draw the same). scripts/first-screen.mjs runs this at build time for
// vite.config.ts, which writes both into the page; nothing else imports it (the server renderer
// stays out of the bundle).
import { renderToString } from 'react-dom/server';
import { defaultSettings, type Settings } from '../../settings/settings-store';
import { mainWindowApp } from './app';

/** The settings the form and the title bar are drawn with: with any other value the page draws no form. */
export const DRAWN_SETTINGS = ['theme', 'accentColor', 'workMode', 'autoLogin', 'alwaysOnTopDefault'] as const satisfies readonly (keyof Settings)[];

/** Those settings' defaults, for the page's script. */
export function drawnSettings(): Partial<Settings> {
  const defaults = defaultSettings();
  return Object.fromEntries(DRAWN_SETTINGS.map((key) => [key, defaults[key]]));
}

/** React's markup of the first screen, for #root (without the image preload hints it puts first: the page has its own head). */
export function firstScreenMarkup(): string {
  return renderToString(mainWindowApp()).replace(/^(<link [^>]*\/>)+/, '');
}
