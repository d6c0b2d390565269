// What the browser tests share: the expected screens read from
// tests/screens (the very pictures the terminal's tests compare), the
// screen read back from the page's rows, issues written as folders, ZIPs and
// archives of the DOS packers made by their tools, and the page opened in
// Debian's Chromium from a local server.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { deflateRawSync } from "node:zlib";

const here = path.dirname(fileURLToPath(import.meta.url));
export const REPO = path.resolve(here, "../..");
export const SITE = path.join(REPO, "build-web/site");
export const OUTPUT = path.join(REPO, "web/test-output");

// ---- Pictures (tests/screens/README.md tells the format).
export function loadPicture(name) {
  const file = path.join(REPO, "tests/screens", `${name}.txt`);
  const lines = fs.readFileSync(file, "utf8").split("\n").map((l) => l.replace(/\r$/, ""));
  const fail = (i, why) => {
    throw new Error(`${file}:${i + 1}: ${why}`);
  };
  const picture = { name, glyphs: null, attrs: null, cursor: null };
  let i = 0;
  const skip = () => {
    while (i < lines.length && (lines[i] === "" || lines[i].startsWith("#"))) ++i;
  };
  const rows = (width) => {
    const out = [];
    for (let r = 0; r < 25; ++r, ++i) {
      if (i >= lines.length) fail(i, "the picture ends before its 25 rows");
      const cells = [...lines[i]];
      if (cells.length !== width + 1 || cells[width] !== "|") fail(i, `a row must be ${width} cells and a |`);
      out.push(cells.slice(0, width));
    }
    return out;
  };
  skip();
  if (lines[i++] !== "text") fail(i - 1, "a picture starts with text");
  picture.glyphs = rows(80);
  skip();
  if (lines[i] === "attributes") {
    ++i;
    const legend = new Map();
    let m;
    while (i < lines.length && (m = /^(\S) = ([0-9A-Fa-f]{2})$/.exec(lines[i]))) {
      legend.set(m[1], parseInt(m[2], 16));
      ++i;
    }
    picture.attrs = rows(80).map((row, r) => row.map((letter) => {
      if (!legend.has(letter)) fail(i - 25 + r, `the letter ${letter} is not in the legend`);
      return legend.get(letter);
    }));
    skip();
  }
  const cursor = /^cursor (\d+) (\d+)$/.exec(lines[i] || "");
  if (cursor) {
    picture.cursor = { column: Number(cursor[1]), row: Number(cursor[2]) };
    ++i;
  }
  skip();
  if (i < lines.length) fail(i, "nothing but comments may follow");
  return picture;
}

// The VGA palette, as the PC's colour numbers show.
export const VGA = ["#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
  "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"];
const rgb = (hex) => `rgb(${parseInt(hex.slice(1, 3), 16)}, ${parseInt(hex.slice(3, 5), 16)}, ${parseInt(hex.slice(5, 7), 16)})`;

// The screen as the page shows it: each row's glyphs, each cell's attribute
// (and a check that its colours are the attribute's), the cursor.
export async function screenOf(page) {
  const s = await page.evaluate(() => {
    const rows = [...document.querySelectorAll("#screen .row")].map((row) => {
      const cells = [];
      for (const span of row.children) {
        const style = getComputedStyle(span);
        for (const ch of span.textContent) {
          cells.push({ ch, attr: parseInt(span.dataset.attr, 16), color: style.color, background: style.backgroundColor,
            blink: span.classList.contains("blink") });
        }
      }
      return { text: row.textContent, cells, elements: row.querySelectorAll("*").length - row.children.length };
    });
    const c = document.getElementById("cursor").dataset;
    return { rows, cursor: c.column ? { column: Number(c.column), row: Number(c.row) } : null };
  });
  const colourFaults = [];
  s.rows.forEach((row, r) => {
    if (row.elements !== 0) colourFaults.push(`row ${r + 1} holds elements inside its runs`);
    row.cells.forEach((cell, c) => {
      if (cell.color !== rgb(VGA[cell.attr & 15]) || cell.background !== rgb(VGA[(cell.attr >> 4) & 7]) ||
          cell.blink !== !!(cell.attr & 0x80)) {
        colourFaults.push(`row ${r + 1} column ${c + 1}: ${cell.color} on ${cell.background} for ${cell.attr.toString(16)}`);
      }
    });
  });
  return { text: s.rows.map((r) => r.text), attrs: s.rows.map((r) => r.cells.map((c) => c.attr)), cursor: s.cursor,
    colourFaults };
}

// A readable account of what differs between Screen and Picture within Area ({left, top, right, bottom}, 1-based).
export function differences(screen, picture, area = { left: 1, top: 1, right: 80, bottom: 25 }) {
  const out = [...screen.colourFaults];
  for (let r = area.top; r <= area.bottom; ++r) {
    const shown = [...screen.text[r - 1]];
    if (shown.length !== 80) out.push(`row ${r} has ${shown.length} cells`);
    for (let c = area.left; c <= area.right; ++c) {
      const want = picture.glyphs[r - 1][c - 1], got = shown[c - 1];
      if (want !== got) {
        out.push(`row ${r} column ${c}: ${JSON.stringify(got)} where the picture has ${JSON.stringify(want)}; ` +
          `row shows "${shown.join("")}"`);
        break;
      }
      if (picture.attrs && picture.attrs[r - 1][c - 1] !== screen.attrs[r - 1][c - 1]) {
        out.push(`row ${r} column ${c}: attribute ${screen.attrs[r - 1][c - 1]?.toString(16)} where the picture has ` +
          picture.attrs[r - 1][c - 1].toString(16));
        break;
      }
    }
  }
  const cur = picture.cursor;
  if (cur && cur.column >= area.left && cur.column <= area.right && cur.row >= area.top && cur.row <= area.bottom) {
    if (!screen.cursor || screen.cursor.column !== cur.column || screen.cursor.row !== cur.row) {
      out.push(`the cursor is at ${JSON.stringify(screen.cursor)}, the picture has it at ${cur.column} ${cur.row}`);
    }
  }
  return out;
}

// Waits until the page shows Picture (within Area), then asserts it.
export async function expectPicture(page, picture, area, timeoutMs = 8000) {
  if (typeof picture === "string") picture = loadPicture(picture);
  const until = Date.now() + timeoutMs;
  let diff;
  for (;;) {
    diff = differences(await screenOf(page), picture, area);
    if (diff.length === 0 || Date.now() > until) break;
    await new Promise((r) => setTimeout(r, 25));
  }
  assert.deepEqual(diff, [], `the page does not show ${picture.name}:\n${diff.slice(0, 8).join("\n")}`);
}

// Waits until Done (run in the page) holds, for as long as Progress (run in the page: a count of the work done)
// keeps growing; fails only once it has stood still for StallMs. For a wait as long as the work the page is
// given (a thousand requests), which a loaded machine makes longer, not for a time.
export async function waitWhileProgressing(page, done, progress, stallMs = 8000) {
  let count = null, movedAt = Date.now();
  for (;;) {
    if (await page.evaluate(done)) return;
    const now = await page.evaluate(progress);
    if (now !== count) {
      count = now;
      movedAt = Date.now();
    } else if (Date.now() - movedAt > stallMs) {
      throw new Error(`the page stood still for ${stallMs} ms, at ${count}`);
    }
    await new Promise((r) => setTimeout(r, 25));
  }
}

export async function waitForText(page, text, timeoutMs = 8000) {
  await page.waitForFunction((t) => document.getElementById("screen").textContent.includes(t), { timeout: timeoutMs }, text);
}

// ---- Issues on the test server: folders of files, ZIPs.
export const ISSUES = fs.mkdtempSync(path.join(os.tmpdir(), "qx-issues-"));

// Writes the files of an issue folder (names may be Buffers, to hold any byte) and gives its URL path.
export function writeFolder(name, files) {
  const dir = path.join(ISSUES, name);
  fs.mkdirSync(dir, { recursive: true });
  for (const [file, bytes] of files) {
    const full = Buffer.concat([Buffer.from(dir + "/"), Buffer.isBuffer(file) ? file : Buffer.from(file, "latin1")]);
    fs.mkdirSync(path.dirname(full.toString("latin1")), { recursive: true });
    fs.writeFileSync(full, bytes);
  }
  return `/issues/${name}/`;
}

const CRC = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
export function crc32(b) {
  let c = 0xffffffff;
  for (const x of b) c = CRC[(c ^ x) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// A ZIP of Entries {name (latin1 string or Buffer), data, deflate, unixMode, utf8, extra}, written byte by byte.
export function makeZip(entries) {
  const locals = [], central = [];
  let offset = 0;
  for (const e of entries) {
    const name = Buffer.isBuffer(e.name) ? e.name : Buffer.from(e.name, e.utf8 ? "utf8" : "latin1");
    const data = Buffer.from(e.data || "");
    const packed = e.deflate ? deflateRawSync(data) : data;
    const flags = e.utf8 ? 0x800 : 0;
    const extra = e.extra || Buffer.alloc(0);
    const head = Buffer.alloc(30);
    head.writeUInt32LE(0x04034b50, 0);
    head.writeUInt16LE(20, 4);
    head.writeUInt16LE(flags, 6);
    head.writeUInt16LE(e.deflate ? 8 : 0, 8);
    head.writeUInt32LE(crc32(data), 14);
    head.writeUInt32LE(packed.length, 18);
    head.writeUInt32LE(data.length, 22);
    head.writeUInt16LE(name.length, 26);
    locals.push(head, name, packed);
    const dir = Buffer.alloc(46);
    dir.writeUInt32LE(0x02014b50, 0);
    dir.writeUInt16LE(e.unixMode !== undefined ? 0x0314 : 0x0014, 4);
    dir.writeUInt16LE(20, 6);
    dir.writeUInt16LE(flags, 8);
    dir.writeUInt16LE(e.deflate ? 8 : 0, 10);
    dir.writeUInt32LE(crc32(data), 16);
    dir.writeUInt32LE(packed.length, 20);
    dir.writeUInt32LE(data.length, 24);
    dir.writeUInt16LE(name.length, 28);
    dir.writeUInt16LE(extra.length, 30);
    dir.writeUInt32LE(e.unixMode !== undefined ? (e.unixMode << 16) >>> 0 : 0, 38);
    dir.writeUInt32LE(offset, 42);
    central.push(dir, name, extra);
    offset += 30 + name.length + packed.length;
  }
  const dirBytes = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(dirBytes.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, dirBytes, end]);
}

export function writeZip(name, entries) {
  fs.writeFileSync(path.join(ISSUES, name), makeZip(entries));
  return `/issues/${name}`;
}

// The small issue the archive tests pack (web/tests/fixtures holds it packed by the tests' encoders):
// [name, text], told apart by how it was packed.
export function packedIssue(how) {
  let main = `Main of the issue ${how}\r\n`;
  for (let i = 1; i <= 12; ++i) {
    main += `${String(i).padStart(2, "0")} The old packers met their match in this line, and in this one.\r\n`;
  }
  return [["MAIN.KVR", main], ["CONTROL.KVR", "Title\r\nARTICLE.KVR\r\n"], ["ARTICLE.KVR", `The article of the issue ${how}\r\n`]];
}

// Runs a program found on PATH in folder, without a shell; one that is missing fails the test, naming it.
export function runTool(folder, program, ...args) {
  try {
    execFileSync(program, args, { cwd: folder, stdio: ["ignore", "pipe", "pipe"] });
  } catch (e) {
    if (e.code === "ENOENT") throw new Error(`${program} is not on PATH: the page's archive tests need it`);
    throw new Error(`${program} ${args.join(" ")} failed (${e.status}): ${e.stdout}${e.stderr}`);
  }
}

// Text lines ended by CR LF.
export const crlf = (...lines) => lines.map((l) => `${l}\r\n`).join("");

// The documents the pictures are drawn over (their comments tell the runs).
export const UNDER_THE_BOXES = Array.from({ length: 30 }, (_, i) =>
  `${String(i + 1).padStart(2, "0")} Under the boxes: this line runs on past both of their sides, left and right.\r\n`).join("");

// As the program starts, puts a document of the test's own into the page's module: a device whose reads
// give Text, then carriage returns (which change no cell) until the page is closed, so that its stream
// never ends, however fast the page reads. Runs in the page, before its scripts.
export function holdDocument(text) {
  const bytes = Uint8Array.from(text, (c) => c.charCodeAt(0));
  const read = (stream, buffer, offset, length, position) => {
    const from = Math.min(length, Math.max(0, bytes.length - position));
    buffer.set(bytes.subarray(position, position + from), offset);
    buffer.fill(13, offset + from, offset + length);
    return length;
  };
  let create;
  Object.defineProperty(window, "createQx", {
    configurable: true,
    set: (f) => (create = f),
    get: () => (options) => create(options).then((m) => {
      const call = m.ccall;
      m.ccall = (name, ...rest) => {
        if (name === "qx_run") {
          const device = m.FS.makedev(64, 0);
          m.FS.registerDevice(device, { read });
          m.FS.mkdev("MAIN.KVR", 0o444, device);
        }
        return call(name, ...rest);
      };
      return m;
    }),
  });
}
