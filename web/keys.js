// A browser's keydown as a PC key, as the terminal's key decoder gives the
// same key: a character 0-255, or an extended key as 256 + its PC scan code.
// null: the key is not QX's and stays the browser's (its tab and window
// shortcuts, Ctrl+C while text is selected, anything with Meta).
import { GLYPHS } from "./glyphs.js";

export const EXTENDED = 256;
const ext = (scan) => EXTENDED + scan;

// PC scan codes: plain, Shift, Ctrl, Alt.
const NAMED = {
  F1: [59, 84, 94, 104], F2: [60, 85, 95, 105], F3: [61, 86, 96, 106], F4: [62, 87, 97, 107],
  F5: [63, 88, 98, 108], F6: [64, 89, 99, 109], F7: [65, 90, 100, 110], F8: [66, 91, 101, 111],
  F9: [67, 92, 102, 112], F10: [68, 93, 103, 113], F11: [133, 135, 137, 139], F12: [134, 136, 138, 140],
  Home: [71, 71, 119, 151], ArrowUp: [72, 72, 141, 152], PageUp: [73, 73, 132, 153],
  ArrowLeft: [75, 75, 115, 155], ArrowRight: [77, 77, 116, 157], End: [79, 79, 117, 159],
  ArrowDown: [80, 80, 145, 160], PageDown: [81, 81, 118, 161], Insert: [82, 82, 146, 162],
  Delete: [83, 83, 147, 163],
};

// Alt+letter scan codes, a to z.
const ALT_LETTERS = [30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45,
  21, 44];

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
    if (digit) return ext(digit[1] === "0" ? 129 : 119 + Number(digit[1]));
    if (key === "Backspace") return ext(14);
    if (key === "Enter") return ext(28);
    if (key === "-") return ext(130);
    if (key === "=") return ext(131);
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
    case "Tab": return e.shiftKey ? ext(15) : 9;
    default: break;
  }
  if (key && [...key].length === 1) return characterByte(key);
  return null;
}
