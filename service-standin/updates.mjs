// HTTPS stand-in of the update endpoint and the package host, for the updater's end-to-end
// test. Loopback only. Its certificate comes from a throw-away CA made by `openssl` at test
// time; the program's test build trusts that CA (and only the test build can).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';

const HOST = '127.0.0.1';

/**
 * Makes a CA and a server certificate for 127.0.0.1 and localhost in `dir`, valid for one day.
 * @param {string} dir
 * @returns {{caFile: string, key: Buffer, cert: Buffer}}
 */
export function makeTestCertificates(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const f = (name) => path.join(dir, name);
  const openssl = (...args) => execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
  openssl('req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-days', '1',
    '-subj', '/CN=Velquist updater test CA', '-keyout', f('ca.key'), '-out', f('ca.pem'),
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  openssl('req', '-new', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes',
    '-subj', '/CN=localhost', '-keyout', f('server.key'), '-out', f('server.csr'));
  fs.writeFileSync(f('server.ext'), [
    'basicConstraints=critical,CA:FALSE',
    'keyUsage=critical,digitalSignature',
    'extendedKeyUsage=serverAuth',
    'subjectAltName=IP:127.0.0.1,DNS:localhost',
    '',
  ].join('\n'));
  openssl('x509', '-req', '-in', f('server.csr'), '-CA', f('ca.pem'), '-CAkey', f('ca.key'), '-CAcreateserial',
    '-days', '1', '-extfile', f('server.ext'), '-out', f('server.pem'));
  return { caFile: f('ca.pem'), key: fs.readFileSync(f('server.key')), cert: fs.readFileSync(f('server.pem')) };
}

/**
 * @typedef {object} Served
 * @property {number} [status] default 200
 * @property {Buffer | string} [body]
 * @property {string} [location] sent with a redirect status
 * @property {boolean} [omitLength] send the body chunked, without Content-Length
 * @property {number} [chunkSize] write the body in chunks of this size (default 64 KiB)
 *
 * @typedef {object} UpdateRequest
 * @property {string} method
 * @property {string} path
 * @property {string | undefined} host the Host header
 * @property {string | undefined} authorization
 * @property {string | undefined} accept
 */

/**
 * Starts the HTTPS server. `files` maps a path to what it serves; anything else is 404.
 * @param {{port?: number, key: Buffer, cert: Buffer}} options
 * @returns {Promise<{url: string, port: number, files: Map<string, Served>, requests: UpdateRequest[], close: () => Promise<void>}>}
 */
export async function startUpdateServer({ port = 0, key, cert }) {
  /** @type {Map<string, Served>} */
  const files = new Map();
  /** @type {UpdateRequest[]} */
  const requests = [];
  const server = https.createServer({ key, cert }, (req, res) => {
    const pathname = new URL(req.url || '/', `https://${HOST}`).pathname;
    requests.push({
      method: req.method || '',
      path: pathname,
      host: req.headers.host,
      authorization: req.headers.authorization,
      accept: req.headers.accept,
    });
    const served = req.method === 'GET' ? files.get(pathname) : undefined;
    if (!served) {
      res.writeHead(req.method === 'GET' ? 404 : 405, { 'content-type': 'text/plain' });
      res.end(req.method === 'GET' ? 'Not Found' : 'Method Not Allowed');
      return;
    }
    const status = served.status ?? 200;
    if (served.location) {
      res.writeHead(status, { location: served.location, 'content-length': 0 });
      res.end();
      return;
    }
    const body = Buffer.isBuffer(served.body) ? served.body : Buffer.from(served.body ?? '');
    /** @type {Record<string, string | number>} */
    const headers = { 'content-type': 'application/octet-stream' };
    if (!served.omitLength) headers['content-length'] = body.length;
    res.writeHead(status, headers);
    const size = served.chunkSize ?? 64 * 1024;
    for (let i = 0; i < body.length; i += size) res.write(body.subarray(i, i + size));
    res.end();
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, HOST, () => resolve(undefined));
  });
  const addr = /** @type {import('node:net').AddressInfo} */ (server.address());
  return {
    url: `https://${HOST}:${addr.port}`,
    port: addr.port,
    files,
    requests,
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      }),
  };
}
