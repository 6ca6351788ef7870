// Lint of the front end: TypeScript's recommended rules, the rules of hooks and the layers of
// the folders (eslint-rules/zones.js: eslint-plugin-boundaries' zones, the boundaries that
// are not imports, and no import cycle).
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';
import { boundaryZones, importCycles } from './eslint-rules/zones.js';

const WEB = decodeURIComponent(new URL('.', import.meta.url).pathname).replace(/\/$/, '');

export default tseslint.config(
  // The zones' fixture tree breaks every zone on purpose: its test lints it on its own.
  { ignores: ['dist/**', 'node_modules/**', 'public/**', 'eslint-rules/fixture/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    languageOptions: { globals: { ...globals.browser } },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  ...boundaryZones(WEB),
  ...importCycles(),
  {
    files: ['scripts/**/*.mjs', 'eslint-rules/**/*.js', '*.config.{js,ts}'],
    languageOptions: { globals: { ...globals.node } },
  },
);
