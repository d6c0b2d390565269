#include "platform/console.h"

#include <algorithm>
#include <cstring>

#include "platform/runtime.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qx {

namespace {
constexpr uint8_t CtrlBreak = 3;
// The exit code of a program stopped by Ctrl-Break: 255, as DOS reported it.
constexpr int BreakExitCode = 255;

}  // namespace

Console::Console(ScreenModel& screen, Host& io) : Screen(screen), Io(io) {
  Screen.CursorColumn = 0;
  Screen.CursorRow = 0;
}

void Console::SetWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
  if (x1 > x2 || y1 > y2 || x1 == 0 || y1 == 0 || x2 > ScreenColumns || y2 > ScreenRows) return;
  WindMinX = x1 - 1;
  WindMinY = y1 - 1;
  WindMaxX = x2 - 1;
  WindMaxY = y2 - 1;
  Screen.CursorColumn = WindMinX;
  Screen.CursorRow = WindMinY;
}

void Console::MoveCursor(uint8_t x, uint8_t y) {
  if (x == 0 || y == 0) return;
  if (x > WindMaxX - WindMinX + 1 || y > WindMaxY - WindMinY + 1) return;
  Screen.CursorColumn = static_cast<uint8_t>(WindMinX + x - 1);
  Screen.CursorRow = static_cast<uint8_t>(WindMinY + y - 1);
}

void Console::ClearWindow() {
  for (int row = WindMinY; row <= WindMaxY; ++row)
    Screen.Fill(row, WindMinX, WindMaxX - WindMinX + 1, ' ', CurrentAttr);
  if (WindMinX == 0 && WindMaxX == ScreenColumns - 1) Screen.Hints.Clear();
  Screen.CursorColumn = WindMinX;
  Screen.CursorRow = WindMinY;
}

void Console::ClearToLineEnd() {
  Screen.Fill(Screen.CursorRow, Screen.CursorColumn, WindMaxX - Screen.CursorColumn + 1, ' ', CurrentAttr);
}

void Console::SetForeground(uint8_t c) {
  uint8_t fore = c > 15 ? static_cast<uint8_t>((c & 0x0F) | 0x80) : c;
  CurrentAttr = static_cast<uint8_t>((CurrentAttr & 0x70) | fore);
}

void Console::SetBackground(uint8_t c) { CurrentAttr = static_cast<uint8_t>((CurrentAttr & 0x8F) | ((c & 0x07) << 4)); }

void Console::LineFeed() {
  if (Screen.CursorRow < WindMaxY) {
    ++Screen.CursorRow;
    return;
  }
  // Scroll the window up one row; the new bottom row is blank.
  const size_t width = static_cast<size_t>(WindMaxX - WindMinX + 1) * 2;
  if (WindMinX == 0 && WindMaxX == ScreenColumns - 1) {
    // Full-width rows are contiguous: one move.
    std::memmove(&Screen.Cells[ScreenModel::Offset(WindMinY, 0)], &Screen.Cells[ScreenModel::Offset(WindMinY + 1, 0)],
                 width * static_cast<size_t>(WindMaxY - WindMinY));
  } else {
    for (int row = WindMinY; row < WindMaxY; ++row)
      std::memmove(&Screen.Cells[ScreenModel::Offset(row, WindMinX)],
                   &Screen.Cells[ScreenModel::Offset(row + 1, WindMinX)], width);
  }
  Screen.Fill(WindMaxY, WindMinX, WindMaxX - WindMinX + 1, ' ', CurrentAttr);
  if (WindMinX == 0 && WindMaxX == ScreenColumns - 1) {
    Screen.Hints.Record(WindMinY, WindMaxY);
  } else {
    // A part-width scroll has no terminal equivalent: the host repaints.
    Screen.Hints.Lost = true;
  }
}

void Console::WriteRun(const uint8_t* text, size_t n) {
  constexpr size_t RowBytes = ScreenColumns * 2;
  const uint8_t top = WindMinY, bottom = WindMaxY;
  uint8_t row = Screen.CursorRow, column = Screen.CursorColumn;
  if (WindMinX != 0 || WindMaxX != ScreenColumns - 1 || row < top || row > bottom || column > WindMaxX) {
    for (size_t i = 0; i < n; ++i) WriteChar(text[i]);
    return;
  }
  uint8_t* const cells = Screen.Cells.data();
  uint8_t* line = cells + ScreenModel::Offset(row, 0);
  const uint8_t attr = CurrentAttr;
  // A line that scrolls off the bottom row is copied aside and the bottom
  // row blanked; the rows above it are stale until the end, where they are
  // moved up by the count and the last lines copied aside put under them.
  // Only as many lines as there are rows above the bottom are kept.
  const size_t above = static_cast<size_t>(bottom - top);
  uint8_t aside[(ScreenRows - 1) * RowBytes];
  size_t scrolled = 0;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i thirteen = _mm_set1_epi8(13);
  const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
#endif
  while (i < n) {
    // The characters above 13 that land short of the last column, with no
    // test of the column for each.
    const size_t end = std::min(n, i + (ScreenColumns - 1 - column));
    uint8_t* cell = line + 2 * column;
    const size_t from = i;
#if defined(__SSE2__)
    // Sixteen at a time while sixteen fit short of the last column and none
    // is 13 or less (unsigned: the lesser of it and 13 is then itself).
    for (; i + 16 <= end; i += 16, cell += 32) {
      const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(chars, thirteen), chars)) != 0) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cell), _mm_unpacklo_epi8(chars, attrs));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + 16), _mm_unpackhi_epi8(chars, attrs));
    }
#endif
    for (; i < end && text[i] > 13; ++i, cell += 2) {
      cell[0] = text[i];
      cell[1] = attr;
    }
    column = static_cast<uint8_t>(column + (i - from));
    if (i == n) break;
    const uint8_t ch = text[i++];
    if (ch > 13) {
      // The last column: the wrap, then the line feed.
      cell[0] = ch;
      cell[1] = attr;
      column = 0;
    } else if (ch == 13) {
      column = 0;
      continue;
    }
    if (row < bottom) {
      ++row;
      line += RowBytes;
      continue;
    }
    if (above > 0) std::memcpy(aside + (scrolled % above) * RowBytes, line, RowBytes);
    ++scrolled;
    Screen.Fill(row, 0, ScreenColumns, ' ', attr);
  }
  if (scrolled > 0 && above > 0) {
    uint8_t* const first = cells + ScreenModel::Offset(top, 0);
    const size_t kept = scrolled < above ? above - scrolled : 0;
    if (kept > 0) std::memmove(first, first + scrolled * RowBytes, kept * RowBytes);
    for (size_t r = kept; r < above; ++r) {
      const size_t nth = scrolled - (above - r);  // the line copied aside nth, counted from 0
      std::memcpy(first + r * RowBytes, aside + (nth % above) * RowBytes, RowBytes);
    }
  }
  Screen.Hints.Record(top, bottom, static_cast<uint32_t>(scrolled));
  Screen.CursorRow = row;
  Screen.CursorColumn = column;
}

void Console::WriteCharControlOrWrap(uint8_t ch) {
  switch (ch) {
    case 7: Io.Bell(); return;
    case 8:
      if (Screen.CursorColumn > WindMinX) --Screen.CursorColumn;
      break;
    case 10: LineFeed(); break;
    case 13: Screen.CursorColumn = WindMinX; break;
    default:
      Screen.Put(Screen.CursorRow, Screen.CursorColumn, ch, CurrentAttr);
      if (Screen.CursorColumn < WindMaxX) {
        ++Screen.CursorColumn;
      } else {
        // The PC wraps as soon as a character lands in the last column.
        Screen.CursorColumn = WindMinX;
        LineFeed();
      }
  }
}

void Console::WriteText(std::string_view s) {
  for (char c : s) WriteChar(static_cast<uint8_t>(c));
}

void Console::WriteLineEnd() {
  WriteChar(13);
  WriteChar(10);
}

uint8_t Console::GetKey() {
  if (PendingScan >= 0) {
    uint8_t scan = static_cast<uint8_t>(PendingScan);
    PendingScan = -1;
    return scan;
  }
  int key = Io.ReadKey();
  if (IsExtended(key)) {
    PendingScan = key - ExtendedKey;
    return 0;
  }
  if (key == CtrlBreak && BreakCheck) Stop(BreakExitCode);
  return static_cast<uint8_t>(key);
}

void Console::ToneOn(uint16_t hz) {
  if (hz <= 18) return;
  Io.ToneOn(hz);
}

void Console::ToneOff() { Io.ToneOff(); }

void Console::Pause(uint16_t ms) { Io.Sleep(ms); }

}  // namespace qx
