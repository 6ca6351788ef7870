// A small reader of multipart/form-data bodies (RFC 7578): enough for the document and image
// uploads of the program. Parts are split on the boundary in the raw bytes, so file contents
// pass through unchanged; only the part headers are read as text.
import { HttpError, readBody } from './json.mjs';

/**
 * @typedef {object} FormPart
 * @property {string} name
 * @property {string | null} filename null for a plain field
 * @property {string} contentType the part's type ("text/plain" when it names none)
 * @property {Buffer} data
 */

/** The boundary of a multipart/form-data content type, or null. @param {string | undefined} contentType */
export function boundaryOf(contentType) {
  const type = String(contentType ?? '');
  if (!/^multipart\/form-data\s*(;|$)/i.test(type)) return null;
  const m = /;\s*boundary=(?:"([^"]+)"|([^;\s]+))/i.exec(type);
  const boundary = m ? (m[1] ?? m[2]) : null;
  // RFC 2046: 1 to 70 characters.
  return boundary && boundary.length <= 70 ? boundary : null;
}

/** Reads `name="…"` style parameters of a Content-Disposition value. @param {string} value */
function dispositionParams(value) {
  /** @type {Record<string, string>} */
  const out = {};
  const re = /;\s*([A-Za-z0-9_*-]+)=(?:"((?:[^"\\]|\\.)*)"|([^;]*))/g;
  let m;
  while ((m = re.exec(value))) {
    const key = m[1].toLowerCase();
    out[key] = m[2] !== undefined ? m[2].replace(/\\(.)/g, '$1') : m[3].trim();
  }
  // filename*=UTF-8''… (RFC 5987) wins over the plain form.
  if (out['filename*']) {
    const ext = /^UTF-8''(.*)$/i.exec(out['filename*']);
    if (ext) {
      try {
        out.filename = decodeURIComponent(ext[1]);
      } catch {
        // keep the plain form
      }
    }
  }
  return out;
}

/**
 * Splits a multipart body into its parts; throws HttpError 400 when the body is not one.
 * @param {Buffer} body @param {string} boundary @returns {FormPart[]}
 */
export function parseMultipart(body, boundary) {
  const delimiter = Buffer.from(`--${boundary}`);
  const parts = [];
  let at = body.indexOf(delimiter);
  if (at < 0) throw new HttpError(400, 'Malformed multipart body: no boundary');
  for (;;) {
    at += delimiter.length;
    // "--" after a delimiter closes the body.
    if (body[at] === 0x2d && body[at + 1] === 0x2d) break;
    if (body[at] === 0x0d && body[at + 1] === 0x0a) at += 2;
    else throw new HttpError(400, 'Malformed multipart body: bad delimiter line');
    const next = body.indexOf(Buffer.from(`\r\n--${boundary}`), at);
    if (next < 0) throw new HttpError(400, 'Malformed multipart body: unterminated part');
    const part = body.subarray(at, next);
    const headerEnd = part.indexOf('\r\n\r\n');
    if (headerEnd < 0) throw new HttpError(400, 'Malformed multipart body: part without headers');
    /** @type {Record<string, string>} */
    const headers = {};
    for (const line of part.subarray(0, headerEnd).toString('utf8').split('\r\n')) {
      const colon = line.indexOf(':');
      if (colon > 0) headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
    }
    const disposition = headers['content-disposition'] ?? '';
    if (!/^form-data\b/i.test(disposition)) throw new HttpError(400, 'Malformed multipart body: part is not form-data');
    const params = dispositionParams(disposition);
    if (!params.name) throw new HttpError(400, 'Malformed multipart body: part without a name');
    parts.push({
      name: params.name,
      filename: params.filename ?? null,
      contentType: headers['content-type'] ?? 'text/plain',
      data: Buffer.from(part.subarray(headerEnd + 4)),
    });
    at = next + 2;
  }
  return parts;
}

/** Reads a request's multipart form; 415 for any other content type. @param {import('node:http').IncomingMessage} req */
export async function readMultipart(req) {
  const boundary = boundaryOf(req.headers['content-type']);
  if (!boundary) throw new HttpError(415, 'Expected a multipart/form-data body');
  return parseMultipart(await readBody(req), boundary);
}
