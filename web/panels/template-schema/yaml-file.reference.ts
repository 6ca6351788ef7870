// The template file's reader and writer as they were built on the `yaml` package, kept for the
// tests only: the own reader and writer (yaml-read.ts, yaml-write.ts) must give what these gave.
import {
  Document,
  LineCounter,
  Scalar,
  isAlias,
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
import type { TemplateReadFailure, TemplateReadResult } from './yaml-file';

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
export function referenceWriteTemplateYaml(template: DoctorTemplateSchema): string {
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

const fail = (reason: TemplateReadFailure, message: string): TemplateReadResult => ({ ok: false, reason, message });

const EMPTY_MESSAGE = 'ファイルが空です。テンプレートが書かれていません。';

// The file's aliases may expand at most this often (the library's own default).
const MAX_ALIAS_COUNT = 100;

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
  if (isMap(meta) && firstVisit(meta)) for (const pair of meta.items) keepText(meta, String((pair.key as Scalar).value));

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

/**
 * The template in a YAML file's text (or its bytes, which must be UTF-8). Refuses, with a
 * message for the doctor, an empty file, invalid YAML, several documents, a key repeated within a
 * mapping, a top level that is not a mapping, and a `sections`, `items` or `options` value that is
 * not a list.
 */
export function referenceReadTemplateYaml(input: string | Uint8Array): TemplateReadResult {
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
  return { ok: true, template: normaliseDoctorTemplate(data) };
}
