// read_checkup_csv as the page sees it: the records arrive beside the reply as a stream and are
// assembled into the same CheckupCsvData, whatever the fields hold; a file whose one field is
// most of it is refused before the page gets any of it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launch } from '../lib/index.mjs';

/** @type {import('../lib/index.mjs').App} */
let app;
let dir;

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vq-e2e-csv-'));
  // The file at the size limit takes a while through the web view's scheme handler.
  app = await launch({ scriptTimeoutMs: 300000 });
}, { timeout: 90000 });

after(async () => {
  await app?.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

const quote = (f) => '"' + f.replaceAll('"', '""') + '"';
const csvOf = (records) => records.map((r) => r.map(quote).join(',')).join('\r\n') + '\r\n';

describe('read_checkup_csv', { timeout: 600000 }, () => {
  test('fields of any content and size reach the page unchanged', async () => {
    const controls = Array.from({ length: 32 }, (_, i) => String.fromCharCode(i)).join('');
    const records = [
      ['受診者番号', '氏名', ''],
      [controls, '\uFEFF先頭に BOM', '"引用", カンマ\r\n改行'],
      ['😀 𠮷', 'あ'.repeat(300000), ''], // one field longer than a frame of the stream (256 KiB), within a field's 1 MiB
      ['short row'],
    ];
    const file = path.join(dir, 'tricky.csv');
    fs.writeFileSync(file, csvOf(records));
    const r = await app.invoke('read_checkup_csv', { path: file });
    assert.equal(r.ok, true, r.error);
    assert.deepEqual(Object.keys(r.value), ['headers', 'rows', 'encoding', 'path', 'mtime_ms']);
    assert.deepEqual(r.value.headers, records[0]);
    assert.deepEqual(r.value.rows, records.slice(1));
    assert.equal(r.value.encoding, 'utf-8');
    assert.equal(r.value.path, file);
    assert.equal(r.value.mtime_ms, Math.trunc(fs.statSync(file).mtimeMs));
  });

  test('a file at the size limit that is one field (NUL bytes) is refused at once, in Japanese', async () => {
    const file = path.join(dir, 'nul.csv');
    const fd = fs.openSync(file, 'w');
    fs.ftruncateSync(fd, 256 * 1024 * 1024); // a sparse file: 256 MiB of zero bytes
    fs.closeSync(fd);
    const r = await app.runAsync(async (p) => {
      const started = performance.now();
      let longestGap = 0;
      let last = performance.now();
      const timer = setInterval(() => {
        longestGap = Math.max(longestGap, performance.now() - last);
        last = performance.now();
      }, 20);
      const answers = [];
      try {
        // As the view reads it: the header row alone, then the records.
        for (const args of [{ path: p, headersOnly: true }, { path: p, columns: [0] }]) {
          answers.push(await window.__VQ__.invoke('read_checkup_csv', args).then(() => 'read', (e) => e));
        }
        return { answers, ms: performance.now() - started, longestGap };
      } finally {
        clearInterval(timer);
      }
    }, file);
    fs.rmSync(file);
    assert.equal(r.ok, true, JSON.stringify(r.error));
    const refusal = 'CSV読込に失敗しました: ヘッダ行が大きすぎます（上限 1 MiB）。健診システムのCSV出力か確認してください';
    assert.deepEqual(r.value.answers, [refusal, refusal]);
    process.stderr.write(`[e2e] 256 MiB of NUL, refused twice: ${Math.round(r.value.ms)} ms, longest gap between timer ticks ${Math.round(r.value.longestGap)} ms\n`);
  });

  test('a folder with a looping link still answers its good export; a path with a NUL is refused', async () => {
    const folder = path.join(dir, 'exports');
    fs.mkdirSync(folder);
    fs.writeFileSync(path.join(folder, 'export.csv'), 'ID\n1\n');
    fs.symlinkSync('x.csv', path.join(folder, 'x.csv'));
    const r = await app.invoke('read_checkup_csv', { path: folder });
    assert.equal(r.ok, true, r.error);
    assert.equal(r.value.path, path.join(folder, 'export.csv'));
    assert.deepEqual(r.value.rows, [['1']]);
    const withNul = path.join(folder, 'export.csv') + '\0.txt';
    assert.deepEqual(await app.invoke('read_checkup_csv', { path: withNul }), { ok: false, error: 'CSVのパスが存在しません: ' + withNul });
  });

  test('reads stuck on FIFOs are refused at once and windows still open', async () => {
    const fifo = path.join(dir, 'stalled.csv');
    execFileSync('mkfifo', [fifo]);
    const writer = fs.openSync(fifo, fs.constants.O_RDWR | fs.constants.O_NONBLOCK); // a writer that never writes
    try {
      const answers = await app.runAsync(async (p) => {
        const calls = Array.from({ length: 8 }, () => window.__VQ__.invoke('read_checkup_csv', { path: p }).then(() => 'answered', (e) => e));
        return Promise.all(calls);
      }, fifo);
      assert.equal(answers.ok, true, JSON.stringify(answers.error));
      assert.deepEqual(answers.value, Array(8).fill('CSV読込に失敗しました: 通常のファイルではないため読み込めません'));
      assert.deepEqual(await app.invoke('open_settings_window'), { ok: true, value: null });
    } finally {
      fs.closeSync(writer);
    }
  });
});
