// Renders the main window's first screen for index.html (vite.config.ts runs this at build and
// in the dev server): platform/window-roots/main-window/first-screen.tsx, loaded through Vite's
// module runner in a page as the shell hands it to the main window at a first start (no settings
// stored, no token). Prints {"markup", "settings"} as JSON. A process of its own, so that the
// page's globals never reach the build.
import { JSDOM } from 'jsdom';
import { createServer } from 'vite';

const WEB = decodeURIComponent(new URL('..', import.meta.url).pathname).replace(/\/$/, '');
const MODULE = '/platform/window-roots/main-window/first-screen.tsx';

const dom = new JSDOM('<!doctype html><html><body><div id="root"></div></body></html>', { url: 'velquist://app/index.html' });
const { window } = dom;
// What the shell hands the main window's page at document start on a first start.
window.__VQ_WINDOW__ = { label: 'main', store: { 'settings.json': { entries: {} }, 'auth.json': { present: [] } } };
for (const name of ['window', 'document', 'navigator', 'location', 'HTMLElement', 'Node', 'requestAnimationFrame', 'cancelAnimationFrame', 'matchMedia']) {
  if (name in window) Object.defineProperty(globalThis, name, { value: name === 'window' ? window : window[name], configurable: true, writable: true });
}

const server = await createServer({
  configFile: false,
  root: WEB,
  logLevel: 'error',
  appType: 'custom',
  server: { middlewareMode: true, hmr: false, ws: false, watch: null },
  optimizeDeps: { noDiscovery: true, include: [] },
});
try {
  const screen = await server.ssrLoadModule(MODULE);
  process.stdout.write(JSON.stringify({ markup: screen.firstScreenMarkup(), settings: screen.drawnSettings() }));
} finally {
  await server.close();
}
