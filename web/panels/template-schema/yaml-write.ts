// The YAML writer for template files: block style, two-space indentation, keys in the order
// given, a value met twice written out twice, texts plain unless a YAML 1.1 or 1.2 reader would
// take them for something else (then in double quotes), texts with line breaks as block scalars,
// long texts folded at 120 columns. Its output is byte for byte what template files have always
// held, so that an export is unchanged from one version to the next.

export type YamlValue = string | number | boolean | null | undefined | YamlValue[] | { [key: string]: YamlValue };

const LINE_WIDTH = 120;
const MIN_CONTENT_WIDTH = 20;
const INDENT_STEP = '  ';
/** Shorter double-quoted texts keep "\n" as an escape rather than a folded line. */
const MIN_MULTILINE_QUOTED = 40;

interface Ctx {
  indent: string;
  implicitKey?: boolean;
  /** Where the value's first line starts (after "key: "), when it is not at the indentation. */
  indentAtStart?: number;
}

// ---------- which texts go plain ----------

/** Texts a YAML 1.2 core or YAML 1.1 reader resolves to null, a boolean, a number or a date. */
const RESOLVES = [
  /^(?:~|[Nn]ull|NULL)?$/,
  /^(?:[Tt]rue|TRUE|[Ff]alse|FALSE)$/,
  /^(?:Y|y|[Yy]es|YES|[Oo]n|ON|N|n|[Nn]o|NO|[Oo]ff|OFF)$/,
  /^(?:[-+]?\.(?:inf|Inf|INF)|\.nan|\.NaN|\.NAN)$/,
  /^0o[0-7]+$/,
  /^[-+]?0x[0-9a-fA-F_]+$/,
  /^[-+]?0b[0-1_]+$/,
  /^[-+]?[0-9][0-9_]*$/,
  /^[-+]?(?:\.[0-9]+|[0-9]+(?:\.[0-9]*)?)(?:[eE][-+]?[0-9]+)?$/,
  /^[-+]?(?:[0-9][0-9_]*)?(?:\.[0-9_]*)?[eE][-+]?[0-9]+$/,
  /^[-+]?(?:[0-9][0-9_]*)?\.[0-9_]*$/,
  /^[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+(?:\.[0-9_]*)?$/,
  /^[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}(?:(?:t|T|[ \t]+)[0-9]{1,2}:[0-9]{1,2}:[0-9]{1,2}(?:\.[0-9]+)?(?:[ \t]*(?:Z|[-+][012]?[0-9](?::[0-9]{2})?))?)?$/,
];
/** What a plain scalar may not hold: indicators at the start, ": ", " #", blanks at either end. */
const NOT_PLAIN = /^[\n\t ,[\]{}#&*!|>'"%@`]|^[?-]$|^[?-][ \t]|[\n:][ \t]|[ \t]\n|[\n\t ]#|[\n\t :]$/;
const DOCUMENT_MARKER = /^(%|---|\.\.\.)/m;
// eslint-disable-next-line no-control-regex
const CONTROL = /[\x00-\x08\x0b-\x1f\x7f-\x9f\u{D800}-\u{DFFF}]/u;

/**
 * Whether a one-line text must be quoted: a reader of either version would take it plain for
 * another value, a document marker or a byte-order mark, or for a shorter text.
 */
const mustQuote = (text: string): boolean =>
  !/[\r\n]/.test(text) &&
  (NOT_PLAIN.test(text) || /^(?:---|\.\.\.)(?:[ \t]|$)|^\uFEFF/.test(text) || RESOLVES.some((r) => r.test(text)));

// ---------- folding ----------

type FoldMode = 'flow' | 'block' | 'quoted';

/** Index of the last line break of the more-indented lines after `i` (a line start follows it). */
function consumeMoreIndentedLines(text: string, i: number, indent: number): number {
  let end = i;
  let start = i + 1;
  let ch = text[start];
  while (ch === ' ' || ch === '\t') {
    if (i < start + indent) ch = text[++i];
    else {
      do ch = text[++i];
      while (ch && ch !== '\n');
      end = i;
      start = i + 1;
      ch = text[start];
    }
  }
  return end;
}

/**
 * Keeps lines within the line width, breaking only at a blank between two other characters (and,
 * in a double-quoted text, with an escaped break where there is none). Continuation lines start
 * with `indent`.
 */
function foldLines(text: string, indent: string, mode: FoldMode, indentAtStart: number | undefined, onOverflow?: () => void): string {
  const endStep = Math.max(1 + MIN_CONTENT_WIDTH, 1 + LINE_WIDTH - indent.length);
  if (text.length <= endStep) return text;
  const folds: number[] = [];
  const escapedFolds: Record<number, boolean> = {};
  let end = LINE_WIDTH - indent.length;
  if (typeof indentAtStart === 'number') {
    if (indentAtStart > LINE_WIDTH - Math.max(2, MIN_CONTENT_WIDTH)) folds.push(0);
    else end = LINE_WIDTH - indentAtStart;
  }
  let split: number | undefined;
  let prev: string | undefined;
  let overflow = false;
  let i = -1;
  let escStart = -1;
  let escEnd = -1;
  if (mode === 'block') {
    i = consumeMoreIndentedLines(text, i, indent.length);
    if (i !== -1) end = i + endStep;
  }
  for (let ch: string | undefined; (ch = text[(i += 1)]); ) {
    if (mode === 'quoted' && ch === '\\') {
      escStart = i;
      const e = text[i + 1];
      i += e === 'x' ? 3 : e === 'u' ? 5 : e === 'U' ? 9 : 1;
      escEnd = i;
    }
    if (ch === '\n') {
      if (mode === 'block') i = consumeMoreIndentedLines(text, i, indent.length);
      end = i + indent.length + endStep;
      split = undefined;
    } else {
      if (ch === ' ' && prev && prev !== ' ' && prev !== '\n' && prev !== '\t') {
        const next = text[i + 1];
        if (next && next !== ' ' && next !== '\n' && next !== '\t') split = i;
      }
      if (i >= end) {
        if (split) {
          folds.push(split);
          end = split + endStep;
          split = undefined;
        } else if (mode === 'quoted') {
          while (prev === ' ' || prev === '\t') {
            prev = ch;
            ch = text[(i += 1)];
            overflow = true;
          }
          const j = i > escEnd + 1 ? i - 2 : escStart - 1;
          if (escapedFolds[j]) return text;
          folds.push(j);
          escapedFolds[j] = true;
          end = j + endStep;
          split = undefined;
        } else overflow = true;
      }
    }
    prev = ch;
  }
  if (overflow && onOverflow) onOverflow();
  if (folds.length === 0) return text;
  let res = text.slice(0, folds[0]);
  for (let f = 0; f < folds.length; ++f) {
    const fold = folds[f]!;
    const to = folds[f + 1] || text.length;
    if (fold === 0) res = `\n${indent}${text.slice(0, to)}`;
    else {
      if (mode === 'quoted' && escapedFolds[fold]) res += `${text[fold]}\\`;
      res += `\n${indent}${text.slice(fold + 1, to)}`;
    }
  }
  return res;
}

// ---------- texts ----------

const SHORT_ESCAPES: Record<string, string> = {
  '0000': '\\0', '0007': '\\a', '000b': '\\v', '001b': '\\e', '0085': '\\N', '00a0': '\\_', '2028': '\\L', '2029': '\\P',
};

function doubleQuoted(value: string, ctx: Ctx): string {
  const json = JSON.stringify(value);
  const { implicitKey } = ctx;
  const indent = ctx.indent || (DOCUMENT_MARKER.test(value) ? '  ' : '');
  let str = '';
  let start = 0;
  for (let i = 0, ch = json[i]; ch; ch = json[++i]) {
    if (ch === ' ' && json[i + 1] === '\\' && json[i + 2] === 'n') {
      // A blank before a break is escaped so that folding keeps it.
      str += `${json.slice(start, i)}\\ `;
      i += 1;
      start = i;
      ch = '\\';
    }
    if (ch === '\\')
      switch (json[i + 1]) {
        case 'u': {
          str += json.slice(start, i);
          const code = json.substr(i + 2, 4);
          str += SHORT_ESCAPES[code] ?? (code.startsWith('00') ? `\\x${code.slice(2)}` : json.substr(i, 6));
          i += 5;
          start = i + 1;
          break;
        }
        case 'n':
          if (implicitKey || json[i + 2] === '"' || json.length < MIN_MULTILINE_QUOTED) i += 1;
          else {
            // Written as a real break (folding takes the first one away).
            str += `${json.slice(start, i)}\n\n`;
            while (json[i + 2] === '\\' && json[i + 3] === 'n' && json[i + 4] !== '"') {
              str += '\n';
              i += 2;
            }
            str += indent;
            if (json[i + 2] === ' ') str += '\\';
            i += 1;
            start = i + 1;
          }
          break;
        default:
          i += 1;
      }
  }
  str = start ? str + json.slice(start) : json;
  return implicitKey ? str : foldLines(str, indent, 'quoted', ctx.indentAtStart);
}

function lineLengthOverLimit(str: string, indentLength: number): boolean {
  const limit = LINE_WIDTH - indentLength;
  const strLen = str.length;
  if (strLen <= limit) return false;
  for (let i = 0, start = 0; i < strLen; ++i) {
    if (str[i] === '\n') {
      if (i - start > limit) return true;
      start = i + 1;
      if (strLen - start <= limit) return false;
    }
  }
  return true;
}

/** A text with line breaks: literal (|), or folded (>) when a line is over the width. */
function blockText(text: string, ctx: Ctx): string {
  // A block cannot end in blanks after a break; such a text goes in quotes.
  if (/\n[\t ]+$/.test(text)) return doubleQuoted(text, ctx);
  const indent = ctx.indent || (DOCUMENT_MARKER.test(text) ? '  ' : '');
  const literal = !lineLengthOverLimit(text, indent.length);
  let value = text;
  if (!value) return literal ? '|\n' : '>\n';
  let endStart = value.length;
  while (endStart > 0 && '\n\t '.includes(value[endStart - 1]!)) --endStart;
  let end = value.substring(endStart);
  const endNlPos = end.indexOf('\n');
  // Chomping: strip without a final break, clip with one, keep with more.
  const chomp = endNlPos === -1 ? '-' : value === end || endNlPos !== end.length - 1 ? '+' : '';
  if (end) {
    value = value.slice(0, -end.length);
    if (end[end.length - 1] === '\n') end = end.slice(0, -1);
    end = end.replace(/(^|(?<!\n))\n+(?!\n|$)/g, `$&${indent}`);
  }
  let startWithSpace = false;
  let startEnd;
  let startNlPos = -1;
  for (startEnd = 0; startEnd < value.length; ++startEnd) {
    const ch = value[startEnd];
    if (ch === ' ') startWithSpace = true;
    else if (ch === '\n') startNlPos = startEnd;
    else break;
  }
  let start = value.substring(0, startNlPos < startEnd ? startNlPos + 1 : startEnd);
  if (start) {
    value = value.substring(start.length);
    start = start.replace(/\n+/g, `$&${indent}`);
  }
  // A text starting with a blank states its indentation.
  const header = (startWithSpace ? (indent ? '2' : '1') : '') + chomp;
  if (!literal) {
    const foldedValue = value
      .replace(/\n+/g, '\n$&')
      .replace(/(?:^|\n)([\t ].*)(?:([\n\t ]*)\n(?![\n\t ]))?/g, '$1$2')
      .replace(/\n+/g, `$&${indent}`);
    let literalFallback = false;
    const body = foldLines(`${start}${foldedValue}${end}`, indent, 'block', indent.length, () => (literalFallback = true));
    if (!literalFallback) return `>${header}\n${indent}${body}`;
  }
  value = value.replace(/\n+/g, `$&${indent}`);
  return `|${header}\n${indent}${start}${value}${end}`;
}

function text(value: string, ctx: Ctx): string {
  const { implicitKey, indent } = ctx;
  if (mustQuote(value) || CONTROL.test(value)) return doubleQuoted(value, ctx);
  if (value.includes('\n')) return implicitKey ? doubleQuoted(value, ctx) : blockText(value, ctx);
  if (implicitKey && indent === INDENT_STEP && DOCUMENT_MARKER.test(value)) return doubleQuoted(value, ctx);
  return implicitKey ? value : foldLines(value, indent, 'flow', ctx.indentAtStart);
}

function number(value: number): string {
  if (!isFinite(value)) return isNaN(value) ? '.nan' : value < 0 ? '-.inf' : '.inf';
  return Object.is(value, -0) ? '-0' : JSON.stringify(value);
}

// ---------- collections ----------

const isCollection = (value: YamlValue): value is YamlValue[] | { [key: string]: YamlValue } =>
  typeof value === 'object' && value !== null;

function pair(key: string, value: YamlValue, ctx: Ctx): string {
  const inner: Ctx = { indent: ctx.indent + INDENT_STEP, implicitKey: true };
  let str = text(key, inner);
  // A key over 1024 characters cannot be implicit.
  const explicitKey = str.length > 1024;
  str = explicitKey ? `? ${str}\n${ctx.indent}:` : `${str}:`;
  const valueCtx: Ctx = { indent: inner.indent };
  if (!explicitKey && !isCollection(value)) valueCtx.indentAtStart = str.length + 1;
  const valueStr = node(value, valueCtx);
  let ws = ' ';
  if (!explicitKey && isCollection(value)) {
    const empty = Array.isArray(value) ? value.length === 0 : Object.keys(value).length === 0;
    if (valueStr.includes('\n') || !empty) ws = `\n${valueCtx.indent}`;
  } else if (valueStr === '' || valueStr[0] === '\n') ws = '';
  return str + ws + valueStr;
}

function node(value: YamlValue, ctx: Ctx): string {
  if (value === null || value === undefined) return 'null';
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  if (typeof value === 'number') return number(value);
  if (typeof value === 'string') return text(value, ctx);
  const lines = Array.isArray(value)
    ? value.map((item) => `- ${node(item, { indent: `${ctx.indent}  ` })}`)
    : Object.entries(value)
        .filter(([, v]) => v !== undefined)
        .map(([k, v]) => pair(k, v, ctx));
  if (lines.length === 0) return Array.isArray(value) ? '[]' : '{}';
  return lines.join(`\n${ctx.indent}`);
}

/** The YAML text of a value (a mapping for a template file), ending in a line break. */
export function stringifyYaml(value: YamlValue): string {
  return `${node(value, { indent: '' })}\n`;
}
