// A YAML reader for template files: block and flow collections, plain, quoted and block scalars,
// comments, anchors and aliases, tags, several documents; scalars resolved by the YAML 1.2 core
// schema, keys kept as their text. What it does not take (explicit "? " keys, a key that is a
// collection) it refuses as invalid, with the line. Nodes keep their source text, so that the
// caller can take a number-looking value for the text it was written as.

export interface YScalar {
  k: 's';
  value: unknown;
  /** The scalar's text as read (after folding and escapes); a quoted or block scalar is always a text. */
  source: string;
  line: number;
  anchor?: string;
}
export interface YSeq {
  k: 'q';
  items: YNode[];
  line: number;
  anchor?: string;
}
export interface YPair {
  key: string;
  keyLine: number;
  value: YNode;
}
export interface YMap {
  k: 'm';
  items: YPair[];
  line: number;
  anchor?: string;
}
export interface YAlias {
  k: 'a';
  target: YValueNode;
  line: number;
}
export type YValueNode = YScalar | YSeq | YMap;
export type YNode = YValueNode | YAlias;

export class YamlSyntaxError extends Error {
  constructor(readonly line: number) {
    super(`YAML syntax error at line ${line}`);
  }
}

/** The core schema's reading of a plain scalar. */
export function resolvePlain(text: string): unknown {
  if (/^(?:~|[Nn]ull|NULL)?$/.test(text)) return null;
  if (/^(?:[Tt]rue|TRUE)$/.test(text)) return true;
  if (/^(?:[Ff]alse|FALSE)$/.test(text)) return false;
  if (/^0o[0-7]+$/.test(text)) return parseInt(text.slice(2), 8);
  if (/^[-+]?[0-9]+$/.test(text)) return parseInt(text, 10);
  if (/^0x[0-9a-fA-F]+$/.test(text)) return parseInt(text.slice(2), 16);
  if (/^(?:[-+]?\.(?:inf|Inf|INF)|\.nan|\.NaN|\.NAN)$/.test(text)) {
    return text.slice(-3).toLowerCase() === 'nan' ? NaN : text[0] === '-' ? -Infinity : Infinity;
  }
  if (/^[-+]?(?:\.[0-9]+|[0-9]+(?:\.[0-9]*)?)(?:[eE][-+]?[0-9]+)?$/.test(text)) return parseFloat(text);
  return text;
}

const ESCAPES: Record<string, string> = {
  '0': '\0', a: '\x07', b: '\b', t: '\t', '\t': '\t', n: '\n', v: '\v', f: '\f', r: '\r', e: '\x1b',
  ' ': ' ', '"': '"', '/': '/', '\\': '\\', N: '\u0085', _: '\u00a0', L: '\u2028', P: '\u2029',
};
const HEX_LENGTH: Record<string, number> = { x: 2, u: 4, U: 8 };

const isBlank = (ch: string | undefined) => ch === ' ' || ch === '\t';
const isBreakOrEnd = (ch: string | undefined) => ch === undefined || ch === '\n';
const isSpaceOrEnd = (ch: string | undefined) => isBlank(ch) || isBreakOrEnd(ch);
const FLOW_INDICATOR = /[,[\]{}]/;

/** The documents of a YAML text (null for one without content). Throws YamlSyntaxError. */
export function parseYamlDocuments(input: string): (YNode | null)[] {
  const src = input.replace(/\r\n/g, '\n').replace(/^\uFEFF/, '');
  let pos = 0;
  let anchors = new Map<string, YValueNode>();

  // Where each line starts, for the line numbers of nodes and errors.
  const lineStarts = [0];
  for (let i = src.indexOf('\n'); i >= 0; i = src.indexOf('\n', i + 1)) lineStarts.push(i + 1);
  const lineAt = (at: number): number => {
    let lo = 0;
    let hi = lineStarts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (lineStarts[mid]! <= at) lo = mid;
      else hi = mid - 1;
    }
    return lo + 1;
  };
  const fail: (at?: number) => never = (at = pos) => {
    throw new YamlSyntaxError(lineAt(at));
  };
  const column = (at = pos): number => at - (src.lastIndexOf('\n', at - 1) + 1);
  const atLineStart = (at = pos) => at === 0 || src[at - 1] === '\n';
  const skipBlanks = () => {
    while (isBlank(src[pos])) pos++;
  };
  /** Past blanks and a comment to the line break (not past it). */
  const skipToLineEnd = () => {
    skipBlanks();
    if (src[pos] === '#') while (!isBreakOrEnd(src[pos])) pos++;
    if (!isBreakOrEnd(src[pos])) fail();
  };
  /**
   * Past blank lines, comment lines and the blanks before the next content; false at the end.
   * A tab where the indentation should be is refused: YAML indents with spaces only.
   */
  const nextContent = (): boolean => {
    for (;;) {
      const lineStart = atLineStart();
      while (src[pos] === ' ') pos++;
      if (src[pos] === '\t') {
        let i = pos;
        while (isBlank(src[i])) i++;
        // A tab before content on its own line is indentation.
        if (lineStart && !isBreakOrEnd(src[i]) && src[i] !== '#') fail();
        pos = i;
      }
      if (src[pos] === '#') while (!isBreakOrEnd(src[pos])) pos++;
      if (src[pos] === '\n') {
        pos++;
        continue;
      }
      return pos < src.length;
    }
  };
  /**
   * Past the blanks that start a continuation line of a flow scalar or collection, which must be
   * indented further than `indent` with spaces (a tab is no indentation).
   */
  const continuationLine = (indent: number, close?: string) => {
    let spaces = 0;
    while (src[pos] === ' ') {
      pos++;
      spaces++;
    }
    const tabbed = src[pos] === '\t';
    while (isBlank(src[pos])) pos++;
    // A flow collection may close at its parent's own indentation.
    if (src[pos] === close && spaces === indent && !tabbed) return;
    if (!isBreakOrEnd(src[pos]) && spaces <= indent && (tabbed || src[pos] !== '#')) fail();
  };
  const isDocMarker = (at: number) =>
    atLineStart(at) && (src.startsWith('---', at) || src.startsWith('...', at)) && isSpaceOrEnd(src[at + 3]);

  // ---------- scalars ----------

  /** Folds the lines of a flow scalar: a single break becomes a blank, n empty lines n breaks. */
  const foldLines = (lines: string[]): string => {
    let out = '';
    let breaks = 0;
    lines.forEach((l, i) => {
      if (i > 0 && l === '' && i < lines.length - 1) {
        breaks++;
        return;
      }
      if (i > 0) out += breaks > 0 ? '\n'.repeat(breaks) : ' ';
      breaks = 0;
      out += l;
    });
    return out;
  };

  const readQuoted = (indent: number): string => {
    const quote = src[pos]!;
    const start = pos;
    pos++;
    const lines: string[] = [];
    let cur = '';
    // Blanks before a line break are folded away, unless they were written as escapes.
    let escaped = 0;
    for (;;) {
      const ch = src[pos];
      if (ch === undefined) fail(start);
      if (quote === "'" && ch === "'") {
        if (src[pos + 1] === "'") {
          cur += "'";
          pos += 2;
          continue;
        }
        pos++;
        break;
      }
      if (quote === '"' && ch === '"') {
        pos++;
        break;
      }
      if (quote === '"' && ch === '\\') {
        const e = src[pos + 1];
        if (e === '\n') {
          // An escaped line break joins the lines with nothing between them.
          pos += 2;
          continuationLine(indent);
          while (src[pos] === '\n') {
            cur += '\n';
            pos++;
            continuationLine(indent);
          }
          continue;
        }
        const hex = HEX_LENGTH[e ?? ''];
        if (hex) {
          const digits = src.slice(pos + 2, pos + 2 + hex);
          if (digits.length !== hex || !/^[0-9a-fA-F]+$/.test(digits)) fail();
          cur += String.fromCodePoint(parseInt(digits, 16));
          escaped = cur.length;
          pos += 2 + hex;
          continue;
        }
        const esc = ESCAPES[e ?? ''];
        if (esc === undefined) fail();
        cur += esc;
        escaped = cur.length;
        pos += 2;
        continue;
      }
      if (ch === '\n') {
        lines.push(cur.slice(0, escaped) + cur.slice(escaped).replace(/[ \t]+$/, ''));
        cur = '';
        escaped = 0;
        pos++;
        if (isDocMarker(pos)) fail();
        continuationLine(indent);
        continue;
      }
      cur += ch;
      pos++;
    }
    lines.push(cur);
    if (lines.length === 1) return lines[0]!;
    // Blanks at the start of a continuation line were skipped already; those before a break went.
    return foldLines(lines);
  };

  /** A plain scalar; `indent`: continuation lines must be indented further. */
  const readPlain = (indent: number, flow: boolean): string => {
    const lines: string[] = [];
    let cur = '';
    for (;;) {
      const ch = src[pos];
      if (ch === '\n') {
        // Continued on the next line with content that is indented further and no comment.
        let i = pos;
        let empty = 0;
        let j = i;
        for (;;) {
          i++;
          j = i;
          while (isBlank(src[j])) j++;
          if (src[j] !== '\n') break;
          empty++;
          i = j;
        }
        if (j >= src.length || src[j] === '#' || isDocMarker(i)) break;
        let spaces = i;
        while (src[spaces] === ' ') spaces++;
        if (spaces - i <= indent && src[spaces] === '\t' && (flow || j - i > indent)) fail(j);
        if ((!flow && j - i <= indent) || (flow && FLOW_INDICATOR.test(src[j]!))) break;
        lines.push(cur.replace(/[ \t]+$/, ''), ...Array<string>(empty).fill(''));
        cur = '';
        pos = j;
        continue;
      }
      if (ch === undefined) break;
      if (ch === ':' && (isSpaceOrEnd(src[pos + 1]) || (flow && FLOW_INDICATOR.test(src[pos + 1] ?? '')))) break;
      if (ch === '#' && isBlank(src[pos - 1])) break;
      if (flow && FLOW_INDICATOR.test(ch)) break;
      cur += ch;
      pos++;
    }
    lines.push(cur.replace(/[ \t]+$/, ''));
    return foldLines(lines);
  };

  /** A literal (|) or folded (>) block scalar whose parent stands at column `indent`. */
  const readBlockScalar = (indent: number): string => {
    const folded = src[pos] === '>';
    pos++;
    let chomp = '';
    let explicit = 0;
    for (let n = 0; n < 2; n++) {
      const ch = src[pos];
      if ((ch === '+' || ch === '-') && !chomp) {
        chomp = ch;
        pos++;
      } else if (ch !== undefined && /[1-9]/.test(ch) && !explicit) {
        explicit = Number(ch);
        pos++;
      }
    }
    if (!isSpaceOrEnd(src[pos])) fail();
    skipToLineEnd();
    const lines: string[] = [];
    let contentIndent = explicit ? Math.max(indent, 0) + explicit : 0;
    let longestLead = 0;
    while (src[pos] === '\n') {
      const lineStart = pos + 1;
      if (lineStart >= src.length || isDocMarker(lineStart)) break;
      const eol = src.indexOf('\n', lineStart) < 0 ? src.length : src.indexOf('\n', lineStart);
      const text = src.slice(lineStart, eol);
      let spaces = 0;
      while (text[spaces] === ' ') spaces++;
      const blank = spaces === text.length;
      if (!contentIndent) {
        if (blank) {
          longestLead = Math.max(longestLead, spaces);
          lines.push('');
          pos = eol;
          continue;
        }
        if (spaces <= indent) break;
        // Leading empty lines may not be indented further than the first line of text.
        if (spaces < longestLead) fail(lineStart);
        contentIndent = spaces;
      }
      if (spaces < contentIndent && !/^[ \t]*$/.test(text)) break;
      lines.push(text.slice(contentIndent));
      pos = eol;
    }
    // Empty lines at the end belong to the chomping.
    let end = lines.length;
    while (end > 0 && lines[end - 1] === '') end--;
    const body = lines.slice(0, end);
    const trailing = lines.length - end;
    let value = '';
    if (!folded) value = body.join('\n');
    else {
      // Lines of text fold into one; empty lines stay breaks; more-indented lines keep theirs.
      let prev: string | undefined;
      let empty = 0;
      for (const l of body) {
        if (l === '') {
          empty++;
          continue;
        }
        if (prev === undefined) value += '\n'.repeat(empty);
        else if (isBlank(l[0]) || isBlank(prev[0])) value += '\n'.repeat(empty + 1);
        else value += empty ? '\n'.repeat(empty) : ' ';
        value += l;
        prev = l;
        empty = 0;
      }
    }
    if (end === 0) return chomp === '+' ? '\n'.repeat(trailing) : '';
    if (chomp === '-') return value;
    return value + '\n'.repeat(chomp === '+' ? trailing + 1 : 1);
  };

  // ---------- nodes ----------

  /** A sticky pattern's match at `pos`. */
  const at = (sticky: RegExp) => {
    sticky.lastIndex = pos;
    return sticky.exec(src);
  };
  interface Props {
    anchor?: string;
    tag?: string;
  }
  const readProps = (): Props => {
    const props: Props = {};
    for (;;) {
      const ch = src[pos];
      if ((ch === '&' && props.anchor) || (ch === '!' && props.tag !== undefined)) fail();
      if (ch === '&') {
        const m = at(/&([^\s,[\]{}]+)/y);
        if (!m) fail();
        props.anchor = m![1];
        pos += m![0].length;
      } else if (ch === '!') {
        const m = at(/!(?:<[^>]*>|[\w\-!#$%&'()*+./:;=?@~]*)/y)!;
        props.tag = m[0];
        pos += m[0].length;
      } else return props;
      if (!isSpaceOrEnd(src[pos]) && !(src[pos] === ',' || src[pos] === ']' || src[pos] === '}')) fail();
      skipBlanks();
    }
  };
  const withAnchor = <T extends YValueNode>(node: T, props: Props): T => {
    if (props.anchor) {
      node.anchor = props.anchor;
      anchors.set(props.anchor, node);
    }
    return node;
  };
  const scalar = (text: string, plain: boolean, line: number, props: Props): YScalar => {
    let value: unknown = plain ? resolvePlain(text) : text;
    const tag = props.tag;
    if (tag === '!!str' || tag === '!') value = text;
    else if (tag === '!!null' || tag === '!!bool' || tag === '!!int' || tag === '!!float') {
      // A tagged scalar that is not of its tag's kind stays a text.
      const resolved = resolvePlain(text);
      const kind = resolved === null ? '!!null' : typeof resolved === 'boolean' ? '!!bool' : Number.isInteger(resolved) ? '!!int' : typeof resolved === 'number' ? '!!float' : '';
      value = kind === tag || (tag === '!!float' && kind === '!!int') ? resolved : text;
    }
    else if (tag !== undefined && tag !== '!!map' && tag !== '!!seq') value = text;
    return withAnchor({ k: 's', value, source: text, line }, props);
  };
  const alias = (): YAlias => {
    const line = lineAt(pos);
    const m = at(/\*([^\s,[\]{}]+)/y);
    if (!m) fail();
    const target = anchors.get(m![1]!);
    if (!target) fail();
    pos += m![0].length;
    return { k: 'a', target: target!, line };
  };
  const addPair = (map: YMap, keyNode: YNode | null, keyLine: number, value: YNode) => {
    const k = keyNode === null ? null : keyNode.k === 'a' ? keyNode.target : keyNode;
    if (k !== null && k.k !== 's') fail(pos);
    map.items.push({ key: k === null ? '' : (k as YScalar).source, keyLine, value });
  };
  const nullNode = (line: number, props: Props = {}): YScalar => scalar('', true, line, props);

  /** A flow collection ([...] or {...}); `indent`: its lines must be indented further. */
  const readFlow = (indent: number, props: Props): YSeq | YMap => {
    const line = lineAt(pos);
    const open = src[pos];
    const close = open === '[' ? ']' : '}';
    pos++;
    const node: YSeq | YMap = withAnchor(open === '[' ? { k: 'q', items: [], line } : { k: 'm', items: [], line }, props);
    const skip = () => {
      for (;;) {
        skipBlanks();
        if (src[pos] === '#' && (isBlank(src[pos - 1]) || src[pos - 1] === '\n')) while (!isBreakOrEnd(src[pos])) pos++;
        if (src[pos] === '\n') {
          pos++;
          if (isDocMarker(pos)) fail();
          continuationLine(indent, close);
          continue;
        }
        if (pos >= src.length) fail();
        return;
      }
    };
    const entry = (): YNode | null => {
      const p = readProps();
      const at = lineAt(pos);
      const ch = src[pos];
      if (ch === ',' || ch === close || (ch === ':' && (isSpaceOrEnd(src[pos + 1]) || FLOW_INDICATOR.test(src[pos + 1] ?? '')))) {
        return p.anchor || p.tag ? nullNode(at, p) : null;
      }
      if (ch === '[' || ch === '{') return readFlow(indent, p);
      if (ch === '*') return alias();
      if (ch === '"' || ch === "'") return scalar(readQuoted(indent), false, at, p);
      if (ch === ']' || ch === '}' || ch === '#' || ch === '|' || ch === '>' || ch === '@' || ch === '`') fail();
      if ((ch === '-' || ch === '?') && isSpaceOrEnd(src[pos + 1])) fail();
      return scalar(readPlain(indent, true), true, at, p);
    };
    for (;;) {
      skip();
      if (src[pos] === close) {
        pos++;
        return node;
      }
      const keyLine = lineAt(pos);
      if (src[pos] === '?' && isSpaceOrEnd(src[pos + 1])) fail();
      const first = entry();
      skip();
      let item: YNode | null = first;
      if (src[pos] === ':') {
        pos++;
        skip();
        const value = src[pos] === ',' || src[pos] === close ? null : entry();
        if (node.k === 'm') addPair(node, first, keyLine, value ?? nullNode(keyLine));
        else {
          const pair: YMap = { k: 'm', items: [], line: keyLine };
          addPair(pair, first, keyLine, value ?? nullNode(keyLine));
          item = pair;
        }
        skip();
      } else if (node.k === 'm') {
        if (first === null) fail();
        addPair(node, first, keyLine, nullNode(keyLine));
      }
      if (node.k === 'q') {
        if (item === null) fail();
        node.items.push(item!);
      }
      if (src[pos] === ',') pos++;
      else if (src[pos] !== close) fail();
    }
  };

  /** Where an implicit key ends on this line (its ": "), or -1. Quoted keys are skipped over. */
  const keyEnd = (): number => {
    let i = pos;
    while (src[i] === '&' || src[i] === '!') {
      while (!isSpaceOrEnd(src[i])) i++;
      while (isBlank(src[i])) i++;
    }
    const q = src[i];
    if (q === '"' || q === "'") {
      i++;
      while (i < src.length && src[i] !== '\n') {
        if (q === "'" && src[i] === "'" && src[i + 1] === "'") i += 2;
        else if (q === '"' && src[i] === '\\') i += 2;
        else if (src[i] === q) break;
        else i++;
      }
      if (src[i] !== q) return -1;
      i++;
      while (isBlank(src[i])) i++;
      return src[i] === ':' && isSpaceOrEnd(src[i + 1]) ? i : -1;
    }
    // A plain key cannot start with an indicator.
    if (/^[,[\]{}#|>%@`]/.test(q ?? '') || ((q === '-' || q === '?') && isSpaceOrEnd(src[i + 1]))) return -1;
    if (q === '*') {
      while (!isSpaceOrEnd(src[i])) i++;
      while (isBlank(src[i])) i++;
      return src[i] === ':' && isSpaceOrEnd(src[i + 1]) ? i : -1;
    }
    for (; i < src.length && src[i] !== '\n'; i++) {
      if (src[i] === ':' && isSpaceOrEnd(src[i + 1])) return i;
      if (src[i] === '#' && isBlank(src[i - 1])) return -1;
    }
    return -1;
  };

  /**
   * A block node starting at `pos` (content, at column `col`); `parent`: the indentation of the
   * collection it belongs to (its lines and continuations must be indented further).
   */
  const readBlock = (parent: number, col: number): YNode => {
    const line = lineAt(pos);
    if (src[pos] === '-' && isSpaceOrEnd(src[pos + 1])) return readSeq(col);
    if (src[pos] === '?' && isSpaceOrEnd(src[pos + 1])) fail();
    if (keyEnd() >= 0) return readMap(col);
    const props = readProps();
    if (isBreakOrEnd(src[pos]) || src[pos] === '#') {
      // Properties alone on their line: the node is on the next lines.
      skipToLineEnd();
      if (!nextContent() || isDocMarker(lineStartOf(pos)) || column() <= parent) return nullNode(line, props);
      const inner = readBlock(parent, column());
      if (inner.k === 'a' || (props.anchor && inner.anchor)) fail();
      if (props.anchor) withAnchor(inner as YValueNode, props);
      if (props.tag && inner.k === 's') return Object.assign(inner, scalar(inner.source, false, inner.line, props));
      return inner;
    }
    return readInline(parent, line, props);
  };
  const lineStartOf = (at: number) => src.lastIndexOf('\n', at - 1) + 1;

  /** A node that starts on this line after a key or dash: a scalar, a flow collection, an alias. */
  const readInline = (parent: number, line: number, props: Props): YNode => {
    const ch = src[pos];
    let node: YNode;
    if (ch === '*') {
      if (props.anchor || props.tag) fail();
      node = alias();
    } else if (ch === '[' || ch === '{') node = readFlow(parent, props);
    else if (ch === '|' || ch === '>') return scalar(readBlockScalar(parent), false, line, props);
    else if (ch === '"' || ch === "'") node = scalar(readQuoted(parent), false, line, props);
    else if (ch === '@' || ch === '`' || ch === '%' || ch === ']' || ch === '}' || ch === ',') fail();
    else if ((ch === '-' || ch === '?' || ch === ':') && isSpaceOrEnd(src[pos + 1])) fail();
    else node = scalar(readPlain(parent, false), true, line, props);
    skipBlanks();
    // A value on one line with a ": " after it would be a mapping in a place that cannot hold one.
    if (src[pos] === ':' && isSpaceOrEnd(src[pos + 1])) fail();
    skipToLineEnd();
    return node;
  };

  /** The value after "key:" or "- " (pos just past the indicator); `parent`: its collection's column. */
  const readValue = (parent: number, inMap: boolean): YNode => {
    const line = lineAt(pos);
    skipBlanks();
    if (isBreakOrEnd(src[pos]) || src[pos] === '#') {
      skipToLineEnd();
      const save = pos;
      if (!nextContent() || isDocMarker(lineStartOf(pos))) {
        pos = save;
        return nullNode(line);
      }
      const col = column();
      // A mapping's value may be a sequence at the mapping's own indentation.
      if (col > parent || (inMap && col === parent && src[pos] === '-' && isSpaceOrEnd(src[pos + 1]))) {
        return readBlock(parent, col);
      }
      pos = save;
      return nullNode(line);
    }
    const col = column();
    if (!inMap) return readBlock(parent, col);
    const props = readProps();
    if (isBreakOrEnd(src[pos]) || src[pos] === '#') {
      skipToLineEnd();
      const save = pos;
      if (nextContent() && !isDocMarker(lineStartOf(pos))) {
        const c = column();
        if (c > parent || (c === parent && src[pos] === '-' && isSpaceOrEnd(src[pos + 1]))) {
          const inner = readBlock(parent, c);
          if (inner.k === 'a' || (props.anchor && inner.anchor)) fail();
          if (props.anchor) withAnchor(inner as YValueNode, props);
          if (props.tag && inner.k === 's') return Object.assign(inner, scalar(inner.source, false, inner.line, props));
          return inner;
        }
      }
      pos = save;
      return nullNode(line, props);
    }
    return readInline(parent, line, props);
  };

  const readSeq = (col: number): YSeq => {
    const node: YSeq = { k: 'q', items: [], line: lineAt(pos) };
    for (;;) {
      pos++; // the dash
      node.items.push(readValue(col, false));
      const save = pos;
      if (!nextContent() || isDocMarker(lineStartOf(pos))) {
        pos = save;
        return node;
      }
      const c = column();
      if (c < col || (c === col && !(src[pos] === '-' && isSpaceOrEnd(src[pos + 1])))) {
        pos = save;
        return node;
      }
      if (c > col) fail();
    }
  };

  const readMap = (col: number): YMap => {
    const node: YMap = { k: 'm', items: [], line: lineAt(pos) };
    for (;;) {
      const keyLine = lineAt(pos);
      const end = keyEnd();
      if (end < 0) fail();
      const props = readProps();
      let key: YNode;
      if (src[pos] === '*') key = alias();
      else if (src[pos] === '"' || src[pos] === "'") key = scalar(readQuoted(col), false, keyLine, props);
      else if (src[pos] === ':' && isSpaceOrEnd(src[pos + 1])) key = nullNode(keyLine, props);
      else {
        const start = pos;
        pos = end;
        key = scalar(src.slice(start, end).replace(/[ \t]+$/, ''), true, keyLine, props);
      }
      skipBlanks();
      if (src[pos] !== ':') fail();
      pos++;
      addPair(node, key, keyLine, readValue(col, true));
      const save = pos;
      if (!nextContent() || isDocMarker(lineStartOf(pos))) {
        pos = save;
        return node;
      }
      const c = column();
      if (c < col) {
        pos = save;
        return node;
      }
      if (c > col || (src[pos] === '-' && isSpaceOrEnd(src[pos + 1]))) fail();
    }
  };

  // ---------- documents ----------

  const docs: (YNode | null)[] = [];
  const atMarker = (marker: string) => atLineStart() && src.startsWith(marker, pos) && isDocMarker(pos);
  while (nextContent()) {
    anchors = new Map();
    if (atLineStart() && src[pos] === '%') {
      // Directives (%YAML, %TAG) stand before a "---".
      while (atLineStart() && src[pos] === '%') {
        const end = src.indexOf('\n', pos) < 0 ? src.length : src.indexOf('\n', pos);
        if (/^%YAML\b/.test(src.slice(pos, end)) && !/^%YAML[ \t]+\d+\.\d+[ \t]*(?:#.*)?$/.test(src.slice(pos, end))) fail();
        pos = end;
        if (!nextContent()) fail();
      }
      if (!atMarker('---')) fail();
    }
    // A document end marker alone ends an empty document.
    if (atMarker('...')) {
      docs.push(null);
      pos += 3;
      skipToLineEnd();
      continue;
    }
    if (atMarker('---')) {
      pos += 3;
      skipBlanks();
      if (src[pos] === '#' || isBreakOrEnd(src[pos])) {
        skipToLineEnd();
        if (!nextContent()) {
          docs.push(null);
          break;
        }
      }
    }
    let content: YNode | null = null;
    if (!atMarker('---') && !atMarker('...')) {
      content = readBlock(-1, column());
      if (nextContent() && !atMarker('---') && !atMarker('...')) fail();
    }
    docs.push(content);
    if (atMarker('...')) {
      pos += 3;
      skipToLineEnd();
    }
  }
  return docs;
}
