// Writes the glyph table and the VGA palette as a JavaScript module, so the
// page draws and reads keys with the very tables the terminal uses. Built
// for Node and run by the web build.
#include <cstdio>

#include "hosts/glyphs/cp437.h"
#include "hosts/glyphs/vga_palette.h"

int main() {
  std::printf("// Made by the web build from hosts/glyphs: do not edit.\n");
  std::printf("// What each code page 437 byte shows, as one string of 256 characters.\n");
  std::printf("export const GLYPHS = \"");
  for (char16_t u : qx::Cp437Unicode) std::printf("\\u%04X", static_cast<unsigned>(u));
  std::printf("\";\n// The exact colour of each PC colour number.\nexport const PALETTE = [");
  for (size_t i = 0; i < qx::VgaPalette.size(); ++i) {
    const qx::Rgb& c = qx::VgaPalette[i];
    std::printf("%s\"#%02X%02X%02X\"", i ? ", " : "", c.R, c.G, c.B);
  }
  std::printf("];\n");
  return 0;
}
