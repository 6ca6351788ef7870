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

// Some files spend long stretches waiting on the program's own clocks (a token's lifetime, a
// silent stream given up after a minute), and the longest files, which start together, are
// those: the machine then sits half idle. As make's load limit does, one more file starts while
// less than 60 % of the cores have been busy over the last seconds, up to one a core but one.
// Not when the number is set, nor when this process may use only some of the machine's cores
// (the idle share is the whole machine's).
const extraJobs = process.env.VQ_E2E_JOBS || os.cpus().length !== os.availableParallelism()
  ? jobs
  : Math.max(jobs, Math.min(files.length, os.availableParallelism() - 1));
const IDLE_WINDOW_S = 3;
const EXTRA_START_GAP_MS = 8000;
/** Busy and total CPU ticks of the whole machine so far. */
function cpuTicks() {
  const f = fs.readFileSync('/proc/stat', 'utf8').split('\n')[0].trim().split(/\s+/).slice(1, 9).map(Number);
  const total = f.reduce((a, b) => a + b, 0);
  return { busy: total - f[3] - f[4], total };
}

// The times of the last run on this machine, kept in the user's cache so that a fresh clone
// (as CI makes for every run) still starts the longest files first: with four at a time a long
// file started last ends alone. A file not timed yet starts first (it may be long), then the
// larger files. The times only order the files.
const cacheHome = process.env.XDG_CACHE_HOME || path.join(os.homedir(), '.cache');
const timesFile = path.join(cacheHome, 'velquist', 'e2e-times.json');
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

process.stdout.write(`[e2e] ${files.length} files, ${jobs} at a time${extraJobs > jobs ? ` (up to ${extraJobs} while the cores are idle)` : ''} (${os.availableParallelism()} cores)\n`);
/** How many files ran at once: the file-milliseconds run side by side, and the most at a time. */
const concurrency = { fileMs: 0, most: 0 };
{
  /** @type {Set<Promise<void>>} */
  const inFlight = new Set();
  const start = (file) => {
    track();
    const p = runFile(file).then(() => {
      track();
      inFlight.delete(p);
    });
    inFlight.add(p);
  };
  const samples = [cpuTicks()];
  let lastExtra = 0;
  let lastChange = Date.now();
  const track = () => {
    const now = Date.now();
    concurrency.fileMs += inFlight.size * (now - lastChange);
    concurrency.most = Math.max(concurrency.most, inFlight.size);
    lastChange = now;
  };
  while (queue.length > 0 || inFlight.size > 0) {
    track();
    if (queue.length > 0 && inFlight.size < jobs) {
      start(/** @type {string} */ (queue.shift()));
      continue;
    }
    const first = samples[0];
    const last = samples[samples.length - 1];
    const busyShare = (last.busy - first.busy) / Math.max(1, last.total - first.total);
    if (queue.length > 0 && inFlight.size < extraJobs && samples.length > IDLE_WINDOW_S
      && busyShare < 0.6 && Date.now() - lastExtra > EXTRA_START_GAP_MS) {
      start(/** @type {string} */ (queue.shift()));
      lastExtra = Date.now();
      samples.splice(0, samples.length - 1);
      continue;
    }
    await Promise.race([new Promise((r) => setTimeout(r, 1000)), ...inFlight]);
    samples.push(cpuTicks());
    if (samples.length > IDLE_WINDOW_S + 1) samples.shift();
  }
}

const firstPassMs = Date.now() - started;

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
  fs.mkdirSync(path.dirname(timesFile), { recursive: true });
  fs.writeFileSync(timesFile, `${JSON.stringify({ ...lastTimes, ...times }, null, 2)}\n`);
} catch {
  // No cache to keep them in: the next run starts by size again.
}
const failed = [...results].filter(([, r]) => !r.ok).map(([f]) => f);
const slowest = [...results].sort((a, b) => b[1].ms - a[1].ms).slice(0, 5)
  .map(([f, r]) => `${f} ${(r.ms / 1000).toFixed(0)} s`).join(', ');
const sideBySideMs = concurrency.fileMs / Math.max(1, firstPassMs);
process.stdout.write(`[e2e] ${results.size - failed.length}/${files.length} files passed in ${((Date.now() - started) / 1000).toFixed(0)} s `
  + `(${sideBySideMs.toFixed(1)} at a time on average, ${concurrency.most} at most); slowest: ${slowest}\n`);
if (passedAlone.length) process.stdout.write(`[e2e] failed side by side, passed alone: ${passedAlone.join(' ')}\n`);
if (failed.length) {
  process.stdout.write(`[e2e] failed: ${failed.join(' ')}\n`);
  process.exitCode = 1;
}
