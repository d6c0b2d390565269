// Writes the PC keyboard's scan codes as a JavaScript module, by the names a
// browser gives its keys, so the page reads keys with the very table the
// terminal's decoder uses. Built for Node and run by the web build.
#include <cstdio>
#include <string_view>

#include "platform/keyboard.h"

namespace {

using qx::PcKey;

// A browser's name (KeyboardEvent.key) where it differs from the PC's.
std::string_view BrowserName(PcKey key) {
  switch (key) {
    case PcKey::Up: return "ArrowUp";
    case PcKey::Down: return "ArrowDown";
    case PcKey::Left: return "ArrowLeft";
    case PcKey::Right: return "ArrowRight";
    case PcKey::PgUp: return "PageUp";
    case PcKey::PgDn: return "PageDown";
    case PcKey::Ins: return "Insert";
    case PcKey::Del: return "Delete";
    default: return qx::CodesOf(key).Name;
  }
}

void Print(std::string_view s) { std::printf("%.*s", static_cast<int>(s.size()), s.data()); }

// Alt with each key from First to Last, as a list.
void AltList(PcKey first, PcKey last) {
  std::printf("[");
  for (int k = static_cast<int>(first); k <= static_cast<int>(last); ++k)
    std::printf("%s%d", k == static_cast<int>(first) ? "" : ", ", qx::CodesOf(static_cast<PcKey>(k)).Alternate);
  std::printf("]");
}

}  // namespace

int main() {
  std::printf("// Made by the web build from platform/keyboard.h: do not edit.\n");
  std::printf("// The PC scan codes of the keys that give them in every state: plain, Shift, Ctrl, Alt.\n");
  std::printf("export const NAMED = {\n");
  for (int k = static_cast<int>(PcKey::F1); k <= static_cast<int>(PcKey::Del); ++k) {
    const qx::ScanCodes& c = qx::CodesOf(static_cast<PcKey>(k));
    std::printf("  ");
    Print(BrowserName(c.Key));
    std::printf(": [%d, %d, %d, %d],\n", c.Plain, c.Shifted, c.Control, c.Alternate);
  }
  std::printf("};\n// Alt with the letters a to z, and with the digits 0 to 9.\nexport const ALT_LETTERS = ");
  AltList(PcKey::A, PcKey::Z);
  std::printf(";\nexport const ALT_DIGITS = ");
  AltList(PcKey::Digit0, PcKey::Digit9);
  std::printf(";\n// Alt with the other keys that have a code for it.\nexport const ALT_KEYS = {");
  const PcKey others[] = {PcKey::Backspace, PcKey::Enter, PcKey::Minus, PcKey::Equals};
  for (PcKey k : others) {
    std::printf("%s\"", k == others[0] ? " " : ", ");
    Print(BrowserName(k));
    std::printf("\": %d", qx::CodesOf(k).Alternate);
  }
  std::printf(" };\n");
  return 0;
}
