import { defineConfig } from 'vitest/config';
import type { Plugin, Rolldown } from 'vite';
import react from '@vitejs/plugin-react';
import sharedParts from './eslint-rules/shared-parts.json' with { type: 'json' };
import { renderFirstScreen, withFirstScreen, type FirstScreen } from './scripts/first-screen-page.mjs';


// The folder of this file, where the pages and their entries are.
const WEB = decodeURIComponent(new URL('.', import.meta.url).pathname).replace(/\/$/, '');

/** A window's own root module (platform/window-roots/by-route/<route>.ts); the route is its name. */
const WINDOW_ROOT = /\/platform\/window-roots\/by-route\/([a-z-]+)\.ts$/;

// The feature folders' shared parts hold no screens: any window may load them.
const SHARED_PARTS: readonly string[] = sharedParts;

/**
 * The feature whose screens a source file (relative to web/) belongs to: `authoring`,
 * `aggregation` or one panel (`panels/<name>`); none for the platform, a shared part, a feature
 * folder's own index.ts and packages.
 */
export function screenFeature(file: string): string | undefined {
  if (file.startsWith('../') || file.includes('node_modules/') || file.startsWith('\0')) return undefined;
  if (SHARED_PARTS.some((part) => file.startsWith(`${part}/`))) return undefined;
  const [top, second, third] = file.split('/');
  if (second === undefined) return undefined;
  if (top === 'authoring' || top === 'aggregation') return third === undefined && second.startsWith('index.') ? undefined : top;
  if (top === 'panels' && third !== undefined) return `panels/${second}`;
  return undefined;
}

/**
 * Writes `.vite/windows.tsv` (kept out of the embedded files, as every dot path is): for each
 * window, the files it loads — its page (index.html for the main window, window.html for the
 * others), the page's entry with what it imports and the style sheets, then the window's own
 * chunks — as `<window>\t/<file>` lines; `main+later` are the main window's screens after
 * sign-in. The entries are the chunks named `index` and `window` (the pages' names). The size
 * budget test adds them up. The build fails when a window has no chunk of its own (its root was
 * pulled into the entry, where every window would run it), when what a window loads holds the
 * screens of more than one feature (a panel that brings the chat along, say), and when a page does
 * not fetch at once what its entry imports.
 */
export function windowLoads(): Plugin {
  let root = '';
  /** Each page with the files it loads. */
  let pages: [string, string[]][] = [];
  return {
    name: 'vq-window-loads',
    apply: 'build',
    configResolved(config) {
      root = config.root;
    },
    generateBundle(_options, bundle) {
      const chunks = Object.values(bundle).filter((o): o is Rolldown.OutputChunk => o.type === 'chunk');
      const byFile = new Map(chunks.map((c) => [c.fileName, c]));
      /** `chunk` and what it imports statically, with their style sheets, minus `have`. */
      const closure = (chunk: Rolldown.OutputChunk, have: Set<string>) => {
        const files: string[] = [];
        const visit = (c: Rolldown.OutputChunk) => {
          if (have.has(c.fileName)) return;
          have.add(c.fileName);
          files.push(c.fileName);
          for (const css of c.viteMetadata?.importedCss ?? []) {
            if (have.has(css)) continue;
            have.add(css);
            files.push(css);
          }
          for (const file of c.imports) visit(byFile.get(file)!);
        };
        visit(chunk);
        return files;
      };
      /** Fails unless the files hold the screens of one feature at most. */
      const checkFeatures = (window: string, files: string[]) => {
        const seen = new Map<string, string>();
        for (const file of files) {
          for (const [id, info] of Object.entries(byFile.get(file)?.modules ?? {})) {
            if (info.renderedLength === 0) continue;
            const relative = id.startsWith(`${root}/`) ? id.slice(root.length + 1) : `../${id}`;
            const feature = screenFeature(relative);
            if (feature && !seen.has(feature)) seen.set(feature, relative);
          }
        }
        if (seen.size > 1) {
          const list = [...seen].sort(([a], [b]) => a.localeCompare(b)).map(([feature, example]) => `${feature} (${example})`).join(', ');
          this.error(`the ${window} window loads the screens of several features: ${list}; what both need belongs in a shared part`);
        }
      };
      const entryOf = (page: string) => chunks.find((c) => c.isEntry && c.name === page);
      const entry = entryOf('index');
      if (!entry) return this.error('no entry chunk for index.html');
      const routed = entryOf('window');
      if (!routed) return this.error('no entry chunk for window.html');
      const page = ['index.html', ...closure(entry, new Set())];
      const lines = page.map((f) => `main\t/${f}`);
      const later = new Set(page);
      const mainFiles = [...page];
      for (const file of entry.dynamicImports) {
        for (const f of closure(byFile.get(file)!, later)) {
          lines.push(`main+later\t/${f}`);
          mainFiles.push(f);
        }
      }
      const base = ['window.html', ...closure(routed, new Set())];
      for (const file of routed.dynamicImports) {
        const chunk = byFile.get(file)!;
        const route = WINDOW_ROOT.exec(chunk.facadeModuleId ?? '')?.[1];
        if (!route) return this.error(`window.html's entry loads ${file}, which is no window's root`);
        const own = closure(chunk, new Set(base));
        if (own.length === 0) this.error(`the ${route} window's root is in the entry chunk`);
        checkFeatures(route, [...base, ...own]);
        for (const f of [...base, ...own]) lines.push(`${route}\t/${f}`);
      }
      checkFeatures('main', mainFiles);
      pages = [['index.html', page], ['window.html', base]];
      this.emitFile({ type: 'asset', fileName: '.vite/windows.tsv', source: `${lines.join('\n')}\n` });
    },
    // Each page fetches at once what its entry imports (the pages are written last): a chunk
    // left to the entry's own imports would be fetched only once the entry has been read.
    writeBundle(_options, bundle) {
      for (const [html, files] of pages) {
        const page = bundle[html];
        if (page?.type !== 'asset') continue;
        const missing = files.filter((f) => f !== html && !String(page.source).includes(`"/${f}"`));
        if (missing.length > 0) this.error(`${html} does not fetch at once what its entry imports: ${missing.join(', ')}`);
      }
    },
  };
}

type ChunkingContext = Parameters<Extract<Rolldown.CodeSplittingGroup['name'], (...args: never[]) => unknown>>[1];

/**
 * The parts of the platform that every window runs as it starts (with React): the shell, the
 * stores and settings, the theme and the base style sheet, the service calls, the session, the
 * window-root loader and the init data, and the icons of the window frames.
 */
const START_UP = new RegExp(
  [
    '/node_modules/',
    '^\\0vite/',
    '/platform/(shell|stores|settings|theme|api|case)/',
    '/platform/auth/(auth-store|auth-file|user)\\.',
    '/platform/window-frame/(lazy-root|init-data|routes)\\.',
    '/platform/ui/(drag-region|icons/(base|close|minus|check))\\.',
    '/platform/main\\.css',
  ].join('|'),
);

/**
 * The modules of the chunk that both pages' entries import: what the main window runs up to its
 * sign-in screen of the platform's start-up parts. Left to itself the bundler makes a chunk of
 * each set of modules that the same windows share: a window would load a dozen small chunks,
 * each compressed apart. What only the main window runs stays in its entry (the sign-in screen,
 * the title bar, the hotkey notice); what only other windows share, and each icon they draw,
 * goes where the bundler puts it, so that a window loads none of another's.
 */
function coreModules(ctx: ChunkingContext, mainEntry: string): Set<string> {
  const seen = new Set<string>();
  const todo = [mainEntry];
  for (let id = todo.pop(); id !== undefined; id = todo.pop()) {
    if (seen.has(id)) continue;
    seen.add(id);
    todo.push(...(ctx.getModuleInfo(id)?.importedIds ?? []));
  }
  return new Set([...seen].filter((id) => START_UP.test(id)));
}

function coreChunk(mainEntry: string): Rolldown.CodeSplittingGroup {
  const cores = new WeakMap<ChunkingContext, Set<string>>();
  return {
    name: (id, ctx) => {
      let core = cores.get(ctx);
      if (!core) cores.set(ctx, (core = coreModules(ctx, mainEntry)));
      return core.has(id) ? 'core' : null;
    },
    debugName: 'core',
  };
}

/** What both pages' entries import: loaded before any chunk can be asked for. */
const EVERY_PAGE = /^assets\/(core|rolldown-runtime)-/;

/**
 * Chunks of modules that several windows share, each loaded as one file rather than one file per
 * set of windows: the frame of the panel windows (header, loading ring, start-up, text exchange),
 * and the main window's own stores and hooks that a few others use too (the app store: the review
 * panel; the updater: the settings window; the hotkey failures: the settings window and the
 * boilerplate panel; the saved positions: the mini float).
 */
const SHARED_CHUNKS: Rolldown.CodeSplittingGroup[] = [
  { name: 'panel-frame', test: /\/platform\/window-frame\/(PanelFrame|bootstrap|panel-text|panel-frame)\./ },
  { name: 'main-shared', test: /\/platform\/(app-store\/app-store|updater\/use-updater|hotkeys\/registration-failures|title-bar\/positions)\./ },
];

/**
 * The main window's first frame (the static markup of index.html) is painted before the entry
 * runs: a module script in the page holds the first paint until it has run, and the entry takes
 * tens of milliseconds to compile and run. It is fetched with the page (modulepreload; fetched
 * only after the first frame, it made the first commit 20 ms later) and run after one frame has
 * been drawn; a hidden page runs it at once, and a page that draws no frame within 100 ms runs it
 * then (window.html, with no first frame of its own, runs its entry at once). Measured and left:
 * the style sheet put into the page made neither figure better.
 */
function entryAfterFirstFrame(): Plugin {
  const ENTRY = /<script type="module" crossorigin src="(\/assets\/[^"]+\.js)"><\/script>/;
  return {
    name: 'vq-entry-after-first-frame',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html, { filename }) {
        if (!filename.endsWith('/index.html')) return html;
        const entry = ENTRY.exec(html)?.[1];
        if (!entry) throw new Error('index.html: no entry script to start after the first frame');
        const start =
          `<script>(function () {var run = function () { if (run) { run = null; import(${JSON.stringify(entry)}); } };` +
          `if (document.visibilityState === 'hidden') run();` +
          `else { requestAnimationFrame(function () { setTimeout(run, 0); }); setTimeout(run, 100); }})();</script>`;
        return html.replace(ENTRY, `<link rel="modulepreload" crossorigin href="${entry}">`).replace('</body>', `  ${start}\n  </body>`);
      },
    },
  };
}

/**
 * The main window's first screen, written into index.html's #root (and the defaults of the
 * settings it is drawn with into the page's script) from React's own render of the root the
 * entry mounts (scripts/first-screen.mjs): the markup React takes over in place is never kept by
 * hand. Rendered once per build; the dev server renders it again for each load of the page.
 */
function firstScreen(): Plugin {
  let built: Promise<FirstScreen> | undefined;
  let serving = false;
  return {
    name: 'vq-first-screen',
    configResolved(config) {
      serving = config.command === 'serve';
    },
    transformIndexHtml: {
      order: 'pre',
      async handler(html, { filename }) {
        if (!filename.endsWith('/index.html')) return html;
        const screen = serving ? renderFirstScreen() : (built ??= renderFirstScreen());
        return withFirstScreen(html, await screen);
      },
    },
  };
}

/**
 * The pages' comments are for whoever reads the sources: the embedded pages go without them, and
 * their inline scripts without their comment lines. The marks of React's markup in the first
 * screen (`<!--$-->`, no space after the opening) stay: React takes that markup over by them.
 */
function pagesWithoutComments(): Plugin {
  return {
    name: 'vq-pages-without-comments',
    apply: 'build',
    transformIndexHtml: { order: 'post', handler: (html) => html.replace(/\s*<!--\s[\s\S]*?-->/g, '').replace(/\n[ \t]*\/\/ [^\n]*/g, '') },
  };
}

// Pages are served from memory at velquist://app/, and the native build embeds whatever is in
// dist/: the two pages, each one's entry with its style sheet, the chunk both entries import, one
// chunk (and style sheet) per other window or later screen, shared chunks among those, and the
// public files; no source maps.
export default defineConfig({
  base: '/',
  plugins: [react(), firstScreen(), windowLoads(), entryAfterFirstFrame(), pagesWithoutComments()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    // A page preloads only what its entry imports; a dynamic import preloads its own chunk's
    // imports and style sheets as it starts, less what both pages' entries have loaded already.
    // WebKit has modulepreload: no polyfill.
    modulePreload: {
      polyfill: false,
      resolveDependencies: (_file, deps, { hostType }) => (hostType === 'js' ? deps.filter((dep) => !EVERY_PAGE.test(dep)) : deps),
    },
    // Inline every imported asset so nothing but scripts and style sheets lands in assets/.
    assetsInlineLimit: () => true,
    rolldownOptions: {
      input: { index: 'index.html', window: 'window.html' },
      output: {
        codeSplitting: { groups: [coreChunk(`${WEB}/platform/window-roots/main.tsx`), ...SHARED_CHUNKS] },
        // A chunk made for a folder's index.ts is named after the folder, not "index" like the entry.
        chunkFileNames: (chunk) => {
          const folder = /\/([^/]+)\/index\.tsx?$/.exec(chunk.facadeModuleId ?? '')?.[1];
          return `assets/${folder ?? '[name]'}-[hash].js`;
        },
      },
    },
  },
  test: {
    // jsdom for the files that draw; files of pure rules say `@vitest-environment node`, which
    // saves a page's set-up per file. Worker threads, not processes: a third less CPU for the
    // whole run, and no test here changes the process (its directory, its signals).
    environment: 'jsdom',
    pool: 'threads',
    setupFiles: ['./test/setup.ts'],
    include: ['**/*.test.{ts,tsx}'],
    exclude: ['node_modules/**', 'dist/**', 'eslint-rules/fixture/**'],
    restoreMocks: true,
    // A test's and a hook's limits are for a machine busy with other work, not an idle one.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // Style sheets read as text by their tests; other style sheets stay out.
    css: { include: [/theme\.css/, /chat\/messages\/messages\.css/] },
  },
});
