// Writes the code points the page's screen draws, one a line as U+XXXX, for
// the build's font subsetter: the glyph table's, so the font shipped holds
// exactly the glyphs the screen can show. Built for Node and run by the web
// build.
#include <cstdio>
#include <set>

#include "hosts/glyphs/cp437.h"

int main() {
  // Bytes 00h and 20h both show a space: each code point once.
  const std::set<char16_t> points(qx::Cp437Unicode.begin(), qx::Cp437Unicode.end());
  for (char16_t u : points) std::printf("U+%04X\n", static_cast<unsigned>(u));
  return 0;
}
