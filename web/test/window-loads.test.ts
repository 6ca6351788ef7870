// @vitest-environment node
// The per-window check of the build, on small fixture front ends built by Vite with the plugin.
import { build, type Plugin, type Rolldown } from 'vite';
import { describe, expect, it } from 'vitest';
import { screenFeature, windowLoads } from '../vite.config';

const ROOT = '/fixture';

/** Serves the fixture's sources from memory, as files under ROOT. */
function sources(files: Record<string, string>): Plugin {
  return {
    name: 'fixture-sources',
    enforce: 'pre',
    resolveId(source, importer) {
      const base = importer ? importer.slice(0, importer.lastIndexOf('/')) : ROOT;
      const parts: string[] = [];
      const path = source.startsWith(`${ROOT}/`) ? source : source.startsWith('/') ? `${ROOT}${source}` : `${base}/${source}`;
      for (const part of path.split('/')) {
        if (part === '..') parts.pop();
        else if (part !== '.' && part !== '') parts.push(part);
      }
      const id = `/${parts.join('/')}`;
      for (const candidate of [id, `${id}.ts`, `${id}/index.ts`]) if (candidate.slice(ROOT.length + 1) in files) return candidate;
      return null;
    },
    load(id) {
      return files[id.slice(ROOT.length + 1)] ?? null;
    },
  };
}

/** Builds a front end made of `files` (paths under its root); resolves to its windows.tsv. */
async function buildFixture(files: Record<string, string>): Promise<string> {
  const all: Record<string, string> = {
    'platform/main.ts': "void import('./later');",
    'platform/routed.ts': "void import('./window-roots/by-route/a');",
    'platform/later.ts': "export { Chat } from '../authoring';",
    'authoring/index.ts': "export { Chat } from './chat/screen';",
    'authoring/chat/screen.ts': "export const Chat = () => 'chat screen';",
    'authoring/service/index.ts': "export const call = () => 'service call';",
    'panels/index.ts': "export { A } from './a/screen';\nexport { B } from './b/screen';",
    'panels/b/screen.ts': "export const B = () => 'panel b';",
    ...files,
  };
  const output = (await build({
    root: ROOT,
    configFile: false,
    logLevel: 'silent',
    plugins: [sources(all), windowLoads()],
    build: { write: false, minify: false, rolldownOptions: { input: { index: `${ROOT}/platform/main.ts`, window: `${ROOT}/platform/routed.ts` }, treeshake: { moduleSideEffects: false } } },
  })) as Rolldown.RolldownOutput;
  const tsv = output.output.find((o) => o.fileName === '.vite/windows.tsv');
  return tsv?.type === 'asset' ? String(tsv.source) : '';
}

const windowA = { 'platform/window-roots/by-route/a.ts': "export { A as default } from '../../../panels';" };

// Each build takes a fraction of a second, seconds on a busy machine.
describe('the build of each window', { timeout: 120_000 }, () => {
  it('passes a panel that takes the report service from its shared part, and lists what each window loads', async () => {
    const tsv = await buildFixture({
      ...windowA,
      'panels/a/screen.ts': "import { call } from '../../authoring/service';\nexport const A = () => `panel a ${call()}`;",
    });
    expect(tsv).toMatch(/^a\t\/window\.html$/m);
    expect(tsv).toMatch(/^main\t\/index\.html$/m);
    expect(tsv).toMatch(/^a\t\/assets\/a-[\w-]+\.js$/m);
    expect(tsv).toMatch(/^main\+later\t\/assets\/later-[\w-]+\.js$/m);
  });

  it.each([
    ["another feature's screen", "import { Chat } from '../../authoring/chat/screen';\nexport const A = () => Chat();", 'authoring (authoring/chat/screen.ts), panels/a (panels/a/screen.ts)'],
    ["another panel's screen", "import { B } from '../b/screen';\nexport const A = () => B();", 'panels/a (panels/a/screen.ts), panels/b (panels/b/screen.ts)'],
  ])('fails a window that imports %s', async (_, screen, features) => {
    await expect(buildFixture({ ...windowA, 'panels/a/screen.ts': screen })).rejects.toThrow(
      `the a window loads the screens of several features: ${features}`,
    );
  });
});

describe('screenFeature', () => {
  it.each([
    ['authoring/chat/screen/ChatScreen.tsx', 'authoring'],
    ['authoring/index.ts', undefined],
    ['authoring/service/calls.ts', undefined],
    ['panels/boilerplate/FolderTree.tsx', 'panels/boilerplate'],
    ['panels/index.ts', undefined],
    ['panels/template-schema/yaml-file.ts', undefined],
    ['aggregation/view/AggregationView.tsx', 'aggregation'],
    ['platform/window-roots/main-window/MainApp.tsx', undefined],
    ['node_modules/yaml/dist/index.js', undefined],
    ['../outside.ts', undefined],
  ])('%s → %s', (file, feature) => {
    expect(screenFeature(file)).toBe(feature);
  });
});
