// The page's key mapping as a table: a browser's keydown against the PC key
// the terminal's key decoder gives for the same key (256 + scan code for an
// extended key), or null where the key stays the browser's. The scan codes
// come from the table the web build writes from the C++ keyboard.
import assert from "node:assert/strict";
import { test } from "node:test";
import { pcKey } from "../../build-web/site/keys.js";

const X = (scan) => 256 + scan;
const k = (key, extra = {}) => ({ key, code: extra.code || "", ctrlKey: false, altKey: false, shiftKey: false,
  metaKey: false, ...extra });

test("keydown events become PC keys as the terminal's decoder gives them", () => {
  // [what, event, selected text, PC key]
  const cases = [
    ["a letter", k("a", { code: "KeyA" }), false, 97],
    ["a capital", k("A", { code: "KeyA", shiftKey: true }), false, 65],
    ["a digit", k("7", { code: "Digit7" }), false, 55],
    ["space", k(" ", { code: "Space" }), false, 32],
    ["Enter", k("Enter"), false, 13],
    ["Escape", k("Escape"), false, 27],
    ["Backspace", k("Backspace"), false, 8],
    ["Tab", k("Tab"), false, 9],
    ["Shift+Tab", k("Tab", { shiftKey: true }), false, X(15)],
    ["Ctrl+A", k("a", { code: "KeyA", ctrlKey: true }), false, 1],
    ["Ctrl+Z", k("z", { code: "KeyZ", ctrlKey: true }), false, 26],
    ["Ctrl+C with nothing selected (Ctrl-Break)", k("c", { code: "KeyC", ctrlKey: true }), false, 3],
    ["Ctrl+[", k("[", { code: "BracketLeft", ctrlKey: true }), false, 27],
    ["F1", k("F1"), false, X(59)],
    ["F7", k("F7"), false, X(65)],
    ["F10", k("F10"), false, X(68)],
    ["F11", k("F11"), false, X(133)],
    ["F12", k("F12"), false, X(134)],
    ["Shift+F1", k("F1", { shiftKey: true }), false, X(84)],
    ["Shift+F6", k("F6", { shiftKey: true }), false, X(89)],
    ["Ctrl+F10", k("F10", { ctrlKey: true }), false, X(103)],
    ["Alt+F1", k("F1", { altKey: true }), false, X(104)],
    ["Shift+F12", k("F12", { shiftKey: true }), false, X(136)],
    ["Home", k("Home"), false, X(71)],
    ["Up", k("ArrowUp"), false, X(72)],
    ["PgUp", k("PageUp"), false, X(73)],
    ["Left", k("ArrowLeft"), false, X(75)],
    ["Right", k("ArrowRight"), false, X(77)],
    ["End", k("End"), false, X(79)],
    ["Down", k("ArrowDown"), false, X(80)],
    ["PgDn", k("PageDown"), false, X(81)],
    ["Ins", k("Insert"), false, X(82)],
    ["Del", k("Delete"), false, X(83)],
    ["Ctrl+Left", k("ArrowLeft", { ctrlKey: true }), false, X(115)],
    ["Ctrl+Home", k("Home", { ctrlKey: true }), false, X(119)],
    ["Alt+Down", k("ArrowDown", { altKey: true }), false, X(160)],
    ["Alt+A", k("a", { code: "KeyA", altKey: true }), false, X(30)],
    ["Alt+Q", k("q", { code: "KeyQ", altKey: true }), false, X(16)],
    ["Alt+M", k("m", { code: "KeyM", altKey: true }), false, X(50)],
    ["Alt+letter where the layout types something else", k("å", { code: "KeyA", altKey: true }), false, X(30)],
    ["Alt+1", k("1", { code: "Digit1", altKey: true }), false, X(120)],
    ["Alt+0", k("0", { code: "Digit0", altKey: true }), false, X(129)],
    ["Alt+Backspace", k("Backspace", { altKey: true }), false, X(14)],
    ["Alt+9", k("9", { code: "Digit9", altKey: true }), false, X(128)],
    ["Alt+Enter", k("Enter", { altKey: true }), false, X(28)],
    ["Alt+-", k("-", { code: "Minus", altKey: true }), false, X(130)],
    ["Alt+=", k("=", { code: "Equal", altKey: true }), false, X(131)],
    ["Alt+Z", k("z", { code: "KeyZ", altKey: true }), false, X(44)],
    ["Ctrl+Del", k("Delete", { ctrlKey: true }), false, X(147)],
    ["Ctrl+End", k("End", { ctrlKey: true }), false, X(117)],
    ["Alt+PgDn", k("PageDown", { altKey: true }), false, X(161)],
    ["Alt+F12", k("F12", { altKey: true }), false, X(140)],
    ["Shift+Ins is the plain Ins", k("Insert", { shiftKey: true }), false, X(82)],
    ["a code page 437 letter", k("é"), false, 0x82],
    ["a box glyph", k("═"), false, 0xcd],
    ["AltGr+q typing @", k("@", { code: "KeyQ", ctrlKey: true, altKey: true }), false, 64],
    // The browser's.
    ["Ctrl+C with text selected copies", k("c", { code: "KeyC", ctrlKey: true }), true, null],
    ["Ctrl+T", k("t", { code: "KeyT", ctrlKey: true }), false, null],
    ["Ctrl+Shift+T", k("T", { code: "KeyT", ctrlKey: true, shiftKey: true }), false, null],
    ["Ctrl+W", k("w", { code: "KeyW", ctrlKey: true }), false, null],
    ["Ctrl+N", k("n", { code: "KeyN", ctrlKey: true }), false, null],
    ["Ctrl+R", k("r", { code: "KeyR", ctrlKey: true }), false, null],
    ["Ctrl+L", k("l", { code: "KeyL", ctrlKey: true }), false, null],
    ["Ctrl+F", k("f", { code: "KeyF", ctrlKey: true }), false, null],
    ["Meta+C", k("c", { code: "KeyC", metaKey: true }), false, null],
    ["Meta+F1", k("F1", { metaKey: true }), false, null],
    ["Meta+Enter", k("Enter", { metaKey: true }), false, null],
    ["Shift alone", k("Shift", { shiftKey: true }), false, null],
    ["a dead key", k("Dead"), false, null],
    ["a character DOS cannot type", k("€"), false, null],
    ["Ctrl+1 (the browser's tabs)", k("1", { code: "Digit1", ctrlKey: true }), false, null],
  ];
  for (const [what, event, selected, want] of cases) assert.equal(pcKey(event, selected), want, what);
});
