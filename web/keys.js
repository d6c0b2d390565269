// A browser's keydown as a PC key, as the terminal's key decoder gives the
// same key: a character 0-255, or an extended key as 256 + its PC scan code.
// null: the key is not QX's and stays the browser's: F5, F6, F11 and F12
// with any modifier, Tab and Shift+Tab (they move the focus, so a keyboard
// can leave the screen and a frame), the browser's Ctrl shortcuts, Ctrl+C
// while text is selected, anything with Meta. On the PC every key reached
// the program; in a page these would take the browser's own keys away.
import { GLYPHS } from "./glyphs.js";
// The PC's scan codes, written by the web build from the C++ keyboard table.
import { ALT_DIGITS, ALT_KEYS, ALT_LETTERS, NAMED } from "./key_table.js";

export const EXTENDED = 256;
const ext = (scan) => EXTENDED + scan;

// Reload, the focus through the browser's panes, full screen, developer tools.
const BROWSER_KEYS = new Set(["F5", "F6", "F11", "F12"]);
// The browser's shortcuts with Ctrl and a letter (Chromium's, most of them Firefox's too): bookmark (D),
// search (E, K), find (F, G), history (H), downloads (J), address bar (L), new window (N), open (O),
// print (P), reload (R), save (S), new tab (T), page source (U), close (W).
const BROWSER_CTRL = new Set([..."defghjklnoprstuw"]);
// With Ctrl: the next and previous tab, closing the tab.
const BROWSER_CTRL_KEYS = new Set(["PageUp", "PageDown", "F4", "Tab"]);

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
  if (BROWSER_KEYS.has(key)) return null;
  if (key === "Tab" && !e.ctrlKey && !e.altKey) return null;
  if (e.ctrlKey && !e.altKey && (e.shiftKey || BROWSER_CTRL_KEYS.has(key))) return null;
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
    default: break;
  }
  if (key && [...key].length === 1) return characterByte(key);
  return null;
}
