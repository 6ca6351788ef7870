// Draws the app's own images (avatar, logo, favicon) into public/.
// Pure Node: shapes are tested per sub-pixel for anti-aliasing, PNGs hold their rows in zlib's
// stored blocks, and the favicon is an ICO container holding one PNG (accepted by every current
// loader).
// Run with `npm run images`; the outputs are committed, so the build never runs this.
import { deflateSync } from 'node:zlib';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const publicDir = join(here, '..', 'public');

// ---------- PNG ----------

const crcTable = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

/**
 * RGBA 8-bit, non-interlaced; rows use filter 0 and are not deflated: the program compresses every
 * file it embeds with brotli, which packs the bare rows of flat art a fifth smaller than it packs
 * them deflated (a deflated stream it can hardly shrink).
 */
function encodePng(width, height, rgba) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 6; // colour type RGBA
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width * 4 + 1)] = 0;
    rgba.copy(raw, y * (width * 4 + 1) + 1, y * width * 4, (y + 1) * width * 4);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw, { level: 0 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function encodeIco(size, png) {
  const header = Buffer.alloc(6 + 16);
  header.writeUInt16LE(0, 0); // reserved
  header.writeUInt16LE(1, 2); // type: icon
  header.writeUInt16LE(1, 4); // one image
  header[6] = size >= 256 ? 0 : size;
  header[7] = size >= 256 ? 0 : size;
  header[8] = 0; // no palette
  header[9] = 0;
  header.writeUInt16LE(1, 10); // planes
  header.writeUInt16LE(32, 12); // bits per pixel
  header.writeUInt32LE(png.length, 14);
  header.writeUInt32LE(22, 18); // image data offset
  return Buffer.concat([header, png]);
}

// ---------- drawing ----------

const SUB = 4; // 4x4 samples per pixel

function hex(color, alpha = 1) {
  const v = parseInt(color.slice(1), 16);
  return [(v >> 16) & 255, (v >> 8) & 255, v & 255, alpha];
}

class Canvas {
  constructor(size) {
    this.size = size;
    // Straight (non-premultiplied) RGBA as floats; alpha 0..1.
    this.px = new Float64Array(size * size * 4);
  }

  /**
   * Paints `inside(x, y)` (coordinates in a 0..1 unit square) with `paint(x, y)` → [r, g, b, a].
   * Coverage from the sub-samples scales the alpha, so edges come out smooth.
   */
  fill(inside, paint) {
    const n = this.size;
    for (let py = 0; py < n; py++) {
      for (let px = 0; px < n; px++) {
        let hits = 0;
        for (let sy = 0; sy < SUB; sy++) {
          for (let sx = 0; sx < SUB; sx++) {
            const x = (px + (sx + 0.5) / SUB) / n;
            const y = (py + (sy + 0.5) / SUB) / n;
            if (inside(x, y)) hits++;
          }
        }
        if (!hits) continue;
        const cx = (px + 0.5) / n;
        const cy = (py + 0.5) / n;
        const [r, g, b, a] = paint(cx, cy);
        this.over(py * n + px, r, g, b, a * (hits / (SUB * SUB)));
      }
    }
  }

  over(i, r, g, b, a) {
    const p = this.px;
    const o = i * 4;
    const da = p[o + 3];
    const oa = a + da * (1 - a);
    if (oa <= 0) return;
    p[o] = (r * a + p[o] * da * (1 - a)) / oa;
    p[o + 1] = (g * a + p[o + 1] * da * (1 - a)) / oa;
    p[o + 2] = (b * a + p[o + 2] * da * (1 - a)) / oa;
    p[o + 3] = oa;
  }

  toRgba() {
    const out = Buffer.alloc(this.size * this.size * 4);
    for (let i = 0; i < this.px.length; i += 4) {
      out[i] = Math.round(this.px[i]);
      out[i + 1] = Math.round(this.px[i + 1]);
      out[i + 2] = Math.round(this.px[i + 2]);
      out[i + 3] = Math.round(this.px[i + 3] * 255);
    }
    return out;
  }
}

const circle = (cx, cy, r) => (x, y) => (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
const ellipse = (cx, cy, rx, ry) => (x, y) => ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1;
const both = (...shapes) => (x, y) => shapes.every((s) => s(x, y));

function roundedSquare(x0, y0, x1, y1, r) {
  return (x, y) => {
    if (x < x0 || x > x1 || y < y0 || y > y1) return false;
    const dx = Math.max(x0 + r - x, 0, x - (x1 - r));
    const dy = Math.max(y0 + r - y, 0, y - (y1 - r));
    return dx * dx + dy * dy <= r * r;
  };
}

function segmentDistance(x, y, [ax, ay], [bx, by]) {
  const vx = bx - ax;
  const vy = by - ay;
  const t = Math.max(0, Math.min(1, ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy)));
  return Math.hypot(x - (ax + t * vx), y - (ay + t * vy));
}

/** A stroked polyline with round joins and caps. */
function stroke(points, width) {
  return (x, y) => {
    for (let i = 1; i < points.length; i++) {
      if (segmentDistance(x, y, points[i - 1], points[i]) <= width / 2) return true;
    }
    return false;
  };
}

const solid = (c) => () => c;

function linear(from, to, [x0, y0], [x1, y1]) {
  const a = hex(from);
  const b = hex(to);
  const len2 = (x1 - x0) ** 2 + (y1 - y0) ** 2;
  return (x, y) => {
    const t = Math.max(0, Math.min(1, ((x - x0) * (x1 - x0) + (y - y0) * (y1 - y0)) / len2));
    return [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t, 1];
  };
}

// ---------- the images ----------

function drawAvatar(size) {
  const c = new Canvas(size);
  const disc = circle(0.5, 0.5, 0.5);
  c.fill(disc, solid(hex('#dfe7f1')));
  // Shoulders: the top of a wide ellipse, cut by the disc so it fills the bottom edge.
  c.fill(both(disc, ellipse(0.5, 1.02, 0.36, 0.3)), solid(hex('#7389a8')));
  // A light collar notch reads as a coat without any detail.
  c.fill(both(disc, stroke([[0.42, 0.735], [0.5, 0.84], [0.58, 0.735]], 0.05)), solid(hex('#f4f7fb')));
  c.fill(circle(0.5, 0.42, 0.17), solid(hex('#7389a8')));
  return c;
}

function drawLogo(size) {
  const c = new Canvas(size);
  const tile = roundedSquare(0.03, 0.03, 0.97, 0.97, 0.22);
  c.fill(tile, linear('#2563c9', '#14a39a', [0.1, 0.05], [0.9, 0.95]));
  // The "V".
  c.fill(stroke([[0.28, 0.2], [0.5, 0.6], [0.72, 0.2]], 0.115), solid(hex('#ffffff')));
  // A pulse line running under it.
  const pulse = [
    [0.12, 0.79],
    [0.36, 0.79],
    [0.42, 0.7],
    [0.48, 0.88],
    [0.54, 0.74],
    [0.58, 0.79],
    [0.88, 0.79],
  ];
  c.fill(both(tile, stroke(pulse, 0.045)), solid(hex('#ffffff', 0.9)));
  return c;
}

function write(name, data) {
  writeFileSync(join(publicDir, name), data);
  console.log(`${name}: ${data.length} bytes`);
}

mkdirSync(publicDir, { recursive: true });
write('doctor-avatar.png', encodePng(128, 128, drawAvatar(128).toRgba()));
write('velquist-logo.png', encodePng(128, 128, drawLogo(128).toRgba()));
write('favicon.ico', encodeIco(32, encodePng(32, 32, drawLogo(32).toRgba())));
