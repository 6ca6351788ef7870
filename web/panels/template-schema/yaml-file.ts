// The template's YAML file, read and written by the `yaml` package: written as the export variant
// of the normal form, read back through the loading rules. Files are read as YAML 1.2 with its
// core schema, and written so that a YAML 1.1 reader takes every text for a text too (yes, on,
// 08, 1:30 and the like are quoted). A file is bounded before it is parsed: its size, then its
// nodes, aliases and nesting counted on the library's lexer, which stops at the first bound.
import {
  CST,
  Document,
  Lexer,
  LineCounter,
  Scalar,
  isAlias,
  isPair,
  isMap,
  isScalar,
  isSeq,
  parseAllDocuments,
  parseDocument,
  visit,
  type Node,
  type Pair,
  type YAMLMap,
  type YAMLSeq,
} from 'yaml';
import { DEFAULT_ITEM_TYPE, isNumberType } from './item-types';
import { buildTemplateBody, normaliseDoctorTemplate } from './normal-form';
import type { DoctorTemplateSchema } from './records';

/** What the import's file chooser offers. */
export const TEMPLATE_FILE_ACCEPT = '.yaml,.yml';

export const isTemplateFileName = (name: string): boolean => /\.ya?ml$/i.test(name);

/** The export's file name: the template name with the characters Windows refuses replaced. */
export function templateFileName(template: Pick<DoctorTemplateSchema, 'template_name'>): string {
  // Control characters (a line break from an imported name) make no file name either.
  // eslint-disable-next-line no-control-regex
  const base = template.template_name.replace(/[\\/:*?"<>|\u0000-\u001f\u007f]/g, '_');
  return base ? `${base}.yaml` : 'template.yaml';
}

// Writing

/** Whether a reader of this YAML version takes the text, written plain, for that same text. */
function readsBackPlain(text: string, version: '1.1' | '1.2'): boolean {
  const doc = parseDocument(text, { version });
  return (
    doc.errors.length === 0 &&
    doc.warnings.length === 0 &&
    isScalar(doc.contents) &&
    doc.contents.type === Scalar.PLAIN &&
    doc.contents.value === text
  );
}

/**
 * Texts that either reader would take for something else (a boolean, a number, a date, null, a
 * comment, a collection) go in double quotes. Texts with line breaks become block scalars.
 */
const mustQuote = (text: string): boolean =>
  !/[\r\n]/.test(text) && !(readsBackPlain(text, '1.1') && readsBackPlain(text, '1.2'));

/** The file text of a template: export variant, block style, keys in normal-form order. */
export function writeTemplateYaml(template: DoctorTemplateSchema): string {
  // A value met twice is written out twice: no anchors or aliases in a file people edit.
  const doc = new Document(buildTemplateBody(template, 'export'), { aliasDuplicateObjects: false });
  visit(doc, {
    Scalar(_, node) {
      if (typeof node.value === 'string' && mustQuote(node.value)) node.type = Scalar.QUOTE_DOUBLE;
    },
  });
  return doc.toString({ indent: 2, lineWidth: 120, singleQuote: false, defaultStringType: 'PLAIN' });
}

// Reading

export type TemplateReadFailure =
  | 'not-utf8'
  | 'empty'
  | 'too-large'
  | 'too-many-nodes'
  | 'too-deep'
  | 'invalid-yaml'
  | 'several-documents'
  | 'duplicate-key'
  | 'not-mapping'
  | 'not-a-list'
  | 'too-many-aliases'
  | 'too-many-sections'
  | 'too-many-options'
  | 'text-too-long'
  | 'not-read';

export type TemplateReadResult =
  | { ok: true; template: DoctorTemplateSchema }
  | { ok: false; reason: TemplateReadFailure; message: string };

// Bounds of a template file, far above any real template (a large one, 30 sections of 30 items
// with ten choices each, is some 310 KB and 25,000 nodes) and low enough that a refusal is quick.
/** Bytes (of UTF-8) a template file may have. */
export const TEMPLATE_FILE_MAX_BYTES = 1024 * 1024;
/** Nodes (scalars, collections, list entries, aliases) a template file may hold. */
export const TEMPLATE_MAX_NODES = 50_000;
/** Aliases a file may use, and how often its aliases may expand (the library's own default). */
const MAX_ALIAS_COUNT = 100;
/** Collections a node may lie in: brackets, or block levels of two columns' indentation. */
export const TEMPLATE_MAX_DEPTH = 64;
/**
 * Sections and items (of all sections) a template may have: what the editor draws stays within
 * the window's time and memory. Far above any real template, as the other bounds.
 */
export const TEMPLATE_MAX_SECTIONS = 1_000;
export const TEMPLATE_MAX_ITEMS = 5_000;
/**
 * Choices of one item, and characters of one name, section title, label or choice: each is drawn
 * whole in one frame (a select of 20,000 choices took more than a second, a label of 262,000
 * characters almost three). Far above any real template too; longer texts elsewhere (a default,
 * a meta note) are not drawn as such and stay within the size bound alone.
 */
export const TEMPLATE_MAX_OPTIONS = 200;
export const TEMPLATE_MAX_TEXT_CHARS = 500;

export const fail = (reason: TemplateReadFailure, message: string): TemplateReadResult => ({ ok: false, reason, message });

const EMPTY_MESSAGE = 'ファイルが空です。テンプレートが書かれていません。';

class NotAList extends Error {
  constructor(
    readonly key: string,
    readonly line: number,
  ) {
    super(key);
  }
}

/**
 * Gives texts their source text where the core schema would make them numbers or booleans
 * ("version: 1.0" stays "1.0", a choice "2024" stays "2024"), and refuses a `sections`, `items`
 * or `options` value that is not a list. Works on the parsed document before it becomes data.
 */
function mendTexts(doc: Document.Parsed, top: YAMLMap, lines: LineCounter): void {
  const resolve = (node: unknown): unknown => (isAlias(node) ? node.resolve(doc) : node);
  const lineOf = (node: unknown): number => {
    const offset = (node as Node | undefined)?.range?.[0];
    return offset === undefined ? 0 : lines.linePos(offset).line;
  };
  // A collection reached again through an alias has been mended already.
  const seen = new Set<unknown>();
  const firstVisit = (node: unknown): boolean => !seen.has(node) && !!seen.add(node);

  const pairOf = (map: YAMLMap, key: string): Pair | undefined =>
    map.items.find((p) => isScalar(p.key) && p.key.value === key) as Pair | undefined;

  /** The source text of a scalar that is not already a text (or null, which stays "nothing"). */
  const sourceText = (node: unknown): string | undefined => {
    const target = resolve(node);
    if (!isScalar(target) || target.value === null || typeof target.value === 'string') return undefined;
    return target.source ?? String(target.value);
  };
  /**
   * What a text slot holds from now on. An alias gets a fresh scalar, so that its target keeps its
   * own value wherever else it is used; a scalar is changed in place and keeps its anchor.
   */
  const asText = (node: unknown): unknown => {
    const text = sourceText(node);
    if (text === undefined) return node;
    if (isAlias(node)) return new Scalar(text);
    (node as Scalar).value = text;
    return node;
  };
  const keepText = (map: YAMLMap, key: string): void => {
    const pair = pairOf(map, key);
    if (pair) pair.value = asText(pair.value);
  };
  // Each of a mapping's own pairs, taken as it stands: a key looked up for every pair made a meta
  // of 24,000 keys take seconds.
  const keepTextsOf = (map: YAMLMap): void => {
    for (const pair of map.items as Pair[]) pair.value = asText(pair.value);
  };
  const keepTextsIn = (seq: YAMLSeq): void => {
    seq.items = seq.items.map(asText);
  };
  const listAt = (map: YAMLMap, key: string): YAMLSeq | undefined => {
    const pair = pairOf(map, key);
    const value = resolve(pair?.value);
    if (!pair || value === undefined || value === null || (isScalar(value) && value.value === null)) return undefined;
    if (!isSeq(value)) throw new NotAList(key, lineOf(pair.value));
    return value;
  };

  keepText(top, 'template_name');
  keepText(top, 'version');
  const meta = resolve(pairOf(top, 'meta')?.value);
  if (isMap(meta) && firstVisit(meta)) keepTextsOf(meta);

  for (const sectionNode of listAt(top, 'sections')?.items ?? []) {
    const section = resolve(sectionNode);
    if (!isMap(section) || !firstVisit(section)) continue;
    keepText(section, 'title');
    for (const itemNode of listAt(section, 'items')?.items ?? []) {
      const item = resolve(itemNode);
      if (!isMap(item) || !firstVisit(item)) continue;
      keepText(item, 'label');
      keepText(item, 'type');
      const options = listAt(item, 'options');
      if (options && firstVisit(options)) keepTextsIn(options);
      const typeNode = resolve(pairOf(item, 'type')?.value);
      const type = isScalar(typeNode) && typeof typeNode.value === 'string' && typeNode.value ? typeNode.value : DEFAULT_ITEM_TYPE;
      // A number item's default is a number; every other default is an answer text or texts.
      if (!isNumberType(type)) {
        const defaultValue = resolve(pairOf(item, 'default')?.value);
        if (isSeq(defaultValue)) {
          if (firstVisit(defaultValue)) keepTextsIn(defaultValue);
        } else keepText(item, 'default');
      }
      const condition = resolve(pairOf(item, 'visible_if')?.value);
      if (isMap(condition) && firstVisit(condition)) {
        keepText(condition, 'field');
        keepText(condition, 'equals');
      }
    }
  }
}

/** The first key repeated within one mapping, with its line. */
function repeatedKey(doc: Document.Parsed, lines: LineCounter): { key: string; line: number } | undefined {
  let found: { key: string; line: number } | undefined;
  visit(doc, {
    Map(_, map) {
      const keys = new Set<unknown>();
      for (const pair of map.items) {
        const key = isScalar(pair.key) ? pair.key.value : pair.key;
        if (keys.has(key)) {
          const offset = (pair.key as Node | null)?.range?.[0] ?? 0;
          found = { key: String(key), line: lines.linePos(offset).line };
          return visit.BREAK;
        }
        keys.add(key);
      }
      return undefined;
    },
  });
  return found;
}

const ALIASES_EXPAND_MESSAGE = `エイリアス（*）を展開した内容が大きすぎます（値${TEMPLATE_MAX_NODES.toLocaleString('ja-JP')}個、${TEMPLATE_FILE_MAX_BYTES.toLocaleString('ja-JP')}文字まで）。`;
export const TOO_LARGE_MESSAGE = `ファイルが大きすぎます。テンプレートのファイルは${TEMPLATE_FILE_MAX_BYTES / 1024 / 1024} MBまでです。`;

/** A file of `bytes` bytes is refused before it is read at all. */
export const templateFileTooLarge = (bytes: number): boolean => bytes > TEMPLATE_FILE_MAX_BYTES;

/** Whether a text is over the size bound as UTF-8 (a UTF-16 unit takes one to three bytes). */
function textTooLarge(text: string): boolean {
  if (text.length > TEMPLATE_FILE_MAX_BYTES) return true;
  return text.length * 3 > TEMPLATE_FILE_MAX_BYTES && templateFileTooLarge(new TextEncoder().encode(text).length);
}

const SEVERAL_DOCUMENTS_MESSAGE = 'ファイルに複数のYAMLドキュメント（「---」や「...」で区切られたもの）があります。テンプレートは1つだけにしてください。';

/**
 * Counts the file's nodes, aliases, document markers and nesting on the library's lexer, which
 * reads lazily, and stops at the first bound passed: a file made to blow up in the parser (a
 * million list entries, ten thousand sections, an alias bomb, brackets a hundred thousand deep,
 * a hundred thousand "..." lines) is refused before the parser builds anything of it. Block
 * nesting is read from where a line's content starts. Answers the aliases met otherwise.
 */
function overBounds(text: string): TemplateReadResult | { aliases: number } {
  let nodes = 0;
  let aliases = 0;
  let flowDepth = 0;
  let line = 1;
  let column = 0;
  let lineStart = true;
  let scalarSource = false;
  let markers = 0;
  const linesIn = (lexeme: string) => {
    for (let i = lexeme.indexOf('\n'); i >= 0; i = lexeme.indexOf('\n', i + 1)) line += 1;
  };
  for (const lexeme of new Lexer().lex(text)) {
    if (scalarSource) {
      // A plain or block scalar's source (of any first character, over any number of lines).
      scalarSource = false;
      linesIn(lexeme);
      lineStart = false;
      continue;
    }
    const type = lexeme === CST.SCALAR ? 'scalar' : CST.tokenType(lexeme);
    switch (type) {
      case 'newline':
        line += 1;
        column = 0;
        lineStart = true;
        continue;
      case 'doc-start':
      case 'doc-end':
        // One document has at most one start and one end: a third marker begins another one
        // (each "..." line even makes an empty document of its own, ten thousand of them seconds).
        markers += 1;
        if (markers > 2) return fail('several-documents', SEVERAL_DOCUMENTS_MESSAGE);
        lineStart = false;
        continue;
      case 'doc-mode':
      case 'byte-order-mark':
        continue;
      case 'scalar':
        nodes += 1;
        scalarSource = true;
        break;
      case 'space':
      case 'seq-item-ind':
      case 'explicit-key-ind':
        // Where a line's content starts tells how deep its block is.
        if (lineStart) column += lexeme.length;
        if (type === 'seq-item-ind') nodes += 1;
        break;
      case 'flow-map-start':
      case 'flow-seq-start':
        nodes += 1;
        flowDepth += 1;
        lineStart = false;
        break;
      case 'flow-map-end':
      case 'flow-seq-end':
        flowDepth -= 1;
        lineStart = false;
        break;
      case 'alias':
        nodes += 1;
        aliases += 1;
        lineStart = false;
        break;
      case 'single-quoted-scalar':
      case 'double-quoted-scalar':
        nodes += 1;
        linesIn(lexeme);
        lineStart = false;
        break;
      default:
        linesIn(lexeme);
        lineStart = false;
    }
    if (nodes > TEMPLATE_MAX_NODES) {
      return fail('too-many-nodes', `項目や値が多すぎます（${TEMPLATE_MAX_NODES.toLocaleString('ja-JP')}個まで）。テンプレートのファイルか確認してください。`);
    }
    if (aliases > MAX_ALIAS_COUNT) return fail('too-many-aliases', 'エイリアス（*）の参照が多すぎます。');
    if (flowDepth + column / 2 > TEMPLATE_MAX_DEPTH) {
      return fail('too-deep', `入れ子が深すぎます（${line}行目）。${TEMPLATE_MAX_DEPTH}段までにしてください。`);
    }
  }
  return { aliases };
}

/** The line of an alias that lies inside the collection it names (data without end), if any. */
function aliasInsideItself(doc: Document.Parsed, lines: LineCounter): number | undefined {
  let found: number | undefined;
  visit(doc, {
    Alias(_, node, path) {
      const target = node.resolve(doc);
      if (target && path.includes(target as never)) {
        found = lines.linePos(node.range?.[0] ?? 0).line;
        return visit.BREAK;
      }
      return undefined;
    },
  });
  return found;
}

/**
 * Whether the data the file stands for, its aliases written out in full (as an export writes
 * them), is past the bounds of a file: more nodes than the node bound, or more characters of text
 * than the size bound has bytes. The library's own alias limit counts aliases, not what they
 * stand for: one large anchor used a hundred times passes it and makes a hundred copies. Nodes are
 * counted as on the lexer (scalars and list entries), so a file without aliases is never past
 * these bounds; each node is weighed once, however many aliases name it.
 */
function expandsPastBounds(doc: Document.Parsed): boolean {
  const weights = new Map<unknown, { nodes: number; chars: number }>();
  const weigh = (node: unknown): { nodes: number; chars: number } => {
    if (isAlias(node)) return weigh(node.resolve(doc));
    const known = weights.get(node);
    if (known) return known;
    let nodes = 0;
    let chars = 0;
    if (isScalar(node)) {
      nodes = 1;
      chars = node.source?.length ?? String(node.value).length;
    } else if (isMap(node) || isSeq(node)) {
      for (const entry of (node as YAMLMap | YAMLSeq).items as unknown[]) {
        // A block list's entry is a node of its own on the lexer ("- "); a flow list's is not.
        if (!isPair(entry) && !(node as YAMLSeq).flow) nodes += 1;
        for (const part of isPair(entry) ? [entry.key, entry.value] : [entry]) {
          if (part === null || part === undefined) continue;
          const w = weigh(part);
          nodes += w.nodes;
          chars += w.chars;
        }
        if (nodes > TEMPLATE_MAX_NODES || chars > TEMPLATE_FILE_MAX_BYTES) break;
      }
    }
    const weight = { nodes, chars };
    weights.set(node, weight);
    return weight;
  };
  const total = weigh(doc.contents);
  return total.nodes > TEMPLATE_MAX_NODES || total.chars > TEMPLATE_FILE_MAX_BYTES;
}

/**
 * The template in a YAML file's text (or its bytes, which must be UTF-8). Refuses, with a
 * message for the doctor, a file past a bound, an empty file, invalid YAML, several documents, a
 * key repeated within a mapping, a top level that is not a mapping, and a `sections`, `items` or
 * `options` value that is not a list.
 */
export function readTemplateYaml(input: string | Uint8Array): TemplateReadResult {
  if (typeof input === 'string' ? textTooLarge(input) : templateFileTooLarge(input.byteLength)) {
    return fail('too-large', TOO_LARGE_MESSAGE);
  }
  let text: string;
  if (typeof input === 'string') text = input;
  else {
    try {
      text = new TextDecoder('utf-8', { fatal: true }).decode(input);
    } catch {
      return fail('not-utf8', 'ファイルがUTF-8で保存されていません。UTF-8で保存し直してください。');
    }
  }
  if (text.replace(/^\uFEFF/, '').trim() === '') return fail('empty', EMPTY_MESSAGE);
  try {
    const counted = overBounds(text);
    return 'ok' in counted ? counted : readTemplateText(text, counted.aliases > 0);
  } catch (error) {
    // Whatever the bounds let through and the library still cannot take: refused as invalid.
    if (error instanceof RangeError) return fail('invalid-yaml', 'YAMLの書式に誤りがあります。');
    throw error;
  }
}

function readTemplateText(text: string, hasAliases: boolean): TemplateReadResult {
  const lines = new LineCounter();
  // Repeated keys are found below, to name the key; the core schema gives the standard tags.
  const parsed = parseAllDocuments(text, { version: '1.2', schema: 'core', stringKeys: true, uniqueKeys: false, lineCounter: lines });
  const docs = Array.isArray(parsed) ? parsed : [];
  const broken = docs.find((d) => d.errors.length > 0);
  if (broken) {
    const line = broken.errors[0]!.linePos?.[0].line;
    return fail('invalid-yaml', line ? `YAMLの書式に誤りがあります（${line}行目）。` : 'YAMLの書式に誤りがあります。');
  }
  if (docs.length > 1) {
    return fail('several-documents', `ファイルに${docs.length}個のYAMLドキュメントがあります。テンプレートは1つだけにしてください。`);
  }
  const doc = docs[0];
  const top = doc?.contents;
  if (!doc || top === null || top === undefined || (isScalar(top) && top.value === null)) return fail('empty', EMPTY_MESSAGE);

  const repeated = repeatedKey(doc, lines);
  if (repeated) {
    return fail('duplicate-key', `キー「${repeated.key}」が同じ階層に2回書かれています（${repeated.line}行目）。`);
  }
  // A plain text or a list is no template: taking it for an empty one would replace the doctor's
  // work with nothing and call that a success.
  if (!isMap(top)) {
    return fail('not-mapping', 'テンプレートの形式ではありません。最上位は「template_name:」などのキーと値で書いてください。');
  }

  // A file without aliases stands for no more than it holds, which the lexer has counted.
  if (hasAliases) {
    const selfLine = aliasInsideItself(doc, lines);
    if (selfLine !== undefined) return fail('invalid-yaml', `YAMLの書式に誤りがあります（${selfLine}行目）。`);
    if (expandsPastBounds(doc)) return fail('too-many-aliases', ALIASES_EXPAND_MESSAGE);
  }

  try {
    mendTexts(doc, top, lines);
  } catch (error) {
    if (error instanceof NotAList) {
      return fail('not-a-list', `「${error.key}」はリスト（「- 」で始まる行）で書いてください（${error.line}行目）。`);
    }
    throw error;
  }
  let data: unknown;
  try {
    data = doc.toJS({ maxAliasCount: MAX_ALIAS_COUNT });
  } catch (error) {
    // The library refuses an alias expansion past the limit (a file that would blow up in memory).
    if (error instanceof ReferenceError && /alias count/i.test(error.message)) {
      return fail('too-many-aliases', 'エイリアス（*）の参照が多すぎます。');
    }
    return fail('invalid-yaml', 'YAMLの書式に誤りがあります。');
  }
  const template = normaliseDoctorTemplate(data);
  const items = template.sections.reduce((n, s) => n + s.items.length, 0);
  if (template.sections.length > TEMPLATE_MAX_SECTIONS || items > TEMPLATE_MAX_ITEMS) {
    return fail(
      'too-many-sections',
      `セクションや項目が多すぎます（セクションは${TEMPLATE_MAX_SECTIONS.toLocaleString('ja-JP')}個、項目は全部で${TEMPLATE_MAX_ITEMS.toLocaleString('ja-JP')}個まで）。`,
    );
  }
  return drawnPastBounds(template) ?? { ok: true, template };
}

const jaCount = (n: number) => n.toLocaleString('ja-JP');

/** A text the editor draws as one piece (a name, title, label or choice) past its bound, or too many choices. */
function drawnPastBounds(template: DoctorTemplateSchema): TemplateReadResult | undefined {
  const tooLong = (what: string) =>
    fail('text-too-long', `${what}が長すぎます（テンプレート名・セクション名・項目のラベル・選択肢は1つ${jaCount(TEMPLATE_MAX_TEXT_CHARS)}文字まで）。`);
  const long = (text: unknown) => typeof text === 'string' && text.length > TEMPLATE_MAX_TEXT_CHARS;
  if (long(template.template_name)) return tooLong('テンプレート名');
  for (const [s, section] of template.sections.entries()) {
    if (long(section.title)) return tooLong(`${s + 1}番目のセクションの名前`);
    for (const [i, item] of section.items.entries()) {
      const where = `${s + 1}番目のセクションの${i + 1}番目の項目`;
      if (long(item.label)) return tooLong(`${where}のラベル`);
      const options = item.options ?? [];
      if (options.length > TEMPLATE_MAX_OPTIONS) {
        return fail('too-many-options', `${where}の選択肢が多すぎます（1つの項目に${jaCount(TEMPLATE_MAX_OPTIONS)}個まで）。`);
      }
      if (options.some(long)) return tooLong(`${where}の選択肢`);
    }
  }
  return undefined;
}
