#!/usr/bin/env node
// Draws the program's circular mark (a dark V on a cream disc, transparent
// outside the disc) as RGBA PNG files of the given sizes. The results are
// committed; run this only to change the mark:
//   node tools/draw-logo.mjs ui/src/assets/logo.png:256 config/icons/32x32.png:32 ...
import { writeFileSync } from "node:fs";
import { deflateSync } from "node:zlib";

const CREAM = [0xf4, 0xec, 0xda];
const DARK = [0x21, 0x1b, 0x18];

function crc32(bytes) {
  let c = ~0;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = c & 1 ? (c >>> 1) ^ 0xedb88320 : c >>> 1;
  }
  return ~c >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, "latin1");
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

function distanceToSegment(px, py, ax, ay, bx, by) {
  const dx = bx - ax, dy = by - ay;
  const t = Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Coverage of the disc and of the V at one point, in unit coordinates.
function sample(x, y) {
  const inDisc = Math.hypot(x - 0.5, y - 0.5) <= 0.48;
  if (!inDisc) return null;
  const stroke = 0.075;
  const onV =
    distanceToSegment(x, y, 0.3, 0.3, 0.5, 0.72) <= stroke ||
    distanceToSegment(x, y, 0.7, 0.3, 0.5, 0.72) <= stroke;
  return onV ? DARK : CREAM;
}

function draw(size) {
  const grid = 8;
  const raw = Buffer.alloc(size * (size * 4 + 1));
  for (let row = 0; row < size; row++) {
    raw[row * (size * 4 + 1)] = 0;
    for (let col = 0; col < size; col++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let sy = 0; sy < grid; sy++) {
        for (let sx = 0; sx < grid; sx++) {
          const c = sample((col + (sx + 0.5) / grid) / size, (row + (sy + 0.5) / grid) / size);
          if (!c) continue;
          r += c[0]; g += c[1]; b += c[2]; a += 1;
        }
      }
      const o = row * (size * 4 + 1) + 1 + col * 4;
      if (a > 0) {
        raw[o] = Math.round(r / a);
        raw[o + 1] = Math.round(g / a);
        raw[o + 2] = Math.round(b / a);
      }
      raw[o + 3] = Math.round((255 * a) / (grid * grid));
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8;  // bit depth
  header[9] = 6;  // RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

for (const target of process.argv.slice(2)) {
  const [file, size] = target.split(":");
  writeFileSync(file, draw(Number(size)));
}
