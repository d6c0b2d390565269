#include "support/screen_dump.h"

#include <stdexcept>

#include "hosts/glyphs/cp437.h"

namespace qx::test {

std::string Glyph(uint8_t ch) {
  const Utf8Glyph& g = Cp437Utf8[ch];
  return std::string(g.Bytes, g.Length);
}

std::string RowText(const ScreenModel& screen, int row) {
  std::string out;
  for (int c = 0; c < ScreenColumns; ++c) out += Glyph(screen.Char(row - 1, c));
  return out;
}

std::string RowChars(const ScreenModel& screen, int row) {
  std::string out;
  for (int c = 0; c < ScreenColumns; ++c) out += static_cast<char>(screen.Char(row - 1, c));
  return out;
}

std::string Dump(const ScreenModel& screen, int firstRow, int lastRow) {
  std::string out;
  for (int r = firstRow; r <= lastRow; ++r) {
    std::string text = RowText(screen, r);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out += text + "\n";
  }
  return out;
}

std::vector<uint8_t> RowAttrs(const ScreenModel& screen, int row, int from, int to) {
  std::vector<uint8_t> out;
  for (int c = from; c <= to; ++c) out.push_back(screen.Attr(row - 1, c - 1));
  return out;
}

bool AllAttr(const ScreenModel& screen, int row, int from, int to, uint8_t attr) {
  for (int c = from; c <= to; ++c)
    if (screen.Attr(row - 1, c - 1) != attr) return false;
  return true;
}

std::string Cp437(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    char32_t cp;
    size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    cp = len == 1 ? lead : lead & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += len;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    int found = -1;
    for (int b = 1; b < 256 && found < 0; ++b)
      if (Cp437Unicode[b] == cp) found = b;
    if (found < 0) throw std::invalid_argument("no code page 437 glyph");
    out += static_cast<char>(found);
  }
  return out;
}

}  // namespace qx::test
