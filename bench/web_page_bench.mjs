// The web page's figures, judged, in Debian's Chromium headless, the page
// served from 127.0.0.1 by the tests' static server (web/tests/server.js:
// no compression, no caching), each load in a fresh browser context with
// the cache off:
// - the load to the sample's first full screen (its first prompt on the
//   screen and the font in place), on Chromium's throttled lines (the
//   DevTools protocol's network conditions) and unthrottled;
// - the bytes the page moves for the sample, read to its end (counted by the
//   server), and what is fetched after the first full screen;
// - a key to its box fully drawn, against a floor measured in the same run:
//   a page of nothing but a screen that answers each key with a change of
//   its text in the next animation frame, as the page draws;
// - a 1 MB document streamed to its end prompt; the memory.
// Every figure is the median of QX_PAIRS rounds (5 unless told, at least 5),
// interleaved, with the least and the most; a target missed makes the exit
// status 1 and is named. Run: node bench/web_page_bench.mjs (after
// web/build.sh); prints Markdown. With --short (the tests' round): one round,
// no figure judged, but the page must load, stream and answer its keys
// without an error.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launch } from "../web/tests/browser.js";
import { serve } from "../web/tests/server.js";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const site = path.join(repo, "build-web/site");
const short = process.argv.includes("--short");
const rounds = short ? 1 : Math.max(5, Number(process.env.QX_PAIRS) || 5);
const KEYS_PER_ROUND = 8;
const STREAM_TIMEOUT_MS = 60000;

// The lines: Chromium's throughputs are in bytes a second, its latency the round trip added to each request.
const LINES = [
  { name: "unthrottled", conditions: null, target: null },
  { name: "9 Mbit/s, 40 ms round trips", conditions: { latency: 40, downloadThroughput: 9e6 / 8, uploadThroughput: 1.5e6 / 8 },
    target: 1000 },
  { name: "1.6 Mbit/s, 40 ms round trips", conditions: { latency: 40, downloadThroughput: 1.6e6 / 8, uploadThroughput: 750e3 / 8 },
    target: 3000 },
  { name: "1.6 Mbit/s, 150 ms round trips", conditions: { latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 750e3 / 8 },
    target: null },
];
const PAGE_BYTES = 400 * 1000;
// Both draw in the frame after the key, so the difference is the program's own work; half a frame at 60 Hz.
const KEY_OVER_FLOOR_MS = 8;
const STREAM_MS = 1000;
const MEMORY_BYTES = 32 * 1000 * 1000;

// Every temporary folder goes, however the run ends.
const temporary = [];
const removeTemporary = () => {
  for (const dir of temporary.splice(0)) fs.rmSync(dir, { recursive: true, force: true });
};
process.on("exit", removeTemporary);
// On a signal the browser is closed first (so that it removes its own temporary files), for a second at most.
let closeBrowser = async () => {};
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
  process.on(signal, async () => {
    await Promise.race([closeBrowser().catch(() => {}), new Promise((r) => setTimeout(r, 1000))]);
    removeTemporary();
    process.exit(128 + os.constants.signals[signal]);
  });
}

const issues = fs.mkdtempSync(path.join(os.tmpdir(), "qx-bench-"));
temporary.push(issues);
const line = "Text of a long document, a line of it with box \xcd\xcd\xcd\xcd and shade \xb0\xb1\xb2\xdb glyphs.\r\n";
fs.mkdirSync(path.join(issues, "big"));
fs.writeFileSync(path.join(issues, "big/MAIN.KVR"), Buffer.from(line.repeat(Math.ceil((1 << 20) / line.length)), "latin1"));
// The floor: a screen that toggles a box's bottom row at each key, in the next animation frame.
const BOX_ROW = "╘═════";
fs.mkdirSync(path.join(issues, "floor"));
fs.writeFileSync(path.join(issues, "floor/index.html"), `<!DOCTYPE html><meta charset="utf-8"><div id="screen"></div>
<script>
const screen = document.getElementById("screen");
document.addEventListener("keydown", () => requestAnimationFrame(() => {
  screen.textContent = screen.textContent ? "" : "${BOX_ROW}";
}));
</script>`);

// Marks, on the page's own clock, when the screen first shows each text watched, when the font is in place,
// and when keys are pressed.
function watch() {
  window.bench = { shown: {}, keys: [], fontAt: null };
  document.addEventListener("keydown", () => window.bench.keys.push(performance.now()), true);
  document.fonts.addEventListener("loadingdone", () => {
    if (window.bench.fontAt === null) window.bench.fontAt = performance.now();
  });
  new MutationObserver(() => {
    const screen = document.getElementById("screen");
    if (!screen) return;
    const text = screen.textContent;
    for (const t of window.benchWatch || ["Press any key"]) {
      if (!(t in window.bench.shown) && text.includes(t)) window.bench.shown[t] = performance.now();
    }
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const ms = (x) => `${x.toFixed(1)} ms`;
const spread = (xs, unit = ms) => (xs.length ? `median **${unit(median(xs))}** (${unit(Math.min(...xs))} to ${unit(Math.max(...xs))})` : "none");
const kB = (x) => `${(x / 1000).toFixed(1)} kB`;

const missed = [];
// A check (always) fails the short round too; a target only a full run.
function judge(name, ok, why, always = false) {
  if (ok) return "met";
  if (short && !always) return "not judged (short)";
  missed.push(`${name}: ${why}`);
  return "**missed**";
}

const server = await serve({ "/qx/": site, "/issues/": issues });
const chromium = await launch();
temporary.push(chromium.profile);
closeBrowser = chromium.close;
const { browser } = chromium;

// A page in a fresh context, the cache off, on Line's conditions; the bytes of each response counted.
async function freshPage(conditions) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport({ width: 800, height: 500 });
  await page.evaluateOnNewDocument(watch);
  const cdp = await page.createCDPSession();
  await cdp.send("Network.enable");
  await cdp.send("Network.setCacheDisabled", { cacheDisabled: true });
  if (conditions) await cdp.send("Network.emulateNetworkConditions", { offline: false, ...conditions });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  return { page, context, cdp, errors };
}

// The load to the sample's first full screen: its first prompt on the screen and the font in place.
async function load(conditions) {
  const fresh = await freshPage(conditions);
  const { page, context } = fresh;
  await page.goto(`${server.origin}/qx/index.html`);
  await page.waitForFunction(() => "Press any key" in window.bench.shown && window.bench.fontAt !== null, { timeout: 30000 });
  const at = await page.evaluate(() => {
    const full = Math.max(window.bench.shown["Press any key"], window.bench.fontAt);
    // The icon is the browser's to ask for when it likes; the screen never needs it.
    const late = performance.getEntriesByType("resource").filter((r) => r.startTime > full && !r.name.endsWith("/favicon.svg"))
      .map((r) => r.name);
    return { full, prompt: window.bench.shown["Press any key"], font: window.bench.fontAt, late };
  });
  return { ...at, fresh, close: () => context.close() };
}

// The whole sample, read to its end (Enter at each prompt), once: every byte the page moves for it.
async function sampleBytes() {
  const from = server.requests.length;
  const run = await load(null);
  const { page, errors } = run.fresh;
  for (let i = 0; i < 100 && (await page.evaluate(() => window.qx.runs.length)) === 0; ++i) {
    await page.evaluate(() => (window.bench.shown = {}));
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => window.qx.runs.length > 0 || "Press any key" in window.bench.shown, { timeout: 30000 });
  }
  const ended = await page.evaluate(() => window.qx.runs[0]);
  // The server counts each answer's bytes once it has gone: wait until the last has.
  const answers = server.requests.slice(from);
  for (let i = 0; i < 250 && answers.some((r) => r.sent === 0); ++i) await new Promise((r) => setTimeout(r, 20));
  // Not counted short: an answer still uncounted fails the figure.
  if (answers.some((r) => r.sent === 0)) throw new Error("an answer of the server whose bytes were never counted");
  const files = answers.map((r) => ({ name: r.path.replace("/qx/", ""), bytes: r.sent }));
  await run.close();
  return { files, total: files.reduce((n, f) => n + f.bytes, 0), late: run.late, ended, errors };
}

// A key to its box fully drawn: C opens box C, X closes it (after its erase); the time from the keydown to
// the box's bottom row on the screen.
async function keyToBox(page, open, close) {
  const times = [];
  for (let i = 0; i < KEYS_PER_ROUND; ++i) {
    await page.evaluate((row) => {
      window.bench.shown = {};
      window.benchWatch = [row];
      window.bench.keys = [];
    }, BOX_ROW);
    await page.keyboard.press(open);
    await page.waitForFunction((row) => row in window.bench.shown, {}, BOX_ROW);
    times.push(await page.evaluate((row) => window.bench.shown[row] - window.bench.keys[0], BOX_ROW));
    await page.keyboard.press(close);
    await page.waitForFunction((row) => !document.getElementById("screen").textContent.includes(row), { polling: "mutation" },
      BOX_ROW);
  }
  return times;
}

// A 1 MB document streamed to its end prompt: from the fetch of its file to the prompt on the screen.
async function stream() {
  const { page, context, errors } = await freshPage(null);
  await page.goto(`${server.origin}/qx/index.html?issue=/issues/big/`);
  await page.waitForFunction(() => "Press any key" in window.bench.shown, { timeout: STREAM_TIMEOUT_MS });
  const run = await page.evaluate(() => {
    const fetched = window.qx.hostLog.find((e) => e.kind === "fetch" && e.value === 200);
    const yields = window.qx.hostLog.filter((e) => e.kind === "yield" && e.at > fetched.at);
    // The browser's turn after yield k: from it to yield k + 1, less what the program ran in between.
    const turns = yields.slice(1).map((y, k) => y.at - yields[k].at - y.value);
    return { ms: window.bench.shown["Press any key"] - fetched.at, yields: yields.length, turns };
  });
  await context.close();
  return { ...run, errors };
}

try {
  const loads = LINES.map(() => []);
  const lateRequests = new Set();
  const floorKeys = [], qxKeys = [], keyDifferences = [];
  const streams = [], yieldCounts = [], turns = [];
  const pageErrors = [];

  // Memory, with the sample at its first prompt.
  const first = await load(null);
  const cdp = first.fresh.cdp;
  await cdp.send("Performance.enable");
  await cdp.send("HeapProfiler.collectGarbage");
  const metrics = Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  const memory = { heap: metrics.JSHeapUsedSize, total: metrics.JSHeapTotalSize,
    wasm: await first.fresh.page.evaluate(() => window.qx.wasmBytes()) };
  await first.close();

  const bytes = await sampleBytes();
  pageErrors.push(...bytes.errors);

  // The pages whose keys are timed, each kept for the whole run.
  const floor = await freshPage(null);
  await floor.page.goto(`${server.origin}/issues/floor/index.html`);
  const qx = await freshPage(null);
  await qx.page.goto(`${server.origin}/qx/index.html`);
  await qx.page.waitForFunction(() => "Press any key" in window.bench.shown);

  for (let round = 0; round < rounds; ++round) {
    for (const [i, lineOf] of LINES.entries()) {
      const run = await load(lineOf.conditions);
      loads[i].push(run.full);
      for (const url of run.late) lateRequests.add(new URL(url).pathname);
      pageErrors.push(...run.fresh.errors);
      await run.close();
    }
    // Floor and QX in turn, the first of the two alternating.
    const order = round % 2 ? ["qx", "floor"] : ["floor", "qx"];
    const times = {};
    for (const which of order) {
      const page = which === "qx" ? qx.page : floor.page;
      await page.bringToFront();
      times[which] = await keyToBox(page, "c", "x");
    }
    floorKeys.push(...times.floor);
    qxKeys.push(...times.qx);
    keyDifferences.push(median(times.qx) - median(times.floor));
    const s = await stream();
    streams.push(s.ms);
    yieldCounts.push(s.yields);
    turns.push(...s.turns);
    pageErrors.push(...s.errors);
  }
  pageErrors.push(...floor.errors, ...qx.errors);
  await floor.context.close();
  await qx.context.close();

  console.log(`| what | measured (${rounds} rounds: median, least to most) | target | |`);
  console.log("|---|---|---|---|");
  for (const [i, lineOf] of LINES.entries()) {
    const verdict = lineOf.target === null ? "" : judge(`first full screen on ${lineOf.name}`, median(loads[i]) <= lineOf.target,
      `median ${ms(median(loads[i]))} > ${lineOf.target} ms`);
    console.log(`| load to the sample's first full screen (first prompt, font in place), ${lineOf.name} | ${spread(loads[i])} | ` +
      `${lineOf.target === null ? "recorded" : `≤ ${lineOf.target} ms`} | ${verdict} |`);
  }
  const sampleRead = bytes.ended ? "" : " (**the sample did not end**)";
  console.log(`| the bytes the page moves for the sample, read to its end (${bytes.files.length} answers of the server, headers included) | ` +
    `**${kB(bytes.total)}**${sampleRead} | ≤ ${kB(PAGE_BYTES)} | ` +
    `${judge("the page's bytes", bytes.total <= PAGE_BYTES && !!bytes.ended, `${bytes.total} bytes > ${PAGE_BYTES}`)} |`);
  const late = [...lateRequests].filter((p) => !p.startsWith("/qx/sample/"));
  console.log(`| fetched after the first full screen, but the sample's documents | ${late.length ? late.join(", ") : "nothing"} | ` +
    `nothing | ${judge("nothing the screen needs fetched after it", late.length === 0, late.join(", "))} |`);
  console.log(`| a key to its box fully drawn (C at a prompt, keydown to the box's bottom row on the screen), ` +
    `${KEYS_PER_ROUND} keys a round | ${spread(qxKeys)} | | |`);
  console.log(`| the floor: a page that answers a key with a change in the next frame | ${spread(floorKeys)} | | |`);
  // The frame's phase at each key makes one round's medians noisy: the difference is judged on all the keys'
  // medians, each round's shown beside it.
  const overFloor = median(qxKeys) - median(floorKeys);
  console.log(`| a key to its box, less the floor (medians of all ${qxKeys.length} keys; each round's) | **${ms(overFloor)}** ` +
    `(rounds ${ms(Math.min(...keyDifferences))} to ${ms(Math.max(...keyDifferences))}) | ≤ ${KEY_OVER_FLOOR_MS} ms | ` +
    `${judge("a key to its box over the floor", overFloor <= KEY_OVER_FLOOR_MS, `${ms(overFloor)} > ${KEY_OVER_FLOOR_MS} ms`)} |`);
  console.log(`| a 1 MB document streamed to its end prompt (from its fetch to the prompt) | ${spread(streams)} | ` +
    `≤ ${STREAM_MS} ms | ${judge("the 1 MB stream", median(streams) <= STREAM_MS, `median ${ms(median(streams))} > ${STREAM_MS} ms`)} |`);
  const turnsText = turns.length ? `each ${spread(turns)}` : "none: each stream ended within a slice or two";
  console.log(`| while the 1 MB streams: the browser's turns between the program's 16 ms slices | ` +
    `${median(yieldCounts)} turns a stream; ${turnsText} | | |`);
  const used = memory.heap + memory.wasm;
  console.log(`| JavaScript heap + WebAssembly memory, the sample loaded | **${(used / 1048576).toFixed(1)} MiB** ` +
    `(heap ${(memory.heap / 1048576).toFixed(1)} MiB used of ${(memory.total / 1048576).toFixed(1)} MiB, WebAssembly ` +
    `${(memory.wasm / 1048576).toFixed(1)} MiB) | ≤ 32 MB | ${judge("the memory", used <= MEMORY_BYTES, `${used} bytes`)} |`);
  console.log(`| errors on the pages | ${pageErrors.length ? pageErrors.join("; ") : "none"} | none | ` +
    `${judge("no errors on the pages", pageErrors.length === 0, pageErrors.join("; "), true)} |`);
  console.log();
  console.log("The sample's bytes, by response:");
  console.log();
  for (const f of bytes.files.sort((a, b) => b.bytes - a.bytes)) console.log(`- ${f.name || "/"}: ${f.bytes.toLocaleString("en")} bytes`);
} catch (e) {
  missed.push(`the benchmark could not finish: ${e.stack || e}`);
} finally {
  await chromium.close().catch(() => {});
  await server.close();
  removeTemporary();
}
if (missed.length) {
  console.log();
  for (const m of missed) console.log(`MISSED: ${m}`);
  process.exit(1);
}
