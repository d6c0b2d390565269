// The page's ZIP unpacking, by the rules of the terminal's unpacker: what is
// skipped, what is refused whole, and where the issue is.
import assert from "node:assert/strict";
import { test } from "node:test";
import { issueFolder, unpackZip } from "../../build-web/site/zip.js";
import { crc32, makeZip } from "./support.js";

const bytes = (buffer) => new Uint8Array(buffer.buffer, buffer.byteOffset, buffer.length);
const names = (node, prefix = "") => [
  ...[...node.folders].flatMap(([n, child]) => [`${prefix}${n}/`, ...names(child, `${prefix}${n}/`)]),
  ...[...node.files.keys()].map((n) => prefix + n)];

test("entries are skipped by the terminal unpacker's rules, counted by why", () => {
  const result = unpackZip(bytes(makeZip([
    { name: "MAIN.KVR", data: "main" },
    { name: "DOCS\\A.KVR", data: "a backslash folder", deflate: true },
    { name: "./B.KVR", data: "b" },
    { name: "EMPTY/", data: "" },
    { name: "../UP.KVR", data: "x" },
    { name: "X/../../UP.KVR", data: "x" },
    { name: "/ROOT.KVR", data: "x" },
    { name: "\\ROOT2.KVR", data: "x" },
    { name: "c:\\DRIVE.KVR", data: "x" },
    { name: "L.KVR", data: "target", unixMode: 0o120777 },
    { name: "FIFO", data: "", unixMode: 0o010644 },
    { name: "MAIN.KVR", data: "second" },
    { name: "MAIN.KVR/UNDER.KVR", data: "x" },
    { name: "A".repeat(4097), data: "x" },
    { name: `${"P".repeat(256)}/X.KVR`, data: "x" },
    { name: `${"Q".repeat(255)}.KVR`.slice(4), data: "a part of 255 bytes is kept" },
    { name: "\x82T\x90.KVR", data: "code page 437" },
  ])), 1 << 20);
  assert.deepEqual(result.skipped, { "dot-dot": 2, "absolute": 2, "drive": 1, "link": 1, "fifo": 1, "repeated": 1,
    "under-file": 1, "too-long": 2 });
  assert.deepEqual(names(result.tree.root).sort(), ["B.KVR", "DOCS/", "DOCS/A.KVR", "EMPTY/", "MAIN.KVR",
    "\x82T\x90.KVR", `${"Q".repeat(251)}.KVR`].sort());
  assert.equal(new TextDecoder().decode(result.tree.root.files.get("MAIN.KVR")), "main");  // the first wins
});

test("limits count the bytes really unpacked, and a damaged archive is refused whole", () => {
  const bomb = makeZip([{ name: "MAIN.KVR", data: Buffer.alloc(3 << 20, 13), deflate: true }]);
  assert.throws(() => unpackZip(bytes(bomb), 2 << 20), /too-large/);
  assert.equal(unpackZip(bytes(bomb), 4 << 20).bytes, 3 << 20);
  const cut = makeZip([{ name: "MAIN.KVR", data: "main of the issue", deflate: true }]);
  cut[40] ^= 0xff;  // a byte of the entry's data
  assert.throws(() => unpackZip(bytes(cut), 1 << 20), /damaged/);
  assert.throws(() => unpackZip(new Uint8Array(100), 1 << 20), /not a ZIP/);
});

test("the issue is the top, or the one folder there that holds main.kvr or control.kvr", () => {
  const top = (entries) => issueFolder(unpackZip(bytes(makeZip(entries)), 1 << 20).tree);
  assert.deepEqual(top([{ name: "main.kvr", data: "" }, { name: "SUB/CONTROL.KVR", data: "" }]), []);
  assert.deepEqual(top([{ name: "FILE_ID.DIZ", data: "" }, { name: "KRON/Main.Kvr", data: "" }]), ["KRON"]);
  assert.deepEqual(top([{ name: "KRON/CONTROL.KVR", data: "" }]), ["KRON"]);
  assert.deepEqual(top([{ name: "CONTROL.KVR", data: "" }, { name: "A/x", data: "" }, { name: "B/x", data: "" }]), []);
  assert.equal(top([{ name: "A/MAIN.KVR", data: "" }, { name: "B/MAIN.KVR", data: "" }]), null);
});

test("names keep their bytes as the terminal's unpacker keeps them", () => {
  const unicodePath = (raw, text) => {
    const utf8 = Buffer.from(text, "utf8");
    const field = Buffer.alloc(9 + utf8.length);
    field.writeUInt16LE(0x7075, 0);
    field.writeUInt16LE(5 + utf8.length, 2);
    field[4] = 1;
    field.writeUInt32LE(crc32(Buffer.from(raw, "latin1")), 5);
    utf8.copy(field, 9);
    return field;
  };
  const result = unpackZip(bytes(makeZip([
    { name: "CAF\x82.KVR", data: "code page 437, as it is" },
    { name: "RÉSUMÉ.KVR", utf8: true, data: "flagged UTF-8: its UTF-8" },
    { name: Buffer.from("BAD\xff.KVR", "latin1"), utf8: true, data: "flagged UTF-8 but not UTF-8" },
    { name: "OLD\x90.KVR", extra: unicodePath("OLD\x90.KVR", "NEW±.KVR"), data: "renamed by its Unicode Path field" },
    { name: "KEPT\x90.KVR", extra: unicodePath("another name", "LOST.KVR"), data: "a field for another name: ignored" },
  ])), 1 << 20);
  assert.deepEqual([...result.tree.root.files.keys()], ["CAF\x82.KVR", "R\xc3\x89SUM\xc3\x89.KVR", "NEW\xc2\xb1.KVR",
    "KEPT\x90.KVR"]);
  assert.deepEqual(result.skipped, { unreadable: 1 });
});
