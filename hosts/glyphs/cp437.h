#pragma once
// Code page 437: the glyph each byte shows, as Unicode and as UTF-8.
#include <array>
#include <cstdint>

namespace qx {

struct Utf8Glyph {
  char Bytes[3];
  uint8_t Length;
};

extern const std::array<char16_t, 256> Cp437Unicode;
extern const std::array<Utf8Glyph, 256> Cp437Utf8;

}  // namespace qx
