// Compares PNG files by what they show: the same size, the same pixels (for palette
// images the same indices and palette) and the same text notes. The bytes may differ,
// since the native build writes with libpng's compression and the WebAssembly build
// stored blocks. Node's own zlib decodes them, independently of both writers.
// Usage: node png_same.js A.png B.png   (exit 0 when they show the same, 1 otherwise);
// required as a module it gives decode(path).
'use strict';
const fs = require('fs');
const zlib = require('zlib');

function decode(path) {
  const bytes = fs.readFileSync(path);
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  if (!bytes.subarray(0, 8).equals(signature)) throw new Error(path + ' is no PNG');
  let at = 8;
  const image = { texts: {}, palette: null, data: [] };
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    const crc = bytes.readUInt32BE(at + 8 + length);
    if (zlib.crc32 !== undefined && zlib.crc32(bytes.subarray(at + 4, at + 8 + length)) !== crc)
      throw new Error(path + ': bad CRC in ' + type);
    if (type === 'IHDR') {
      image.width = body.readUInt32BE(0);
      image.height = body.readUInt32BE(4);
      image.depth = body[8];
      image.colorType = body[9];
      if (body[12] !== 0) throw new Error(path + ': interlaced');
    } else if (type === 'PLTE') {
      image.palette = Array.from(body);
    } else if (type === 'tEXt') {
      const zero = body.indexOf(0);
      image.texts[body.toString('latin1', 0, zero)] = body.toString('latin1', zero + 1);
    } else if (type === 'IDAT') {
      image.data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(image.data));
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[image.colorType];
  const bitsPerPixel = channels * image.depth;
  const stride = Math.ceil((image.width * bitsPerPixel) / 8);
  const step = Math.max(1, bitsPerPixel >> 3);
  const rows = Buffer.alloc(stride * image.height);
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < image.height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = rows.subarray(y * stride, (y + 1) * stride);
    for (let i = 0; i < stride; ++i) {
      const a = i >= step ? out[i - step] : 0;
      const b = previous[i];
      const c = i >= step ? previous[i - step] : 0;
      let predictor = 0;
      if (filter === 1) predictor = a;
      else if (filter === 2) predictor = b;
      else if (filter === 3) predictor = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[i] = (line[i] + predictor) & 255;
    }
    previous = out;
  }
  // One sample per pixel: the palette index, or the colour as 0xRRGGBB.
  image.pixels = new Array(image.width * image.height);
  for (let y = 0; y < image.height; ++y) {
    for (let x = 0; x < image.width; ++x) {
      const row = rows.subarray(y * stride, (y + 1) * stride);
      let value;
      if (image.colorType === 3 || image.colorType === 0) {
        const bit = x * image.depth;
        value = (row[bit >> 3] >> (8 - image.depth - (bit & 7))) & ((1 << image.depth) - 1);
      } else {
        value = (row[x * channels] << 16) | (row[x * channels + 1] << 8) | row[x * channels + 2];
      }
      image.pixels[y * image.width + x] = value;
    }
  }
  return image;
}

function main() {
  const [first, second] = process.argv.slice(2);
  const a = decode(first);
  const b = decode(second);
  const problems = [];
  for (const field of ['width', 'height', 'colorType']) {
    if (a[field] !== b[field]) problems.push(field + ' ' + a[field] + ' against ' + b[field]);
  }
  if (JSON.stringify(a.palette) !== JSON.stringify(b.palette)) problems.push('another palette');
  if (JSON.stringify(a.texts) !== JSON.stringify(b.texts))
    problems.push('other notes: ' + JSON.stringify(a.texts) + ' against ' + JSON.stringify(b.texts));
  if (problems.length === 0) {
    let differing = 0;
    for (let i = 0; i < a.pixels.length; ++i) if (a.pixels[i] !== b.pixels[i]) ++differing;
    if (differing > 0) problems.push(differing + ' pixels differ');
  }
  if (problems.length > 0) {
    console.error(first + ' and ' + second + ': ' + problems.join('; '));
    process.exit(1);
  }
}

if (require.main === module) {
  main();
} else {
  module.exports = { decode };
}
