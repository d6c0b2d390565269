#pragma once
// Direct access to the screen's cells, as a PC program writes video memory:
// no cursor, no window, no wrapping, every byte a glyph. 0-based coordinates.
#include <cstdint>
#include <string_view>

#include "platform/screen_model.h"

namespace qx {

// Copies Count cells from (Row, Column) into Buffer: character, attribute, ...
void SaveRow(ScreenModel& screen, uint8_t column, uint8_t row, uint16_t count, uint8_t* buffer);
// Copies 2 x Count bytes from Buffer onto the screen at (Row, Column).
void RestoreRow(ScreenModel& screen, uint8_t column, uint8_t row, uint16_t count, const uint8_t* buffer);
// Writes each character of Text with Attr into consecutive cells.
void PutString(ScreenModel& screen, uint8_t column, uint8_t row, uint8_t attr, std::string_view text);

}  // namespace qx
