// QX's page in Debian's Chromium, headless, served from 127.0.0.1: the
// screens the terminal's tests compare (the same picture files), keys,
// boxes, the end, the issue from a folder or a ZIP and what is refused, the
// requests the page makes, the pixels of joined glyphs, and the host's own
// log of the pauses and turns it asked the browser for.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { launch } from "./browser.js";
import { serve } from "./server.js";
import { crlf, differences, expectPicture, ISSUES, loadPicture, OUTPUT, screenOf, SITE, UNDER_THE_BOXES, VGA,
  waitForText, writeFolder, writeZip } from "./support.js";

let server, other, chromium;
before(async () => {
  fs.mkdirSync(OUTPUT, { recursive: true });
  server = await serve({ "/qx/": SITE, "/issues/": ISSUES });
  other = await serve({ "/": ISSUES });  // another origin: 127.0.0.1 on another port
  chromium = await launch();
});
after(async () => {
  await chromium?.close();
  await server?.close();
  await other?.close();
  fs.rmSync(ISSUES, { recursive: true, force: true });
});

async function open(query = "", { width = 800, height = 500 } = {}) {
  const page = await chromium.browser.newPage();
  await page.setViewport({ width, height, deviceScaleFactor: 1 });
  const requests = [];
  page.on("request", (r) => requests.push({ url: r.url(), method: r.method() }));
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(`${server.origin}/qx/index.html${query}`);
  return { page, requests, errors };
}
const issue = (urlPath) => `?issue=${encodeURIComponent(urlPath)}`;
const runsEnded = (page, n = 1) => page.waitForFunction((k) => window.qx.runs.length >= k, { timeout: 8000 }, n);
const press = async (page, ...keys) => {
  for (const k of keys) await page.keyboard.press(k);
};
const hostLog = (page) => page.evaluate(() => window.qx.hostLog);
const message = (page) => page.$eval("#message", (e) => e.textContent);

test("the start screen: header, a blank view area and the key menu in their colours; no documents end there", async () => {
  const { page, errors } = await open(issue(writeFolder("empty", [])));
  await runsEnded(page);
  await expectPicture(page, "start");
  assert.equal(await message(page), "QX has ended.");
  assert.equal(await page.$eval("#again", (b) => b.hidden), false);
  assert.deepEqual(errors, []);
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
