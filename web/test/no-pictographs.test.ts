// No emoji or other pictograph in the platform's sources: its controls draw their symbols with
// line icons (platform/ui/icons/), which need no font and take the theme's colour. The work
// screens and panels quote the service's own texts, emoji included; those render with the colour
// emoji font that the install script brings, and the end-to-end glyph check proves it.
import { describe, expect, it } from 'vitest';

const sources = import.meta.glob<string>(
  ['../platform/**/*.{ts,tsx,css,html,js,mjs,json}', '../index.html', '../window.html', '../test/**/*.{ts,tsx}'],
  { query: '?raw', import: 'default', eager: true },
);

// Pictographs, the emoji presentation selector and the keycap mark.
const PICTOGRAPH = /[\p{Extended_Pictographic}\u{FE0F}\u{20E3}]/u;

/** "file:line: U+XXXX" for each pictograph found. */
function findPictographs(files: Record<string, string>): string[] {
  const found: string[] = [];
  for (const [file, text] of Object.entries(files)) {
    text.split('\n').forEach((line, i) => {
      for (const ch of line) {
        if (PICTOGRAPH.test(ch)) found.push(`${file}:${i + 1}: U+${ch.codePointAt(0)!.toString(16).toUpperCase()}`);
      }
    });
  }
  return found;
}

describe('platform sources', () => {
  it('are all read', () => {
    expect(Object.keys(sources)).toEqual(
      expect.arrayContaining(['../platform/title-bar/TitleBar.tsx', '../platform/main.css', '../index.html']),
    );
  });

  it('hold no emoji or pictograph', () => {
    expect(findPictographs(sources)).toEqual([]);
  });

  it('the check finds them', () => {
    const pin = String.fromCodePoint(0x1f4cc);
    const warning = String.fromCodePoint(0x26a0, 0xfe0f);
    expect(findPictographs({ 'a.tsx': `ok ← 戻る\n${pin}`, 'b.css': `/* ${warning} */` })).toEqual([
      'a.tsx:2: U+1F4CC',
      'b.css:1: U+26A0',
      'b.css:1: U+FE0F',
    ]);
  });
});
