// A small WebSocket (RFC 6455) endpoint over Node's HTTP upgrade, enough for the speech
// stand-in: the opening hand-shake, text and binary messages (fragmented or not), ping, close.
// No extensions, no sub-protocols. Client frames must be masked; server frames are not.
import crypto from 'node:crypto';

const GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';
const MAX_MESSAGE = 4 * 1024 * 1024;

export const OP = { continuation: 0, text: 1, binary: 2, close: 8, ping: 9, pong: 10 };

/** The Sec-WebSocket-Accept value for a client's key. @param {string} key */
export function acceptValue(key) {
  return crypto.createHash('sha1').update(key + GUID).digest('base64');
}

/**
 * One frame. The client side masks (`mask: true`), the server side does not.
 * @param {number} opcode @param {Buffer} payload @param {{mask?: boolean, fin?: boolean}} [options]
 */
export function encodeFrame(opcode, payload, { mask = false, fin = true } = {}) {
  const len = payload.length;
  const head = [(fin ? 0x80 : 0) | opcode];
  const maskBit = mask ? 0x80 : 0;
  if (len < 126) head.push(maskBit | len);
  else if (len < 65536) head.push(maskBit | 126, len >> 8, len & 0xff);
  else {
    head.push(maskBit | 127);
    const big = Buffer.alloc(8);
    big.writeBigUInt64BE(BigInt(len));
    head.push(...big);
  }
  if (!mask) return Buffer.concat([Buffer.from(head), payload]);
  const key = crypto.randomBytes(4);
  const body = Buffer.from(payload);
  for (let i = 0; i < body.length; i++) body[i] ^= key[i & 3];
  return Buffer.concat([Buffer.from(head), key, body]);
}

/**
 * Splits a byte stream into frames: `push` what arrives, then take frames with `next` until it
 * answers null. A protocol fault throws with the close code to answer, after the frames before
 * it have been taken.
 */
export class FrameReader {
  /** @param {{requireMask: boolean}} options */
  constructor({ requireMask }) {
    this.requireMask = requireMask;
    this.buf = Buffer.alloc(0);
  }

  /** @param {Buffer} chunk */
  push(chunk) {
    this.buf = this.buf.length ? Buffer.concat([this.buf, chunk]) : chunk;
  }

  /** @returns {{fin: boolean, opcode: number, payload: Buffer} | null} */
  next() {
    const b = this.buf;
    if (b.length < 2) return null;
    const fin = (b[0] & 0x80) !== 0;
    if (b[0] & 0x70) throw new ProtocolError(1002, 'reserved bits set');
    const opcode = b[0] & 0x0f;
    const masked = (b[1] & 0x80) !== 0;
    if (this.requireMask && !masked) throw new ProtocolError(1002, 'client frame not masked');
    let len = b[1] & 0x7f;
    let at = 2;
    if (len === 126) {
      if (b.length < 4) return null;
      len = b.readUInt16BE(2);
      at = 4;
    } else if (len === 127) {
      if (b.length < 10) return null;
      const big = b.readBigUInt64BE(2);
      if (big > BigInt(MAX_MESSAGE)) throw new ProtocolError(1009, 'frame too large');
      len = Number(big);
      at = 10;
    }
    if (len > MAX_MESSAGE) throw new ProtocolError(1009, 'frame too large');
    if (opcode >= 8 && (len > 125 || !fin)) throw new ProtocolError(1002, 'bad control frame');
    const maskAt = at;
    if (masked) at += 4;
    if (b.length < at + len) return null;
    const payload = Buffer.from(b.subarray(at, at + len));
    if (masked) for (let i = 0; i < len; i++) payload[i] ^= b[maskAt + (i & 3)];
    this.buf = b.subarray(at + len);
    return { fin, opcode, payload };
  }
}

export class ProtocolError extends Error {
  /** @param {number} code @param {string} reason */
  constructor(code, reason) {
    super(reason);
    this.code = code;
  }
}

/**
 * Joins frames into messages and answers pings; used by both ends.
 * @param {{requireMask: boolean, onText: (t: string) => void, onBinary: (b: Buffer) => void,
 *          onClose: (code: number) => void, send: (frame: Buffer) => void, mask: boolean, onPong?: () => void}} handlers
 */
export function messageAssembler({ requireMask, onText, onBinary, onClose, send, mask, onPong }) {
  const reader = new FrameReader({ requireMask });
  /** @type {{opcode: number, parts: Buffer[], size: number} | null} */
  let partial = null;
  return (/** @type {Buffer} */ chunk) => {
    reader.push(chunk);
    for (let f = reader.next(); f; f = reader.next()) {
      if (f.opcode === OP.ping) {
        send(encodeFrame(OP.pong, f.payload, { mask }));
      } else if (f.opcode === OP.pong) {
        onPong?.();
      } else if (f.opcode === OP.close) {
        onClose(f.payload.length >= 2 ? f.payload.readUInt16BE(0) : 1005);
        return;
      } else if (f.opcode === OP.continuation) {
        if (!partial) throw new ProtocolError(1002, 'continuation without a message');
        partial.parts.push(f.payload);
        partial.size += f.payload.length;
        if (partial.size > MAX_MESSAGE) throw new ProtocolError(1009, 'message too large');
        if (f.fin) {
          const { opcode, parts } = partial;
          partial = null;
          deliver(opcode, Buffer.concat(parts));
        }
      } else if (f.opcode === OP.text || f.opcode === OP.binary) {
        if (partial) throw new ProtocolError(1002, 'new message inside a fragmented one');
        if (f.fin) deliver(f.opcode, f.payload);
        else partial = { opcode: f.opcode, parts: [f.payload], size: f.payload.length };
      } else {
        throw new ProtocolError(1002, `unknown opcode ${f.opcode}`);
      }
    }
  };

  /** @param {number} opcode @param {Buffer} data */
  function deliver(opcode, data) {
    if (opcode === OP.binary) return onBinary(data);
    const text = new TextDecoder('utf-8', { fatal: true });
    let s;
    try {
      s = text.decode(data);
    } catch {
      throw new ProtocolError(1007, 'text frame is not UTF-8');
    }
    onText(s);
  }
}

/**
 * Completes the opening hand-shake on an upgraded socket, or refuses it with 400.
 * @param {import('node:http').IncomingMessage} req
 * @param {import('node:stream').Duplex} socket
 * @param {Buffer} head
 * @param {{onText: (t: string) => void, onBinary: (b: Buffer) => void, onClose?: (code: number) => void}} handlers
 * @returns {{sendText: (t: string) => void, sendBinary: (b: Buffer) => void, close: (code?: number, reason?: string) => void} | null}
 */
export function acceptWebSocket(req, socket, head, handlers) {
  const key = req.headers['sec-websocket-key'];
  const upgrade = String(req.headers.upgrade || '').toLowerCase();
  if (req.method !== 'GET' || upgrade !== 'websocket' || typeof key !== 'string' ||
      Buffer.from(key, 'base64').length !== 16 || req.headers['sec-websocket-version'] !== '13') {
    socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
    return null;
  }
  socket.write(
    'HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
      `Sec-WebSocket-Accept: ${acceptValue(key)}\r\n\r\n`,
  );
  let closing = false;
  const write = (/** @type {Buffer} */ frame) => {
    if (!socket.destroyed) socket.write(frame);
  };
  const close = (code = 1000, reason = '') => {
    if (closing) return;
    closing = true;
    const body = Buffer.alloc(2 + Buffer.byteLength(reason));
    body.writeUInt16BE(code, 0);
    body.write(reason, 2);
    write(encodeFrame(OP.close, body));
    socket.end();
  };
  const feed = messageAssembler({
    requireMask: true,
    mask: false,
    send: write,
    onText: (t) => !closing && handlers.onText(t),
    onBinary: (b) => !closing && handlers.onBinary(b),
    onClose: (code) => {
      handlers.onClose?.(code);
      close(code === 1005 ? 1000 : code);
    },
  });
  const onData = (/** @type {Buffer} */ chunk) => {
    try {
      feed(chunk);
    } catch (err) {
      // A bad frame or a fault in a handler ends this connection, never the server.
      const code = err instanceof ProtocolError ? err.code : 1011;
      if (!(err instanceof ProtocolError)) process.stderr.write(`[standin] websocket: ${err && err.stack || err}\n`);
      handlers.onClose?.(code);
      close(code, err instanceof ProtocolError ? err.message : 'internal error');
    }
  };
  socket.on('data', onData);
  socket.on('error', () => socket.destroy());
  socket.on('close', () => {
    if (!closing) handlers.onClose?.(1006);
    closing = true;
  });
  if (head && head.length) onData(head);
  return {
    sendText: (t) => !closing && write(encodeFrame(OP.text, Buffer.from(t, 'utf8'))),
    sendBinary: (b) => !closing && write(encodeFrame(OP.binary, b)),
    close,
  };
}
