// Reads the PNG images the program hands out (screen captures), so tests can compare pixels.
import zlib from 'node:zlib';

const CHANNELS = { 0: 1, 2: 3, 6: 4 }; // grey, RGB, RGBA

/**
 * Decodes an 8-bit grey, RGB or RGBA non-interlaced PNG.
 * @param {Buffer} buf
 * @returns {{width: number, height: number, colourType: number, pixels: Buffer}} pixels: RGBA rows, top-down
 */
export function decodePng(buf) {
  if (buf.subarray(1, 4).toString() !== 'PNG') throw new Error('not a PNG file');
  let pos = 8;
  let width = 0, height = 0, colourType = -1, bitDepth = 0, interlace = 0;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos);
    const type = buf.subarray(pos + 4, pos + 8).toString();
    const data = buf.subarray(pos + 8, pos + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      bitDepth = data[8];
      colourType = data[9];
      interlace = data[12];
    } else if (type === 'IDAT') idat.push(data);
    pos += 12 + len;
  }
  // Other kinds would decode into nonsense rather than fail.
  const bpp = CHANNELS[colourType];
  if (bitDepth !== 8 || !bpp || interlace !== 0) {
    throw new Error(`not an 8-bit grey, RGB or RGBA, non-interlaced PNG: bit depth ${bitDepth}, colour type ${colourType}, interlace ${interlace}`);
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * bpp;
  const pixels = Buffer.alloc(width * 4 * height);
  let prev = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = Buffer.alloc(stride);
    for (let i = 0; i < stride; i++) {
      const a = i >= bpp ? out[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const pred = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      out[i] = (line[i] + pred) & 0xff;
    }
    for (let x = 0; x < width; x++) {
      const o = (y * width + x) * 4, s = x * bpp;
      if (bpp === 1) pixels.fill(out[s], o, o + 3);
      else out.copy(pixels, o, s, s + 3);
      pixels[o + 3] = bpp === 4 ? out[s + 3] : 255;
    }
    prev = out;
  }
  return { width, height, colourType, pixels };
}

/**
 * The pixels of a decoded image that are not `rgba`, as "index: r,g,b,a" (at most `limit`).
 * @param {{pixels: Buffer}} png @param {number[]} rgba @param {number} [limit]
 */
export function pixelsOtherThan(png, rgba, limit = 5) {
  const odd = [];
  for (let i = 0; i < png.pixels.length && odd.length < limit; i += 4) {
    const px = [...png.pixels.subarray(i, i + 4)];
    if (px.some((v, k) => v !== rgba[k])) odd.push(`${i / 4}: ${px.join(',')}`);
  }
  return odd;
}
