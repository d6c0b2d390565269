// What a screen reader is told, in a polite live region: each time the
// program waits for a key, what the reader is to answer, once. That is the
// box open around the cursor (A to D, the exit question), or else the view
// area as it stands at its prompt (so the text is told when the stream
// stops, never line by line while it runs). Runs of line, block and shade
// glyphs are hidden from the reader there, as on the screen: they would be
// spelled out one by one.
import { GLYPHS } from "./glyphs.js";
import { COLUMNS, isLineGraphic, ROWS } from "./screen.js";

const VIEW_TOP = 2, VIEW_BOTTOM = 23;  // rows 3 to 24, counted from 0
// The single-line sides and the double-line top and bottom of the viewer's boxes.
const SIDE = 0xb3, ACROSS = 0xcd, TOP_LEFT = 0xd5, TOP_RIGHT = 0xb8, BOTTOM_LEFT = 0xd4, BOTTOM_RIGHT = 0xbe;

// The box whose frame encloses the cursor, as {top, left, bottom, right} (its frame's rows and columns), or null.
// A document's own frame never does: its prompt is written below all of it.
export function boxAround(cells, column, row) {
  const at = (c, r) => cells[(r * COLUMNS + c) * 2];
  if (column >= COLUMNS || row >= ROWS) return null;
  let left = column - 1;
  while (left >= 0 && at(left, row) !== SIDE) --left;
  if (left < 0) return null;
  let top = row - 1;
  while (top >= 0 && at(left, top) === SIDE) --top;
  if (top < 0 || at(left, top) !== TOP_LEFT) return null;
  let right = left + 1;
  while (right < COLUMNS && at(right, top) === ACROSS) ++right;
  if (right >= COLUMNS || at(right, top) !== TOP_RIGHT || right <= column) return null;
  let bottom = top + 1;
  while (bottom < ROWS && at(left, bottom) === SIDE) ++bottom;
  if (bottom >= ROWS || at(left, bottom) !== BOTTOM_LEFT || bottom <= row || at(right, bottom) !== BOTTOM_RIGHT) {
    return null;
  }
  return { top, left, bottom, right };
}

const blank = (b) => b === 0x20 || b === 0 || b === 0xff;

// The text of rows Top to Bottom, columns Left to Right (from 0, inclusive): each row's bytes without the
// blanks at its ends, blank rows left out.
export function linesOf(cells, top, left, bottom, right) {
  const lines = [];
  for (let r = top; r <= bottom; ++r) {
    let from = left, to = right;
    const at = (c) => cells[(r * COLUMNS + c) * 2];
    while (from <= to && blank(at(from))) ++from;
    while (to >= from && blank(at(to))) --to;
    if (from > to) continue;
    const bytes = [];
    for (let c = from; c <= to; ++c) bytes.push(at(c));
    lines.push(bytes);
  }
  return lines;
}

// What the screen asks of the reader while the program waits: {kind: "box" | "view", lines}.
export function asked(cells, column, row) {
  const box = boxAround(cells, column, row);
  if (box) return { kind: "box", lines: linesOf(cells, box.top + 1, box.left + 1, box.bottom - 1, box.right - 1) };
  return { kind: "view", lines: linesOf(cells, VIEW_TOP, 0, VIEW_BOTTOM, COLUMNS - 1) };
}

// One line as elements of text: each run of line, block and shade glyphs in a span hidden from the reader.
function lineElement(bytes) {
  const line = document.createElement("div");
  for (let i = 0; i < bytes.length;) {
    const lines = isLineGraphic(bytes[i]);
    let text = "";
    for (; i < bytes.length && isLineGraphic(bytes[i]) === lines; ++i) text += GLYPHS[bytes[i]];
    if (lines) {
      const span = document.createElement("span");
      span.setAttribute("aria-hidden", "true");
      span.textContent = text;
      line.append(span);
    } else {
      line.append(text);
    }
  }
  return line;
}

export class Announcer {
  // Model: () => the screen model as it is now, {cells, column, row} (the screen's).
  constructor(element, model) {
    this.element = element;
    this.model = model;
    this.running = false;
    this.last = null;      // what the last wait showed: {kind, text}
    this.lastView = null;  // the view area's text when it was last told
    this.told = [];        // every text told, for the tests
  }

  // A run begins: nothing of its screens told yet.
  reset() {
    this.running = true;
    this.last = null;
    this.lastView = null;
  }

  // The program waits for a key; KeyTaken says whether it has taken one since its last wait (a wait that
  // took none is the same question still).
  atWait(keyTaken) {
    if (!this.running) return;
    const { cells, column, row } = this.model();
    const now = asked(cells, column, row);
    const text = now.lines.map((l) => l.map((b) => GLYPHS[b]).join("")).join("\n");
    const same = this.last && this.last.kind === now.kind && this.last.text === text;
    const backFromBox = this.last && this.last.kind === "box" && now.kind === "view" && text === this.lastView;
    this.last = { kind: now.kind, text };
    if ((same && !keyTaken) || backFromBox) return;
    if (now.kind === "view") this.lastView = text;
    if (this.told.length < 100000) this.told.push(text);
    this.element.replaceChildren(...now.lines.map(lineElement));
  }
}
