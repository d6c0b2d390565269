// The web page's figures, in Debian's Chromium headless, the page served
// from 127.0.0.1 (web/tests/server.js): page load to the sample's first
// prompt, a key to its box fully drawn, a 1 MB document streamed to its end
// prompt, the memory with the sample loaded, the build folder's size.
// Run: node bench/web_page_bench.mjs (after web/build.sh); prints Markdown.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launch } from "../web/tests/browser.js";
import { serve } from "../web/tests/server.js";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const site = path.join(repo, "build-web/site");
const issues = fs.mkdtempSync(path.join(os.tmpdir(), "qx-bench-"));
const line = "Text of a long document, a line of it with box \xcd\xcd\xcd\xcd and shade \xb0\xb1\xb2\xdb glyphs.\r\n";
fs.mkdirSync(path.join(issues, "big"));
fs.writeFileSync(path.join(issues, "big/MAIN.KVR"), Buffer.from(line.repeat(Math.ceil((1 << 20) / line.length)), "latin1"));

const server = await serve({ "/qx/": site, "/issues/": issues });
const { browser, close } = await launch();
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const worst = (xs) => Math.max(...xs);
const ms = (x) => `${x.toFixed(1)} ms`;

// Marks, on the page's own clock, when the screen first shows Text (and keys as they are pressed).
function watch() {
  window.bench = { shown: {}, keys: [] };
  document.addEventListener("keydown", (e) => window.bench.keys.push(performance.now()), true);
  new MutationObserver(() => {
    const screen = document.getElementById("screen");
    if (!screen) return;
    const text = screen.textContent;
    for (const t of window.benchWatch || ["Press any key"]) {
      if (!(t in window.bench.shown) && text.includes(t)) window.bench.shown[t] = performance.now();
    }
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

async function freshPage() {
  const context = await browser.createBrowserContext();  // a cold cache each time
  const page = await context.newPage();
  await page.setViewport({ width: 800, height: 500 });
  await page.evaluateOnNewDocument(watch);
  return { page, context };
}

// 1. Page load to the sample's first prompt, and to its font in place.
const loads = [], fonts = [];
for (let i = 0; i < 15; ++i) {
  const { page, context } = await freshPage();
  await page.goto(`${server.origin}/qx/index.html`);
  await page.waitForFunction(() => "Press any key" in window.bench.shown);
  loads.push(await page.evaluate(() => window.bench.shown["Press any key"]));
  fonts.push(await page.evaluate(async () => {
    await document.fonts.ready;
    return performance.getEntriesByName(new URL("unifont.otf", location).href)[0].responseEnd;
  }));
  if (i === 0) {
    // 4. Memory with the sample loaded, at its first prompt.
    const cdp = await page.createCDPSession();
    await cdp.send("Performance.enable");
    await cdp.send("HeapProfiler.collectGarbage");
    const metrics = Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
    var memory = { heap: metrics.JSHeapUsedSize, total: metrics.JSHeapTotalSize,
      wasm: await page.evaluate(() => window.qx.wasmBytes()) };
  }
  await context.close();
}

// 2. A key to its box fully drawn: C at the sample's first prompt, box C's bottom row and prompt on the screen.
const { page, context } = await freshPage();
await page.goto(`${server.origin}/qx/index.html`);
await page.waitForFunction(() => "Press any key" in window.bench.shown);
const boxes = [], erases = [];
for (let i = 0; i < 40; ++i) {
  await page.evaluate(() => {
    window.bench.shown = {};
    window.benchWatch = ["╘═════"];
    window.bench.keys = [];
  });
  await page.keyboard.press("c");
  await page.waitForFunction(() => "╘═════" in window.bench.shown);
  boxes.push(await page.evaluate(() => window.bench.shown["╘═════"] - window.bench.keys[0]));
  const closing = await page.evaluate(() => performance.now());
  await page.keyboard.press("x");
  await page.waitForFunction(() => !document.getElementById("screen").textContent.includes("╘═════"), { polling: "mutation" });
  erases.push((await page.evaluate(() => performance.now())) - closing);
}
await context.close();

// 3. A 1 MB document streamed to its end prompt: from the fetch of its file to the prompt on the screen.
const streams = [], turns = [], yieldCounts = [];
for (let i = 0; i < 7; ++i) {
  const { page, context } = await freshPage();
  await page.goto(`${server.origin}/qx/index.html?issue=/issues/big/`);
  await page.waitForFunction(() => "Press any key" in window.bench.shown, { timeout: 30000 });
  const run = await page.evaluate(() => {
    const fetched = window.qx.hostLog.find((e) => e.kind === "fetch" && e.value === 200);
    const yields = window.qx.hostLog.filter((e) => e.kind === "yield" && e.at > fetched.at);
    // The browser's turn after yield k: from it to yield k + 1, less what the program ran in between.
    const gaps = yields.slice(1).map((y, k) => y.at - yields[k].at - y.value);
    return { ms: window.bench.shown["Press any key"] - fetched.at, yields: yields.length, gaps };
  });
  streams.push(run.ms);
  yieldCounts.push(run.yields);
  turns.push(...run.gaps);
  await context.close();
}

let size = 0;
const files = [];
for (const f of fs.readdirSync(site, { recursive: true })) {
  const st = fs.statSync(path.join(site, f));
  if (st.isFile()) {
    size += st.size;
    files.push([f, st.size]);
  }
}

console.log("| what | measured | target |");
console.log("|---|---|---|");
console.log(`| page load to the sample's first prompt on the screen (15 cold loads) | median **${ms(median(loads))}**, slowest ${ms(worst(loads))} | ≤ 300 ms |`);
console.log(`| page load to the font in place | median ${ms(median(fonts))} | |`);
console.log(`| a key to its box fully drawn, at a prompt (40 presses) | median **${ms(median(boxes))}**, slowest ${ms(worst(boxes))} | ≤ 16 ms median |`);
console.log(`| a 1 MB document streamed to its end prompt (7 runs) | median **${ms(median(streams))}**, slowest ${ms(worst(streams))} | ≤ 1 s |`);
console.log(`| the box's erase (30 pauses of 20 ms): the key that closes it to the box gone | median **${ms(median(erases))}** | 600 ms |`);
console.log(`| while the 1 MB streams: the browser's turns | ${median(yieldCounts)} turns, each median **${ms(median(turns))}**, longest ${ms(worst(turns))} | |`);
console.log(`| JavaScript heap + WebAssembly memory, the sample loaded | **${((memory.heap + memory.wasm) / 1048576).toFixed(1)} MiB** (heap ${(memory.heap / 1048576).toFixed(1)} MiB used of ${(memory.total / 1048576).toFixed(1)} MiB, WebAssembly ${(memory.wasm / 1048576).toFixed(1)} MiB) | ≤ 32 MB |`);
console.log(`| the build folder | **${(size / 1048576).toFixed(2)} MiB** in ${files.length} files | |`);
console.log();
for (const [f, s] of files.sort((a, b) => b[1] - a[1]).slice(0, 6)) console.log(`- ${f}: ${s.toLocaleString("en")} bytes`);
await close();
await server.close();
fs.rmSync(issues, { recursive: true, force: true });
