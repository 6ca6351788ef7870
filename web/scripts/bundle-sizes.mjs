// What each chunk, and each package or source folder inside it, adds to the front end as the
// program embeds it (brotli at its highest quality, like framework/tools/embed.cpp).
// A part's figure is its marginal cost: the chunk's brotli size minus that of the chunk with the
// part's code left out (both minified here again, without dead-code removal, from the chunk as
// rendered before minification: leaving a root out would otherwise drop all it reaches),
// so what it shares with the rest of its chunk is not counted twice.
// Usage: npm run sizes [-- --depth N] [-- --json out.json]   (N: folder depth for our own code, 2)
import { build } from 'vite';
import { minifySync } from 'rolldown/utils';
import { brotliCompressSync, constants } from 'node:zlib';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = fileURLToPath(new URL('..', import.meta.url));
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const depth = Number(option('--depth', '2'));
const jsonOut = option('--json', null);

const brotli = (text) =>
  brotliCompressSync(Buffer.from(text), {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_LGWIN]: 22 },
  }).length;

/** The package (node_modules/<name> or <@scope/name>) or our own folder a module belongs to. */
function partOf(id) {
  const clean = id.replace(/^\0/, '').replace(/\?.*$/, '');
  const nm = clean.lastIndexOf(`node_modules${sep}`);
  if (nm >= 0) {
    const rest = clean.slice(nm + 'node_modules/'.length).split(sep);
    return `npm:${rest[0].startsWith('@') ? `${rest[0]}/${rest[1]}` : rest[0]}`;
  }
  if (!clean.startsWith(web)) return clean;
  const parts = relative(web, clean).split(sep);
  return parts.slice(0, Math.min(depth, parts.length - 1)).join('/') || parts[0];
}

const chunks = [];
const out = mkdtempSync(join(tmpdir(), 'vq-sizes-'));
await build({
  root: web,
  logLevel: 'warn',
  build: { outDir: out, emptyOutDir: true },
  plugins: [
    {
      name: 'vq-bundle-sizes',
      apply: 'build',
      // Before minification, where each module's rendered code is still in the chunk as it is.
      renderChunk(code, c) {
        const parts = new Map();
        for (const [id, m] of Object.entries(c.modules)) {
          if (!m.code) continue;
          const p = partOf(id);
          parts.set(p, [...(parts.get(p) ?? []), m.code]);
        }
        chunks.push({ key: c.moduleIds.join('\n'), rendered: code, parts });
        return null;
      },
      generateBundle(_options, bundle) {
        for (const c of Object.values(bundle)) {
          if (c.type !== 'chunk') continue;
          const mine = chunks.find((x) => x.key === c.moduleIds.join('\n'));
          Object.assign(mine, { file: c.fileName, code: c.code });
        }
      },
    },
  ],
});

const minified = (code) =>
  minifySync('chunk.js', code, { module: true, compress: false, mangle: true, codegen: { removeWhitespace: true } }).code;

const report = { chunks: [], files: {}, total: 0 };
const walk = (dir) =>
  readdirSync(dir).flatMap((f) => {
    const p = join(dir, f);
    if (f.startsWith('.')) return [];
    return statSync(p).isDirectory() ? walk(p) : [p];
  });
for (const p of walk(out)) {
  const size = brotli(readFileSync(p));
  report.files[relative(out, p)] = size;
  report.total += size;
}

for (const c of chunks.sort((a, b) => b.code.length - a.code.length)) {
  const whole = brotli(c.code);
  const again = brotli(minified(c.rendered));
  const parts = [];
  for (const [name, codes] of c.parts) {
    let without = c.rendered;
    for (const code of codes) without = without.replace(code, '');
    const plain = codes.reduce((n, s) => n + s.length, 0);
    parts.push({ name, plain, brotli: again - brotli(minified(without)) });
  }
  parts.sort((a, b) => b.brotli - a.brotli);
  report.chunks.push({ file: c.file, plain: c.code.length, brotli: whole, parts });
}
rmSync(out, { recursive: true, force: true });

const pad = (s, n) => String(s).padStart(n);
for (const c of report.chunks) {
  console.log(`${c.file}  ${c.plain} plain, ${c.brotli} brotli`);
  for (const p of c.parts) if (p.brotli >= 100) console.log(`  ${pad(p.brotli, 7)} ${pad(p.plain, 8)}  ${p.name}`);
}
const css = Object.entries(report.files).filter(([f]) => f.endsWith('.css'));
console.log(`style sheets: ${css.reduce((n, [, s]) => n + s, 0)} brotli in ${css.length} files`);
console.log(`total as embedded (every file, brotli): ${report.total}`);
if (jsonOut) writeFileSync(jsonOut, JSON.stringify(report, null, 2));
