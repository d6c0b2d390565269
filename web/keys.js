// A browser's keydown as a PC key, as the terminal's key decoder gives the
// same key: a character 0-255, or an extended key as 256 + its PC scan code.
// null: the key is not QX's and stays the browser's (its tab and window
// shortcuts, Ctrl+C while text is selected, anything with Meta).
import { GLYPHS } from "./glyphs.js";
// The PC's scan codes, written by the web build from the C++ keyboard table.
import { ALT_DIGITS, ALT_KEYS, ALT_LETTERS, NAMED, SHIFT_TAB } from "./key_table.js";

export const EXTENDED = 256;
const ext = (scan) => EXTENDED + scan;

// The browser's own shortcuts with Ctrl: new tab, close, new window, reload, address bar, find.
const BROWSER_CTRL = new Set(["t", "w", "n", "r", "l", "f"]);

// The byte a typed character stands for: ASCII as itself, and the glyphs of
// bytes 128-255 as those bytes (the decoder reads a terminal's UTF-8 so).
const FROM_UNICODE = new Map();
for (let b = 0x80; b < 0x100; ++b) FROM_UNICODE.set(GLYPHS[b], b);

function characterByte(ch) {
  const cp = ch.codePointAt(0);
  if (cp >= 0x20 && cp < 0x7f) return cp;
  return FROM_UNICODE.has(ch) ? FROM_UNICODE.get(ch) : null;
}

function letterOf(e) {
  const m = /^Key([A-Z])$/.exec(e.code || "");
  if (m) return m[1].toLowerCase();
  return e.key && e.key.length === 1 && /[a-z]/i.test(e.key) ? e.key.toLowerCase() : null;
}

export function pcKey(e, textSelected = false) {
  if (e.metaKey) return null;
  const key = e.key;
  const named = NAMED[key];
  if (named) {
    if (e.altKey) return ext(named[3]);
    if (e.ctrlKey) return ext(named[2]);
    if (e.shiftKey) return ext(named[1]);
    return ext(named[0]);
  }
  if (e.ctrlKey && e.altKey) {
    // AltGr on many layouts: the character it types.
    if (key && [...key].length === 1) return characterByte(key);
    return null;
  }
  if (e.altKey) {
    const letter = letterOf(e);
    if (letter) return ext(ALT_LETTERS[letter.charCodeAt(0) - 97]);
    const digit = /^Digit([0-9])$/.exec(e.code || "");
    if (digit) return ext(ALT_DIGITS[Number(digit[1])]);
    if (key === "Backspace" || key === "Enter" || key === "-" || key === "=") return ext(ALT_KEYS[key]);
    return null;
  }
  if (e.ctrlKey) {
    const letter = letterOf(e);
    if (letter) {
      if (BROWSER_CTRL.has(letter)) return null;
      if (letter === "c" && textSelected) return null;  // copies
      return letter.charCodeAt(0) - 96;
    }
    switch (key) {
      case "[": return 27;
      case "\\": return 28;
      case "]": return 29;
      case "Enter": return 10;
      case "Backspace": return 127;
      default: return null;
    }
  }
  switch (key) {
    case "Enter": return 13;
    case "Escape": return 27;
    case "Backspace": return 8;
    case "Tab": return e.shiftKey ? ext(SHIFT_TAB) : 9;
    default: break;
  }
  if (key && [...key].length === 1) return characterByte(key);
  return null;
}
