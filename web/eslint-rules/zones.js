// The front end's layers, as zones of eslint-plugin-boundaries (its `dependencies` rule), and
// the few boundaries that are not imports (the page interface, the test-only names, zustand),
// as ESLint's own rules; and no import cycle among the production files (eslint-plugin-import-x's
// `no-cycle`, which leaves type-only imports alone: they are gone at run time). Layers point
// down only:
//   window roots (platform/window-roots/) → feature screens (authoring/chat, authoring/editor,
//   each panels/<panel>, aggregation; each feature folder's index.ts) → shared parts (the folders
//   in shared-parts.json, each through its own index.ts) → the platform (features and shared
//   parts through platform/index.ts only).
// `boundaryZones(root)` is the zones' configuration for the files under `root` (web/, or the
// fixture tree of zones.test.ts); `importCycles()` the cycle rule's.
import { readFileSync } from 'node:fs';
import boundaries from 'eslint-plugin-boundaries';
import importX, { createNodeResolver } from 'eslint-plugin-import-x';

/** Folders of a feature that the other features use too; the import-cycle test and the build read the same list. */
export const SHARED_PARTS = JSON.parse(readFileSync(new URL('./shared-parts.json', import.meta.url), 'utf8'));

const PAGE_INTERFACE = '/^__VQ(_WINDOW)?__$/';
const TEST_ONLY_NAMES = '/^(setShellImplementation|resetShell|createFakeDesktop|resetAllStores)$/';
// Test-only code, which production code never imports (the fake desktop among it).
const TEST_ONLY = ['**/*.test.{ts,tsx}', 'test/**', 'platform/testing/**', 'platform/shell/fake.ts'];
// Files that are no part of the product: test-only code and the lint's own.
const TEST_FILES = [...TEST_ONLY, 'eslint-rules/**'];

// Each zone's message names the rule it keeps; {{to.element.path}} is the folder imported.
export const MESSAGES = {
  platformIndex: 'reach the platform only through web/platform/index.ts, not its folder {{to.element.path}}/',
  featureIndex: 'import {{to.element.path}}/ only through its index.ts (a module two features need belongs in a shared part)',
  sharedIndex: 'import the shared part {{to.element.path}}/ only through its index.ts',
  featureScreens:
    "{{to.file.path}} holds that feature's screens, which only the window roots import: take what you need from a shared part, through its index.ts",
  sharedPart: 'the shared part {{from.element.path}}/ imports no feature screen ({{to.element.path}}/), only the platform and other shared parts, through their index.ts',
  chatEditor: 'no import between authoring/chat/ and authoring/editor/: what both use lives in authoring/shared/',
  windowRoots: 'the window roots (platform/window-roots/) are the top layer: nothing below imports them',
  platformBelow: 'the platform below the window roots imports no feature (the window roots load the screens)',
  testOnly: 'test-only code cannot be imported by production code ({{to.file.path}})',
};

/** The start of what `no-cycle` says on each import that closes a cycle. */
export const CYCLE_MESSAGE = 'Dependency cycle';

const element = (type, extra = {}) => ({ element: { type, ...extra } });
const file = (categories) => ({ file: { categories } });
const FEATURE_INDEX = file('feature-index');

export function boundaryZones(root) {
  const elements = [
    // The shared parts first: they lie inside a feature's folder.
    ...SHARED_PARTS.map((part) => ({ type: 'shared-part', pattern: part, partialMatch: false })),
    { type: 'window-roots', pattern: 'platform/window-roots', partialMatch: false },
    { type: 'platform', pattern: 'platform/*', partialMatch: false },
    { type: 'feature', pattern: '{authoring,panels}/*', partialMatch: false },
    { type: 'feature', pattern: 'aggregation', partialMatch: false },
  ];
  const production = file({ noneOf: ['test', 'lint'] });
  const policies = [
    // What features and shared parts may not take of the platform.
    {
      from: [element('feature'), element('shared-part')],
      disallow: { to: [element('platform'), element('window-roots')] },
      message: MESSAGES.platformIndex,
    },
    // A feature's folders from outside it; a window root names its one screen's folder index.
    {
      disallow: { to: element('feature') },
      message: MESSAGES.featureIndex,
    },
    {
      from: element('window-roots'),
      allow: { to: { element: { type: 'feature', fileInternalPath: '**/index.{ts,tsx}' } } },
    },
    // A feature group's own root files (its index.ts, and authoring/work-screens.tsx where the chat
    // and the editor meet) gather its screens; the tests beside them take its folders.
    ...['authoring', 'panels'].map((feature) => ({
      from: { file: { path: [`${feature}/*.{ts,tsx}`] } },
      allow: { to: { element: { type: 'feature', path: `${feature}/*` } } },
    })),
    { disallow: { to: { element: { type: 'shared-part', fileInternalPath: '!index.ts' } } }, message: MESSAGES.sharedIndex },
    { from: [element('feature'), element('shared-part')], disallow: { to: FEATURE_INDEX }, message: MESSAGES.featureScreens },
    { from: element('shared-part'), disallow: { to: [element('feature'), FEATURE_INDEX] }, message: MESSAGES.sharedPart },
    {
      from: { element: { type: 'feature', path: 'authoring/{chat,editor}' } },
      disallow: { to: { element: { type: 'feature', path: 'authoring/{chat,editor}' } } },
      message: MESSAGES.chatEditor,
    },
    { from: [element('platform'), file('platform-index')], disallow: { to: [element('feature'), FEATURE_INDEX, element('shared-part')] }, message: MESSAGES.platformBelow },
    { from: production, disallow: { to: element('window-roots') }, message: MESSAGES.windowRoots },
    // Production code never takes test-only code; a feature's tests take the platform's test kit.
    { from: production, disallow: { to: file('test') }, message: MESSAGES.testOnly },
    { from: file('test'), allow: { to: { element: { type: 'platform', path: 'platform/testing' } } } },
  ];
  return [
    {
      files: ['**/*.{ts,tsx}'],
      plugins: { boundaries },
      settings: {
        'boundaries/root-path': root,
        'boundaries/elements': elements,
        'boundaries/files': [
          ...TEST_ONLY.map((pattern) => ({ category: 'test', pattern })),
          { category: 'lint', pattern: 'eslint-rules/**' },
          { category: 'platform-index', pattern: 'platform/index.ts' },
          { category: 'feature-index', pattern: '{authoring,panels,aggregation}/index.ts' },
          // Every file has a category, so that "not a test" can be asked (a file without any matches no query).
          { category: 'source', pattern: '**/*' },
        ],
        'boundaries/legacy-templates': false,
        // VQ_ZONES_DEBUG=1 prints how each file and import is classified.
        ...(process.env.VQ_ZONES_DEBUG ? { 'boundaries/debug': { enabled: true } } : {}),
        'import/resolver': { node: { extensions: ['.ts', '.tsx', '.js', '.json'] } },
      },
      rules: {
        'boundaries/dependencies': ['error', { default: 'allow', policies }],
        // Only platform/shell/ touches the page interface, by either spelling.
        'no-restricted-syntax': ['error', ...pageInterface(), ...testOnlyNames()],
        'no-restricted-imports': ['error', { paths: [{ name: 'zustand', message: 'make stores with defineStore (web/platform/stores/define-store.ts) so their reset is registered' }] }],
      },
    },
    { files: TEST_FILES, rules: { 'no-restricted-syntax': ['error', ...pageInterface()] } },
    { files: ['platform/shell/**'], rules: { 'no-restricted-syntax': ['error', ...testOnlyNames()] } },
    { files: ['platform/shell/**/*.test.{ts,tsx}'], rules: { 'no-restricted-syntax': 'off' } },
    { files: ['platform/stores/define-store.ts', 'platform/stores/reducer-store.ts'], rules: { 'no-restricted-imports': 'off' } },
  ];
}

/**
 * No import cycle among the production files in `files`: a cycle works only while every name it
 * imports is used inside a function, so the shared names go to a module both sides import one way.
 */
export function importCycles(files = ['**/*.{ts,tsx}']) {
  return [
    {
      files,
      ignores: TEST_FILES,
      plugins: { 'import-x': importX },
      settings: {
        'import-x/extensions': ['.ts', '.tsx', '.js'],
        'import-x/parsers': { '@typescript-eslint/parser': ['.ts', '.tsx'] },
        'import-x/resolver-next': [createNodeResolver({ extensions: ['.ts', '.tsx', '.js', '.json'] })],
      },
      rules: { 'import-x/no-cycle': 'error' },
    },
  ];
}

function pageInterface() {
  const message = 'only web/platform/shell/ may touch the page interface';
  return [
    { selector: `Identifier[name=${PAGE_INTERFACE}]`, message },
    { selector: `Literal[value=${PAGE_INTERFACE}]`, message },
  ];
}

function testOnlyNames() {
  return [{ selector: `ImportSpecifier[imported.name=${TEST_ONLY_NAMES}]`, message: 'test-only code cannot be imported by production code' }];
}
