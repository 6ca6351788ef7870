// The template's YAML file: written as the export variant of the normal form, read back through
// the loading rules. Files are read as YAML 1.2 with its core schema, and written so that a YAML
// 1.1 reader takes every text for a text too (yes, on, 08, 1:30 and the like are quoted).
import { parseYamlDocuments, YamlSyntaxError, type YMap, type YNode, type YPair, type YScalar, type YSeq, type YValueNode } from './yaml-read';
import { stringifyYaml, type YamlValue } from './yaml-write';
import { DEFAULT_ITEM_TYPE, isNumberType } from './item-types';
import { buildTemplateBody, normaliseDoctorTemplate } from './normal-form';
import type { DoctorTemplateSchema } from './records';

export const TEMPLATE_FILE_MEDIA_TYPE = 'text/yaml';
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

/** The file text of a template: export variant, block style, keys in normal-form order. */
export function writeTemplateYaml(template: DoctorTemplateSchema): string {
  return stringifyYaml(buildTemplateBody(template, 'export') as unknown as YamlValue);
}

// Reading

export type TemplateReadFailure =
  | 'not-utf8'
  | 'empty'
  | 'invalid-yaml'
  | 'several-documents'
  | 'duplicate-key'
  | 'not-mapping'
  | 'not-a-list'
  | 'too-many-aliases';

export type TemplateReadResult =
  | { ok: true; template: DoctorTemplateSchema }
  | { ok: false; reason: TemplateReadFailure; message: string };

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

const resolve = (node: YNode | undefined): YValueNode | undefined => (node?.k === 'a' ? node.target : node);
const isScalar = (node: YNode | undefined): node is YScalar => node?.k === 's';
const isSeq = (node: YNode | undefined): node is YSeq => node?.k === 'q';
const isMap = (node: YNode | undefined): node is YMap => node?.k === 'm';

/**
 * Gives texts their source text where the core schema would make them numbers or booleans
 * ("version: 1.0" stays "1.0", a choice "2024" stays "2024"), and refuses a `sections`, `items`
 * or `options` value that is not a list. Works on the parsed document before it becomes data.
 */
function mendTexts(top: YMap): void {
  // A collection reached again through an alias has been mended already.
  const seen = new Set<unknown>();
  const firstVisit = (node: unknown): boolean => !seen.has(node) && !!seen.add(node);

  const pairOf = (map: YMap, key: string): YPair | undefined => map.items.find((p) => p.key === key);

  /** The source text of a scalar that is not already a text (or null, which stays "nothing"). */
  const sourceText = (node: YNode): string | undefined => {
    const target = resolve(node);
    if (!isScalar(target) || target.value === null || typeof target.value === 'string') return undefined;
    return target.source;
  };
  /**
   * What a text slot holds from now on. An alias gets a fresh scalar, so that its target keeps its
   * own value wherever else it is used; a scalar is changed in place and keeps its anchor.
   */
  const asText = (node: YNode): YNode => {
    const text = sourceText(node);
    if (text === undefined) return node;
    if (node.k === 'a') return { k: 's', value: text, source: text, line: node.line };
    (node as YScalar).value = text;
    return node;
  };
  const keepText = (map: YMap, key: string): void => {
    const pair = pairOf(map, key);
    if (pair) pair.value = asText(pair.value);
  };
  const keepTextsIn = (seq: YSeq): void => {
    seq.items = seq.items.map(asText);
  };
  const listAt = (map: YMap, key: string): YSeq | undefined => {
    const pair = pairOf(map, key);
    const value = resolve(pair?.value);
    if (!pair || value === undefined || (isScalar(value) && value.value === null)) return undefined;
    if (!isSeq(value)) throw new NotAList(key, pair.value.line);
    return value;
  };

  keepText(top, 'template_name');
  keepText(top, 'version');
  const meta = resolve(pairOf(top, 'meta')?.value);
  if (isMap(meta) && firstVisit(meta)) for (const pair of meta.items) keepText(meta, pair.key);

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

/** The first key repeated within one mapping (outer mappings first), with its line. */
function repeatedKey(node: YNode): { key: string; line: number } | undefined {
  if (node.k === 'a' || node.k === 's') return undefined;
  if (node.k === 'm') {
    const keys = new Set<string>();
    for (const pair of node.items) {
      if (keys.has(pair.key)) return { key: pair.key, line: pair.keyLine };
      keys.add(pair.key);
    }
  }
  for (const child of node.k === 'm' ? node.items.map((p) => p.value) : node.items) {
    const found = repeatedKey(child);
    if (found) return found;
  }
  return undefined;
}

class TooManyAliases extends Error {}
/** An alias inside the collection it names: data without end, which no export could write. */
class AliasInsideItself extends Error {
  constructor(readonly line: number) {
    super('alias inside its anchor');
  }
}

/**
 * The data of a node. An alias gives the same data as its anchor (not a copy); each use of an
 * anchor counts, weighted by the aliases inside it, so that a file whose aliases would expand
 * without bound is refused before anything walks it.
 */
function toData(root: YNode): unknown {
  const done = new Map<YValueNode, { res: unknown; count: number; aliasCount: number }>();
  const aliasCount = (node: YNode): number => {
    if (node.k === 'a') {
      const data = done.get(node.target);
      return data ? data.count * data.aliasCount : 0;
    }
    if (node.k === 's') return 1;
    let n = 0;
    for (const child of node.k === 'm' ? node.items.map((p) => p.value) : node.items) n = Math.max(n, aliasCount(child));
    return n;
  };
  const open = new Set<YValueNode>();
  const data = (node: YNode): unknown => {
    if (node.k === 'a') {
      if (open.has(node.target)) throw new AliasInsideItself(node.line);
      let entry = done.get(node.target);
      if (!entry) {
        data(node.target);
        entry = done.get(node.target)!;
      }
      entry.count += 1;
      if (entry.aliasCount === 0) entry.aliasCount = aliasCount(node.target);
      if (entry.count * entry.aliasCount > MAX_ALIAS_COUNT) throw new TooManyAliases();
      return entry.res;
    }
    let res: unknown;
    const entry = { res: undefined as unknown, count: 0, aliasCount: 0 };
    if (node.k === 's') res = entry.res = node.value;
    else if (node.k === 'q') {
      const list: unknown[] = (entry.res = res = []);
      done.set(node, entry);
      open.add(node);
      for (const item of node.items) list.push(data(item));
      open.delete(node);
    } else {
      const map: Record<string, unknown> = (entry.res = res = {});
      done.set(node, entry);
      open.add(node);
      for (const pair of node.items) {
        const value = data(pair.value);
        // A "__proto__" key is an own key like any other, never the object's prototype.
        Object.defineProperty(map, pair.key, { value, writable: true, enumerable: true, configurable: true });
      }
      open.delete(node);
    }
    done.set(node, entry);
    return res;
  };
  return data(root);
}

/**
 * The template in a YAML file's text (or its bytes, which must be UTF-8). Refuses, with a
 * message for the doctor, an empty file, invalid YAML, several documents, a key repeated within a
 * mapping, a top level that is not a mapping, and a `sections`, `items` or `options` value that is
 * not a list.
 */
export function readTemplateYaml(input: string | Uint8Array): TemplateReadResult {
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
    return readTemplateText(text);
  } catch (error) {
    // Collections nested deeper than the reader's recursion reaches: refused like invalid YAML.
    if (error instanceof RangeError) return fail('invalid-yaml', 'YAMLの書式に誤りがあります。');
    throw error;
  }
}

function readTemplateText(text: string): TemplateReadResult {
  let docs: (YNode | null)[];
  try {
    docs = parseYamlDocuments(text);
  } catch (error) {
    if (error instanceof YamlSyntaxError) return fail('invalid-yaml', `YAMLの書式に誤りがあります（${error.line}行目）。`);
    throw error;
  }
  if (docs.length > 1) {
    return fail('several-documents', `ファイルに${docs.length}個のYAMLドキュメントがあります。テンプレートは1つだけにしてください。`);
  }
  const top = docs[0];
  if (!top || (isScalar(resolve(top)) && (resolve(top) as YScalar).value === null)) return fail('empty', EMPTY_MESSAGE);

  const repeated = repeatedKey(top);
  if (repeated) {
    return fail('duplicate-key', `キー「${repeated.key}」が同じ階層に2回書かれています（${repeated.line}行目）。`);
  }
  // A plain text or a list is no template: taking it for an empty one would replace the doctor's
  // work with nothing and call that a success.
  if (!isMap(top)) {
    return fail('not-mapping', 'テンプレートの形式ではありません。最上位は「template_name:」などのキーと値で書いてください。');
  }

  try {
    mendTexts(top);
  } catch (error) {
    if (error instanceof NotAList) {
      return fail('not-a-list', `「${error.key}」はリスト（「- 」で始まる行）で書いてください（${error.line}行目）。`);
    }
    throw error;
  }
  let data: unknown;
  try {
    data = toData(top);
  } catch (error) {
    if (error instanceof TooManyAliases) return fail('too-many-aliases', 'エイリアス（*）の参照が多すぎます。');
    if (error instanceof AliasInsideItself) return fail('invalid-yaml', `YAMLの書式に誤りがあります（${error.line}行目）。`);
    throw error;
  }
  return { ok: true, template: normaliseDoctorTemplate(data) };
}
