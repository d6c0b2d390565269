#pragma once
// The screen model as readable text, for tests of any layer.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen_model.h"

namespace qx::test {

// Screen row (1-based) as its code page 437 bytes.
std::string RowChars(const ScreenModel& screen, int row);
// Screen row (1-based) as UTF-8 text of its glyphs.
std::string RowText(const ScreenModel& screen, int row);
// The glyph of one code page 437 byte, as UTF-8.
std::string Glyph(uint8_t ch);
// Text of several rows, each ended by '\n', trailing blanks trimmed.
std::string Dump(const ScreenModel& screen, int firstRow = 1, int lastRow = 25);
// Attributes of a screen row (1-based), columns from..to (1-based, inclusive).
std::vector<uint8_t> RowAttrs(const ScreenModel& screen, int row, int from = 1, int to = 80);
// True when every cell of the row range (1-based) has Attr.
bool AllAttr(const ScreenModel& screen, int row, int from, int to, uint8_t attr);
// The bytes of a string written as code page 437 (for expected texts that hold box glyphs).
std::string Cp437(const std::string& utf8);

}  // namespace qx::test
