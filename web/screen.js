// The screen model drawn into the page: 25 row elements of text, each cell's
// glyph from the shared code page 437 table and its colours from the VGA
// palette, set as text and style (never markup); bit 7 blinks; the hardware
// cursor as a PC shows it. Drawn only in an animation frame, at most once
// a frame, and only the rows that changed. Cells are 9 x 16 dots as on a VGA
// text screen (the font's 8 x 16 glyphs, one dot between them, the line
// glyphs joined), each a whole number of device pixels.
//
// What is seen is drawn dot by dot from the font's glyphs (glyph_dots.js)
// into a canvas of device pixels under the rows, so that every edge is a
// device pixel's and line and block glyphs join at any scaling; the rows'
// text above it, not painted (opacity 0), is what is selected, copied and
// read aloud, and the canvas shows the selection.
import { DOTS } from "./glyph_dots.js";
import { GLYPHS, PALETTE } from "./glyphs.js";

export const COLUMNS = 80;
export const ROWS = 25;

// A VGA text screen's cells are 9 dots wide, the font's glyphs 8: the ninth
// column is blank, but for the line and block glyphs, whose eighth column it
// repeats so that their lines join. Here the shades join too.
export function isLineGraphic(byte) {
  return byte >= 0xb0 && byte <= 0xdf;
}

const FONT = Uint8Array.from(DOTS.match(/../g), (hex) => parseInt(hex, 16));
// The palette as canvas pixels (RGBA in memory order, so on this machine's byte order).
const LITTLE_ENDIAN = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
const COLOURS = Uint32Array.from(PALETTE, (hex) => {
  const [r, g, b] = [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16));
  return LITTLE_ENDIAN ? ((255 << 24) | (b << 16) | (g << 8) | r) >>> 0 : ((r << 24) | (g << 16) | (b << 8) | 255) >>> 0;
});

// The smallest number of device pixels that is a whole number of CSS pixels at Ratio device pixels a CSS pixel (5
// at 1.25, 21 at 2.625, 2 at 2, 1 at 1); 1 for a ratio that has none up to 64. A browser puts a canvas at whole
// pixels of its layout: device pixels, or CSS pixels where it scales a page laid out at a ratio of 1 (Chromium's
// device emulation); a canvas on this grid is at both.
export function pixelGrid(ratio) {
  for (let n = 1; n <= 64; ++n) {
    const css = n / ratio;
    if (Math.abs(css - Math.round(css)) < 1e-6) return n;
  }
  return 1;
}

// A canvas of one device pixel a dot, not shown: what a smaller screen is scaled down from.
function fullSizeCanvas() {
  const canvas = document.createElement("canvas");
  canvas.width = COLUMNS * 9;
  canvas.height = ROWS * 16;
  return canvas;
}

export class Screen {
  constructor(element, cursor) {
    this.element = element;
    this.cursor = cursor;
    // The pictures: the screen; over it what blinking cells show in their half of the blink (their
    // background), and the cursor, each shown and hidden by qx.css. Not text: the reader's tools skip them.
    const layer = (name) => {
      const canvas = document.createElement("canvas");
      canvas.className = `dots ${name}`;
      canvas.setAttribute("aria-hidden", "true");
      return canvas;
    };
    [this.canvas, this.cover, this.cursorLayer] = [layer("screen-dots"), layer("blink-cover"), layer("cursor-dots")];
    element.prepend(this.canvas, this.cover, this.cursorLayer);
    this.cursorAt = null;  // the cursor's cell and colour as last drawn
    this.rows = [];
    for (let r = 0; r < ROWS; ++r) {
      const row = document.createElement("div");
      row.className = "row";
      row.textContent = " ".repeat(COLUMNS);
      element.append(row);
      this.rows.push(row);
    }
    this.memory = null;  // () => the module's memory as bytes
    this.cells = 0;
    this.shown = new Uint8Array(COLUMNS * ROWS * 2);
    this.shownValid = false;
    this.frameAsked = false;
    this.draws = [];  // the frame time of each draw, for the tests
    this.selected = Array.from({ length: ROWS }, () => [0, 0]);  // each row's selected columns, [from, to)
    this.repaint = new Set();  // rows whose pixels are to be drawn again
    this.resize({ width: 9, height: 16, smooth: false }, 1);
    document.addEventListener("selectionchange", () => this.selectionChanged());
  }

  // The module's screen model: its cells and cursor, at these addresses.
  attach(memory, cells, column, row) {
    this.memory = memory;
    this.cells = cells;
    this.columnAt = column;
    this.rowAt = row;
    this.shownValid = false;
  }

  // The module's screen model as it is now: its cells, and the cursor's column and row.
  model() {
    const heap = this.memory();
    return { cells: heap.subarray(this.cells, this.cells + COLUMNS * ROWS * 2), column: heap[this.columnAt],
      row: heap[this.rowAt] };
  }

  // Cells of Cell.width x Cell.height device pixels (cellSize) on a screen of Ratio device pixels a CSS
  // pixel; the screen's pixels are drawn again at once.
  resize(cell, ratio) {
    const was = this.cell;
    if (was && was.width === cell.width && was.height === cell.height && was.smooth === cell.smooth && this.ratio === ratio) {
      return;
    }
    this.cell = cell;
    this.ratio = ratio;
    const css = (devicePixels) => `${devicePixels / ratio}px`;
    const style = this.element.style;
    // The canvases' sides are whole steps of the pixel grid, so that each of their pixels is one of the
    // screen's, wherever the browser rounds: the cells fill their top left; the rest, less than a step, is black.
    const grid = pixelGrid(ratio);
    const width = Math.ceil((COLUMNS * cell.width) / grid) * grid, height = Math.ceil((ROWS * cell.height) / grid) * grid;
    this.size = { width, height };
    style.setProperty("--screen-w", css(width));
    style.setProperty("--screen-h", css(height));
    style.setProperty("--cell-w", css(cell.width));
    style.setProperty("--cell-h", css(cell.height));
    style.setProperty("--dot", css(Math.max(0, cell.width - cell.height / 2)));
    // Each device pixel shows the dot its centre falls on; below 9 x 16 device pixels a cell is drawn at
    // 9 x 16 and scaled down smoothly.
    const [w, h] = cell.smooth ? [9, 16] : [cell.width, cell.height];
    this.dotColumn = Uint8Array.from({ length: w }, (_, x) => Math.floor(((2 * x + 1) * 9) / (2 * w)));
    this.dotRow = Uint8Array.from({ length: h }, (_, y) => Math.floor(((2 * y + 1) * 16) / (2 * h)));
    // The cursor: the cell's device pixel rows that show scan lines 13 and 14.
    const scanLines = Uint8Array.from({ length: cell.height }, (_, y) => Math.floor(((2 * y + 1) * 16) / (2 * cell.height)));
    const top = scanLines.findIndex((d) => d >= 13), end = scanLines.findIndex((d) => d >= 15);
    this.cursorRows = top < 0 ? [cell.height - 1, 1] : [top, Math.max(1, (end < 0 ? cell.height : end) - top)];
    for (const c of [this.canvas, this.cover, this.cursorLayer]) {
      c.width = width;
      c.height = height;
      c.style.width = css(width);
      c.style.height = css(height);
    }
    this.rowImage = new ImageData(COLUMNS * w, h);
    this.rowPixels = new Uint32Array(this.rowImage.data.buffer);
    this.coverImage = new ImageData(COLUMNS * w, h);
    this.coverPixels = new Uint32Array(this.coverImage.data.buffer);
    this.context = this.canvas.getContext("2d");
    this.coverContext = this.cover.getContext("2d");
    this.cursorContext = this.cursorLayer.getContext("2d");
    if (cell.smooth && !this.frame) [this.frame, this.coverFrame] = [fullSizeCanvas(), fullSizeCanvas()];
    this.blinking = new Uint8Array(ROWS);  // whether a row's cover holds anything
    for (let r = 0; r < ROWS; ++r) this.repaint.add(r);
    if (this.shownValid) this.paint();
    const at = this.cursorAt;
    this.cursorAt = null;
    if (at) this.paintCursor(...at);
  }

  requestDraw() {
    if (this.frameAsked || !this.memory) return;
    this.frameAsked = true;
    requestAnimationFrame((time) => {
      this.frameAsked = false;
      this.draw(time);
    });
  }

  draw(time) {
    const { cells, column, row } = this.model();
    for (let r = 0; r < ROWS; ++r) {
      const from = r * COLUMNS * 2, to = from + COLUMNS * 2;
      let same = this.shownValid;
      for (let i = from; same && i < to; ++i) same = cells[i] === this.shown[i];
      if (!same) {
        this.drawRow(r, cells.subarray(from, to));
        this.repaint.add(r);
      }
    }
    this.shown.set(cells);
    this.shownValid = true;
    this.paint();
    this.placeCursor(column, row, cells);
    if (this.draws.length < 100000) this.draws.push(time);
  }

  drawRow(r, cells) {
    const spans = [];
    let c = 0;
    while (c < COLUMNS) {
      const attr = cells[c * 2 + 1];
      const lines = isLineGraphic(cells[c * 2]);
      let text = "";
      while (c < COLUMNS && cells[c * 2 + 1] === attr && isLineGraphic(cells[c * 2]) === lines) {
        text += GLYPHS[cells[c * 2]];
        ++c;
      }
      const span = document.createElement("span");
      span.textContent = text;
      span.style.color = PALETTE[attr & 15];
      span.style.backgroundColor = PALETTE[(attr >> 4) & 7];
      if (attr & 0x80) span.classList.add("blink");
      if (lines) {
        span.classList.add("lines");
        // Kept for copying, but not spelled out glyph by glyph to a screen reader.
        span.setAttribute("aria-hidden", "true");
      }
      span.dataset.attr = attr.toString(16).toUpperCase().padStart(2, "0");
      spans.push(span);
    }
    this.rows[r].replaceChildren(...spans);
  }

  // Draws the rows to be drawn again into the canvas.
  paint() {
    if (!this.shownValid) return;
    const smooth = this.cell.smooth;
    const [h, context, cover] = smooth ? [16, this.frame.getContext("2d"), this.coverFrame.getContext("2d")]
      : [this.cell.height, this.context, this.coverContext];
    for (const r of this.repaint) {
      const blinks = this.paintRow(r);
      context.putImageData(this.rowImage, 0, r * h);
      if (blinks) cover.putImageData(this.coverImage, 0, r * h);
      else if (this.blinking[r]) cover.clearRect(0, r * h, COLUMNS * (smooth ? 9 : this.cell.width), h);
      this.blinking[r] = blinks ? 1 : 0;
    }
    if (smooth && this.repaint.size) {
      for (const [to, from] of [[this.context, this.frame], [this.coverContext, this.coverFrame]]) {
        to.imageSmoothingEnabled = true;
        to.imageSmoothingQuality = "high";
        to.clearRect(0, 0, this.canvas.width, this.canvas.height);
        to.drawImage(from, 0, 0, COLUMNS * this.cell.width, ROWS * this.cell.height);
      }
    }
    this.repaint.clear();
  }

  // Row R's cells into rowPixels, dot by dot: each device pixel the colour of the dot its centre is on; the
  // selected cells in each other's colours. Gives whether a cell blinks, its cover then in coverPixels. A line
  // of device pixels that shows the same dot row as the line above it is a copy of that line.
  paintRow(r) {
    const { dotColumn, dotRow, rowPixels: pixels, coverPixels: cover } = this;
    const w = dotColumn.length, h = dotRow.length, stride = COLUMNS * w;
    const [selectedFrom, selectedTo] = this.selected[r];
    const fgs = this.fgs || (this.fgs = new Uint32Array(COLUMNS)), bgs = this.bgs || (this.bgs = new Uint32Array(COLUMNS));
    const shift = new Uint8Array(w).map((_, x) => 8 - dotColumn[x]);  // dot 0 is bit 8 of a cell's nine
    let blinks = false;
    for (let c = 0; c < COLUMNS; ++c) {
      const attr = this.shown[(r * COLUMNS + c) * 2 + 1];
      const swap = c >= selectedFrom && c < selectedTo;
      fgs[c] = COLOURS[swap ? (attr >> 4) & 7 : attr & 15];
      bgs[c] = COLOURS[swap ? attr & 15 : (attr >> 4) & 7];
      if (attr & 0x80) blinks = true;
    }
    for (let y = 0; y < h; ++y) {
      if (y > 0 && dotRow[y] === dotRow[y - 1]) {
        pixels.copyWithin(y * stride, (y - 1) * stride, y * stride);
        continue;
      }
      for (let c = 0, at = y * stride; c < COLUMNS; ++c) {
        const byte = this.shown[(r * COLUMNS + c) * 2], fg = fgs[c], bg = bgs[c];
        const dots = FONT[byte * 16 + dotRow[y]];
        const nine = (dots << 1) | (isLineGraphic(byte) ? dots & 1 : 0);
        for (let x = 0; x < w; ++x, ++at) pixels[at] = (nine >> shift[x]) & 1 ? fg : bg;
      }
    }
    if (blinks) {
      cover.fill(0);
      for (let c = 0; c < COLUMNS; ++c) {
        if (!(this.shown[(r * COLUMNS + c) * 2 + 1] & 0x80)) continue;
        const bg = bgs[c];
        for (let y = 0; y < h; ++y) {
          for (let x = 0, at = y * stride + c * w; x < w; ++x, ++at) cover[at] = pixels[at] === bg ? 0 : bg;
        }
      }
    }
    return blinks;
  }

  // The selection's cells, row by row, drawn in each other's colours.
  selectionChanged() {
    const selection = document.getSelection();
    const range = selection && selection.rangeCount && !selection.isCollapsed ? selection.getRangeAt(0) : null;
    const probe = document.createRange();
    // The columns before a boundary inside Row: its text up to there (one character a cell).
    const columnAt = (row, node, offset) => {
      probe.selectNodeContents(row);
      probe.setEnd(node, offset);
      return probe.toString().length;
    };
    let changed = false;
    this.rows.forEach((row, r) => {
      let from = 0, to = 0;
      if (range && range.intersectsNode(row)) {
        probe.selectNodeContents(row);
        const startInside = probe.comparePoint(range.startContainer, range.startOffset) === 0;
        const endInside = probe.comparePoint(range.endContainer, range.endOffset) === 0;
        from = startInside ? columnAt(row, range.startContainer, range.startOffset) : 0;
        to = endInside ? columnAt(row, range.endContainer, range.endOffset) : COLUMNS;
      }
      const [was, wasTo] = this.selected[r];
      if (was !== from || wasTo !== to) {
        this.selected[r] = [from, to];
        this.repaint.add(r);
        changed = true;
      }
    });
    if (changed) this.paint();
  }

  placeCursor(column, row, cells) {
    if (column >= COLUMNS || row >= ROWS) return;
    this.cursor.dataset.column = column + 1;
    this.cursor.dataset.row = row + 1;
    this.paintCursor(column, row, cells[(row * COLUMNS + column) * 2 + 1] & 15);
  }

  // The cursor as a VGA shows it: scan lines 13 and 14 of its cell, in the cell's foreground colour.
  paintCursor(column, row, colour) {
    const at = this.cursorAt;
    if (at && at[0] === column && at[1] === row && at[2] === colour) return;
    const { width: w, height: h } = this.cell, [top, lines] = this.cursorRows, context = this.cursorContext;
    if (at) context.clearRect(at[0] * w, at[1] * h + top, w, lines);
    context.fillStyle = PALETTE[colour];
    context.fillRect(column * w, row * h + top, w, lines);
    this.cursorAt = [column, row, colour];
  }
}

// The cell, in whole device pixels, for a room of Width x Height CSS pixels on a screen of PixelRatio
// device pixels a CSS pixel: 9 x 16 dots, each dot whole device pixels. Below two device pixels a CSS
// pixel, 9 x 16 times the largest whole factor that fits, so that every dot is the same size (one a device
// pixel wider than the next would show); from two on, such a difference is too fine to see, and the cell
// takes the room it has (a phone's screen its whole width), as near 9 : 16 as whole pixels come. In a room
// of less than 720 x 400 device pixels, the largest fraction that fits, drawn smoothly (smooth).
export function cellSize(width, height, pixelRatio) {
  // The room in device pixels, in whole steps of the grid the screen's sides are on.
  const grid = pixelGrid(pixelRatio);
  const room = (css) => Math.floor(Math.floor(css * pixelRatio + 1e-6) / grid) * grid;
  const scale = Math.min(room(width) / (COLUMNS * 9), room(height) / (ROWS * 16));
  if (scale < 1) {
    return { width: Math.max(1, Math.floor(9 * scale)), height: Math.max(2, Math.floor(16 * scale)), smooth: true };
  }
  if (pixelRatio < 2) {
    const k = Math.floor(scale);
    return { width: 9 * k, height: 16 * k, smooth: false };
  }
  let w = Math.floor(9 * scale), h = Math.floor(16 * scale);
  h = Math.min(h, Math.round((w * 16) / 9));
  w = Math.min(w, Math.round((h * 9) / 16));
  return { width: w, height: h, smooth: false };
}
