#pragma once
// The sixteen PC text colours by number. An attribute is Fore + 16 x Back,
// with bit 7 for blink; a background is one of the first eight.
#include <cstdint>

namespace qx::Colour {

inline constexpr uint8_t Black = 0, Blue = 1, Green = 2, Cyan = 3, Red = 4, Magenta = 5, Brown = 6, LightGrey = 7,
                         DarkGrey = 8, LightBlue = 9, LightGreen = 10, LightCyan = 11, LightRed = 12, LightMagenta = 13,
                         Yellow = 14, White = 15;

constexpr uint8_t Attribute(uint8_t fore, uint8_t back) { return static_cast<uint8_t>(fore + 16 * back); }

}  // namespace qx::Colour
