// The page at other scalings and on phones, in Debian's Chromium through its
// device metrics override (Emulation.setDeviceMetricsOverride): a screen of
// blocks, shades and every single and double frame glyph, checked pixel by
// pixel in screenshots at each device pixel ratio, at window sizes and after
// the ratio changes under a loaded page; and phones upright and on their
// sides with touch events: the screen's share of the width, every control
// on screen and large enough for a finger, taps, a double tap.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, test } from "node:test";

import { launch } from "./browser.js";
import { decodePng } from "./png.js";
import { serve } from "./server.js";
import { expectPicture, ISSUES, loadPicture, OUTPUT, screenOf, SITE, UNDER_THE_BOXES, VGA, waitForText,
  writeFolder } from "./support.js";

let server, chromium, DOTS, GLYPHS;
const pageErrors = [];
before(async () => {
  fs.mkdirSync(OUTPUT, { recursive: true });
  server = await serve({ "/qx/": SITE, "/issues/": ISSUES });
  chromium = await launch();
  // The font's dots and the glyph table, as the build wrote them for the page.
  DOTS = Buffer.from((await import(pathToFileURL(path.join(SITE, "glyph_dots.js")))).DOTS, "hex");
  ({ GLYPHS } = await import(pathToFileURL(path.join(SITE, "glyphs.js"))));
});
after(async () => {
  assert.deepEqual(pageErrors, []);
  await chromium?.close();
  await server?.close();
  fs.rmSync(ISSUES, { recursive: true, force: true });
});

const RATIOS = [1, 1.25, 1.5, 1.75, 2, 2.625, 3];

// Opens the page at Width x Height CSS pixels and Ratio device pixels a CSS pixel; a phone is mobile and touch.
async function open(query, { width, height, ratio, phone = false }) {
  const page = await chromium.browser.newPage();
  const cdp = await page.createCDPSession();
  page.on("pageerror", (e) => pageErrors.push(`${query}: ${e.message}`));
  await override(cdp, { width, height, ratio, phone });
  if (phone) await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 5 });
  await page.goto(`${server.origin}/qx/index.html${query}`);
  await laidOut(page, width, ratio);
  return { page, cdp };
}
async function override(cdp, { width, height, ratio, phone = false }) {
  const screenOrientation = width < height ? { type: "portraitPrimary", angle: 0 } : { type: "landscapePrimary", angle: 90 };
  await cdp.send("Emulation.setDeviceMetricsOverride", { width, height, deviceScaleFactor: ratio, mobile: phone,
    ...(phone ? { screenOrientation } : {}) });
}
// Laid out for these metrics (a change of ratio or size under a loaded page lays it out again).
const laidOut = (page, width, ratio) => page.waitForFunction((r, w) => window.qx && window.qx.layout &&
  window.qx.layout().ratio === r && document.documentElement.clientWidth === w, {}, ratio, width);
// Headless Chromium tells a loaded page of new metrics (its media queries' change events) as it renders the next
// frame: a screenshot has it render one, until the page has laid itself out again.
async function setMetrics(page, cdp, metrics) {
  await override(cdp, metrics);
  const done = () => page.evaluate((r, w) => window.qx.layout().ratio === r && document.documentElement.clientWidth === w,
    metrics.ratio, metrics.width);
  for (const until = Date.now() + 8000; !(await done());) {
    assert.ok(Date.now() < until, `not laid out again for ${JSON.stringify(metrics)}`);
    await cdp.send("Page.captureScreenshot", { format: "png" });
  }
}
const issue = (urlPath) => `?issue=${encodeURIComponent(urlPath)}`;

// A screenshot in device pixels, kept in web/test-output under Name.
async function screenshot(cdp, name) {
  const png = Buffer.from((await cdp.send("Page.captureScreenshot", { format: "png" })).data, "base64");
  fs.writeFileSync(path.join(OUTPUT, `${name}.png`), png);
  return decodePng(png);
}

// The geometry in device pixels: the screen's box, its cells, the page's sizes.
async function geometry(page) {
  return page.evaluate(() => {
    const ratio = devicePixelRatio;
    const box = document.getElementById("screen").getBoundingClientRect();
    const e = document.documentElement;
    const rect = (el) => el.getBoundingClientRect().toJSON();
    return { ratio, layout: window.qx.layout(), left: box.left * ratio, top: box.top * ratio,
      boxWidth: box.width * ratio, boxHeight: box.height * ratio, clientWidth: e.clientWidth, clientHeight: e.clientHeight,
      scrollWidth: e.scrollWidth, scrollHeight: e.scrollHeight, bar: rect(document.getElementById("bar")),
      status: rect(document.getElementById("status")) };
  });
}

const hex = (n) => `#${n.toString(16).padStart(6, "0").toUpperCase()}`;
const colourOf = (vga) => parseInt(vga.slice(1), 16);

// What a cell of Cell (device pixels) shows at its pixel (i, j), as a VGA draws it at 9 x 16 dots: each device
// pixel the dot its centre falls on; the ninth column repeats the eighth for B0h-DFh, else is background.
function dotOn(byte, cell, i, j) {
  const column = Math.floor(((2 * i + 1) * 9) / (2 * cell.width)), row = Math.floor(((2 * j + 1) * 16) / (2 * cell.height));
  const dots = DOTS[byte * 16 + row];
  if (column < 8) return (dots & (0x80 >> column)) !== 0;
  return byte >= 0xb0 && byte <= 0xdf && (dots & 1) !== 0;
}

// Every device pixel of the screen against the cells the page holds: the glyph's dots in the cell's colours,
// black past the 80 x 25 cells to the box's edge. The cursor's scan lines may show it or not (it blinks).
function screenFaults(shot, g, shown) {
  const { cell } = g.layout;
  const faults = [];
  const x0 = Math.round(g.left), y0 = Math.round(g.top);
  const cursor = shown.cursor;
  for (let y = 0; y < Math.round(g.boxHeight) && faults.length < 5; ++y) {
    for (let x = 0; x < Math.round(g.boxWidth) && faults.length < 5; ++x) {
      const c = Math.floor(x / cell.width), r = Math.floor(y / cell.height);
      const got = shot.pixel(x0 + x, y0 + y);
      if (c >= 80 || r >= 25) {
        if (got !== 0) faults.push(`pixel ${x}, ${y} past the cells is ${hex(got)}`);
        continue;
      }
      const byte = GLYPHS.indexOf(shown.text[r][c]), attr = shown.attrs[r][c];
      const [fg, bg] = [colourOf(VGA[attr & 15]), colourOf(VGA[(attr >> 4) & 7])];
      const want = dotOn(byte, cell, x - c * cell.width, y - r * cell.height) ? fg : bg;
      const scanLine = Math.floor(((2 * (y - r * cell.height) + 1) * 16) / (2 * cell.height));
      const underCursor = cursor && cursor.column === c + 1 && cursor.row === r + 1 && scanLine >= 13 && scanLine <= 14;
      if (got !== want && !(underCursor && got === fg)) {
        faults.push(`pixel ${x}, ${y} (row ${r + 1}, column ${c + 1}, ${shown.text[r][c]}) is ${hex(got)}, not ${hex(want)}`);
      }
    }
  }
  return faults;
}

// The fixture: rows of █, ▀, ▄, ▌, ▐, ░, ▒, ▓, ─ and ═ across the screen, three rows of every frame glyph B3h-DAh
// (each twice, so each meets itself), and a row of text.
const FRAMES = Array.from({ length: 40 }, (_, i) => [0xb3 + i, 0xb3 + i]).flat();
const FULL_ROWS = [0xdb, 0xdf, 0xdc, 0xdd, 0xde, 0xb0, 0xb1, 0xb2, 0xc4, 0xcd];
const TEXT = "Text: by the bye, quick brown fox jumps over the lazy dog; gjpqy |~{}";
const FIXTURE = Buffer.concat([...FULL_ROWS.map((b) => Buffer.alloc(80, b)), Buffer.from(FRAMES), Buffer.from(FRAMES),
  Buffer.from(FRAMES), Buffer.from(`${TEXT}\r\n`, "latin1")]);
const FIRST = 3;  // the view area's first row
const FRAME_ROW = FIRST + FULL_ROWS.length, TEXT_ROW = FRAME_ROW + 3;

// The checks that need no font: each █ cell wholly its colour; the rows of ▀ ▄ ─ ═ unbroken across the screen
// (each pixel row one colour); │ and ║ unbroken down their three rows; the text row in its two colours only.
function joinFaults(shot, g, shown) {
  const { cell } = g.layout;
  const x0 = Math.round(g.left), y0 = Math.round(g.top), w = 80 * cell.width;
  const faults = [];
  const fgOf = (r) => colourOf(VGA[shown.attrs[r - 1][0] & 15]);
  const band = (r) => [y0 + (r - 1) * cell.height, y0 + r * cell.height];
  const [top, bottom] = band(FIRST);
  for (let y = top; y < bottom; ++y) {
    for (let x = x0; x < x0 + w; ++x) {
      if (shot.pixel(x, y) !== fgOf(FIRST)) faults.push(`█ row: pixel ${x - x0}, ${y - top} is ${hex(shot.pixel(x, y))}`);
      if (faults.length) return faults;
    }
  }
  for (const b of [0xdf, 0xdc, 0xc4, 0xcd]) {
    const r = FIRST + FULL_ROWS.indexOf(b);
    const [from, to] = band(r);
    let lit = 0;
    for (let y = from; y < to; ++y) {
      const first = shot.pixel(x0, y);
      if (first === fgOf(r)) ++lit;
      for (let x = x0; x < x0 + w; ++x) {
        if (shot.pixel(x, y) !== first) {
          faults.push(`${GLYPHS[b]} row: pixel ${x - x0}, ${y - from} is ${hex(shot.pixel(x, y))} in a row of ${hex(first)}`);
          return faults;
        }
      }
    }
    if (lit === 0 || lit === to - from) faults.push(`${GLYPHS[b]} row: ${lit} pixel rows lit`);
  }
  for (const b of [0xb3, 0xba]) {
    const c = FRAMES.indexOf(b);
    let lit = 0;
    for (let x = x0 + c * cell.width; x < x0 + (c + 2) * cell.width; ++x) {
      const first = shot.pixel(x, band(FRAME_ROW)[0]);
      if (first === fgOf(FRAME_ROW)) ++lit;
      for (let y = band(FRAME_ROW)[0]; y < band(FRAME_ROW + 2)[1]; ++y) {
        if (shot.pixel(x, y) !== first) {
          faults.push(`${GLYPHS[b]} column: pixel ${x - x0}, ${y - y0} breaks the line`);
          return faults;
        }
      }
    }
    if (lit !== (b === 0xb3 ? 2 : 4) * Math.round(cell.width / 9)) {
      // One dot wide (two for ║), each dot as wide as a whole factor makes it; unevenly wide dots at ratios of 2 and
      // more are told by the font-wide check.
      if (g.ratio < 2) faults.push(`${GLYPHS[b]}: ${lit} lit columns`);
    }
  }
  const colours = new Set();
  const [from, to] = band(TEXT_ROW);
  for (let y = from; y < to; ++y) for (let x = x0; x < x0 + TEXT.length * cell.width; ++x) colours.add(shot.pixel(x, y));
  const attr = shown.attrs[TEXT_ROW - 1][0];
  const want = [VGA[attr & 15], VGA[(attr >> 4) & 7]].map(colourOf).sort();
  assert.deepEqual([...colours].sort(), want, "the text row shows only its two colours");
  return faults;
}

test("at each device pixel ratio and window size, blocks, shades and frames join and text is sharp, every pixel checked", async () => {
  const folder = writeFolder("scaling", [["main.kvr", FIXTURE]]);
  for (const [width, height] of [[800, 500], [1280, 800], [1111, 677]]) {
    // Loaded at a ratio of 1, then each ratio set under the loaded page: the page lays itself out again.
    const { page, cdp } = await open(issue(folder), { width, height, ratio: 1 });
    await waitForText(page, "Press any key");
    for (const ratio of RATIOS) {
      await setMetrics(page, cdp, { width, height, ratio });
      const g = await geometry(page);
      const { cell, size } = g.layout;
      const where = `${width} x ${height} at ${ratio}: ${JSON.stringify(g)}`;
      // Whole device pixels: the cells, the box's corner, and the box holds the 80 x 25 cells.
      assert.ok(Number.isInteger(cell.width) && Number.isInteger(cell.height) && cell.width >= 9 && cell.height >= 16, where);
      assert.ok(Math.abs(g.left - Math.round(g.left)) < 1e-6 && Math.abs(g.top - Math.round(g.top)) < 1e-6, where);
      assert.ok(Math.abs(g.boxWidth - size.width) < 1e-6 && size.width >= 80 * cell.width, where);
      // Scaled to fit: all of it in the window, nothing to scroll, and no larger cell would fit above the bar.
      assert.ok(g.scrollWidth <= g.clientWidth && g.scrollHeight <= g.clientHeight, `a scroll bar: ${where}`);
      const room = { width: width * ratio, height: (height - g.bar.height - g.status.height) * ratio };
      assert.ok(g.left + 80 * cell.width <= room.width && 25 * cell.height <= room.height, where);
      if (ratio < 2) {
        const k = cell.width / 9;
        assert.ok(Number.isInteger(k) && cell.height === 16 * k, `cells of a whole factor: ${where}`);
        assert.ok(80 * 9 * (k + 1) > room.width || 25 * 16 * (k + 1) > room.height, `a larger factor fits: ${where}`);
      } else {
        assert.ok(Math.max((80 * cell.width) / room.width, (25 * cell.height) / room.height) >= 0.9, `room left: ${where}`);
      }
      const shot = await screenshot(cdp, `scaling-${width}x${height}-at-${ratio}`);
      assert.deepEqual([shot.width, shot.height], [Math.round(width * ratio), Math.round(height * ratio)]);
      const shown = await screenOf(page);
      assert.deepEqual(joinFaults(shot, g, shown), [], where);
      assert.deepEqual(screenFaults(shot, g, shown), [], where);
    }
    await page.close();
  }
});

test("a window too small for whole cells of 9 x 16 device pixels: the screen scaled down smoothly, all of it seen", async () => {
  const folder = writeFolder("small", [["main.kvr", FIXTURE]]);
  for (const [width, height, ratio] of [[500, 300, 1], [400, 400, 1.25]]) {
    const { page, cdp } = await open(issue(folder), { width, height, ratio });
    await waitForText(page, "Press any key");
    const g = await geometry(page);
    assert.equal(g.layout.cell.smooth, true);
    assert.ok(g.left + 80 * g.layout.cell.width <= width * ratio && g.scrollWidth <= g.clientWidth, JSON.stringify(g));
    await screenshot(cdp, `scaling-small-${width}x${height}-at-${ratio}`);
    await page.close();
  }
});

test("text selected on the screen is copied as text and shown in swapped colours, at a ratio of 2.625", async () => {
  const folder = writeFolder("select-scaled", [["main.kvr", "Select this line\r\n"]]);
  const { page, cdp } = await open(issue(folder), { width: 1280, height: 800, ratio: 2.625 });
  await waitForText(page, "Press any key");
  await page.evaluate(() => {
    const text = document.querySelectorAll("#screen .row")[2].firstChild.firstChild;  // row 3's first run
    const range = document.createRange();
    range.setStart(text, 7);  // "this line"
    range.setEnd(text, 16);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  });
  assert.equal(await page.evaluate(() => getSelection().toString()), "this line");
  const g = await geometry(page);
  const { cell } = g.layout;
  const shown = await screenOf(page);
  const attr = shown.attrs[2][0];
  const [fg, bg] = [colourOf(VGA[attr & 15]), colourOf(VGA[(attr >> 4) & 7])];
  // Each cell's background: a pixel at the top of the cell, where no glyph has a dot. The canvas follows the
  // selection when the browser tells of its change: until then, the screenshots are taken again.
  const backgrounds = async (columns, want, message) => {
    let got;
    for (const until = Date.now() + 8000; Date.now() < until;) {
      const shot = await screenshot(cdp, "scaling-selection-at-2.625");
      got = columns.map((c) => shot.pixel(Math.round(g.left) + c * cell.width + 1, Math.round(g.top) + 2 * cell.height));
      if (got.every((p, i) => p === want[i])) break;
    }
    assert.deepEqual(got.map(hex), want.map(hex), message);
  };
  await backgrounds([6, 7, 15, 16], [bg, fg, fg, bg], "the selected cells, and only they, in swapped colours");
  await page.evaluate(() => getSelection().removeAllRanges());
  await backgrounds([6, 7, 15, 16], [bg, bg, bg, bg], "no cell selected");
  // The mouse selects the cells it is dragged over: the text lies where the canvas shows it.
  await page.evaluate(() => document.fonts.ready);
  const cellCss = { width: cell.width / g.ratio, height: cell.height / g.ratio };
  const rowY = g.top / g.ratio + 2.5 * cellCss.height;
  await page.mouse.move(g.left / g.ratio + 0.2 * cellCss.width, rowY);
  await page.mouse.down();
  await page.mouse.move(g.left / g.ratio + 10.8 * cellCss.width, rowY, { steps: 4 });
  await page.mouse.up();
  assert.equal(await page.evaluate(() => getSelection().toString()), "Select this");
  await backgrounds([0, 10, 11], [fg, fg, bg], "the cells dragged over, in swapped colours");
  await page.close();
});

// ---- Phones: touch, mobile viewports, upright and on their sides.
const PHONES = [[390, 844, 3], [412, 915, 2.625]];
const CONTROLS = ['#touch-keys button[data-key="65"]', '#touch-keys button[data-key="66"]', '#touch-keys button[data-key="67"]',
  '#touch-keys button[data-key="68"]', '#touch-keys button[data-key="27"]', '#touch-keys button[data-key="89"]',
  '#touch-keys button[data-key="78"]', '#touch-keys button[data-key="13"]', "#mute", "#open"];

// Taps with a finger at (x, y) CSS pixels: the touch's start and end at the given time (seconds since the epoch), so
// that what counts as a double tap does not hang on how fast the test runs. Each tap of a page is later than the last.
function finger(cdp) {
  let clock = Date.now() / 1000;
  return async (x, y, { soonAfterLast = false } = {}) => {
    clock = soonAfterLast ? clock + 0.1 : Math.max(clock + 1, Date.now() / 1000);
    await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x, y }], timestamp: clock });
    await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [], timestamp: clock + 0.05 });
  };
}
const centre = (page, selector) => page.$eval(selector, (e) => {
  const r = e.getBoundingClientRect();
  return [r.x + r.width / 2, r.y + r.height / 2];
});

test("a phone upright and on its side: the screen as wide as the phone allows, every control on screen for a finger", async () => {
  const folder = writeFolder("phone", [["main.kvr", UNDER_THE_BOXES]]);
  for (const [w, h, ratio] of PHONES) {
    for (const [width, height] of [[w, h], [h, w]]) {
      const where = `${width} x ${height} at ${ratio}`;
      const { page, cdp } = await open(issue(folder), { width, height, ratio, phone: true });
      await expectPicture(page, "under-the-boxes");
      const g = await geometry(page);
      const { cell } = g.layout;
      const shot = await screenshot(cdp, `phone-${width}x${height}-at-${ratio}`);
      assert.deepEqual(screenFaults(shot, g, await screenOf(page)), [], where);
      assert.ok(g.scrollWidth <= g.clientWidth, `sideways overflow: ${where}`);
      if (width < height) {
        // The full width, the text as large as it allows: a cell a device pixel wider would not fit.
        assert.ok(80 * cell.width >= 0.95 * width * ratio && 80 * (cell.width + 1) > width * ratio, `${where}: ${JSON.stringify(g)}`);
      } else {
        assert.ok(80 * cell.width >= 0.9 * width * ratio || 25 * cell.height >= 0.9 * height * ratio, `${where}: ${JSON.stringify(g)}`);
      }
      // Every control on screen, at least 44 CSS pixels a side, and what a finger at its centre touches.
      const controls = await page.evaluate((selectors) => selectors.map((s) => {
        const e = document.querySelector(s), r = e.getBoundingClientRect();
        const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
        return { s, x: r.x, y: r.y, right: r.right, bottom: r.bottom, width: r.width, height: r.height, hit: e.contains(hit) };
      }), CONTROLS);
      for (const c of controls) {
        assert.ok(c.x >= 0 && c.y >= 0 && c.right <= g.clientWidth && c.bottom <= g.clientHeight, `${c.s} off screen: ${where}: ${JSON.stringify(c)}`);
        assert.ok(c.width >= 44 && c.height >= 44 && c.hit, `${c.s} too small or covered: ${where}: ${JSON.stringify(c)}`);
      }
      // The keys tapped reach the program.
      const tap = finger(cdp);
      await tap(...(await centre(page, '#touch-keys button[data-key="66"]')));
      await expectPicture(page, "box-b");
      await tap(...(await centre(page, '#touch-keys button[data-key="13"]')));
      const back = loadPicture("under-the-boxes");
      back.cursor = { column: 1, row: 25 };
      await expectPicture(page, back);
      await tap(...(await centre(page, '#touch-keys button[data-key="27"]')));
      await expectPicture(page, "exit-question");
      await tap(...(await centre(page, '#touch-keys button[data-key="78"]')));
      await page.waitForFunction(() => window.qx.runs.length === 1);
      await tap(...(await centre(page, "#mute")));
      assert.equal(await page.$eval("#mute", (b) => b.getAttribute("aria-pressed")), "false", "the tap turned the sound off");
      const chooser = page.waitForFileChooser({ timeout: 8000 });
      await page.evaluate(() => 0);  // the page told to hand its chooser to the test before the tap (a round trip)
      await tap(...(await centre(page, "#open")));
      await (await chooser).cancel();
      await page.close();
    }
  }
});

test("on a phone, a double tap on the screen is one Enter and no zoom; two fingers spread on it zoom, and send no key", async () => {
  let doc = "page 1";
  for (let p = 2; p <= 4; ++p) doc += `\xf7page ${p}`;
  const folder = writeFolder("double-tap", [["main.kvr", Buffer.from(doc, "latin1")]]);
  const { page, cdp } = await open(issue(folder), { width: 390, height: 844, ratio: 3, phone: true });
  await waitForText(page, "page 1");
  const viewport = await page.$eval('meta[name="viewport"]', (m) => m.content);
  assert.doesNotMatch(viewport, /user-scalable\s*=\s*(no|0)|maximum-scale\s*=\s*1(\.0*)?\b/, "the viewport forbids zooming");
  const tap = finger(cdp);
  const [x, y] = await page.$eval("#screen", (e) => {
    const r = e.getBoundingClientRect();
    return [r.x + r.width / 2, r.y + r.height / 2];
  });
  await tap(x, y);
  await tap(x + 5, y + 5, { soonAfterLast: true });  // the second tap of a double tap
  await tap(x, y);  // a tap of its own
  // Every key taken, the program waits for the next: at page 3, the two taps were one key; at page 4, two.
  const settled = () => page.waitForFunction(() => {
    const log = window.qx.hostLog;
    return window.qx.keysWaiting() === 0 && window.qx.waitingForKey() && log[log.length - 1].kind === "wait-for-key" &&
      /page [2-4]/.test(document.getElementById("screen").textContent);
  });
  await settled();
  // A frame, in which the screen the program asked for before it waited is drawn (under the device emulation the
  // browser makes frames when asked for a picture).
  await cdp.send("Page.captureScreenshot", { format: "png" });
  assert.match((await screenOf(page)).text.join(""), /page 3/, "a double tap was two keys");
  assert.equal(await page.evaluate(() => visualViewport.scale), 1, "the double tap zoomed");
  // A pinch: two fingers on the screen moving apart.
  const at = Date.now() / 1000 + 100;
  const fingers = (i) => [{ x: x - 20 - 10 * i, y, id: 0 }, { x: x + 20 + 10 * i, y, id: 1 }];
  await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: fingers(0), timestamp: at });
  for (let i = 1; i <= 10; ++i) {
    await cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: fingers(i), timestamp: at + i * 0.016 });
  }
  await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [], timestamp: at + 0.2 });
  for (const until = Date.now() + 8000; (await page.evaluate(() => visualViewport.scale)) <= 1;) {
    assert.ok(Date.now() < until, "the pinch did not zoom");
    await cdp.send("Page.captureScreenshot", { format: "png" });  // a frame, for the zoom to be applied
  }
  await settled();
  assert.match((await screenOf(page)).text.join(""), /page 3/, "the pinch was a key");
  await page.close();
});
