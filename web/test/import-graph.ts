// The import graph between the feature folders, for the cycle test. Sources are keyed by their
// path relative to web/ ("panels/index.ts"); imports are read with a few patterns, which is
// enough for this code base's own plain import and export forms.

export const FEATURES = ['authoring', 'panels', 'aggregation'];

const IMPORT_PATTERNS = [
  /\b(?:import|export)\s[^'"]*?\bfrom\s*['"]([^'"]+)['"]/g, // import … from, export … from
  /\bimport\s*['"]([^'"]+)['"]/g, // import './x'
  /\bimport\(\s*['"]([^'"]+)['"]\s*\)/g, // import('./x')
];

/** The relative import paths of a source text. */
export function importsOf(text: string): string[] {
  const found = new Set<string>();
  for (const pattern of IMPORT_PATTERNS) for (const m of text.matchAll(pattern)) if (m[1]!.startsWith('.')) found.add(m[1]!);
  return [...found];
}

function joinPath(dir: string, relative: string): string {
  const parts = dir ? dir.split('/') : [];
  for (const part of relative.split('/')) {
    if (part === '..') parts.pop();
    else if (part !== '.' && part !== '') parts.push(part);
  }
  return parts.join('/');
}

/** The source file an import names, if it is one of the files given. */
function resolveImport(from: string, specifier: string, files: ReadonlySet<string>): string | undefined {
  const base = joinPath(from.slice(0, from.lastIndexOf('/') + 1).replace(/\/$/, ''), specifier);
  return [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`].find((c) => files.has(c));
}

/** A file's unit: its shared part, else its feature folder, else none (the platform and the rest). */
function unitOf(file: string, sharedParts: readonly string[]): string | undefined {
  const part = sharedParts.find((p) => file.startsWith(`${p}/`));
  if (part) return part;
  const top = file.split('/')[0]!;
  return FEATURES.includes(top) ? top : undefined;
}

/** unit → unit it imports → one import chain that shows it ("a.ts → platform/x.ts → b.ts"). */
export type UnitGraph = Map<string, Map<string, string>>;

/**
 * The units' imports of each other. Files outside every unit (the platform) are passed through,
 * so a feature that reaches another one by way of the platform imports it too; a unit that
 * reaches itself by way of the platform imports itself.
 */
export function unitGraph(sources: Readonly<Record<string, string>>, sharedParts: readonly string[]): UnitGraph {
  const files = new Set(Object.keys(sources));
  const importsCache = new Map<string, string[]>();
  const targetsOf = (file: string): string[] => {
    let targets = importsCache.get(file);
    if (!targets) {
      targets = importsOf(sources[file]!).flatMap((specifier) => resolveImport(file, specifier, files) ?? []);
      importsCache.set(file, targets);
    }
    return targets;
  };

  const graph: UnitGraph = new Map();
  for (const start of files) {
    const unit = unitOf(start, sharedParts);
    if (!unit) continue;
    const edges = graph.get(unit) ?? new Map<string, string>();
    graph.set(unit, edges);
    const seen = new Set<string>();
    const queue: string[][] = [[start]];
    while (queue.length > 0) {
      const chain = queue.shift()!;
      for (const target of targetsOf(chain.at(-1)!)) {
        if (seen.has(target)) continue;
        seen.add(target);
        const targetUnit = unitOf(target, sharedParts);
        const path = [...chain, target];
        if (targetUnit === undefined) queue.push(path);
        else if (targetUnit !== unit || path.length > 2) {
          if (!edges.has(targetUnit)) edges.set(targetUnit, path.join(' → '));
        }
      }
    }
  }
  return graph;
}

/** One cycle of the graph, as the import chains that make it, or undefined when there is none. */
export function findCycle(graph: UnitGraph): string[] | undefined {
  const state = new Map<string, 'open' | 'done'>();
  const stack: string[] = [];
  const visit = (unit: string): string[] | undefined => {
    state.set(unit, 'open');
    stack.push(unit);
    for (const next of graph.get(unit)?.keys() ?? []) {
      if (state.get(next) === 'open') {
        const loop = [...stack.slice(stack.indexOf(next)), next];
        return loop.slice(1).map((to, i) => graph.get(loop[i]!)!.get(to)!);
      }
      if (!state.has(next)) {
        const found = visit(next);
        if (found) return found;
      }
    }
    stack.pop();
    state.set(unit, 'done');
    return undefined;
  };
  for (const unit of graph.keys()) {
    if (state.has(unit)) continue;
    const found = visit(unit);
    if (found) return found;
  }
  return undefined;
}
