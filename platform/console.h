#pragma once
// The text console: windowed output with bell, backspace, carriage return and
// line feed interpreted, wrapping and scrolling; cursor, colours, keyboard,
// tone and pause. All coordinates in its interface are 1-based; the cursor is
// relative to the console window. The cursor it moves is the screen model's
// hardware cursor, in 0-based screen coordinates.
#include <cstdint>
#include <string_view>

#include "platform/colours.h"
#include "platform/host.h"
#include "platform/screen_model.h"

namespace qx {

struct Console {
  ScreenModel& Screen;
  Host& Io;

  // The window, 0-based screen coordinates, inclusive.
  uint8_t WindMinX = 0, WindMinY = 0, WindMaxX = ScreenColumns - 1, WindMaxY = ScreenRows - 1;
  uint8_t CurrentAttr = Colour::Attribute(Colour::LightGrey, Colour::Black);
  bool BreakCheck = true;
  // The scan code of an extended key whose 0 has been returned, or -1.
  int PendingScan = -1;

  Console(ScreenModel& screen, Host& io);

  void SetWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);
  void MoveCursor(uint8_t x, uint8_t y);
  // The cursor relative to the window; the cursor itself is the screen model's.
  uint8_t CursorColumn() const { return static_cast<uint8_t>(Screen.CursorColumn - WindMinX + 1); }
  uint8_t CursorRow() const { return static_cast<uint8_t>(Screen.CursorRow - WindMinY + 1); }
  void ClearWindow();
  void ClearToLineEnd();
  void SetForeground(uint8_t c);
  void SetBackground(uint8_t c);
  void WriteText(std::string_view s);
  // A character that is not 7, 8, 10 or 13 and lands short of the window's
  // last column (nearly every character of a document) is written inline;
  // the rest (the controls, a wrap) out of line.
  void WriteChar(uint8_t ch) {
    const uint8_t column = Screen.CursorColumn;
    if (ch > 13 && column < WindMaxX) {
      Screen.Put(Screen.CursorRow, column, ch, CurrentAttr);
      Screen.CursorColumn = static_cast<uint8_t>(column + 1);
      return;
    }
    WriteCharControlOrWrap(ch);
  }
  // Writes N characters, each 10, 13 or above 13, as WriteChar would one
  // by one: the same cells, cursor and scroll hints when it returns. In a
  // full-width window the lines that scroll meanwhile are moved once, at the
  // end, rather than the whole window once per line.
  void WriteRun(const uint8_t* text, size_t n);
  void WriteLineEnd();
  bool KeyWaiting() { return PendingScan >= 0 || Io.KeyAvailable(); }
  // Up to Wanted KeyWaiting calls that are false and show nothing, made at once (see Host::PollQuietly).
  uint32_t PollQuietly(uint32_t wanted) { return PendingScan >= 0 ? 0 : Io.PollQuietly(wanted); }
  uint8_t GetKey();
  void ToneOn(uint16_t hz);
  void ToneOff();
  void Pause(uint16_t ms);

 private:
  void WriteCharControlOrWrap(uint8_t ch);
  void LineFeed();
};

}  // namespace qx
