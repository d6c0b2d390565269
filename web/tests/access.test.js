// The page for a keyboard and a screen reader, and the words it says where
// it would otherwise stay silent, in Debian's Chromium, headless: which keys
// stay the browser's, the focus through the bar's controls, what the live
// region tells and what the accessibility tree holds (read over the DevTools
// protocol), a folder with no issue, a folder's address without its final
// "/", and the page opened as a file.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, test } from "node:test";

import { launch } from "./browser.js";
import { serve } from "./server.js";
import { crlf, expectPicture, holdDocument, ISSUES, loadPicture, makeZip, screenOf, SITE, UNDER_THE_BOXES, waitForText,
  writeFolder } from "./support.js";

let server, chromium;
const pageErrors = [];
before(async () => {
  server = await serve({ "/qx/": SITE, "/issues/": ISSUES });
  chromium = await launch();
});
after(async () => {
  assert.deepEqual(pageErrors, []);
  await chromium?.close();
  await server?.close();
  fs.rmSync(ISSUES, { recursive: true, force: true });
});

async function open(query = "", { beforeLoad } = {}) {
  const page = await chromium.browser.newPage();
  await page.setViewport({ width: 800, height: 500, deviceScaleFactor: 1 });
  if (beforeLoad) await beforeLoad(page);
  page.on("pageerror", (e) => pageErrors.push(`${query}: ${e.message}`));
  await page.goto(`${server.origin}/qx/index.html${query}`);
  return page;
}
const issue = (urlPath) => `?issue=${encodeURIComponent(urlPath)}`;
const message = (page) => page.$eval("#message", (e) => e.textContent);
const told = (page) => page.evaluate(() => [...window.qx.told]);
const toldCount = (page, n) => page.waitForFunction((k) => window.qx.told.length >= k, {}, n);
// The line, block and shade glyphs (code page 437's B0h to DFh).
const LINE_GLYPHS = /[░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀]/;

// The program waits for a key with none left to take, at the prompt of page N of the pages "0" to "9".
const PAGES = Buffer.from(["0", ..."123456789"].join("\xf7"), "latin1");
const waitingAtPage = (page, n) => page.waitForFunction((k) => {
  const log = window.qx.hostLog;
  const rows = document.querySelectorAll("#screen .row");
  return window.qx.waitingForKey() && log.length > 0 && log[log.length - 1].kind === "wait-for-key" &&
    rows[2].textContent[0] === String(k);
}, {}, n);

// ---- The accessibility tree, as Chromium gives it to a screen reader.
async function axTree(page) {
  const cdp = await page.createCDPSession();
  await cdp.send("Accessibility.enable");
  const { nodes } = await cdp.send("Accessibility.getFullAXTree");
  const { root } = await cdp.send("DOM.getDocument", { depth: 0 });
  const backendOf = async (selector) => {
    const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector });
    return (await cdp.send("DOM.describeNode", { nodeId })).node.backendNodeId;
  };
  const byId = new Map(nodes.map((n) => [n.nodeId, n]));
  const property = (n, name) => n.properties?.find((p) => p.name === name)?.value.value;
  // The text a reader is given under Node: its StaticText that is not hidden, in order.
  const textUnder = (n) => {
    if (!n) return [];
    if (!n.ignored && n.role?.value === "StaticText") return [n.name.value];
    return (n.childIds || []).flatMap((id) => textUnder(byId.get(id)));
  };
  const nodeOf = async (selector) => {
    const backend = await backendOf(selector);
    return nodes.find((n) => n.backendDOMNodeId === backend);
  };
  return { nodes, byId, property, textUnder, nodeOf };
}

test("F5, F6, F11, F12, Tab and the browser's Ctrl shortcuts stay the browser's; F1-F4 and F7-F10 reach the program", async () => {
  const page = await open(issue(writeFolder("function-keys", [["main.kvr", PAGES]])));
  await waitingAtPage(page, 0);
  // Dispatched as the browser would, all at once: none may be taken, nor its default prevented.
  const browserKeys = [["F5"], ["F5", { ctrlKey: true }], ["F6"], ["F6", { shiftKey: true }], ["F11"], ["F12"],
    ["F12", { shiftKey: true }], ["Tab"], ["Tab", { shiftKey: true }], ["Tab", { ctrlKey: true }],
    ["PageDown", { ctrlKey: true }], ["F4", { ctrlKey: true }], ["l", { code: "KeyL", ctrlKey: true }],
    ["r", { code: "KeyR", ctrlKey: true }], ["t", { code: "KeyT", ctrlKey: true }], ["w", { code: "KeyW", ctrlKey: true }],
    ["n", { code: "KeyN", ctrlKey: true }], ["I", { code: "KeyI", ctrlKey: true, shiftKey: true }]];
  const prevented = await page.evaluate((keys) => keys.map(([key, extra]) => {
    const e = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...extra });
    document.body.dispatchEvent(e);
    return e.defaultPrevented ? `${key} ${JSON.stringify(extra || {})}` : null;
  }).filter(Boolean), browserKeys);
  assert.deepEqual(prevented, []);
  // F1 to F4, typed: each ends a page. Had any key above reached the program, it would be a page further.
  for (const key of ["F1", "F2", "F3", "F4"]) await page.keyboard.press(key);
  await waitingAtPage(page, 4);
  // F7 to F10 at a prompt: the next page, then the box.
  const boxes = [["F7", "Quorlax"], ["F8", "Members of Korvane"], ["F9", "KVR Bulletin Boards"],
    ["F10", "If you wish to be a KVR member"]];
  for (const [i, [key, words]] of boxes.entries()) {
    await page.keyboard.press(key);
    await page.waitForFunction((w) => window.qx.told.at(-1)?.includes(w), {}, words);
    await page.keyboard.press("Enter");  // closes the box; the page it opened on waits
    await waitingAtPage(page, 5 + i);
  }
  await page.close();
});

test("Tab takes the focus from the screen through the bar's controls and back; the keyboard works each of them", async () => {
  const folder = writeFolder("focus", [["main.kvr", UNDER_THE_BOXES]]);
  const page = await open(issue(folder));
  await expectPicture(page, "under-the-boxes");
  const focused = () => page.evaluate(() => {
    const e = document.activeElement;
    return e.id === "screen" ? "screen" : e.getAttribute("aria-label") || e.textContent;
  });
  const order = ["screen", "A, credits", "B, members", "C, sites", "D, membership", "ESC, quit", "Y, yes", "N, no",
    "Enter, continue", "Sound", "Open…"];
  const seen = [];
  for (let i = 0; i < order.length; ++i) {
    await page.keyboard.press("Tab");
    seen.push(await focused());
  }
  assert.deepEqual(seen, order);
  const back = [];
  for (let i = 0; i < order.length - 1; ++i) {
    await page.keyboard.down("Shift");
    await page.keyboard.press("Tab");
    await page.keyboard.up("Shift");
    back.push(await focused());
  }
  assert.deepEqual(back, order.slice(0, -1).reverse());
  // On the screen every key but Tab is the program's: no Tab above ended the prompt, so B opens its box.
  await page.keyboard.press("b");
  await expectPicture(page, "box-b");
  await page.keyboard.press("x");
  const under = loadPicture("under-the-boxes");
  under.cursor = { column: 1, row: 25 };
  await expectPicture(page, under);
  // On a control, Enter and Space are the control's: B's key opens box B, Space on it sends B again (closing it).
  await page.focus('#touch-keys button[data-key="66"]');
  await page.keyboard.press("Enter");
  await expectPicture(page, "box-b");
  await page.keyboard.press("Space");
  await expectPicture(page, under);
  await page.focus("#mute");
  await page.keyboard.press("Space");
  assert.equal(await page.$eval("#mute", (b) => b.getAttribute("aria-pressed")), "false");
  // Open… by the keyboard: the file chooser, and the issue of the files chosen.
  const dir = path.join(ISSUES, "keyboard-chosen");
  writeFolder("keyboard-chosen", [["MAIN.KVR", "Main chosen by the keyboard\r\n"]]);
  await page.focus("#open");
  const chooser = page.waitForFileChooser();
  // The page is told to hand its file chooser to the test by a message of the DevTools protocol, which a key
  // typed next may overtake on a loaded machine: a round trip to the page first makes sure it has arrived.
  await page.evaluate(() => 0);
  await page.keyboard.press("Enter");
  await (await chooser).accept([path.join(dir, "MAIN.KVR")]);
  await waitForText(page, "Main chosen by the keyboard");
  await page.close();
});

test("the first screen to a screen reader: the view area told once at its prompt, no line glyph spelled out, the keys named", async (t) => {
  const page = await open();
  await toldCount(page, 1);
  await waitForText(page, "Press any key");
  const shown = await screenOf(page);
  const ax = await axTree(page);
  const spoken = await ax.nodeOf("#spoken");
  assert.equal(ax.property(spoken, "live"), "polite");
  const heard = ax.textUnder(spoken);
  // The view area's rows, as a reader hears them: the line glyphs left out.
  const view = shown.text.slice(2, 24).map((r) => r.split(LINE_GLYPHS).join("").trim()).filter((r) => r !== "");
  assert.deepEqual(heard.join(" ").replace(/\s+/g, " ").trim(), view.join(" ").replace(/\s+/g, " "));
  assert.ok(view.at(-1).endsWith("Press any key to continue..."));
  // The screen keeps every glyph for copying, and the reader is given none of them, there or anywhere.
  const glyphs = shown.text.join("").split("").filter((c) => LINE_GLYPHS.test(c)).length;
  assert.ok(glyphs > 400, `${glyphs} line glyphs on the first screen`);
  const spelled = ax.nodes.filter((n) => !n.ignored && n.role?.value === "StaticText" && LINE_GLYPHS.test(n.name.value));
  assert.deepEqual(spelled.map((n) => n.name.value), []);
  const screenText = ax.textUnder(await ax.nodeOf("#screen"));
  t.diagnostic(`the live region: ${heard.join(" | ")}`);
  t.diagnostic(`the screen: ${screenText.join(" | ")}`);
  // The keys by what they do, in the words of the program's own menu; the mute switch one state.
  const menu = shown.text[24].toLowerCase();
  const keys = await page.$$eval("#touch-keys button", (b) => b.map((k) => k.dataset.key));
  const names = [];
  for (const key of keys) {
    const node = await ax.nodeOf(`#touch-keys button[data-key="${key}"]`);
    names.push(node.name.value);
  }
  assert.deepEqual(names, ["A, credits", "B, members", "C, sites", "D, membership", "ESC, quit", "Y, yes", "N, no",
    "Enter, continue"]);
  for (const name of names.slice(0, 5)) {
    const [label, word] = name.split(", ");
    const item = menu.slice(menu.indexOf(`[${label.toLowerCase()}]`));
    assert.match(item, new RegExp(`^\\[${label.toLowerCase()}\\][a-z ]*\\b${word}\\b`), `${name} in "${menu}"`);
  }
  const mute = await ax.nodeOf("#mute");
  assert.deepEqual([mute.name.value, ax.property(mute, "pressed")], ["Sound", "true"]);
  await page.click("#mute");
  const after = await axTree(page);
  const muted = await after.nodeOf("#mute");
  assert.deepEqual([muted.name.value, after.property(muted, "pressed")], ["Sound", "false"]);
  await page.close();
});

// The text inside a box of a picture (its frame's columns and rows, from 1) as the live region tells it.
function boxText(picture, [left, top, right, bottom]) {
  const lines = [];
  for (let r = top + 1; r < bottom; ++r) {
    const line = picture.glyphs[r - 1].slice(left, right - 1).join("").trim();
    if (line) lines.push(line);
  }
  return lines.join("\n");
}

test("the live region: nothing while the text streams, each box as it opens, the exit question", async () => {
  const lines = Array.from({ length: 20 }, (_, i) => `streaming line ${i + 1}\r\n`).join("");
  const page = await open(issue(writeFolder("told-streaming", [])),
    { beforeLoad: (p) => p.evaluateOnNewDocument(holdDocument, lines) });
  await waitForText(page, "streaming line 20");
  await page.waitForFunction(() => document.getElementById("cursor").dataset.row === "23");
  assert.deepEqual(await told(page), [], "told while the text streams");
  await page.keyboard.press("a");
  await toldCount(page, 1);
  assert.deepEqual(await told(page), [boxText(loadPicture("box-a-stream"), [8, 6, 69, 19])]);
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => !/[╒╘]/.test(document.getElementById("screen").textContent));
  await page.keyboard.press("Escape");
  await toldCount(page, 2);
  assert.equal((await told(page))[1], "Do you want to exit?");
  const ax = await axTree(page);
  assert.deepEqual(ax.textUnder(await ax.nodeOf("#spoken")), ["Do you want to exit?"]);
  await page.keyboard.press("n");
  await page.waitForFunction(() => !/[╒╘]/.test(document.getElementById("screen").textContent));
  // The stream goes on (the held document gives carriage returns without end): fifty of its turns later.
  const turns = await page.evaluate(() => window.qx.hostLog.length);
  await page.waitForFunction((n) => window.qx.hostLog.length >= n + 50, {}, turns);
  assert.equal((await told(page)).length, 2, "told again as the stream goes on");
  await page.close();
});

test("the live region at prompts: each page once, its line glyphs hidden; a box closed gives back its page untold", async () => {
  const doc = Buffer.from("Page one\r\n\xcd\xcd\xcd\xcd Section \xcd\xcd\xcd\xcd\r\n\xf7Page two\r\n", "latin1");
  const page = await open(issue(writeFolder("told-prompts", [["main.kvr", doc]])));
  await toldCount(page, 1);
  assert.deepEqual(await told(page), ["Page one\n════ Section ════\nPress any key to continue..."]);
  const ax = await axTree(page);
  assert.deepEqual(ax.textUnder(await ax.nodeOf("#spoken")).map((s) => s.trim()),
    ["Page one", "Section", "Press any key to continue..."]);
  await page.keyboard.press("b");
  await toldCount(page, 2);
  assert.match((await told(page))[1], /^Members of Korvane\n/);
  await page.keyboard.press("x");
  await page.waitForFunction(() => !/[╒╘]/.test(document.getElementById("screen").textContent));
  await page.keyboard.press("Space");
  await toldCount(page, 3);
  assert.deepEqual((await told(page)).slice(2), ["Page two\nPress any key to continue..."], "page one told again");
  await page.close();
});

test("a folder with no issue says so, and the program does not start; each of its names is asked once", async () => {
  const folder = writeFolder("no-issue", [["README.TXT", "not an issue\r\n"]]);
  server.requests.length = 0;
  const page = await open(issue(folder));
  await page.waitForFunction(() => document.getElementById("message").textContent !== "");
  assert.equal(await message(page),
    `no issue found at ${server.origin}${folder}: it holds no main.kvr or control.kvr, in lower or upper case`);
  assert.equal(await page.$eval("#again", (b) => b.hidden), false);
  assert.equal(await page.evaluate(() => window.qx.runs.length), 0);
  assert.equal((await screenOf(page)).text.join("").trim(), "", "something was drawn");
  const asked = server.requests.filter((r) => r.path.startsWith(folder)).map((r) => r.path.slice(folder.length));
  assert.deepEqual(asked, ["main.kvr", "MAIN.KVR", "control.kvr", "CONTROL.KVR"]);
  // Once the files are there, reading again reads them.
  fs.writeFileSync(path.join(ISSUES, "no-issue", "CONTROL.KVR"), crlf("Title", "README.TXT"));
  await page.click("#again");
  await waitForText(page, "not an issue");
  await page.close();
});

test("a folder's address without its final / says so and how to write it; an archive without a dot is still read", async () => {
  writeFolder("kron0690", [["MAIN.KVR", "Main\r\n"]]);
  server.routes.set("/issues/moved", { status: 301, headers: { Location: "/issues/moved/" } });
  server.routes.set("/issues/moved/", { status: 200, type: "text/html", body: "<html>a listing</html>" });
  server.routes.set("/issues/listing", { status: 200, type: "text/html", body: "<html>a folder's page</html>" });
  server.routes.set("/issues/NODOTZIP", { status: 200, body: makeZip([{ name: "MAIN.KVR", data: "Main of a ZIP\r\n" }]) });
  const folderWords = (asked) => `${server.origin}${asked} looks like a folder: a folder's address ends in "/", as in ` +
    `?issue=${asked}/`;
  const cases = [
    ["/issues/kron0690", folderWords("/issues/kron0690")],  // this server: 404 for a folder without its /
    ["/issues/moved", folderWords("/issues/moved")],  // sent on to the folder, as most servers do
    ["/issues/listing", folderWords("/issues/listing")],  // a page of the server's own, not an archive
    ["/issues/gone.zip", `There is no issue at ${server.origin}/issues/gone.zip (404).`],
  ];
  for (const [asked, words] of cases) {
    const page = await open(issue(asked));
    await page.waitForFunction(() => !/^(Reading the issue…)?$/.test(document.getElementById("message").textContent));
    assert.equal(await message(page), words, asked);
    assert.equal(await page.evaluate(() => window.qx.runs.length), 0);
    await page.close();
  }
  const page = await open(issue("/issues/NODOTZIP"));
  await waitForText(page, "Main of a ZIP");
  await page.close();
  for (const route of ["/issues/moved", "/issues/moved/", "/issues/listing", "/issues/NODOTZIP"]) server.routes.delete(route);
});

test("opened as a file, the page says it must be served, and how", async () => {
  const page = await chromium.browser.newPage();
  await page.goto(pathToFileURL(path.join(SITE, "index.html")).href);
  await page.waitForFunction(() => document.getElementById("message").textContent !== "");
  const words = await message(page);
  assert.match(words, /must be served/);
  assert.ok(words.includes("python3 -m http.server --bind 127.0.0.1"), words);
  await page.close();
});
