// An issue's ZIP unpacked in the page, by the rules the terminal program's
// unpacker keeps: only folders and regular files; an entry named from the
// root, with a drive, with a ".." part, longer than 4096 bytes or with a
// part longer than 255, a link, a device, an encrypted entry, a second entry
// of a name, or one under a file is skipped; at most 10 000 entries, and at most the page's limit of bytes
// unpacked, counted as the inflater really produces them (what an entry
// declares is never trusted); a damaged archive is refused whole. The
// central directory gives the entries, fflate inflates their data.
// Names keep their bytes, as the terminal's unpacker keeps them (a DOS
// archive's code page 437 as it is, a name flagged UTF-8 as its UTF-8):
// each is a string of one character per byte.
import { Inflate } from "./fflate.js";
import { GLYPHS } from "./glyphs.js";

export const MAX_ENTRIES = 10000;
export const MAX_NAME_BYTES = 4096;
export const MAX_PART_BYTES = 255;  // what the terminal's file systems take of a name's part

export class ZipRefused extends Error {}

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(chunks) {
  let c = 0xffffffff;
  for (const d of chunks) for (let i = 0; i < d.length; ++i) c = CRC_TABLE[(c ^ d[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

const FROM_UNICODE = new Map();
for (let b = 0x80; b < 0x100; ++b) FROM_UNICODE.set(GLYPHS[b], b);

// A name the system gives as text (a file chosen or dropped), as code page 437 bytes; null when it has a
// character DOS could not name.
export function cp437FromUnicode(text) {
  let out = "";
  for (const ch of text) {
    const cp = ch.codePointAt(0);
    if (cp < 0x80) out += ch;
    else if (FROM_UNICODE.has(ch)) out += String.fromCharCode(FROM_UNICODE.get(ch));
    else return null;
  }
  return out;
}

function isUtf8(bytes) {
  try {
    new TextDecoder("utf-8", { fatal: true }).decode(bytes);
    return true;
  } catch {
    return false;
  }
}

// The name an Info-ZIP Unicode Path extra field (0x7075) gives, when its checksum is the raw name's; else null.
function unicodePath(extra, rawName) {
  const view = new DataView(extra.buffer, extra.byteOffset, extra.byteLength);
  for (let at = 0; at + 4 <= extra.length;) {
    const id = view.getUint16(at, true), size = view.getUint16(at + 2, true);
    if (at + 4 + size > extra.length) break;
    if (id === 0x7075 && size >= 5 && extra[at + 4] === 1 && view.getUint32(at + 5, true) === crc32([rawName])) {
      return extra.subarray(at + 9, at + 4 + size);
    }
    at += 4 + size;
  }
  return null;
}

function bytesToName(bytes) {
  let name = "";
  for (const b of bytes) name += String.fromCharCode(b);
  return name;
}

// The entry name's fault, or its parts: "absolute", "drive", "dot-dot", "too-long".
export function splitEntryName(name) {
  if (name.length > MAX_NAME_BYTES) return { fault: "too-long" };
  if (name.length > 0 && (name[0] === "/" || name[0] === "\\")) return { fault: "absolute" };
  if (/^[A-Za-z]:/.test(name)) return { fault: "drive" };
  const parts = [];
  for (const part of name.split(/[\\/]/)) {
    if (part === "..") return { fault: "dot-dot" };
    if (part !== "" && part !== ".") parts.push(part);
  }
  if (parts.some((p) => p.length > MAX_PART_BYTES)) return { fault: "too-long" };
  return { parts, namesFolder: /[\\/]$/.test(name) };
}

const S_IFMT = 0o170000;
const KINDS = { 0o040000: "folder", 0o100000: "file", 0o120000: "link", 0o020000: "device", 0o060000: "device",
  0o010000: "fifo", 0o140000: "socket" };

function entryKind(madeBy, external) {
  if (madeBy >> 8 === 3) {  // Unix: the mode in the high half
    const type = (external >>> 16) & S_IFMT;
    if (type !== 0) return KINDS[type] || "other";
  }
  return external & 0x10 ? "folder" : "file";  // the DOS attribute
}

// The tree of folders and files an archive unpacks to: {folders: Map, files: Map} keyed by part.
export class Tree {
  constructor() {
    this.root = { folders: new Map(), files: new Map() };
  }
  // The folder of Parts, made as needed; null when a part is a file.
  folder(parts) {
    let node = this.root;
    for (const p of parts) {
      if (node.files.has(p)) return null;
      if (!node.folders.has(p)) node.folders.set(p, { folders: new Map(), files: new Map() });
      node = node.folders.get(p);
    }
    return node;
  }
}

function inflate(data, room) {
  const out = [];
  let size = 0;
  const inflater = new Inflate((chunk) => {
    size += chunk.length;
    if (size > room) throw new ZipRefused("too-large");
    out.push(chunk);
  });
  // Fed in small pieces, so that no piece can unpack to much more than the room left.
  const step = 1024;
  for (let at = 0; at < data.length; at += step) {
    inflater.push(data.subarray(at, Math.min(at + step, data.length)), at + step >= data.length);
  }
  if (data.length === 0) inflater.push(new Uint8Array(0), true);
  return { out, size };
}

// Unpacks Bytes (a whole ZIP) within Limit bytes. Gives {tree, skipped: {reason: count}, bytes, entries};
// throws ZipRefused with a message for an archive refused whole.
export function unpackZip(bytes, limit) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const u16 = (at) => view.getUint16(at, true);
  const u32 = (at) => view.getUint32(at, true);
  const damaged = (what) => new ZipRefused(`it is damaged (${what})`);
  let end = -1;
  for (let at = bytes.length - 22; at >= Math.max(0, bytes.length - 22 - 65535); --at) {
    if (u32(at) === 0x06054b50) {
      end = at;
      break;
    }
  }
  if (end < 0) throw new ZipRefused("it is not a ZIP archive");
  const count = u16(end + 10);
  const dirSize = u32(end + 12);
  const dirAt = u32(end + 16);
  if (count === 0xffff || dirAt === 0xffffffff) throw new ZipRefused("it is a ZIP64 archive, which the page does not read");
  if (count > MAX_ENTRIES) throw new ZipRefused(`it holds more than ${MAX_ENTRIES} entries, the most the page unpacks`);
  if (dirAt + dirSize > end) throw damaged("its directory lies outside it");

  const tree = new Tree();
  const skipped = {};
  const skip = (why) => (skipped[why] = (skipped[why] || 0) + 1);
  let produced = 0;
  let at = dirAt;
  for (let i = 0; i < count; ++i) {
    if (at + 46 > end || u32(at) !== 0x02014b50) throw damaged("an entry of its directory");
    const madeBy = u16(at + 4), flags = u16(at + 8), method = u16(at + 10), crc = u32(at + 16);
    const packed = u32(at + 20), nameLength = u16(at + 28), extraLength = u16(at + 30), commentLength = u16(at + 32);
    const external = u32(at + 38), local = u32(at + 42);
    const rawName = bytes.subarray(at + 46, at + 46 + nameLength);
    at += 46 + nameLength + extraLength + commentLength;
    if (at > end) throw damaged("an entry of its directory");

    // As the terminal's unpacker reads names: a name flagged UTF-8 keeps its bytes when they are UTF-8 and
    // is unreadable otherwise; an Info-ZIP Unicode Path field whose checksum matches the name replaces it.
    let nameBytes = unicodePath(bytes.subarray(at - extraLength - commentLength, at - commentLength), rawName) || rawName;
    if ((flags & 0x800 || nameBytes !== rawName) && !isUtf8(nameBytes)) {
      skip("unreadable");
      continue;
    }
    const name = bytesToName(nameBytes);
    const kind = entryKind(madeBy, external);
    if (kind !== "file" && kind !== "folder") {
      skip(kind);
      continue;
    }
    if (flags & 1) {
      skip("encrypted");
      continue;
    }
    const split = splitEntryName(name);
    if (split.fault) {
      skip(split.fault);
      continue;
    }
    if (kind === "folder" || split.namesFolder) {
      if (split.parts.length && !tree.folder(split.parts)) skip("under-file");
      continue;
    }
    if (split.parts.length === 0) {
      skip("unreadable");
      continue;
    }
    const folder = tree.folder(split.parts.slice(0, -1));
    const leaf = split.parts[split.parts.length - 1];
    if (!folder) {
      skip("under-file");
      continue;
    }
    if (folder.files.has(leaf) || folder.folders.has(leaf)) {
      skip("repeated");
      continue;
    }
    if (local + 30 > bytes.length || u32(local) !== 0x04034b50) throw damaged(`the entry ${name}`);
    const dataAt = local + 30 + u16(local + 26) + u16(local + 28);
    if (dataAt + packed > bytes.length) throw damaged(`the entry ${name} is cut short`);
    const data = bytes.subarray(dataAt, dataAt + packed);
    let out;
    if (method === 0) {
      if (produced + data.length > limit) throw new ZipRefused("too-large");
      out = { out: [data], size: data.length };
    } else if (method === 8) {
      try {
        out = inflate(data, limit - produced);
      } catch (e) {
        if (e instanceof ZipRefused) throw e;
        throw damaged(`the entry ${name}`);
      }
    } else {
      skip("method");
      continue;
    }
    if (crc32(out.out) !== crc) throw damaged(`the entry ${name} does not check`);
    produced += out.size;
    const file = new Uint8Array(out.size);
    let p = 0;
    for (const c of out.out) {
      file.set(c, p);
      p += c.length;
    }
    folder.files.set(leaf, file);
  }
  return { tree, skipped, bytes: produced, entries: count };
}

function sameDosName(a, b) {
  return a.length === b.length && a.replace(/[A-Z]/g, (c) => c.toLowerCase()) === b.replace(/[A-Z]/g, (c) => c.toLowerCase());
}

function holds(node, name) {
  for (const f of node.files.keys()) if (sameDosName(f, name)) return true;
  return false;
}

// Where the issue is in Tree: its top, or the one folder there (files beside it do not count); null when none.
export function issueFolder(tree) {
  const top = tree.root;
  if (holds(top, "main.kvr")) return [];
  if (top.folders.size === 1) {
    const [name, inner] = [...top.folders][0];
    if (holds(inner, "main.kvr") || holds(inner, "control.kvr")) return [name];
  }
  if (holds(top, "control.kvr")) return [];
  return null;
}

// How many entries were skipped and why, in words; "" when none was.
export function skippedSummary(skipped) {
  const words = { "absolute": "named from the root", "drive": "named with a drive", "dot-dot": "with a .. part",
    "too-long": "with too long a name", "unreadable": "with a name that cannot be read", "link": "links",
    "device": "devices", "fifo": "FIFOs", "socket": "sockets", "other": "of other kinds", "encrypted": "encrypted",
    "repeated": "repeating a name", "under-file": "under a file", "method": "packed in a way the page does not read" };
  const parts = Object.entries(skipped).map(([why, n]) => `${n} ${words[why] || why}`);
  const total = Object.values(skipped).reduce((a, b) => a + b, 0);
  return total ? `Skipped ${total} ${total === 1 ? "entry" : "entries"}: ${parts.join(", ")}.` : "";
}
