// @vitest-environment node
// The layers' zones (zones.js) on a front end in miniature: every import of fixture/ that breaks
// a zone or closes an import cycle draws the message its `// lint:` note names, and no other line
// draws anything.
import { ESLint } from 'eslint';
import tseslint from 'typescript-eslint';
import { beforeAll, describe, expect, it } from 'vitest';
import { CYCLE_MESSAGE, MESSAGES, boundaryZones, importCycles } from './zones.js';

// The folder of this file, by hand: Vite would take `new URL(…, import.meta.url)` for an asset.
const FIXTURE = `${decodeURIComponent(import.meta.url.slice('file://'.length, import.meta.url.lastIndexOf('/')))}/fixture`;
const SOURCES = import.meta.glob<string>('./fixture/**/*.{ts,tsx}', { query: '?raw', import: 'default', eager: true });
const relative = (file: string) => file.slice(FIXTURE.length + 1);

interface Found {
  where: string;
  message: string;
}

let found: Found[] = [];

describe('the zones of the layers', () => {
  // One lint of the whole tree: the TypeScript parser and the resolver take seconds on a busy machine.
  beforeAll(async () => {
    const eslint = new ESLint({
      cwd: FIXTURE,
      overrideConfigFile: true,
      // The cycle rule over the flows only: the zones broken elsewhere close cycles of their own.
      overrideConfig: [
        { files: ['**/*.{ts,tsx}'], languageOptions: { parser: tseslint.parser } },
        ...boundaryZones(FIXTURE),
        ...importCycles(['authoring/chat/flows/**']),
      ],
    });
    const results = await eslint.lintFiles(['.']);
    expect(results.map((r) => relative(r.filePath)).sort()).toEqual(Object.keys(SOURCES).map((f) => f.slice('./fixture/'.length)).sort());
    found = results.flatMap((r) => r.messages.map((m) => ({ where: `${relative(r.filePath)}:${m.line}`, message: m.message })));
  }, 120_000);

  it('draws on each breaking line the message its note names, and nothing elsewhere', () => {
    const expected = Object.entries(SOURCES).flatMap(([file, text]) =>
      text.split('\n').flatMap((line, i) => {
        const note = /\/\/ lint: (.*)$/.exec(line)?.[1];
        return note ? [{ where: `${file.slice('./fixture/'.length)}:${i + 1}`, message: expect.stringContaining(note) }] : [];
      }),
    );
    const order = (a: Found, b: Found) => a.where.localeCompare(b.where, 'en', { numeric: true });
    expect([...found].sort(order)).toEqual(expected.sort(order));
  });

  // A zone the fixture never breaks would pass the first test unseen.
  it.each([...Object.entries(MESSAGES), ['importCycle', CYCLE_MESSAGE]])('%s is broken somewhere in the fixture', (_zone, message) => {
    const start = message.split('{{')[0]!;
    expect(found.some((f) => f.message.startsWith(start))).toBe(true);
  });
});
