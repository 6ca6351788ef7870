// The front end's folder boundaries, checked by the lint:
// - authoring/, panels/ and aggregation/ reach the platform only through platform/index.ts;
// - no file reaches into one of those three folders except through its index.ts;
// - a shared part (a folder of a feature that other features use, listed in SHARED_PARTS) may be
//   imported by any other folder through its own index.ts; it imports no feature screen itself
//   (only other shared parts, through their index.ts), so that importing it can never close a
//   cycle between the features nor load a feature's screens;
// - a feature takes what it needs of another feature from that feature's shared parts only: the
//   feature's own index.ts holds its screens, which only the window roots import;
// - only platform/shell/ touches the page interface (window.__VQ__ and its companions);
// - test-only code (platform/testing, test/, the fake desktop, the shell switch) stays out of
//   production code;
// - stores are made with defineStore, which registers their reset for the tests.
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const WEB_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const FEATURES = ['authoring', 'panels', 'aggregation'];
// Folders inside a feature that other features import directly (through the part's index.ts);
// the import-cycle test (test/import-cycles.test.ts) reads the same list.
const SHARED_PARTS = JSON.parse(readFileSync(new URL('./shared-parts.json', import.meta.url), 'utf8'));
const PAGE_INTERFACE = new Set(['__VQ__', '__VQ_WINDOW__']);
const TEST_ONLY_NAMES = new Set(['setShellImplementation', 'resetShell', 'createFakeDesktop', 'resetAllStores']);
const STORE_MODULE = 'platform/stores/define-store';

/** A path relative to web/, with '/' separators, without extension or a trailing /index. */
function moduleId(absolute) {
  let rel = path.relative(WEB_ROOT, absolute).split(path.sep).join('/');
  rel = rel.replace(/\.(tsx?|jsx?|mjs)$/, '');
  if (rel.endsWith('/index')) rel = rel.slice(0, -'/index'.length);
  return rel;
}

const under = (id, folder) => id === folder || id.startsWith(`${folder}/`);
// A window root names the one screen its window shows, through that screen folder's own index.ts,
// so that the window loads that screen and what it imports, not every screen of its feature.
const WINDOW_ROOTS = 'platform/router/windows';
const isFolderIndex = (id) => ['index.ts', 'index.tsx'].some((f) => existsSync(path.join(WEB_ROOT, id, f)));

function isTestFile(id, filename) {
  return (
    /\.test\.[jt]sx?$/.test(filename) ||
    under(id, 'test') ||
    under(id, 'platform/testing') ||
    under(id, 'eslint-rules')
  );
}

/** @type {import('eslint').Rule.RuleModule} */
const rule = {
  meta: {
    type: 'problem',
    schema: [],
    messages: {
      platformIndex: 'reach the platform only through web/platform/index.ts (import "{{via}}")',
      featureIndex: 'import {{folder}}/ only through its index.ts, not "{{target}}"',
      sharedPart: 'the shared part {{part}}/ imports no feature screen, only shared parts through their index.ts, not "{{target}}"',
      featureScreens:
        '{{folder}}/index.ts holds that feature\'s screens: import the shared part you need ({{parts}}) through its index.ts, not "{{target}}"',
      pageInterface: 'only web/platform/shell/ may touch the page interface ({{name}})',
      testOnly: 'test-only code cannot be imported by production code ({{what}})',
      store: 'make stores with defineStore (web/platform/stores/define-store.ts) so their reset is registered',
    },
  },
  create(context) {
    const filename = context.filename;
    const fileId = moduleId(filename);
    const fileZone = fileId.split('/')[0];
    const testFile = isTestFile(fileId, filename);
    const filePart = SHARED_PARTS.find((part) => under(fileId, part));

    function checkSource(node, source) {
      if (typeof source !== 'string') return false;
      if (source === 'zustand' && fileId !== STORE_MODULE) {
        context.report({ node, messageId: 'store' });
        return true;
      }
      if (!source.startsWith('.')) return false;
      const target = moduleId(path.resolve(path.dirname(filename), source));

      if (!testFile && (under(target, 'platform/testing') || under(target, 'test') || target === 'platform/shell/fake')) {
        context.report({ node, messageId: 'testOnly', data: { what: source } });
        return true;
      }
      if (FEATURES.includes(fileZone) && under(target, 'platform') && target !== 'platform') {
        if (!(testFile && under(target, 'platform/testing'))) {
          const via = path.relative(path.dirname(filename), path.join(WEB_ROOT, 'platform')).split(path.sep).join('/');
          context.report({ node, messageId: 'platformIndex', data: { via } });
          return true;
        }
      }
      const targetPart = SHARED_PARTS.find((part) => under(target, part));
      if (filePart) {
        if (under(target, filePart) || target === targetPart) return false;
        if (FEATURES.some((folder) => under(target, folder))) {
          const messageId = targetPart ? 'featureIndex' : 'sharedPart';
          context.report({ node, messageId, data: { part: filePart, folder: targetPart, target: source } });
          return true;
        }
        return false;
      }
      // A shared part is a closed unit: from outside it, even from its own feature, only its index.
      if (targetPart) {
        if (target === targetPart) return false;
        context.report({ node, messageId: 'featureIndex', data: { folder: targetPart, target: source } });
        return true;
      }
      for (const folder of FEATURES) {
        if (fileZone !== folder && under(target, folder)) {
          if (under(fileId, WINDOW_ROOTS) && target !== folder && isFolderIndex(target)) return false;
          if (target !== folder) {
            context.report({ node, messageId: 'featureIndex', data: { folder, target: source } });
          } else if (FEATURES.includes(fileZone)) {
            const parts = SHARED_PARTS.filter((part) => under(part, folder)).join(', ') || 'none yet';
            context.report({ node, messageId: 'featureScreens', data: { folder, parts, target: source } });
          } else continue;
          return true;
        }
      }
      return false;
    }

    return {
      ImportDeclaration(node) {
        if (checkSource(node, node.source.value) || testFile) return;
        for (const specifier of node.specifiers) {
          const name = specifier.type === 'ImportSpecifier' ? specifier.imported.name : undefined;
          if (name && TEST_ONLY_NAMES.has(name)) context.report({ node: specifier, messageId: 'testOnly', data: { what: name } });
        }
      },
      ExportNamedDeclaration(node) {
        if (node.source) checkSource(node, node.source.value);
      },
      ExportAllDeclaration(node) {
        checkSource(node, node.source.value);
      },
      ImportExpression(node) {
        if (node.source.type === 'Literal') checkSource(node, node.source.value);
      },
      Identifier(node) {
        if (PAGE_INTERFACE.has(node.name) && !under(fileId, 'platform/shell')) {
          context.report({ node, messageId: 'pageInterface', data: { name: node.name } });
        }
      },
      Literal(node) {
        // window['__VQ__'] is the same reach by another spelling.
        if (typeof node.value === 'string' && PAGE_INTERFACE.has(node.value) && !under(fileId, 'platform/shell')) {
          context.report({ node, messageId: 'pageInterface', data: { name: node.value } });
        }
      },
    };
  },
};

export default { rules: { boundaries: rule } };
