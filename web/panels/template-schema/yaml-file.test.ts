// @vitest-environment node
import * as yaml from 'yaml';
import { parse } from 'yaml';
import { describe, expect, it, vi } from 'vitest';
import {
  TEMPLATE_FILE_MAX_BYTES,
  TEMPLATE_MAX_DEPTH,
  TEMPLATE_MAX_ITEMS,
  TEMPLATE_MAX_NODES,
  TEMPLATE_MAX_OPTIONS,
  TEMPLATE_MAX_SECTIONS,
  TEMPLATE_MAX_TEXT_CHARS,
  emptyDoctorTemplate,
  isTemplateFileName,
  NOT_ENTERED,
  readTemplateFile,
  readTemplateYaml,
  templateFileName,
  writeTemplateYaml,
  type DoctorTemplateSchema,
} from '.';

import { inProcessWorker } from '../../test/template-worker';

// The parser is watched, to show which files are refused before it reads them.
vi.mock('yaml', async (original) => {
  const actual = await original<typeof import('yaml')>();
  return { ...actual, parseAllDocuments: vi.fn(actual.parseAllDocuments) };
});

function read(text: string | Uint8Array): DoctorTemplateSchema {
  const result = readTemplateYaml(text);
  if (!result.ok) throw new Error(result.message);
  return result.template;
}

const sample: DoctorTemplateSchema = {
  template_name: '膀胱癌 CT（病期診断）',
  version: 'v1.0',
  meta: { modality: 'CT', body_region: '腹部-骨盤', primary_purpose: '', contrast_assumption: '', note: '', site: '本院' },
  sections: [
    {
      title: '【原発巣】',
      items: [
        { label: '腫瘍の有無', type: 'radio', options: ['あり', 'なし', NOT_ENTERED], default: NOT_ENTERED },
        { label: '最大径', type: 'number_input', default: 0, min: 0, step: 0.5, visible_if: { field: '腫瘍の有無', equals: 'あり' } },
        { label: '所見', type: 'multiselect', options: ['壁肥厚', '結節'], default: [NOT_ENTERED] },
        { label: 'コメント', type: 'text_area', default: '一行目\n二行目' },
      ],
    },
    { title: '【リンパ節】', items: [] },
  ],
};

describe('writeTemplateYaml', () => {
  it('writes the export form in block style, keys in normal-form order, two-space indents', () => {
    expect(writeTemplateYaml(sample)).toBe(
      [
        'template_name: 膀胱癌 CT（病期診断）',
        'version: v1.0',
        'meta:',
        '  modality: CT',
        '  body_region: 腹部-骨盤',
        '  site: 本院',
        'sections:',
        '  - title: 【原発巣】',
        '    items:',
        '      - label: 腫瘍の有無',
        '        type: radio',
        '        options:',
        '          - あり',
        '          - なし',
        '          - 未選択・未記入',
        '        default: 未選択・未記入',
        '      - label: 最大径',
        '        type: number_input',
        '        default: 0',
        '        visible_if:',
        '          field: 腫瘍の有無',
        '          equals: あり',
        '        min: 0',
        '        step: 0.5',
        '      - label: 所見',
        '        type: multiselect',
        '        options:',
        '          - 壁肥厚',
        '          - 結節',
        '        default:',
        '          - 未選択・未記入',
        '      - label: コメント',
        '        type: text_area',
        '        default: |-',
        '          一行目',
        '          二行目',
        '  - title: 【リンパ節】',
        '    items: []',
        '',
      ].join('\n'),
    );
  });

  it('reads back as the same template', () => {
    expect(read(writeTemplateYaml(sample))).toEqual({
      ...sample,
      meta: { modality: 'CT', body_region: '腹部-骨盤', site: '本院' },
    });
  });

  it('writes an empty version as "v1.0" and an empty meta not at all', () => {
    const text = writeTemplateYaml({ ...emptyDoctorTemplate(), template_name: 'T', version: '' });
    expect(text).toBe('template_name: T\nversion: v1.0\nsections: []\n');
  });

  // Texts that a YAML 1.1 or 1.2 reader would take for a boolean, a number, a date or null.
  const misread = [
    'yes', 'Yes', 'YES', 'no', 'No', 'NO', 'on', 'On', 'ON', 'off', 'Off', 'OFF', 'y', 'Y', 'n', 'N',
    'true', 'False', '1.0', '08', '010', '1_000', '0o17', '0x1F', '1e3', '.5', '-1', '1:30', '12:30:45',
    '2024-01-01', '~', 'null', 'Null', '',
  ];

  it.each(misread)('double-quotes %j and reads it back as that text', (text) => {
    const t: DoctorTemplateSchema = {
      template_name: text,
      version: text || 'v1.0',
      meta: { note: text || 'x' },
      sections: [{ title: text, items: [{ label: text, type: 'radio', options: [text], default: text, visible_if: { field: text, equals: text } }] }],
    };
    const yaml = writeTemplateYaml(t);
    expect(yaml).toContain(`template_name: "${text}"`);
    expect(yaml).toContain(`- "${text}"`);
    expect(yaml).not.toContain("'");
    // A YAML 1.1 reader sees texts too.
    const old = parse(yaml, { version: '1.1' });
    expect(old.template_name).toBe(text);
    expect(old.sections[0].items[0].options).toEqual([text]);
    expect(read(yaml)).toEqual(t);
  });

  it.each(['CT', 'v1.0', '膀胱癌', 'yEs', 'a-b', 'T1a N0', 'say "hi" and \'bye\'', 'a\tb', '50%'])(
    'writes %j plain and reads it back',
    (text) => {
      const yaml = writeTemplateYaml({ ...emptyDoctorTemplate(), template_name: text });
      expect(yaml).toContain(`template_name: ${text}\n`);
      expect(read(yaml).template_name).toBe(text);
    },
  );

  it.each([
    ['a colon and blank', 'T1: 局所'],
    ['a leading blank', ' 先頭'],
    ['a trailing blank', '末尾 '],
    ['a comment sign', 'a #b'],
    ['a leading dash', '- x'],
    ['a leading asterisk', '*x'],
  ])('quotes a text with %s and reads it back', (_, text) => {
    const yaml = writeTemplateYaml({ ...emptyDoctorTemplate(), template_name: text });
    expect(yaml.startsWith('template_name: "')).toBe(true);
    expect(read(yaml).template_name).toBe(text);
  });

  it('quotes a further meta key that a reader would misread, and reads it back', () => {
    const t = { ...emptyDoctorTemplate(), template_name: 'T', meta: { yes: 'はい', '1.0': '旧版' } };
    const yaml = writeTemplateYaml(t);
    expect(yaml).toContain('  "yes": はい\n  "1.0": 旧版\n');
    expect(read(yaml).meta).toEqual({ yes: 'はい', '1.0': '旧版' });
  });

  it('writes a value met twice out in full, without anchors', () => {
    const options = ['あり', 'なし'];
    const t: DoctorTemplateSchema = {
      ...emptyDoctorTemplate(),
      template_name: 'T',
      sections: [{ title: 'S', items: [{ label: 'a', type: 'radio', options }, { label: 'b', type: 'radio', options }] }],
    };
    const yaml = writeTemplateYaml(t);
    expect(yaml).not.toMatch(/[&*]/);
    expect(yaml.match(/- なし/g)).toHaveLength(2);
  });

  it('folds a long one-line text at 120 columns and reads it back whole', () => {
    const long = Array.from({ length: 40 }, (_, i) => `word${i}`).join(' ');
    const yaml = writeTemplateYaml({ ...emptyDoctorTemplate(), template_name: 'T', meta: { note: long } });
    expect(Math.max(...yaml.split('\n').map((l) => l.length))).toBeLessThanOrEqual(120);
    expect(read(yaml).meta.note).toBe(long);
  });

  it('keeps line breaks and blank lines of a text through a round trip', () => {
    for (const text of ['a\nb', 'a\n\nb\n', '\n先頭が改行', 'a  \nb', '  字下げ\n次の行', 'a\r\nb']) {
      const t = { ...emptyDoctorTemplate(), template_name: 'T', meta: { note: text } };
      expect(read(writeTemplateYaml(t)).meta.note).toBe(text);
    }
  });
});

describe('readTemplateYaml', () => {
  it('loads by the loading rules: no type is text_input, no version is "v1.0", unknown keys go', () => {
    const t = read(
      [
        'template_name: 胸部CT',
        'meta:',
        '  modality: CT',
        '  site: 本院',
        'sections:',
        '  - title: 肺',
        '    items:',
        '      - label: 結節',
        '        hint: 使わない',
        'author: someone',
      ].join('\n'),
    );
    expect(t).toEqual({
      template_name: '胸部CT',
      version: 'v1.0',
      meta: { modality: 'CT', site: '本院' },
      sections: [{ title: '肺', items: [{ label: '結節', type: 'text_input' }] }],
    });
  });

  it('keeps a further meta key through an import and an export', () => {
    const t = read('template_name: T\nmeta:\n  site: 本院\n  reviewed: 2024-05-01\nsections: []\n');
    const again = read(writeTemplateYaml(t));
    expect(again.meta).toEqual({ site: '本院', reviewed: '2024-05-01' });
  });

  it('keeps the source text of a version or text field that reads as a number or boolean', () => {
    const t = read(
      [
        'template_name: 2024',
        'version: 1.0',
        'meta:',
        '  modality: 1.50',
        '  revision: 0x10',
        'sections:',
        '  - title: 08',
        '    items:',
        '      - label: true',
        '        type: radio',
        '        options: [1.0, 2, false, ~]',
        '        default: 1.0',
        '        visible_if: {field: true, equals: 1.0}',
        '      - label: 複数',
        '        type: checkbox',
        '        default: [1.10, No]',
        '      - label: 数',
        '        type: number',
        '        default: 1.0',
        '        min: 0',
        '        step: 0.10',
      ].join('\n'),
    );
    expect(t.template_name).toBe('2024');
    expect(t.version).toBe('1.0');
    expect(t.meta).toEqual({ modality: '1.50', revision: '0x10' });
    expect(t.sections[0]!.title).toBe('08');
    expect(t.sections[0]!.items).toEqual([
      { label: 'true', type: 'radio', options: ['1.0', '2', 'false', ''], default: '1.0', visible_if: { field: 'true', equals: '1.0' } },
      { label: '複数', type: 'checkbox', default: ['1.10', 'No'] },
      // A number item's default and bounds are numbers.
      { label: '数', type: 'number', default: 1, min: 0, step: 0.1 },
    ]);
    // And it stays that text on the way out.
    expect(writeTemplateYaml(t)).toContain('version: "1.0"\n');
  });

  it('keeps aliases working across text and number positions', () => {
    const t = read(
      [
        'template_name: &year 2024',
        'sections:',
        '  - title: *year',
        '    items:',
        '      - {label: n, type: number, min: &one 1}',
        '      - {label: *one, type: text}',
      ].join('\n'),
    );
    expect(t.template_name).toBe('2024');
    expect(t.sections[0]!.title).toBe('2024');
    expect(t.sections[0]!.items.map((i) => [i.label, i.min])).toEqual([
      ['n', 1],
      ['1', undefined],
    ]);
  });

  it('reads UTF-8 bytes, with or without a byte-order mark', () => {
    const bytes = new TextEncoder().encode('\uFEFFtemplate_name: 腹部\n');
    expect(read(bytes).template_name).toBe('腹部');
    expect(read('\uFEFFtemplate_name: 腹部\n').template_name).toBe('腹部');
  });

  it.each([
    ['an empty file', '', 'empty', 'ファイルが空です'],
    ['blank lines only', '\n  \n', 'empty', 'ファイルが空です'],
    ['comments only', '# メモ\n', 'empty', 'ファイルが空です'],
    ['only a null value', '~\n', 'empty', 'ファイルが空です'],
    ['two documents', 'template_name: A\n---\ntemplate_name: B\n', 'several-documents', '2個のYAMLドキュメント'],
    ['a repeated top-level key', 'template_name: A\nversion: v1\ntemplate_name: B\n', 'duplicate-key', 'キー「template_name」が同じ階層に2回書かれています（3行目）'],
    [
      'a repeated item key',
      'template_name: A\nsections:\n  - title: S\n    items:\n      - label: a\n        type: radio\n        label: b\n',
      'duplicate-key',
      'キー「label」が同じ階層に2回書かれています（7行目）',
    ],
    ['a plain text', 'これはテンプレートではありません\n', 'not-mapping', 'テンプレートの形式ではありません'],
    ['a list at the top', '- a\n- b\n', 'not-mapping', 'テンプレートの形式ではありません'],
    ['invalid YAML', 'template_name: [a\nsections: x\n', 'invalid-yaml', 'YAMLの書式に誤りがあります'],
    ['an alias without its anchor', 'template_name: T\nsections:\n  - title: *nope\n', 'invalid-yaml', 'YAMLの書式に誤りがあります'],
    // Data without end: no export could write it.
    ['an alias inside its own anchor', 'template_name: T\nmeta: &m {note: x, self: *m}\n', 'invalid-yaml', 'YAMLの書式に誤りがあります（2行目）'],
    ['an alias inside its own block anchor', 'template_name: T\nmeta: &m\n  note: x\n  self: *m\n', 'invalid-yaml', 'YAMLの書式に誤りがあります（4行目）'],
    ['a tab indent', 'meta:\n\tmodality: CT\n', 'invalid-yaml', 'YAMLの書式に誤りがあります（2行目）'],
    ['sections that are not a list', 'template_name: A\nsections: 胸部\n', 'not-a-list', '「sections」はリスト'],
    ['items that are a mapping', 'sections:\n  - title: S\n    items:\n      label: a\n', 'not-a-list', '「items」はリスト（「- 」で始まる行）で書いてください（4行目）'],
    ['options that are a text', 'sections:\n  - items:\n      - label: a\n        options: あり,なし\n', 'not-a-list', '「options」はリスト'],
  ])('refuses %s', (_, text, reason, message) => {
    const result = readTemplateYaml(text);
    expect(result).toMatchObject({ ok: false, reason });
    expect(!result.ok && result.message).toContain(message);
  });

  it('reads a file nested as deep as the bound allows, in brackets and in blocks', () => {
    const flow = `template_name: T\nmeta:\n  x: ${'['.repeat(TEMPLATE_MAX_DEPTH - 1)}${']'.repeat(TEMPLATE_MAX_DEPTH - 1)}\n`;
    expect(readTemplateYaml(flow)).toMatchObject({ ok: true });
    const block = `template_name: T\nmeta:\n  x:\n${Array.from({ length: TEMPLATE_MAX_DEPTH - 2 }, (_, i) => `${'  '.repeat(i + 2)}k:`).join('\n')} v\n`;
    expect(readTemplateYaml(block)).toMatchObject({ ok: true });
  });

  const sections = (n: number) =>
    `template_name: T\nsections:\n${'  - title: 胸部\n    items:\n      - label: 結節\n        type: radio\n'.repeat(n)}`;

  // Each bound, with a file just past it and the files the bounds are there for. Each is refused
  // before the parser reads it: the size from the length alone, the rest on the lexer's count.
  it.each([
    ['a text over the size bound', () => `template_name: T\nmeta:\n  note: ${'所'.repeat(TEMPLATE_FILE_MAX_BYTES / 3)}\n`, 'too-large', 'ファイルが大きすぎます。テンプレートのファイルは1 MBまでです。'],
    ['10 MB of bytes', () => new Uint8Array(10 * 1024 * 1024).fill(0x61), 'too-large', '1 MBまで'],
    ['a binary file', () => new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13]), 'not-utf8', 'UTF-8で保存されていません'],
    ['a list one node past the node bound', () => `template_name: T\nmeta:\n  x: [${Array(TEMPLATE_MAX_NODES).fill('1').join(',')}]\n`, 'too-many-nodes', '項目や値が多すぎます（50,000個まで）'],
    ['10,000 sections', () => sections(10_000), 'too-many-nodes', '項目や値が多すぎます'],
    ['an alias past the alias bound', () => `a: &a x\nb: [${Array(101).fill('*a').join(', ')}]\ntemplate_name: T\n`, 'too-many-aliases', 'エイリアス（*）の参照が多すぎます'],
    ['a file of aliases', () => `a: &a [x, x]\n${Array.from({ length: 5000 }, (_, i) => `k${i}: [*a, *a, *a]`).join('\n')}\n`, 'too-many-aliases', 'エイリアス'],
    ['brackets one past the depth bound', () => `template_name: T\nmeta:\n  x: ${'['.repeat(TEMPLATE_MAX_DEPTH)}${']'.repeat(TEMPLATE_MAX_DEPTH)}\n`, 'too-deep', '入れ子が深すぎます（3行目）。64段までにしてください。'],
    ['brackets 100,000 deep', () => `template_name: T\nmeta:\n  x: ${'['.repeat(100_000)}${']'.repeat(100_000)}\n`, 'too-deep', '入れ子が深すぎます'],
    ['lists 100,000 deep on one line', () => `${'- '.repeat(100_000)}x\n`, 'too-deep', '入れ子が深すぎます（1行目）'],
    ['100,000 document ends', () => `template_name: T\n${'...\n'.repeat(100_000)}`, 'several-documents', 'ファイルに複数のYAMLドキュメント（「---」や「...」で区切られたもの）があります。'],
    ['three document markers', () => '---\ntemplate_name: A\n...\n---\n', 'several-documents', '複数のYAMLドキュメント'],
    ['blocks indented past the depth bound', () => `template_name: T\nmeta:\n${Array.from({ length: TEMPLATE_MAX_DEPTH + 1 }, (_, i) => `${'  '.repeat(i + 1)}k:`).join('\n')} v\n`, 'too-deep', '入れ子が深すぎます（67行目）'],
  ])('refuses %s before parsing it', (_, make, reason, message) => {
    vi.mocked(yaml.parseAllDocuments).mockClear();
    const result = readTemplateYaml(make());
    expect(result).toMatchObject({ ok: false, reason });
    expect(!result.ok && result.message).toContain(message);
    expect(yaml.parseAllDocuments).not.toHaveBeenCalled();
  });

  it('reads a large real template within the bounds', () => {
    vi.mocked(yaml.parseAllDocuments).mockClear();
    const t = read(sections(500));
    expect(t.sections).toHaveLength(500);
    expect(yaml.parseAllDocuments).toHaveBeenCalledTimes(1);
  });

  it('does not read a chosen file over the size bound at all', async () => {
    const file = new File([new Uint8Array(TEMPLATE_FILE_MAX_BYTES + 1)], 'huge.yaml');
    const arrayBuffer = vi.spyOn(file, 'arrayBuffer');
    expect(await readTemplateFile(file)).toMatchObject({ ok: false, reason: 'too-large' });
    expect(arrayBuffer).not.toHaveBeenCalled();
    vi.stubGlobal('Worker', inProcessWorker());
    expect(await readTemplateFile(new File(['template_name: 胸部\n'], 'a.yaml'))).toMatchObject({ ok: true, template: { template_name: '胸部' } });
  });

  it('refuses a file of NUL bytes as no template', () => {
    expect(readTemplateYaml(new Uint8Array(4096))).toMatchObject({ ok: false, reason: 'not-mapping' });
  });

  it('refuses bytes that are not UTF-8', () => {
    // "腹部" in Shift_JIS.
    const result = readTemplateYaml(new Uint8Array([0x95, 0xa0, 0x95, 0x94]));
    expect(result).toMatchObject({ ok: false, reason: 'not-utf8' });
  });

  it('refuses a file whose aliases would expand without bound', () => {
    const lines = ['a0: &a0 [x, x, x, x, x, x, x, x, x, x]'];
    for (let i = 1; i < 8; i++) lines.push(`a${i}: &a${i} [${Array(10).fill(`*a${i - 1}`).join(', ')}]`);
    const result = readTemplateYaml(`${lines.join('\n')}\ntemplate_name: T\n`);
    expect(result).toMatchObject({ ok: false, reason: 'too-many-aliases' });
  });

  /** Sections of `items` radio items each with three choices: 60 × 60 is some 620 KB and 43,000 nodes. */
  const grid = (sectionCount: number, items: number) =>
    `template_name: 大きなテンプレート\nversion: v1.0\nsections:\n${Array.from(
      { length: sectionCount },
      (_, s) =>
        `  - title: 【セクション${s + 1}】\n    items:\n${Array.from(
          { length: items },
          (_, i) =>
            `      - label: 第${s + 1}区域 所見${i + 1}：腫瘤の有無\n        type: radio\n        options:\n          - あり（明瞭）\n          - あり（不明瞭）\n          - なし\n`,
        ).join('')}`,
    ).join('')}`;

  // Files inside the size, node, alias and depth bounds that stand for far more than a template:
  // each is refused with what it is past, before the template is built.
  it.each([
    [
      'one 900 KB anchor used by 99 aliases',
      () => `template_name: T\nmeta:\n  note: &big ${'a'.repeat(900_000)}\nsections:\n${'  - title: *big\n'.repeat(99)}`,
      'too-many-aliases',
      'エイリアス（*）を展開した内容が大きすぎます（値50,000個、1,048,576文字まで）。',
    ],
    [
      'a section of 600 items used by 99 aliases',
      () => `${grid(1, 600).replace('  - title:', '  - &s\n    title:')}${'  - *s\n'.repeat(99)}`,
      'too-many-aliases',
      'エイリアス（*）を展開した内容が大きすぎます',
    ],
    [
      '16,000 sections with a title each',
      () => `template_name: T\nsections:\n${Array.from({ length: 16_000 }, (_, i) => `  - title: 部位${i + 1}\n`).join('')}`,
      'too-many-sections',
      `セクションや項目が多すぎます（セクションは${TEMPLATE_MAX_SECTIONS.toLocaleString('ja-JP')}個、項目は全部で${TEMPLATE_MAX_ITEMS.toLocaleString('ja-JP')}個まで）。`,
    ],
    ['one section past the section bound', () => `template_name: T\nsections:\n${'  - title: S\n'.repeat(TEMPLATE_MAX_SECTIONS + 1)}`, 'too-many-sections', 'セクションや項目が多すぎます'],
    [
      'one item past the item bound',
      () => `template_name: T\nsections:\n  - title: S\n    items:\n${'      - label: a\n'.repeat(TEMPLATE_MAX_ITEMS + 1)}`,
      'too-many-sections',
      'セクションや項目が多すぎます',
    ],
  ])('refuses %s', (_, make, reason, message) => {
    const text = make();
    expect(text.length).toBeLessThan(TEMPLATE_FILE_MAX_BYTES);
    const result = readTemplateYaml(text);
    expect(result).toMatchObject({ ok: false, reason });
    expect(!result.ok && result.message).toContain(message);
  });

  const item = (fields: string) => `template_name: T\nsections:\n  - title: 胸部\n    items:\n      - label: 部位\n${fields}`;
  const choices = (n: number, text = '肝') => `        type: select\n        options:\n${`          - ${text}\n`.repeat(n)}`;

  // What the editor draws as one piece: a name, a title, a label or a choice, and an item's choices.
  it.each([
    ['a label of 262,000 characters', () => item('').replace('label: 部位', `label: ${'あ'.repeat(262_000)}`), 'text-too-long', '1番目のセクションの1番目の項目のラベルが長すぎます（テンプレート名・セクション名・項目のラベル・選択肢は1つ500文字まで）。'],
    ['99 labels of 10,000 characters', () => `template_name: T\nsections:\n  - title: S\n    items:\n${Array.from({ length: 99 }, (_, i) => `      - label: ${i}${'a'.repeat(9_999)}\n`).join('')}`, 'text-too-long', 'の項目のラベルが長すぎます'],
    ['a label one character past the bound', () => item('').replace('label: 部位', `label: ${'a'.repeat(TEMPLATE_MAX_TEXT_CHARS + 1)}`), 'text-too-long', 'ラベルが長すぎます'],
    ['a long section title', () => item('').replace('title: 胸部', `title: ${'a'.repeat(TEMPLATE_MAX_TEXT_CHARS + 1)}`), 'text-too-long', '1番目のセクションの名前が長すぎます'],
    ['a long template name', () => item('').replace('template_name: T', `template_name: ${'a'.repeat(TEMPLATE_MAX_TEXT_CHARS + 1)}`), 'text-too-long', 'テンプレート名が長すぎます'],
    ['a long choice', () => item(choices(1, 'a'.repeat(TEMPLATE_MAX_TEXT_CHARS + 1))), 'text-too-long', '1番目の項目の選択肢が長すぎます'],
    ['a select of 20,000 choices', () => item(choices(20_000)), 'too-many-options', '1番目のセクションの1番目の項目の選択肢が多すぎます（1つの項目に200個まで）。'],
    ['one choice past the bound', () => item(choices(TEMPLATE_MAX_OPTIONS + 1)), 'too-many-options', '選択肢が多すぎます'],
  ])('refuses %s', (_, make, reason, message) => {
    const result = readTemplateYaml(make());
    expect(result).toMatchObject({ ok: false, reason });
    expect(!result.ok && result.message).toContain(message);
  });

  it('reads texts and choices up to their bounds, and long texts elsewhere', () => {
    const t = read(
      item(choices(TEMPLATE_MAX_OPTIONS - 1, 'a'.repeat(TEMPLATE_MAX_TEXT_CHARS)))
        .replace('label: 部位', `label: ${'b'.repeat(TEMPLATE_MAX_TEXT_CHARS)}`)
        .concat(`        default: ${'c'.repeat(20_000)}\nmeta:\n  note: ${'d'.repeat(20_000)}\n`),
    );
    expect(t.sections[0]!.items[0]!.options).toHaveLength(TEMPLATE_MAX_OPTIONS - 1);
    expect(t.sections[0]!.items[0]!.label).toHaveLength(TEMPLATE_MAX_TEXT_CHARS);
    expect(t.meta.note).toHaveLength(20_000);
  });

  // A file without aliases stands for what the lexer counted: each list entry once, in flow
  // lists as in block lists, whether the file uses an alias elsewhere or not.
  it.each([
    ['a flow list of 30,000 entries', `template_name: T\nmeta:\n  x: [${Array(30_000).fill('1').join(', ')}]\n`],
    ['the same list beside an alias', `template_name: &n T\nmeta:\n  name: *n\n  x: [${Array(30_000).fill('1').join(', ')}]\n`],
    ['a flow default of 26,000 entries in a section', `template_name: T\nsections:\n  - title: S\n    items:\n      - label: a\n        default: [${Array(26_000).fill('x').join(', ')}]\n`],
  ])('reads %s without taking it for an alias expansion', (_, text) => {
    expect(readTemplateYaml(text)).toMatchObject({ ok: true });
  });

  it('reads one document between its start and end markers, and a meta of 24,000 keys', () => {
    expect(read('---\ntemplate_name: T\n...\n').template_name).toBe('T');
    const meta = read(`template_name: T\nmeta:\n${Array.from({ length: 24_000 }, (_, i) => `  k${i}: ${i}.0\n`).join('')}`).meta;
    expect(Object.keys(meta)).toHaveLength(24_000);
    // Each key's number keeps its source text.
    expect(meta.k23999).toBe('23999.0');
  });

  it('reads a big template of 60 sections of 60 items, and anchors used within the bounds', () => {
    const text = grid(60, 60);
    expect(new TextEncoder().encode(text).length).toBeGreaterThan(600_000);
    const t = read(text);
    expect(t.sections).toHaveLength(60);
    expect(t.sections.flatMap((s) => s.items)).toHaveLength(3600);
    expect(t.sections[59]!.items[59]).toEqual({ label: '第60区域 所見60：腫瘤の有無', type: 'radio', options: ['あり（明瞭）', 'あり（不明瞭）', 'なし'] });
    // The same anchor, 99 times, standing for less than the bounds.
    const used = read(`template_name: T\nmeta:\n  note: &n ${'a'.repeat(10_000)}\nsections:\n  - title: S\n    items:\n${'      - default: *n\n'.repeat(99)}`);
    expect(used.sections[0]!.items).toHaveLength(99);
    expect(used.sections[0]!.items[98]!.default).toHaveLength(10_000);
  });

  it('takes an empty sections, items or options value for none', () => {
    expect(read('template_name: T\nsections:\n').sections).toEqual([]);
    expect(read('sections:\n  - title: S\n    items: ~\n').sections).toEqual([{ title: 'S', items: [] }]);
    expect(read('sections:\n  - items:\n      - label: a\n        options:\n').sections[0]!.items[0]).toEqual({ label: 'a', type: 'text_input' });
  });
});

describe('templateFileName', () => {
  it.each([
    ['膀胱癌 CT', '膀胱癌 CT.yaml'],
    ['CT/MRI: 腹部', 'CT_MRI_ 腹部.yaml'],
    ['a\\b*c?d"e<f>g|h', 'a_b_c_d_e_f_g_h.yaml'],
    ['一行目\n二行目', '一行目_二行目.yaml'],
    ['', 'template.yaml'],
  ])('%j → %j', (name, file) => {
    expect(templateFileName({ template_name: name })).toBe(file);
  });

  it.each([
    ['a.yaml', true],
    ['a.yml', true],
    ['A.YAML', true],
    ['a.yaml.txt', false],
    ['a.json', false],
  ])('%s is offered for import: %s', (name, offered) => {
    expect(isTemplateFileName(name)).toBe(offered);
  });
});
