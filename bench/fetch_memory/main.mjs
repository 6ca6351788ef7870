// Memory of the program while pages hold response bodies they do not read: a loopback server
// answers three fetches of the main window with 100 MB each; the page keeps the responses and
// never reads them. Prints `name value` lines: the program's resident memory idle, with the
// three bodies unread, and after a new page loads in the window (its transfers are then dropped).
//   node bench/fetch_memory/main.mjs [test build binary]   (default build/test/velquist)
// Drives the test build through the end-to-end harness (WebDriver under a private Xvfb).
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, sleep, waitFor } from '../../e2e/lib/index.mjs';

const BODY_BYTES = 100 * 1000 * 1000;
const FETCHES = 3;
const here = path.dirname(fileURLToPath(import.meta.url));
const binary = path.resolve(process.argv[2] ?? path.join(here, '../../build/test/velquist'));

const block = Buffer.alloc(1 << 20, 0x61);
let sent = 0;
const sockets = new Set();
const server = http.createServer((req, res) => {
  res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': String(BODY_BYTES) });
  let left = BODY_BYTES;
  const pump = () => {
    while (left > 0) {
      const piece = left >= block.length ? block : block.subarray(0, left);
      left -= piece.length;
      sent += piece.length;
      if (!res.write(piece)) return res.once('drain', pump);
    }
    res.end();
  };
  pump();
});
server.on('connection', (socket) => {
  sockets.add(socket);
  socket.on('close', () => sockets.delete(socket));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${server.address().port}`;

const rssKib = (pid) => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);

const app = await launch({ binary });
try {
  const [pid] = app.programPids();
  await sleep(5000); // let the front end settle
  const idle = rssKib(pid);

  const started = await app.runAsync(async (b, n) => {
    window.__benchHeld = [];
    for (let i = 0; i < n; i++) window.__benchHeld.push(await fetch(`${b}/body/${i}`));
    return window.__benchHeld.map((r) => r.status);
  }, base, FETCHES);
  if (!started.ok) throw new Error(`fetch failed: ${JSON.stringify(started.error)}`);
  // Until the server can send no more (or has sent everything).
  let last = -1;
  while (sent !== last && sent < FETCHES * BODY_BYTES) {
    last = sent;
    await sleep(1500);
  }
  await sleep(1000);
  const unread = rssKib(pid);
  const sentUnread = sent;

  await app.run(() => location.assign(`${location.href.split(/[?#]/)[0]}?again`));
  await waitFor(() => sockets.size === 0, { timeoutMs: 15000, what: 'the transfers to be dropped' }).catch(() => {});
  await sleep(3000);
  const reloaded = rssKib(pid);

  console.log(`fetch_idle_rss_kib ${idle}`);
  console.log(`fetch_three_unread_rss_kib ${unread}`);
  console.log(`fetch_unread_growth_kib ${unread - idle}`);
  console.log(`fetch_server_sent_bytes ${sentUnread}`);
  console.log(`fetch_after_reload_rss_kib ${reloaded}`);
  console.log(`fetch_open_connections_after_reload ${sockets.size}`);
} finally {
  for (const s of sockets) s.destroy();
  server.close();
  await app.close();
}
