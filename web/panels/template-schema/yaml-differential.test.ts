// The own YAML reader and writer against the `yaml` package they replaced (yaml-file.reference.ts):
// what is written must be the same bytes, what is read the same template or the same refusal.
// Texts and files are made from pieces that matter to YAML, by a seeded generator, so that a
// failure is the same on every run.
import { describe, expect, it } from 'vitest';
import { readTemplateYaml, writeTemplateYaml, type TemplateReadResult } from './yaml-file';
import { referenceReadTemplateYaml, referenceWriteTemplateYaml } from './yaml-file.reference';
import type { DoctorTemplateSchema, TemplateValue } from './records';

function random(seed: number) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const PIECES = [
  'yes', 'No', 'ON', 'y', '1.0', '08', '0x1F', '0o7', '1e3', '.5', '-1', '+2', '1_000', '1:30', '2024-01-01',
  '2024-1-2 10:20:30', '~', 'null', 'true', '.inf', '.NaN', '<<', ' ', '  ', ': ', ':', '#', ' #', '-', '- ', '?',
  '? ', '&a', '*a', '!', '!!str', '|', '>', "'", '"', '%', '@', '`', '\n', '\n\n', '\r\n', '\t', ' \n', '\n ', 'a',
  'CT', 'word', '膀胱癌', '本院', '未選択・未記入', '（', '】', '---', '...', '[', ']', '{', '}', ',', '\\', '\\n',
  '\u0085', '\u00a0', '\u2028', '\ufeff', '\u0007', '\u001b', 'x'.repeat(30), '長い所見の文章です。'.repeat(4),
];

function textOf(next: () => number): string {
  const roll = next();
  if (roll < 0.1) {
    // Long texts, to be folded: words with single blanks, sometimes with breaks.
    const words = Array.from({ length: 10 + Math.floor(next() * 40) }, (_, i) => (next() < 0.1 ? '\n' : `w${i}${next() < 0.3 ? 'あいう' : ''}`));
    return words.join(next() < 0.8 ? ' ' : '  ');
  }
  const n = 1 + Math.floor(next() * (roll < 0.5 ? 2 : 6));
  return Array.from({ length: n }, () => PIECES[Math.floor(next() * PIECES.length)]).join('');
}

function valueOf(next: () => number, depth = 0): TemplateValue {
  const roll = next();
  if (roll < 0.5 || depth > 2) return textOf(next);
  if (roll < 0.6) return [0, 1.5, -0.25, 1e21, 1e-7, -0, NaN, Infinity, 2 ** 64][Math.floor(next() * 9)]!;
  if (roll < 0.65) return next() < 0.5;
  if (roll < 0.7) return null;
  if (roll < 0.85) return Array.from({ length: Math.floor(next() * 3) }, () => valueOf(next, depth + 1));
  return Object.fromEntries(Array.from({ length: Math.floor(next() * 3) }, () => [textOf(next), valueOf(next, depth + 1)]));
}

function templateOf(next: () => number): DoctorTemplateSchema {
  const meta: Record<string, TemplateValue> = {};
  for (let i = Math.floor(next() * 4); i > 0; i--) meta[next() < 0.5 ? 'note' : textOf(next)] = valueOf(next);
  return {
    template_name: textOf(next),
    version: next() < 0.3 ? '' : textOf(next),
    meta,
    sections: Array.from({ length: Math.floor(next() * 3) }, () => ({
      title: textOf(next),
      items: Array.from({ length: Math.floor(next() * 3) }, () => ({
        label: textOf(next),
        type: ['radio', 'number_input', 'multiselect', 'text_area', textOf(next)][Math.floor(next() * 5)]!,
        ...(next() < 0.5 ? { options: Array.from({ length: Math.floor(next() * 3) }, () => textOf(next)) } : {}),
        ...(next() < 0.5 ? { default: valueOf(next) } : {}),
        ...(next() < 0.3 ? { visible_if: { field: textOf(next), equals: textOf(next) } } : {}),
        ...(next() < 0.3 ? { min: Math.floor(next() * 10) - 5, step: next() } : {}),
      })),
    })),
  };
}

/** What a reading came to; the line of a syntax error may differ, its reason may not. */
const outcome = (r: TemplateReadResult) =>
  r.ok ? { template: r.template } : { reason: r.reason, ...(r.reason === 'invalid-yaml' ? {} : { message: r.message }) };

/** Deep equality that copes with the cycles an alias can make. */
function same(a: unknown, b: unknown): boolean {
  try {
    expect(a).toEqual(b);
    return true;
  } catch {
    return false;
  }
}

describe('the template file writer', () => {
  it('writes the same bytes as the yaml package for generated templates', () => {
    const next = random(1);
    const differ: unknown[] = [];
    for (let n = 0; n < 3000 && differ.length < 5; n++) {
      const t = templateOf(next);
      const mine = writeTemplateYaml(t);
      const theirs = referenceWriteTemplateYaml(t);
      if (mine !== theirs) differ.push({ t, mine, theirs });
    }
    expect(differ).toEqual([]);
  });
});

// Files as people write them by hand or other programs write them: every style the reader takes.
const FILES = [
  'template_name: 胸部CT\nversion: 1.0\nmeta:\n  modality: CT\nsections:\n- title: 肺\n  items:\n  - label: 結節\n    type: radio\n    options:\n    - あり\n    - なし\n',
  "template_name: 'it''s'\nversion: \"v\\u00e9\\x41\\t\"\nsections: []\n",
  'template_name: >\n  folded\n  text\n\n  para\nmeta:\n  note: |\n    line 1\n      more\n    line 3\n\n  site: |+\n    keep\n\n  x: |-\n    strip\n  y: >-\n    a\n     b\n    c\n',
  'template_name: T # comment\n# a comment line\nmeta: {modality: CT, note: "a, b", empty: }\nsections: [{title: S, items: [{label: a, options: [x, "y", z]}]}]\n',
  'template_name: T\nsections:\n  - title: S\n    items:\n      - label: multi\n        line\n        plain\n        default: "quoted\n          over lines"\n',
  '%YAML 1.2\n---\ntemplate_name: T\n...\n',
  '---\ntemplate_name: T\n',
  'template_name: !!str 1.0\nversion: !custom 2\nmeta:\n  n: !!int 3\n  s: !!str true\n',
  'base: &base\n  label: a\n  type: radio\ntemplate_name: &n 12\nsections:\n  - title: *n\n    items: [*base, *base]\n',
  'template_name: "long double quoted text that goes on \\\n  and on"\nmeta:\n  note: "a\\nb\\tc \\"q\\" \\\\ \\/ \\0 \\e \\N \\_ \\L \\P"\n',
  'template_name: T\nsections:\n- title: S\n  items:\n  - {label: n, type: number, default: 0x1F, min: -.inf, step: 1e3}\n  - {label: m, type: number, default: +12, min: .5, step: 0o17}\n',
  'template_name:\nversion: ~\nmeta:\nsections:\n',
  "template_name: T\nmeta:\n  '1.0': a\n  \"yes\": b\n  ~: c\n  true: d\n  : e\n",
  'template_name: T\n\n\nsections:\n\n  - title: S\n\n    items: []\n',
  'template_name: a:b\nversion: x#y\nmeta:\n  note: -x\n  site: :x\n  other: ?x\n  more: a,b[c]{d}\n',
  '- not\n- a map\n',
  'template_name: A\n---\ntemplate_name: B\n',
  'template_name: A\n---\n',
  'a: 1\nb: 2\na: 3\n',
  'm:\n  x: 1\n  x: 2\nsections:\n  - {a: 1, a: 2}\n',
  'template_name: [a, b\n',
  'template_name: "unclosed\n',
  'template_name: T\n  bad: indent\n',
  'k: - a\n',
  'k: a: b\n',
  'template_name: x\n\tmeta: y\n',
  'template_name: |\n  a\n b\n',
  'sections:\n  - title: S\n    items: x\n',
  'sections: {a: 1}\n',
  'template_name: *undefined\n',
  'template_name: "bad \\q escape"\n',
  'template_name: T\nmeta:\n  note: >2\n     indented\n    text\n',
  '\ufeff# 先頭のBOMとコメント\ntemplate_name: テンプレート\n',
  'template_name: T\r\nmeta:\r\n  note: |\r\n    a\r\n    b\r\n',
  'template_name: [a,\n  b,\n  c]\n',
  'template_name: {a: 1,\n  b: 2}\n',
  'template_name: [a: 1, b]\n',
  'template_name: T\nsections:\n  -\n    title: S\n    items:\n      -\n        label: a\n',
  'template_name: T\nsections:\n  - - nested\n    - list\n',
  'template_name: &a T\nversion: *a\n',
  'template_name: T\nmeta: &m\n  note: x\nother: *m\n',
];

function mutate(text: string, next: () => number): string {
  const chars = [' ', '\n', ':', '-', '#', '"', "'", '[', ']', '{', '}', ',', '&', '*', '|', '>', '\t', 'a', '  '];
  let out = text;
  for (let n = 1 + Math.floor(next() * 3); n > 0; n--) {
    const at = Math.floor(next() * (out.length + 1));
    const roll = next();
    if (roll < 0.4) out = out.slice(0, at) + chars[Math.floor(next() * chars.length)] + out.slice(at);
    else if (roll < 0.8) out = out.slice(0, at) + out.slice(at + 1);
    else out = out.slice(0, at) + out.slice(at, at + 5) + out.slice(at);
  }
  return out;
}

describe('the template file reader', () => {
  it.each(FILES.map((f) => [f]))('reads %j as the yaml package did', (file) => {
    expect(outcome(readTemplateYaml(file))).toEqual(outcome(referenceReadTemplateYaml(file)));
  });

  it('reads back what was written, as the yaml package did', () => {
    const next = random(2);
    const differ: unknown[] = [];
    for (let n = 0; n < 1000 && differ.length < 5; n++) {
      const text = writeTemplateYaml(templateOf(next));
      const mine = outcome(readTemplateYaml(text));
      const theirs = outcome(referenceReadTemplateYaml(text));
      if (!same(mine, theirs)) differ.push({ text, mine, theirs });
    }
    expect(differ).toEqual([]);
  });

  // The package also takes some files with lines at odd indentations (a ": " line less indented
  // than its mapping, a block scalar line less indented than the block); the own reader refuses
  // those as invalid, never takes a file the package refused, and never reads a file differently.
  it('takes or refuses damaged files as the yaml package did, or refuses one it took loosely', () => {
    const next = random(3);
    const differ: unknown[] = [];
    const refusedLoose: string[] = [];
    const sources = [...FILES, ...Array.from({ length: 40 }, () => writeTemplateYaml(templateOf(next)))];
    for (let n = 0; n < 4000 && differ.length < 5; n++) {
      const text = mutate(sources[n % sources.length]!, next);
      const mine = outcome(readTemplateYaml(text));
      const theirs = outcome(referenceReadTemplateYaml(text));
      if (same(mine, theirs)) continue;
      if ('reason' in mine && mine.reason === 'invalid-yaml' && 'template' in theirs) refusedLoose.push(text);
      else differ.push({ text, mine, theirs });
    }
    expect(differ).toEqual([]);
    expect(refusedLoose.length).toBeLessThan(20);
  });
});
