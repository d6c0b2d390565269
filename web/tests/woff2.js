// What a WOFF2 font maps: its signature checked, its one Brotli stream
// unpacked with Node's own zlib, and the code points its cmap table gives a
// glyph (formats 4 and 12, every subtable), so a test can say which
// characters the font draws. Transformed tables (glyf, loca, hmtx) are only
// skipped over: the cmap is never transformed.
import { brotliDecompressSync } from "node:zlib";

const KNOWN_TAGS = ["cmap", "head", "hhea", "hmtx", "maxp", "name", "OS/2", "post", "cvt ", "fpgm", "glyf", "loca", "prep",
  "CFF ", "VORG", "EBDT", "EBLC", "gasp", "hdmx", "kern", "LTSH", "PCLT", "VDMX", "vhea", "vmtx", "BASE", "GDEF", "GPOS",
  "GSUB", "EBSC", "JSTF", "MATH", "CBDT", "CBLC", "COLR", "CPAL", "SVG ", "sbix", "acnt", "avar", "bdat", "bloc", "bsln",
  "cvar", "fdsc", "feat", "fmtx", "fvar", "gvar", "hsty", "just", "lcar", "mort", "morx", "opbd", "prop", "trak", "Zapf",
  "Silf", "Glat", "Gloc", "Feat", "Sill"];

function base128(bytes, at) {
  let value = 0;
  for (let i = 0; i < 5; ++i) {
    const b = bytes[at.i++];
    value = value * 128 + (b & 0x7f);
    if (!(b & 0x80)) return value;
  }
  throw new Error("a WOFF2 number runs past five bytes");
}

// The font's tables, by tag, as the bytes of the unpacked stream.
export function woff2Tables(file) {
  const b = Buffer.from(file);
  if (b.toString("latin1", 0, 4) !== "wOF2") throw new Error("not a WOFF2 file");
  const count = b.readUInt16BE(12);
  const packed = b.readUInt32BE(20);
  const at = { i: 48 };
  const directory = [];
  for (let k = 0; k < count; ++k) {
    const flags = b[at.i++];
    const tag = (flags & 0x3f) === 0x3f ? b.toString("latin1", at.i, (at.i += 4)) : KNOWN_TAGS[flags & 0x3f];
    const length = base128(b, at);
    const version = flags >> 6;
    // glyf and loca are transformed unless their version is 3; any other table only when its version is not 0.
    const transformed = tag === "glyf" || tag === "loca" ? version !== 3 : version !== 0;
    directory.push({ tag, length: transformed ? base128(b, at) : length });
  }
  const data = brotliDecompressSync(b.subarray(at.i, at.i + packed));
  const tables = new Map();
  let offset = 0;
  for (const { tag, length } of directory) {
    tables.set(tag, data.subarray(offset, offset + length));
    offset += length;
  }
  return tables;
}

// Every code point the font's cmap maps to a glyph other than .notdef.
export function woff2CodePoints(file) {
  const cmap = woff2Tables(file).get("cmap");
  if (!cmap) throw new Error("the font has no cmap table");
  const points = new Set();
  const subtables = cmap.readUInt16BE(2);
  for (let k = 0; k < subtables; ++k) {
    const at = cmap.readUInt32BE(4 + k * 8 + 4);
    const format = cmap.readUInt16BE(at);
    if (format === 4) {
      const segments = cmap.readUInt16BE(at + 6) / 2;
      const ends = at + 14, starts = ends + segments * 2 + 2, deltas = starts + segments * 2, ranges = deltas + segments * 2;
      for (let s = 0; s < segments; ++s) {
        const end = cmap.readUInt16BE(ends + s * 2), start = cmap.readUInt16BE(starts + s * 2);
        const delta = cmap.readInt16BE(deltas + s * 2), range = cmap.readUInt16BE(ranges + s * 2);
        for (let c = start; c <= end && c !== 0xffff; ++c) {
          let glyph;
          if (range === 0) {
            glyph = (c + delta) & 0xffff;
          } else {
            const index = cmap.readUInt16BE(ranges + s * 2 + range + (c - start) * 2);
            glyph = index === 0 ? 0 : (index + delta) & 0xffff;
          }
          if (glyph !== 0) points.add(c);
        }
      }
    } else if (format === 12) {
      const groups = cmap.readUInt32BE(at + 12);
      for (let g = 0; g < groups; ++g) {
        const start = cmap.readUInt32BE(at + 16 + g * 12), end = cmap.readUInt32BE(at + 20 + g * 12);
        const first = cmap.readUInt32BE(at + 24 + g * 12);
        for (let c = start; c <= end; ++c) if (first + (c - start) !== 0) points.add(c);
      }
    }
  }
  return points;
}
