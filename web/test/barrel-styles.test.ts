// @vitest-environment node
// A folder's index.ts that only re-exports is skipped by the bundler (package.json marks only style
// sheets as having side effects), and a style sheet imported there is dropped with it: the cards
// of the chat once rendered unstyled that way. Style sheets are imported by the components.
import { describe, expect, it } from 'vitest';

const indexes = import.meta.glob<string>(['../**/index.ts', '!../node_modules/**', '!../dist/**'], {
  query: '?raw',
  import: 'default',
  eager: true,
});

/** True when every statement is an import or a re-export: nothing of the module itself runs. */
function onlyReExports(source: string): boolean {
  const code = source
    .replace(/\/\*[\s\S]*?\*\//g, '')
    .replace(/^\s*\/\/.*$/gm, '')
    .replace(/export\s+(type\s+)?(\*|\{[^}]*\})(\s+as\s+\w+)?\s+from\s+'[^']+';/g, '')
    .replace(/import\s+[^;]*;/g, '');
  return code.trim() === '';
}

describe('folder index files', () => {
  it('import no style sheet when they only re-export', () => {
    const offenders = Object.entries(indexes)
      .filter(([, source]) => /import\s+'[^']+\.css'/.test(source) && onlyReExports(source))
      .map(([file]) => file);
    expect(offenders).toEqual([]);
  });

  it('the check tells a barrel from a module with code of its own', () => {
    expect(onlyReExports("import './a.css';\nexport { A } from './a';\nexport * from './b';")).toBe(true);
    expect(onlyReExports("import './a.css';\nexport const x = 1;")).toBe(false);
  });
});
