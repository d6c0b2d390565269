// QX's page in Debian's Chromium, headless, served from 127.0.0.1: the
// screens the terminal's tests compare (the same picture files), keys,
// boxes, the end, the issue from a folder or an archive of any format the
// page reads and what is refused, the
// requests the page makes, the pixels of joined glyphs, and the host's own
// log of the pauses and turns it asked the browser for.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { launch } from "./browser.js";
import { holdDocument, waitWhileProgressing } from "./support.js";
import { decodePng } from "./png.js";
import { woff2CodePoints, woff2Tables } from "./woff2.js";
import { serve } from "./server.js";
import { crc32, crlf, differences, expectPicture, ISSUES, loadPicture, makeZip, OUTPUT, packedIssue, REPO, runTool, screenOf,
  SITE, UNDER_THE_BOXES, waitForText, writeFolder, writeZip } from "./support.js";

let server, other, chromium;
const pageErrors = [];  // a script error on any page fails the run
before(async () => {
  fs.mkdirSync(OUTPUT, { recursive: true });
  server = await serve({ "/qx/": SITE, "/issues/": ISSUES });
  other = await serve({ "/": ISSUES });  // another origin: 127.0.0.1 on another port
  chromium = await launch();
});
after(async () => {
  assert.deepEqual(pageErrors, []);
  await chromium?.close();
  await server?.close();
  await other?.close();
  fs.rmSync(ISSUES, { recursive: true, force: true });
});

async function open(query = "", { width = 800, height = 500, watchFrames = false, beforeLoad } = {}) {
  const page = await chromium.browser.newPage();
  await page.setViewport({ width, height, deviceScaleFactor: 1 });
  if (beforeLoad) await beforeLoad(page);
  if (watchFrames) {
    // Counts the page's draws in each animation frame callback.
    await page.evaluateOnNewDocument(() => {
      const ask = window.requestAnimationFrame.bind(window);
      window.frameDraws = [];
      window.requestAnimationFrame = (callback) => ask((time) => {
        const before = window.qx ? window.qx.draws.length : 0;
        callback(time);
        window.frameDraws.push(window.qx.draws.length - before);
      });
    });
  }
  const requests = [];
  page.on("request", (r) => requests.push({ url: r.url(), method: r.method() }));
  page.on("pageerror", (e) => pageErrors.push(`${query}: ${e.message}`));
  await page.goto(`${server.origin}/qx/index.html${query}`);
  return { page, requests };
}
const issue = (urlPath) => `?issue=${encodeURIComponent(urlPath)}`;
const runsEnded = (page, n = 1) => page.waitForFunction((k) => window.qx.runs.length >= k, { timeout: 8000 }, n);
const press = async (page, ...keys) => {
  for (const k of keys) await page.keyboard.press(k);
};
const hostLog = (page) => page.evaluate(() => window.qx.hostLog);
const message = (page) => page.$eval("#message", (e) => e.textContent);

// An issue of a control file with its title and no names: the start screen, and the end.
const TITLE_ONLY = [["control.kvr", crlf("Title")]];

test("the start screen: header, a blank view area and the key menu in their colours; no documents end there", async () => {
  const { page } = await open(issue(writeFolder("title-only", TITLE_ONLY)));
  await runsEnded(page);
  await expectPicture(page, "start");
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: path.join(OUTPUT, "start.png") });
  assert.equal(await message(page), "QX has ended.");
  assert.equal(await page.$eval("#again", (b) => b.hidden), false);
  await page.close();
});

test("a document at its prompt, then the end: the pictures, and the page says the program ended", async () => {
  const main = Buffer.concat([Buffer.from(crlf("First page")), Buffer.from([0xb0, 0xb1, 0xb2, 0xdb, 0x20, 0x01, 0x20,
    0x1b, 13, 10]), Buffer.from(crlf("=".repeat(80))), Buffer.from("Box glyphs: ", "latin1"),
  Buffer.from([0xd5, 0xcd, 0xb8, 0x20, 0xb3, 0x20, 0xd4, 0xcd, 0xbe])]);
  const { page } = await open(issue(writeFolder("document-end", [["main.kvr", main]])));
  await expectPicture(page, "document-end");
  await press(page, "Space");
  await runsEnded(page);
  await expectPicture(page, "end");
  assert.equal(await message(page), "QX has ended.");
  await page.close();
});

test("page breaks: mid-row, and on the bottom row with the view area scrolled", async () => {
  const bottom = Array.from({ length: 21 }, (_, i) => `line ${i + 1}\r\n`).join("") + "last\xf7";
  const cases = [
    ["page-break", "Page one, line 1\r\nPage one, line 2\r\nand the page ends mid-row\xf7Page two"],
    ["page-break-bottom", bottom],
  ];
  for (const [picture, doc] of cases) {
    const { page } = await open(issue(writeFolder(picture, [["main.kvr", Buffer.from(doc, "latin1")]])));
    await expectPicture(page, picture);
    await page.close();
  }
});

test("boxes A to D at a prompt, each closing to the screen it opened over; the exit question, N, then Y and the farewell", async () => {
  const { page } = await open(issue(writeFolder("boxes", [["main.kvr", UNDER_THE_BOXES]])));
  await expectPicture(page, "under-the-boxes");
  const back = loadPicture("under-the-boxes");
  back.cursor = { column: 1, row: 25 };  // after a box the cursor waits at the noted column, one row below
  for (const [key, picture] of [["a", "box-a-prompt"], ["b", "box-b"], ["c", "box-c"], ["d", "box-d"]]) {
    await press(page, key);
    await expectPicture(page, picture);
    if (key === "a") await page.screenshot({ path: path.join(OUTPUT, "box-a.png") });
    await press(page, "x");
    await expectPicture(page, back);
  }
  await press(page, "Escape");
  await expectPicture(page, "exit-question");
  await press(page, "n");
  // N ends the page break: the view area is cleared and the (ended) document's stream goes on.
  await runsEnded(page);
  const end = await screenOf(page);
  assert.deepEqual(differences(end, loadPicture("end")), []);
  await page.close();

  const second = await open(issue(writeFolder("farewell", [["main.kvr", UNDER_THE_BOXES]])));
  await expectPicture(second.page, "under-the-boxes");
  await press(second.page, "Escape", "y");
  await runsEnded(second.page);
  await expectPicture(second.page, "farewell");
  assert.equal(await message(second.page), "QX has ended.");
  await second.page.close();
});

test("boxes A to D while the text streams: each box as its picture, and the screen after it closes as before", async () => {
  // Twenty lines, then carriage returns until the page is closed: the stream runs all along.
  const lines = Array.from({ length: 20 }, (_, i) => `streaming line ${i + 1}\r\n`).join("");
  const { page } = await open(issue(writeFolder("streaming", [])),
    { watchFrames: true, beforeLoad: (p) => p.evaluateOnNewDocument(holdDocument, lines) });
  await waitForText(page, "streaming line 20");
  // The line's end drawn too: the cursor at the start of the row below it, where the carriage returns keep it.
  await page.waitForFunction(() => document.getElementById("cursor").dataset.row === "23" &&
    document.getElementById("cursor").dataset.column === "1");
  const before = await screenOf(page);
  const outer = { a: [8, 6, 69, 19], b: [8, 6, 75, 17], c: [5, 6, 75, 19], d: [9, 6, 69, 14] };
  for (const [key, picture] of [["a", "box-a-stream"], ["b", "box-b"], ["c", "box-c"], ["d", "box-d"]]) {
    await press(page, key);
    const [left, top, right, bottom] = outer[key];
    await expectPicture(page, picture, { left, top, right, bottom });
    await press(page, "Enter");
    await page.waitForFunction(() => !/[╒╘]/.test(document.getElementById("screen").textContent));
    const after = await screenOf(page);
    assert.deepEqual(after.text, before.text, `the screen after box ${key}`);
    assert.deepEqual(after.attrs, before.attrs, `the colours after box ${key}`);
    assert.deepEqual(after.cursor, before.cursor, `the cursor after box ${key}`);
  }
  // The stream was running: the host gave the browser its turns, each once the slice was up and not before.
  const log = await hostLog(page);
  const yields = log.filter((e) => e.kind === "yield");
  assert.ok(yields.length > 0, "no turn for the browser while streaming");
  for (const y of yields) assert.ok(y.value >= 16 && y.extra < 16, JSON.stringify(y));
  // Each box's erase: 30 pauses of 20 ms, each from the deadline of the one before, unless
  // the browser woke the page more than 8 ms after it (a loaded machine): then from then.
  const sleeps = log.filter((e) => e.kind === "sleep");
  assert.equal(sleeps.length, 4 * 30);
  let chained = 0;
  for (let i = 0; i < sleeps.length; ++i) {
    assert.equal(sleeps[i].value, 20);
    if (i % 30 === 0) continue;
    const step = sleeps[i].extra - sleeps[i - 1].extra;
    if (step === 20) ++chained;
    else assert.ok(step > 28, `pause ${i} began ${step} ms after the one before`);
  }
  assert.ok(chained > 0, "no pause began at the deadline of the one before");
  // Drawn only in animation frames, at most once in each.
  const { draws, frames } = await page.evaluate(() => ({ draws: window.qx.draws.length, frames: window.frameDraws }));
  assert.ok(draws > 0);
  assert.ok(frames.every((n) => n <= 1), "a frame drew twice");
  assert.equal(frames.reduce((a, b) => a + b, 0), draws, "a draw outside an animation frame");
  await page.close();
});

// What each code page 437 byte shows (the table of docs' PC reference, written out here).
const CP437 = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼ !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`" +
  "abcdefghijklmnopqrstuvwxyz{|}~⌂ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧" +
  "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0";

test("a document of every byte shows each byte's glyph, and one of markup shows its characters, never elements", async () => {
  assert.equal([...CP437].length, 256);
  // 26 first (a 26 after the first character ends a document); 7, 8, 10, 13 and 247 act, so they are left out.
  const acting = new Set([7, 8, 10, 13, 26, 247]);
  const bytes = [26, ...Array.from({ length: 256 }, (_, b) => b).filter((b) => !acting.has(b))];
  const rows = [];
  for (let i = 0; i < bytes.length; i += 64) rows.push(bytes.slice(i, i + 64));
  const doc = Buffer.concat(rows.map((r) => Buffer.from([...r, 13, 10])));
  const markup = "<script>alert(1)</script> &amp; &lt;b&gt; <b>x</b> <img src=x onerror=alert(2)>";
  const folder = writeFolder("bytes", [["main.kvr", doc], ["control.kvr", crlf("t", "markup.kvr")],
    ["markup.kvr", markup + "\r\n"]]);
  const { page } = await open(issue(folder));
  const dialogs = [];
  page.on("dialog", (d) => {
    dialogs.push(d.message());
    d.dismiss();
  });
  await waitForText(page, "Press any key");
  const shown = await screenOf(page);
  rows.forEach((r, i) => {
    const want = r.map((b) => CP437[b]).join("").padEnd(80, " ");
    assert.equal(shown.text[2 + i], want, `row ${3 + i}`);
  });
  assert.deepEqual(shown.colourFaults, []);
  await press(page, "Space");
  await waitForText(page, "<script>");
  const second = await screenOf(page);
  assert.equal(second.text[2], markup.padEnd(80, " "));
  assert.deepEqual(second.colourFaults, []);  // no element inside a row's runs
  assert.equal(await page.$$eval("#screen script, #screen img, #screen b", (e) => e.length), 0);
  assert.deepEqual(dialogs, []);
  await page.close();
});

test("an upper-case issue folder: each name is found in the spellings a web server allows, in order", async () => {
  const folder = writeFolder("upper", [["MAIN.KVR", "Main of the upper-case issue\r\n"],
    ["CONTROL.KVR", crlf("Title", "Article.Kvr", "sysop\\notes.kvr")], ["ARTICLE.KVR", "The article\r\n"],
    ["SYSOP/NOTES.KVR", "The sysop's notes\r\n"]]);
  const { page } = await open(issue(folder));
  for (const text of ["Main of the upper-case issue", "The article", "The sysop's notes"]) {
    await waitForText(page, text);
    await press(page, "Space");
  }
  await runsEnded(page);
  const fetched = (await hostLog(page)).filter((e) => e.kind === "fetch").map((e) => [e.url.slice(e.url.indexOf(folder) + folder.length), e.value]);
  assert.deepEqual(fetched, [["main.kvr", 404], ["MAIN.KVR", 200], ["control.kvr", 404], ["CONTROL.KVR", 200],
    ["Article.Kvr", 404], ["ARTICLE.KVR", 200], ["sysop/notes.kvr", 404], ["SYSOP/NOTES.KVR", 200]]);
  await page.close();
});

test("an issue in a ZIP: its folder inside, code page 437 and UTF-8 names kept as bytes, nothing fetched but the ZIP", async () => {
  const zip = writeZip("kron0690.zip", [
    { name: "FILE_ID.DIZ", data: "about the pack" },
    { name: "KRON0690/MAIN.KVR", data: "Main of the zipped issue\r\n", deflate: true },
    { name: "KRON0690/CONTROL.KVR", data: Buffer.from("Title\r\ncaf\x82.kvr\r\nR\xc3\x89SUM\xc3\x89.KVR\r\n", "latin1") },
    { name: Buffer.from("KRON0690/CAF\x82.KVR", "latin1"), data: "A name in code page 437\r\n" },
    { name: "KRON0690/RÉSUMÉ.KVR", utf8: true, data: "A name in UTF-8\r\n", deflate: true },
  ]);
  const { page, requests } = await open(issue(zip));
  for (const text of ["Main of the zipped issue", "A name in code page 437", "A name in UTF-8"]) {
    await waitForText(page, text);
    await press(page, "Space");
  }
  await runsEnded(page);
  assert.deepEqual(requests.filter((r) => r.url.includes("/issues/")).map((r) => new URL(r.url).pathname), [zip]);
  await page.close();
});

test("a ZIP's hostile entries are skipped, named on the page, and a name leaving the issue opens nothing", async () => {
  const zip = writeZip("hostile.zip", [
    { name: "MAIN.KVR", data: "Main of the hostile pack\r\n" },
    { name: "CONTROL.KVR", data: crlf("Title", "..\\EVIL.KVR", "/ROOT.KVR", "LINK.KVR", "OK.KVR") },
    { name: "../EVIL.KVR", data: "EVIL: outside the issue\r\n" },
    { name: "..\\EVIL.KVR", data: "EVIL: outside the issue\r\n" },
    { name: "/ROOT.KVR", data: "EVIL: from the root\r\n" },
    { name: "C:\\DRIVE.KVR", data: "EVIL: with a drive\r\n" },
    { name: "LINK.KVR", data: "/etc/passwd", unixMode: 0o120777 },
    { name: "OK.KVR", data: "The last document\r\n" },
    { name: "OK.KVR", data: "EVIL: the second of a name\r\n" },
  ]);
  const { page } = await open(issue(zip));
  await waitForText(page, "Main of the hostile pack");
  assert.equal(await message(page), `skipped 6 entries of ${server.origin}${zip}: 1 absolute name, 1 name with a drive, ` +
    "2 names with a .. part, 1 symbolic link, 1 repeated name");
  await press(page, "Space");
  await waitForText(page, "The last document");  // the names that left the issue, or were links, opened nothing
  await press(page, "Space");
  await runsEnded(page);
  await page.close();
});

// The messages under the screen once the page has refused or unpacked an issue (not while it reads it).
const settledMessage = async (page) => {
  await page.waitForFunction(() => !/^(Reading the issue…)?$/.test(document.getElementById("message").textContent));
  return message(page);
};
const ISSUE_FILES = ["MAIN.KVR", "CONTROL.KVR", "ARTICLE.KVR"];
const FIXTURES = path.join(REPO, "web/tests/fixtures");
// The stub of a DOS program before a self-extractor's archive.
const STUB = Buffer.concat([Buffer.from("MZ"), Buffer.alloc(1022, 0x90)]);

// The method of a ZIP's entry, from its local header (sizes there, as a file's ZIP has them); -1 when none.
function zipMethod(zip, name) {
  for (let at = 0; at + 30 <= zip.length && zip.readUInt32LE(at) === 0x04034b50;) {
    const nameLength = zip.readUInt16LE(at + 26);
    if (zip.toString("latin1", at + 30, at + 30 + nameLength) === name) return zip.readUInt16LE(at + 8);
    at += 30 + nameLength + zip.readUInt16LE(at + 28) + zip.readUInt32LE(at + 18);
  }
  return -1;
}

// The issue of packedIssue in a folder of its own, packed there by make(folder), which gives the archive's name.
function packed(how, make) {
  const work = fs.mkdtempSync(path.join(ISSUES, "pack-"));
  for (const [name, text] of packedIssue(how)) fs.writeFileSync(path.join(work, name), text);
  return fs.readFileSync(path.join(work, make(work)));
}

test("an issue in each archive format the page reads, told by its content whatever its name: its first screen, then its article", async () => {
  const fixture = (file) => () => fs.readFileSync(path.join(FIXTURES, file));
  const stubbed = (w, archive, out) => fs.writeFileSync(path.join(w, out), Buffer.concat([STUB, fs.readFileSync(path.join(w, archive))]));
  const cases = [
    ["deflated by zip", "ISSUE.ZIP", (w) => (runTool(w, "zip", "-q", "-X", "-9", "a.zip", ...ISSUE_FILES), "a.zip")],
    ["in Deflate64 by 7-Zip", "D64.zip", (w) => (runTool(w, "7z", "a", "-tzip", "-mm=Deflate64", "-bso0", "-bsp0", "a.zip",
      ...ISSUE_FILES), "a.zip")],
    ["in a ZIP self-extractor", "ZIPSFX.EXE", (w) => {
      runTool(w, "zip", "-q", "-X", "-9", "a.zip", ...ISSUE_FILES);
      stubbed(w, "a.zip", "sfx.exe");
      runTool(w, "zip", "-q", "-A", "sfx.exe");  // its offsets counted from the program's start
      return "sfx.exe";
    }],
    ["packed by shrinking", "SHRUNK.ZIP", fixture("shrunk.zip")],
    ["packed by imploding", "IMPLODED.ZIP", fixture("imploded.zip")],
    ["crunched by arc", "ISSUE.ARC", (w) => (runTool(w, "arc", "a", "a.arc", ...ISSUE_FILES), "a.arc")],
    ["squashed by arc", "ISSUE.PAK", (w) => (runTool(w, "arc", "aq", "a.arc", ...ISSUE_FILES), "a.arc")],
    ["by jlha at level 0 in -lh5-", "ISSUE.LZH", (w) => (runTool(w, "jlha", "-a0o5", "a.lzh", ...ISSUE_FILES), "a.lzh")],
    ["by jlha at level 1 in -lh6-", "ISSUE.LHA", (w) => (runTool(w, "jlha", "-a1o6", "a.lzh", ...ISSUE_FILES), "a.lzh")],
    ["by jlha at level 2 in -lh7-", "l2.lzh", (w) => (runTool(w, "jlha", "-a2o7", "a.lzh", ...ISSUE_FILES), "a.lzh")],
    ["in an LZH self-extractor", "LHASFX.EXE", (w) => {
      runTool(w, "jlha", "-a2o5", "a.lzh", ...ISSUE_FILES);
      stubbed(w, "a.lzh", "sfx.exe");
      return "sfx.exe";
    }],
    ["by arj in method 1", "ISSUE.ARJ", (w) => (runTool(w, "arj", "a", "-m1", "-y", "a.arj", ...ISSUE_FILES), "a.arj")],
    ["by arj in method 4", "FAST.ARJ", (w) => (runTool(w, "arj", "a", "-m4", "-y", "a.arj", ...ISSUE_FILES), "a.arj")],
    ["in an ARJ self-extractor", "ARJSFX.EXE", (w) => (runTool(w, "arj", "a", "-je", "-m1", "-y", "sfx", ...ISSUE_FILES),
      "sfx")],
    ["packed by ZOO", "ISSUE.ZOO", fixture("issue.zoo")],
  ];
  for (const [how, file, make] of cases) {
    const bytes = make.length ? packed(how, make) : make();
    if (file === "D64.zip") assert.equal(zipMethod(bytes, "MAIN.KVR"), 9, "7z packed MAIN.KVR by another method");
    if (file.endsWith(".LZH") || file.endsWith(".LHA") || file.endsWith(".lzh")) {
      assert.equal(bytes.toString("latin1", 2, 7), `-lh${how.at(-2)}-`, `jlha packed ${file} by another method`);
    }
    fs.writeFileSync(path.join(ISSUES, file), bytes);
    const { page } = await open(issue(`/issues/${file}`));
    await waitForText(page, "Press any key");
    const lines = packedIssue(how)[0][1].split("\r\n").slice(0, 13);
    assert.deepEqual((await screenOf(page)).text.slice(2, 15), lines.map((l) => l.padEnd(80, " ")), file);
    assert.equal(await message(page), "", `${file}: nothing is skipped`);
    await press(page, "Space");
    await waitForText(page, `The article of the issue ${how}`);
    await page.close();
  }
});

test("what the page leaves to the terminal is refused, named, and so is what is no archive", async () => {
  const magic = (text) => Buffer.concat([Buffer.from(text, "latin1"), Buffer.alloc(256)]);
  const cases = [
    ["ISSUE.7Z", "is a 7-Zip archive, which the page does not read; qx in a terminal reads it",
      (w) => (runTool(w, "7z", "a", "-t7z", "-bso0", "-bsp0", "a.7z", ...ISSUE_FILES), "a.7z")],
    ["BZIP2.ZIP", "holds entries packed by bzip2, which the page does not read; qx in a terminal reads it",
      (w) => (runTool(w, "7z", "a", "-tzip", "-mm=BZip2", "-bso0", "-bsp0", "a.zip", ...ISSUE_FILES), "a.zip")],
    ["ISSUE.TAR", "is a tar archive, which the page does not read; qx in a terminal reads it",
      (w) => (runTool(w, "tar", "-cf", "a.tar", ...ISSUE_FILES), "a.tar")],
    ["ISSUE.ZIP", "is a gzip file, which the page does not read; qx in a terminal reads it",
      (w) => (runTool(w, "gzip", "-n", "MAIN.KVR"), "MAIN.KVR.gz")],
    ["ISSUE.RAR", "is a RAR archive, which the page does not read; qx in a terminal reads it", () => magic("Rar!\x1a\x07\x00")],
    ["ISSUE.CAB", "is a CAB archive, which the page does not read; qx in a terminal reads it", () => magic("MSCF\0\0\0\0")],
    ["NOTES.ZIP", "is not an archive the page reads", () => Buffer.from(packedIssue("as text")[0][1])],
  ];
  fs.mkdirSync(path.join(ISSUES, "refused"), { recursive: true });
  for (const [file, words, make] of cases) {
    fs.writeFileSync(path.join(ISSUES, "refused", file), make.length ? packed("refused", make) : make());
    const { page } = await open(issue(`/issues/refused/${file}`));
    assert.equal(await settledMessage(page), `${server.origin}/issues/refused/${file} ${words}`);
    assert.equal(await page.evaluate(() => window.qx.runs.length), 0);
    await page.close();
  }
});

test("the terminal's rules in the page: entries skipped as it skips them, in its words, and names kept by their bytes", async () => {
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
  const zip = writeZip("rules.zip", [
    { name: "MAIN.KVR", data: "main\r\n" },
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
    { name: "MAIN.KVR", data: "the second of a name" },
    { name: "MAIN.KVR/UNDER.KVR", data: "x" },
    { name: "A".repeat(4097), data: "x" },
    { name: `${"P".repeat(256)}/X.KVR`, data: "x" },
    { name: `${"Q".repeat(251)}.KVR`, data: "a part of 255 bytes is kept" },
    { name: "CAF\x82.KVR", data: "code page 437, as it is" },
    { name: "RÉSUMÉ.KVR", utf8: true, data: "flagged UTF-8: its UTF-8" },
    { name: "OLD\x90.KVR", extra: unicodePath("OLD\x90.KVR", "NEW±.KVR"), data: "renamed by its Unicode Path field" },
    { name: "KEPT\x90.KVR", extra: unicodePath("another name", "LOST.KVR"), data: "a field for another name: ignored" },
  ]);
  const { page } = await open(issue(zip));
  assert.equal(await settledMessage(page), `skipped 11 entries of ${server.origin}${zip}: 2 absolute names, ` +
    "1 name with a drive, 2 names with a .. part, 1 name under a file, 2 names too long, 1 symbolic link, 1 FIFO, " +
    "1 repeated name");
  const files = await page.evaluate(() => window.qx.files());
  assert.deepEqual(files.map(([name]) => name), ["B.KVR", "CAF\x82.KVR", "DOCS/", "DOCS/A.KVR", "EMPTY/",
    "KEPT\x90.KVR", "MAIN.KVR", "NEW\xc2\xb1.KVR", `${"Q".repeat(251)}.KVR`, "R\xc3\x89SUM\xc3\x89.KVR"]);
  assert.deepEqual(files.find(([name]) => name === "MAIN.KVR"), ["MAIN.KVR", 6], "the first of a name wins");
  await page.close();
});

test("an archive is refused whole past a limit, counted as unpacked, or for a damaged entry, and leaves no file", async () => {
  const damaged = makeZip([{ name: "MAIN.KVR", data: "Main of the damaged issue\r\n" }]);
  damaged[30 + "MAIN.KVR".length] ^= 0xff;  // the first byte of its data
  const cases = [
    ["bomb.zip", makeZip([{ name: "MAIN.KVR", data: Buffer.alloc((64 << 20) + 1, 13), deflate: true }]),
      ": unpacks to more than 64 MiB, the most QX unpacks"],
    ["entries.zip", makeZip(Array.from({ length: 10001 }, (_, i) => ({ name: `F${i}.KVR`, data: "" }))),
      ": holds more than 10000 entries, the most QX unpacks"],
    ["folders.zip", makeZip([{ name: "MAIN.KVR", data: "Main\r\n" },
      ...Array.from({ length: 1001 }, (_, i) => ({ name: `D${i}/`, data: "" }))]),
    ": makes more than 1000 folders, the most QX unpacks"],
    ["damaged.zip", damaged, ": cannot read the entry MAIN.KVR: its data does not match its CRC"],
  ];
  for (const [file, bytes, words] of cases) {
    fs.writeFileSync(path.join(ISSUES, file), bytes);
    const { page } = await open(issue(`/issues/${file}`));
    assert.equal(await settledMessage(page), `${server.origin}/issues/${file}${words}`);
    assert.deepEqual(await page.evaluate(() => window.qx.files()), [], `${file} left files`);
    assert.equal(await page.evaluate(() => window.qx.runs.length), 0);
    await page.close();
  }
});

test("an issue on another site is refused with a message, and that site is never asked", async () => {
  for (const asked of [`${other.origin}/x.zip`, `${other.origin.replace("http:", "")}/folder/`]) {
    const { page } = await open(`?issue=${encodeURIComponent(asked)}`);
    await page.waitForFunction(() => document.getElementById("message").textContent !== "");
    assert.match(await message(page), /is on another site/);
    assert.equal(await page.evaluate(() => window.qx.runs.length), 0);
    await page.close();
  }
  assert.deepEqual(other.requests, []);
});

test("control lines with ..\\..\\ and with ? and #: the first fetches nothing, the second its own file", async () => {
  const folder = writeFolder("odd-names", [["MAIN.KVR", "Main\r\n"],
    ["CONTROL.KVR", Buffer.from(crlf("Title", "..\\..\\qx\\index.html", "..\\upper\\MAIN.KVR", "WHAT?#.KVR",
      "\x82tude.kvr"), "latin1")],
    ["WHAT?#.KVR", "A name with ? and #\r\n"], [Buffer.from("\x82TUDE.KVR", "latin1"), "A name with a byte above 127\r\n"]]);
  await withPage(folder, async (page) => {
    await waitForText(page, "Main");
    await press(page, "Space");
    await waitForText(page, "A name with ? and #");
    await press(page, "Space");
    // Fetched as %82TUDE.KVR, then found by the run-time in the page's files as \x82tude.kvr in another case.
    await waitForText(page, "A name with a byte above 127");
  });
  const asked = server.requests.filter((r) => r.path.startsWith("/issues/"));
  assert.deepEqual(asked.map((r) => r.path + r.search), ["main.kvr", "MAIN.KVR", "control.kvr", "CONTROL.KVR",
    "WHAT%3F%23.KVR", "%82tude.kvr", "%82TUDE.KVR"].map((n) => `${folder}${n}`));
  assert.equal(server.requests.filter((r) => r.path === "/qx/index.html").length, 1);  // the page itself, once
});

async function withPage(folder, body) {
  server.requests.length = 0;
  const { page } = await open(issue(folder));
  await body(page);
  await page.close();
}

test("the page asks only its own folder and the issue, only with GET, never with credentials", async () => {
  const folder = writeFolder("asks", [["MAIN.KVR", "Main\r\n"]]);
  const page = await chromium.browser.newPage();
  await page.setCookie({ name: "session", value: "secret", url: server.origin });
  const urls = [];
  page.on("request", (r) => urls.push([r.method(), r.url()]));
  server.requests.length = 0;
  for (const query of ["", issue(folder)]) {
    await page.goto(`${server.origin}/qx/index.html${query}`);
    await waitForText(page, "Press any key");
  }
  const policy = await page.$eval('meta[http-equiv="Content-Security-Policy"]', (m) => m.content);
  assert.match(policy, /^default-src 'self'; script-src 'self' 'wasm-unsafe-eval';/);
  for (const [method, url] of urls) {
    assert.equal(method, "GET", url);
    assert.ok(url.startsWith(`${server.origin}/qx/`) || url.startsWith(`${server.origin}${folder}`), url);
  }
  for (const r of server.requests.filter((q) => q.path.startsWith("/issues/"))) {
    assert.equal(r.headers.cookie, undefined, `${r.path} was sent with the cookie`);
  }
  await page.close();
});

test("the font is Unifont cut to the screen's glyphs: WOFF2 of code page 437's code points alone, each drawn in it", async () => {
  const { GLYPHS } = await import(path.join(SITE, "glyphs.js"));
  const wanted = new Set([...GLYPHS].map((c) => c.codePointAt(0)));
  const answer = await fetch(`${server.origin}/qx/unifont.woff2`);
  assert.equal(answer.status, 200);
  const font = Buffer.from(await answer.arrayBuffer());
  const mapped = woff2CodePoints(font);
  assert.deepEqual([...mapped].filter((c) => !wanted.has(c)), [], "code points the screen never draws");
  assert.deepEqual([...wanted].filter((c) => !mapped.has(c)), [], "code points the screen draws that the font lacks");
  // Its names, in UTF-16 big-endian, are Unifont's.
  assert.ok(woff2Tables(font).get("name").includes(Buffer.from("Unifont", "utf16le").swap16()), "the font is not Unifont");

  const { page } = await open();
  await waitForText(page, "Press any key");
  const seen = await page.evaluate(async (glyphs) => {
    await document.fonts.ready;
    const faces = [...document.fonts].map((f) => [f.family.replace(/"/g, ""), f.status]);
    const fonts = performance.getEntriesByType("resource").filter((r) => /\.(woff2?|otf|ttf)$/.test(r.name)).map((r) => r.name);
    const preload = document.querySelector('link[rel="preload"][as="font"]').href;
    // A glyph the font holds looks the same whatever stands behind it; one it lacks is the fallback's.
    const canvas = document.createElement("canvas");
    canvas.width = 32;
    canvas.height = 32;
    const g = canvas.getContext("2d", { willReadFrequently: true });
    const draw = (ch, behind) => {
      g.clearRect(0, 0, 32, 32);
      g.font = `16px "QX Unifont", ${behind}`;
      g.fillText(ch, 4, 20);
      return g.getImageData(0, 0, 32, 32).data.join();
    };
    const differs = (ch) => draw(ch, "serif") !== draw(ch, "monospace");
    return { faces, fonts, preload, notInIt: [...glyphs].filter(differs), foreignDiffers: differs("\u0416") };
  }, GLYPHS);
  assert.deepEqual(seen.faces, [["QX Unifont", "loaded"]]);
  assert.deepEqual(seen.fonts, [`${server.origin}/qx/unifont.woff2`], "the preload and the style ask for one font, once");
  assert.equal(seen.preload, `${server.origin}/qx/unifont.woff2`);
  assert.ok(seen.foreignDiffers, "a glyph the font lacks shows as the fallback's (so the check can fail)");
  assert.deepEqual(seen.notInIt, [], "glyphs drawn by a fallback font");
  await page.close();
});

test("the page moves at most 400 kB for the sample read to its end, headers included; each script is asked at once", async () => {
  const own = await serve({ "/qx/": SITE });
  const page = await chromium.browser.newPage();
  await page.setViewport({ width: 800, height: 500, deviceScaleFactor: 1 });
  await page.goto(`${own.origin}/qx/index.html`);
  await waitForText(page, "Press any key");
  // Enter at each prompt until the program ends.
  for (let presses = 0; (await page.evaluate(() => window.qx.runs.length)) === 0; ++presses) {
    assert.ok(presses < 100, "the sample does not end");
    const drawn = await page.evaluate(() => window.qx.draws.length);
    await page.keyboard.press("Enter");
    await page.waitForFunction((d) => window.qx.runs.length > 0 || (window.qx.draws.length > d &&
      document.getElementById("screen").textContent.includes("Press any key")), { timeout: 8000 }, drawn);
  }
  assert.deepEqual(await page.evaluate(() => window.qx.runs.map((r) => r.code)), [0]);
  const answers = own.requests;
  for (let i = 0; answers.some((r) => r.sent === 0); ++i) {
    assert.ok(i < 400, "an answer whose bytes are never counted");
    await new Promise((r) => setTimeout(r, 25));
  }
  const total = answers.reduce((n, r) => n + r.sent, 0);
  const list = answers.map((r) => `${r.path} ${r.sent}`).join(", ");
  assert.ok(total <= 400 * 1000, `${total} bytes: ${list}`);
  for (const doc of ["/qx/sample/MAIN.KVR", "/qx/sample/CONTROL.KVR", "/qx/sample/ARTICLE.KVR", "/qx/sample/MODEMS.KVR"]) {
    assert.ok(answers.some((r) => r.path === doc), `${doc} was never asked: ${list}`);
  }
  // Every script and the module are named in the page's head, so none waits for another to be read first.
  const html = fs.readFileSync(path.join(SITE, "index.html"), "utf8");
  const asked = answers.map((r) => r.path.slice("/qx/".length)).filter((f) => /\.(js|wasm)$/.test(f));
  for (const f of asked) assert.match(html, new RegExp(`<link rel="(module)?preload" href="${f}"|<script src="${f}"`), f);
  await page.close();
  await own.close();
});

test("the bundle for a site (web/bundle.sh) holds the page's files and its notes, nothing else, and the page runs from it", async () => {
  execFileSync(path.join(REPO, "web/bundle.sh"), { stdio: "ignore" });
  const bundle = path.join(REPO, "build-web/qx-web");
  const files = fs.readdirSync(bundle, { recursive: true }).filter((f) => fs.statSync(path.join(bundle, f)).isFile()).sort();
  const listed = execFileSync("tar", ["tzf", path.join(REPO, "build-web/qx-web.tar.gz")], { encoding: "utf8" })
    .split("\n").filter((f) => f && !f.endsWith("/")).map((f) => f.replace(/^qx-web\//, "")).sort();
  assert.deepEqual(listed, files);
  const own = await serve({ "/qx/": bundle });
  const page = await chromium.browser.newPage();
  await page.goto(`${own.origin}/qx/index.html`);
  await waitForText(page, "Press any key");
  await page.evaluate(() => document.fonts.ready);
  // An archive brings in the unpacking module, asked for then only.
  const before = own.requests.length;
  assert.deepEqual(own.requests.filter((r) => r.path.includes("qx_unpack")), [], "the unpacker asked for with no archive");
  await page.goto(`${own.origin}/qx/index.html?issue=${encodeURIComponent("sample/packed/KRON04.ZIP")}`);
  await waitForText(page, "Press any key");
  const unpacking = own.requests.slice(before).map((r) => r.path).filter((p) => p.includes("unpack"));
  assert.deepEqual(unpacking.sort(), ["/qx/qx_unpack.js", "/qx/qx_unpack.wasm", "/qx/unpack.js"]);
  const asked = new Set(own.requests.map((r) => r.path.slice("/qx/".length)));
  const notes = ["README.txt", "LICENSE.txt", "GPL-2.txt", "unifont-copyright.txt"];
  // The sample's later documents and its packed copies are asked only as the reader goes on; the icon when
  // the browser likes.
  const unasked = files.filter((f) => !asked.has(f) && !notes.includes(f) && !f.startsWith("sample/") && f !== "favicon.svg");
  assert.deepEqual(unasked, [], "files the page never asks for");
  for (const f of asked) {
    if (!f.startsWith("sample/")) assert.ok(files.includes(f), `the page asks for ${f}, which the bundle lacks`);
  }
  assert.ok(notes.every((f) => files.includes(f)), files.join(" "));
  await page.close();
  await own.close();
});

test("keys typed before the issue has arrived are taken by the program's first poll", async () => {
  const zip = writeZip("slow.zip", [{ name: "MAIN.KVR", data: UNDER_THE_BOXES }]);
  server.routes.set(zip, { delayMs: 1500 });
  const { page } = await open(issue(zip));
  await press(page, "Escape", "y");
  assert.equal(await page.evaluate(() => window.qx.runs.length), 0);
  await runsEnded(page);
  await expectPicture(page, "farewell");
  server.routes.delete(zip);
  await page.close();
});

test("a failed answer of the server stops the program with the run-time error report under the screen; reading again starts over", async () => {
  const folder = writeFolder("fails", [["MAIN.KVR", "Main, read the second time\r\n"]]);
  server.routes.set(`${folder}main.kvr`, { status: 500 });
  const { page } = await open(issue(folder));
  await runsEnded(page);
  const run = (await page.evaluate(() => window.qx.runs))[0];
  assert.equal(run.code, 100);
  assert.equal(run.report, "Runtime error 100 at 0001:0010.");
  assert.equal(run.explanation, "cannot fetch main.kvr: the server answered 500");
  assert.match(await message(page), /Runtime error 100 at 0001:0010\./);
  await expectPicture(page, "start");  // the screen stays as the program left it
  server.routes.delete(`${folder}main.kvr`);
  server.routes.set(`${folder}control.kvr`, { status: 410 });  // gone: as missing, so it is created in memory
  await page.click("#again");
  await waitForText(page, "Main, read the second time");
  await press(page, "Space");
  await runsEnded(page, 2);
  assert.deepEqual((await page.evaluate(() => window.qx.runs))[1], { code: 0, report: "", explanation: "" });
  const fetched = (await hostLog(page)).filter((e) => e.kind === "fetch").map((e) => [e.url.split("/").pop(), e.value]);
  assert.deepEqual(fetched.slice(-4), [["main.kvr", 404], ["MAIN.KVR", 200], ["control.kvr", 410], ["CONTROL.KVR", 404]]);
  server.routes.delete(`${folder}control.kvr`);
  await page.close();
});

test("a name the server sends outside the issue's folder, or to another site, is refused: the run-time error report 005", async () => {
  const folder = writeFolder("moved", [["MAIN.KVR", "not this one\r\n"]]);
  other.requests.length = 0;
  for (const location of ["/qx/index.html", `${other.origin}/MAIN.KVR`]) {
    server.routes.set(`${folder}MAIN.KVR`, { status: 302, headers: { Location: location } });
    const { page } = await open(issue(folder));
    await runsEnded(page);
    const run = (await page.evaluate(() => window.qx.runs))[0];
    assert.deepEqual(run, { code: 5, report: "Runtime error 005 at 0001:0010.",
      explanation: "cannot fetch main.kvr: the server sent it outside the issue's folder" }, location);
    await page.close();
  }
  assert.deepEqual(other.requests, [], "the other site was asked");
  server.routes.delete(`${folder}MAIN.KVR`);
});

test("between the control file's names ESC asks; missing names cost the server each address once, 1,000 at most", async () => {
  // Each name, then the same in upper case: the second has no address left to try.
  const names = (n) => Array.from({ length: n }, (_, i) => [`gone${i}.kvr`, `GONE${i}.KVR`]).flat();
  const held = writeFolder("held", [["MAIN.KVR", "Main\r\n"], ["CONTROL.KVR", crlf("Title", ...names(50))]]);
  let release;
  server.routes.set(`${held}gone20.kvr`, { hold: new Promise((r) => (release = r)) });
  server.requests.length = 0;
  const { page } = await open(issue(held));
  await waitForText(page, "Main");
  await press(page, "Space");
  // ESC while the name is being fetched: the poll after that name takes it, before the next name.
  for (const until = Date.now() + 8000; !server.requests.some((r) => r.path === `${held}gone20.kvr`);) {
    assert.ok(Date.now() < until, "gone20.kvr was never asked for");
    await new Promise((r) => setTimeout(r, 10));
  }
  await press(page, "Escape");
  release();
  await expectPicture(page, "exit-question", { left: 27, top: 11, right: 55, bottom: 13 });
  await press(page, "y");
  await runsEnded(page);
  await expectPicture(page, "farewell");
  const asked = server.requests.filter((r) => r.path.startsWith(held)).map((r) => r.path.slice(held.length));
  assert.deepEqual(asked, ["main.kvr", "MAIN.KVR", "control.kvr", "CONTROL.KVR",
    ...Array.from({ length: 21 }, (_, i) => [`gone${i}.kvr`, `GONE${i}.KVR`]).flat()]);
  server.routes.delete(`${held}gone20.kvr`);
  await page.close();

  // 1,204 addresses to try: the first 1,000 are asked, the rest (LAST.KVR too) skipped as missing.
  const many = writeFolder("many", [["MAIN.KVR", "Main\r\n"], ["CONTROL.KVR", crlf("Title", ...names(600), "LAST.KVR")],
    ["LAST.KVR", "The last\r\n"]]);
  server.requests.length = 0;
  const second = await open(issue(many));
  await waitForText(second.page, "Main");
  await press(second.page, "Space");
  // No prompt for LAST.KVR. A thousand requests take what the machine gives them: waited for while they go on.
  await waitWhileProgressing(second.page, () => window.qx.runs.length >= 1, () => window.qx.hostLog.length);
  const paths = server.requests.filter((r) => r.path.startsWith(many)).map((r) => r.path);
  assert.equal(paths.length, 1000);
  assert.equal(new Set(paths).size, paths.length, "an address asked twice");
  assert.ok(!paths.includes(`${many}LAST.KVR`));
  assert.equal((await second.page.evaluate(() => window.qx.runs))[0].code, 0);
  await second.page.close();
});

test("touch: the key row sends its keys, a tap on the view area is Enter", async () => {
  const { page } = await open(issue(writeFolder("touch", [["main.kvr", UNDER_THE_BOXES]])));
  await page.setViewport({ width: 800, height: 500, hasTouch: true, isMobile: false, deviceScaleFactor: 1 });
  await expectPicture(page, "under-the-boxes");
  await page.click('#touch-keys button[data-key="66"]');
  await expectPicture(page, "box-b");
  const box = await page.$eval("#screen", (e) => e.getBoundingClientRect().toJSON());
  await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height * (3.5 / 25));  // closes the box
  const back = loadPicture("under-the-boxes");
  back.cursor = { column: 1, row: 25 };
  await expectPicture(page, back);
  await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height * (1.5 / 25));  // the header: nothing
  await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height * (10.5 / 25));  // ends the page
  await runsEnded(page);
  await expectPicture(page, "end");
  await page.close();
});

test("sound waits for the reader's first act, and the mute switch is there", async () => {
  const { page } = await open(issue(writeFolder("bells", [["main.kvr", "Bells\x07\x07\r\n"]])));
  await waitForText(page, "Bells");
  assert.equal((await hostLog(page)).filter((e) => e.kind === "bell").length, 2);
  assert.deepEqual(await page.evaluate(() => window.qx.sound()), { on: false, muted: false });
  await press(page, "x");
  assert.deepEqual(await page.evaluate(() => window.qx.sound()), { on: true, muted: false });
  await page.click("#mute");
  assert.deepEqual(await page.evaluate(() => window.qx.sound()), { on: true, muted: true });
  assert.equal(await page.$eval("#mute", (b) => [b.textContent, b.getAttribute("aria-pressed")].join(" ")), "Sound false");
  await page.close();
});

test("rows of █ and ═ join without a background pixel between cells, at two window sizes, with no scroll bar", async () => {
  const folder = writeFolder("joins", [["main.kvr", Buffer.from("\xdb".repeat(80) + "\xcd".repeat(80), "latin1")]]);
  for (const [width, height] of [[800, 500], [1600, 900]]) {
    const { page } = await open(issue(folder), { width, height });
    await waitForText(page, "Press any key");
    await page.evaluate(() => document.fonts.ready);
    const geometry = await page.evaluate(() => {
      const box = document.getElementById("screen").getBoundingClientRect();
      const e = document.documentElement;
      return { left: box.left, top: box.top, width: box.width, height: box.height, scrollWidth: e.scrollWidth,
        scrollHeight: e.scrollHeight, innerWidth, innerHeight };
    });
    assert.ok(geometry.scrollWidth <= geometry.innerWidth && geometry.scrollHeight <= geometry.innerHeight,
      `a scroll bar at ${width} x ${height}: ${JSON.stringify(geometry)}`);
    const w = geometry.width / 80, h = geometry.height / 25;
    assert.ok(Number.isInteger(w) && Number.isInteger(h) && geometry.height <= height - 64, JSON.stringify(geometry));
    assert.deepEqual([w, h], width === 800 ? [9, 16] : [18, 32], "cells of 9 x 16 times a whole factor");
    const shot = decodePng(await page.screenshot());
    const x0 = geometry.left, x1 = geometry.left + geometry.width;
    const white = 0xffffff, black = 0;
    // █: every pixel of its row is the foreground.
    for (let y = geometry.top + 2 * h; y < geometry.top + 3 * h; ++y) {
      for (let x = x0; x < x1; ++x) {
        assert.equal(shot.pixel(x, y), white, `█ row at ${width} x ${height}: pixel ${x}, ${y}`);
      }
    }
    // ═: its two lines run unbroken across all 80 cells, and the rest of the row is background.
    let lines = 0;
    for (let y = geometry.top + 3 * h; y < geometry.top + 4 * h; ++y) {
      const on = shot.pixel(x0 + Math.floor(w / 2), y) === white;
      if (on && shot.pixel(x0 + Math.floor(w / 2), y - 1) !== white) ++lines;
      for (let x = x0; x < x1; ++x) {
        assert.equal(shot.pixel(x, y), on ? white : black, `═ row at ${width} x ${height}: pixel ${x}, ${y}`);
      }
    }
    assert.equal(lines, 2, `═ shows ${lines} lines`);
    await page.close();
  }
});

test("text on the screen can be selected and copied: Ctrl+C then stays the browser's, other keys are the program's alone", async () => {
  const { page } = await open(issue(writeFolder("select", [["main.kvr", "Select this line\r\n"]])));
  await waitForText(page, "Press any key");
  await page.evaluate(() => {
    window.defaults = [];
    window.addEventListener("keydown", (e) => window.defaults.push([e.key, e.defaultPrevented]));
    const range = document.createRange();
    range.selectNodeContents(document.querySelectorAll("#screen .row")[2]);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  });
  assert.equal((await page.evaluate(() => getSelection().toString())).trimEnd(), "Select this line");
  await page.keyboard.down("Control");
  await page.keyboard.press("c");
  await page.keyboard.up("Control");
  await waitForText(page, "Press any key");  // Ctrl+C did not reach the prompt
  await page.evaluate(() => getSelection().removeAllRanges());
  await press(page, "F1");  // the prompt's key: not the browser's help
  await runsEnded(page);
  assert.deepEqual(await page.evaluate(() => window.defaults.filter(([k]) => k !== "Control")), [["c", false], ["F1", true]]);
  await page.close();
});

test("Open… takes the files of an issue, or one archive of any format; so does a drop on the page", async () => {
  const dir = path.join(ISSUES, "chosen");
  writeFolder("chosen", [["MAIN.KVR", "Main of the files chosen\r\n"], ["CONTROL.KVR", crlf("Title", "NEXT.KVR")],
    ["NEXT.KVR", "The next one chosen\r\n"], [Buffer.from("ŁÓDŹ.KVR"), "a name DOS could not write\r\n"]]);
  writeZip("chosen.zip", [{ name: "MAIN.KVR", data: "Main of the ZIP chosen\r\n", deflate: true }]);
  fs.writeFileSync(path.join(ISSUES, "CHOSEN.DAT"), packed("chosen as an LZH", (w) => {
    runTool(w, "jlha", "-a2o5", "a.lzh", ...ISSUE_FILES);
    return "a.lzh";
  }));
  const { page, requests } = await open(issue(writeFolder("title-only", TITLE_ONLY)));
  await runsEnded(page);
  const input = await page.$("#open-files");
  await input.uploadFile(...["MAIN.KVR", "CONTROL.KVR", "NEXT.KVR", "ŁÓDŹ.KVR"].map((f) => path.join(dir, f)));
  await waitForText(page, "Main of the files chosen");
  assert.equal(await message(page), "skipped 1 entry of the files chosen: 1 unreadable name");
  await press(page, "Space");
  await waitForText(page, "The next one chosen");
  await input.uploadFile(path.join(ISSUES, "chosen.zip"));  // while the first run waits: it ends, this one starts
  await waitForText(page, "Main of the ZIP chosen");
  assert.equal(await message(page), "");
  await input.uploadFile(path.join(ISSUES, "CHOSEN.DAT"));  // one file: an archive by its content, whatever its name
  await waitForText(page, "Main of the issue chosen as an LZH");
  await input.uploadFile(path.join(dir, "NEXT.KVR"));  // one file that is no archive: the issue's one file
  await page.waitForFunction(() => document.getElementById("message").textContent === "no issue found in the files chosen");
  // The drag's events as the page gets them, so that a drop that goes missing says whether it reached the page.
  await page.evaluate(() => {
    window.dragEvents = [];
    for (const type of ["dragenter", "dragover", "dragleave", "drop"]) {
      document.addEventListener(type, (e) => window.dragEvents.push(`${type}${e.defaultPrevented ? " taken" : ""}`));
    }
  });
  const cdp = await page.createCDPSession();
  const data = { items: [], files: [path.join(dir, "NEXT.KVR"), path.join(dir, "MAIN.KVR")], dragOperationsMask: 1 };
  for (const type of ["dragEnter", "dragOver", "drop"]) await cdp.send("Input.dispatchDragEvent", { type, x: 200, y: 200, data });
  await waitForText(page, "Main of the files chosen").catch(async (e) => {
    throw new Error(`${e.message}; the page had ${JSON.stringify(await page.evaluate(() => window.dragEvents))}`);
  });
  // Read from the files, not the server.
  assert.deepEqual(requests.filter((r) => r.url.includes("/issues/") && !r.url.includes("/issues/title-only/")).map((r) => r.url), []);
  await page.close();
});

test("an issue larger than the page takes is refused as it arrives, whatever its size is said to be", async () => {
  server.routes.set("/issues/huge.zip", { status: 200, body: Buffer.alloc((64 << 20) + 1) });
  const { page } = await open(issue("/issues/huge.zip"));
  await page.waitForFunction(() => /larger than/.test(document.getElementById("message").textContent), { timeout: 15000 });
  assert.equal(await message(page), `The issue at ${server.origin}/issues/huge.zip is larger than the 64 MiB the page takes.`);
  assert.equal(await page.evaluate(() => window.qx.runs.length), 0);
  server.routes.delete("/issues/huge.zip");
  await page.close();
});

test("twenty keys typed during a box's erase: the keyboard keeps fifteen, and rings its bell once for the rest", async () => {
  // Pages of one character each: "0", page break, "1", ... After the key that ends page 0's prompt, every
  // page takes three (the stream's polls before its character and before its page break, and its prompt):
  // 15 keys leave page 5 at its prompt, 16 would have ended it.
  let doc = "0";
  for (let p = 1; p <= 9; ++p) doc += `\xf7${p}`;
  const { page } = await open(issue(writeFolder("type-ahead", [["main.kvr", Buffer.from(doc, "latin1")]])));
  const prompt = "  Press any key to continue...";
  const rows = () => page.evaluate(() => [...document.querySelectorAll("#screen .row")].map((r) => r.textContent));
  await page.waitForFunction((p) => document.querySelectorAll("#screen .row")[3].textContent.startsWith(p), {}, prompt);
  await press(page, "c");
  await page.waitForFunction(() => document.querySelectorAll("#screen .row")[17].textContent.includes("continue..."));
  await press(page, "Space");
  await page.waitForFunction(() => !document.querySelectorAll("#screen .row")[17].textContent.includes("continue..."));
  // All 20 in one go, while the erase runs.
  await page.evaluate(() => {
    for (let i = 0; i < 20; ++i) document.dispatchEvent(new KeyboardEvent("keydown", { key: "z", bubbles: true }));
  });
  // The program waits for a key again, at a page past the first: nothing changes any more.
  await page.waitForFunction((p) => {
    const log = window.qx.hostLog;
    const view = document.querySelectorAll("#screen .row");
    return window.qx.waitingForKey() && log.length > 0 && log[log.length - 1].kind === "wait-for-key" &&
      view[2].textContent[0] !== "0" && view[3].textContent.startsWith(p);
  }, {}, prompt);
  assert.equal((await rows())[2][0], "5", "15 keys kept");
  const bells = (await hostLog(page)).filter((e) => e.kind === "bell");
  assert.deepEqual(bells.map((b) => b.value), [1], "one bell, the keyboard's, for the 5 refused");
  await page.close();
});
