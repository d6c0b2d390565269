// The screen model drawn into the page: 25 row elements of text, each cell's
// glyph from the shared code page 437 table and its colours from the VGA
// palette, set as text and style (never markup); bit 7 blinks; the hardware
// cursor as a PC shows it. Drawn only in an animation frame, at most once
// a frame, and only the rows that changed. Cells are 9 x 16 as on a VGA text
// screen (the font's 8 x 16 glyphs, one dot between them, the line glyphs
// joined), scaled whole to the room the page gives, to whole device pixels.
import { GLYPHS, PALETTE } from "./glyphs.js";

export const COLUMNS = 80;
export const ROWS = 25;

// A VGA text screen's cells are 9 dots wide, the font's glyphs 8: the ninth
// column is blank, but for the line and block glyphs, whose eighth column it
// repeats so that their lines join. Here the shades join too.
export function isLineGraphic(byte) {
  return byte >= 0xb0 && byte <= 0xdf;
}

export class Screen {
  constructor(element, cursor) {
    this.element = element;
    this.cursor = cursor;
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
  }

  // The module's screen model: its cells and cursor, at these addresses.
  attach(memory, cells, column, row) {
    this.memory = memory;
    this.cells = cells;
    this.columnAt = column;
    this.rowAt = row;
    this.shownValid = false;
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
    const heap = this.memory();
    const cells = heap.subarray(this.cells, this.cells + COLUMNS * ROWS * 2);
    for (let r = 0; r < ROWS; ++r) {
      const from = r * COLUMNS * 2, to = from + COLUMNS * 2;
      let same = this.shownValid;
      for (let i = from; same && i < to; ++i) same = cells[i] === this.shown[i];
      if (!same) this.drawRow(r, cells.subarray(from, to));
    }
    this.shown.set(cells);
    this.shownValid = true;
    this.placeCursor(heap[this.columnAt], heap[this.rowAt], cells);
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
        // The ninth column of each cell repeats the eighth (qx.css draws it from this copy).
        span.classList.add("lines");
        span.dataset.text = text;
      }
      span.dataset.attr = attr.toString(16).toUpperCase().padStart(2, "0");
      spans.push(span);
    }
    this.rows[r].replaceChildren(...spans);
  }

  placeCursor(column, row, cells) {
    if (column >= COLUMNS || row >= ROWS) return;
    this.cursor.style.setProperty("--column", column);
    this.cursor.style.setProperty("--row", row);
    this.cursor.style.backgroundColor = PALETTE[cells[(row * COLUMNS + column) * 2 + 1] & 15];
    this.cursor.dataset.column = column + 1;
    this.cursor.dataset.row = row + 1;
  }
}

// The cell size for the room given: 9 x 16 times the largest whole factor
// that fits, so that each pixel of the font is whole device pixels, block
// and line glyphs join without a seam and the rows stay sharp; in a room
// smaller than 720 x 400, the largest fraction that fits, each size
// rounded down to whole device pixels.
export function cellSize(width, height, pixelRatio) {
  const scale = Math.min(width / (COLUMNS * 9), height / (ROWS * 16));
  if (scale * pixelRatio >= 1) {
    const k = Math.floor(scale * pixelRatio);
    return { width: (9 * k) / pixelRatio, height: (16 * k) / pixelRatio };
  }
  const w = Math.max(1, Math.floor(9 * scale * pixelRatio)) / pixelRatio;
  const h = Math.max(2, Math.floor(16 * scale * pixelRatio)) / pixelRatio;
  return { width: w, height: h };
}
