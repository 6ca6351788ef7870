#!/usr/bin/env node
// Runs the end-to-end files side by side. Every launch has its own X server, session bus,
// ports and profile, so files do not share anything but the machine; how many run at once
// follows the cores this process may use (VQ_E2E_JOBS overrides it). Each file's output is
// printed whole when it ends, with its time; the longest files of the last run start first.
//
// Usage: node run.mjs [files...]   (default: every tests/*.test.mjs)
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { binaryPath } from './lib/app.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const files = (process.argv.length > 2 ? process.argv.slice(2) : fs.readdirSync(path.join(here, 'tests'))
  .filter((f) => f.endsWith('.test.mjs'))
  .map((f) => path.join('tests', f)))
  .map((f) => path.resolve(f));

/** Parallel files for `cores` cores: a file drives a whole program and its web processes. */
function jobsFor(cores, fileCount, override) {
  const asked = Number.parseInt(override ?? '', 10);
  // Half the cores: each file drives a program with its web processes, an X server and a
  // driver; with one a core the slowest steps of several files ran past their bounds.
  const jobs = Number.isFinite(asked) && asked > 0 ? asked : Math.max(1, Math.floor(cores / 2));
  return Math.max(1, Math.min(jobs, fileCount));
}
const jobs = jobsFor(os.availableParallelism(), files.length, process.env.VQ_E2E_JOBS);

// The times of the last run sit beside the test build; a file not timed yet starts first (it
// may be long), then the larger files.
const timesFile = path.join(path.dirname(binaryPath()), 'e2e-times.json');
let lastTimes = {};
try {
  lastTimes = JSON.parse(fs.readFileSync(timesFile, 'utf8'));
} catch {
  // First run on this build tree.
}
const name = (f) => path.relative(here, f);
const weight = (f) => lastTimes[name(f)] ?? Number.MAX_SAFE_INTEGER - (1e9 - fs.statSync(f).size);
const queue = [...files].sort((a, b) => weight(b) - weight(a));

const started = Date.now();
/** @type {Map<string, {ms: number, ok: boolean}>} */
const results = new Map();
/** @type {Set<import('node:child_process').ChildProcess>} */
const running = new Set();

const FILE_LIMIT_MS = 12 * 60000;

function runFile(file) {
  return new Promise((resolve) => {
    const t0 = Date.now();
    const child = spawn(process.execPath, ['--test', '--test-reporter=spec', file], {
      cwd: here,
      env: process.env,
      stdio: ['ignore', 'pipe', 'pipe'],
      // A group of its own, so that a stop reaches the file's test process itself, whose
      // harness then stops what it started (node --test does not pass SIGTERM on).
      detached: true,
    });
    running.add(child);
    // A file that has not ended in this time has hung (its own suites end far sooner): it is
    // stopped and counted as failed, so that the run itself always ends.
    const limit = setTimeout(() => {
      chunks.push(Buffer.from(`\n[e2e] ${name(file)} stopped after ${FILE_LIMIT_MS / 60000} min\n`));
      try {
        process.kill(-(/** @type {number} */ (child.pid)), 'SIGTERM');
      } catch {
        // Already gone.
      }
    }, FILE_LIMIT_MS);
    const chunks = [];
    child.stdout.on('data', (d) => chunks.push(d));
    child.stderr.on('data', (d) => chunks.push(d));
    child.on('close', (code, signal) => {
      clearTimeout(limit);
      running.delete(child);
      const ms = Date.now() - t0;
      const ok = code === 0;
      results.set(name(file), { ms, ok });
      const head = `--- ${name(file)}: ${ok ? 'ok' : `FAILED (${signal ?? `exit ${code}`})`} (${(ms / 1000).toFixed(1)} s)`;
      process.stdout.write(`${head}\n${Buffer.concat(chunks).toString()}${ok ? '' : `${head}\n`}`);
      resolve();
    });
  });
}

for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(signal, () => {
    // Each file's harness stops what it started on these signals.
    for (const child of running) {
      try {
        process.kill(-(/** @type {number} */ (child.pid)), signal);
      } catch {
        // Already gone.
      }
    }
    process.exitCode = 130;
  });
}

process.stdout.write(`[e2e] ${files.length} files, ${jobs} at a time (${os.availableParallelism()} cores)\n`);
await Promise.all(Array.from({ length: jobs }, async () => {
  for (let file = queue.shift(); file; file = queue.shift()) await runFile(file);
}));

// A file that failed side by side runs once more alone, with the machine to itself: one that
// passes then is named as such below (its timing bounds met only alone), one that fails again
// fails the run.
const failedFirst = [...results].filter(([, r]) => !r.ok).map(([f]) => path.join(here, f));
for (const file of failedFirst) {
  process.stdout.write(`[e2e] ${name(file)} again, alone\n`);
  await runFile(file);
}
const passedAlone = failedFirst.map(name).filter((f) => results.get(f)?.ok);

const times = Object.fromEntries([...results].map(([f, r]) => [f, r.ms]));
try {
  fs.writeFileSync(timesFile, `${JSON.stringify({ ...lastTimes, ...times }, null, 2)}\n`);
} catch {
  // No build tree to keep them in: the next run starts by size again.
}
const failed = [...results].filter(([, r]) => !r.ok).map(([f]) => f);
const slowest = [...results].sort((a, b) => b[1].ms - a[1].ms).slice(0, 5)
  .map(([f, r]) => `${f} ${(r.ms / 1000).toFixed(0)} s`).join(', ');
process.stdout.write(`[e2e] ${results.size - failed.length}/${files.length} files passed in ${((Date.now() - started) / 1000).toFixed(0)} s; slowest: ${slowest}\n`);
if (passedAlone.length) process.stdout.write(`[e2e] failed side by side, passed alone: ${passedAlone.join(' ')}\n`);
if (failed.length) {
  process.stdout.write(`[e2e] failed: ${failed.join(' ')}\n`);
  process.exitCode = 1;
}
