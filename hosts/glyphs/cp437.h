#pragma once
// Code page 437: the glyph each byte shows, as Unicode and as UTF-8, and
// what stands for it on a terminal that takes 7-bit ASCII only.
#include <array>
#include <cstdint>

namespace qx {

struct Utf8Glyph {
  char Bytes[3];
  uint8_t Length;
};

extern const std::array<char16_t, 256> Cp437Unicode;
extern const std::array<Utf8Glyph, 256> Cp437Utf8;

// On a 7-bit terminal: the box-drawing characters, blocks and shades
// (B0h-DFh) as letters of the DEC line-drawing set (double and mixed lines
// drawn single, every block and shade as its checkerboard), every other
// glyph as an ASCII stand-in of the same look or sound.
struct AsciiGlyph {
  char Char;         // 20h-7Eh
  bool LineDrawing;  // Char is to be shown through the DEC line-drawing set
};
extern const std::array<AsciiGlyph, 256> Cp437Ascii;

}  // namespace qx
