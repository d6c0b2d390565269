// The console under arbitrary windows, cursor moves, colours and bytes: the
// cursor stays in the window, the window on the screen, and writing never
// changes a cell outside the window.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "hosts/headless/headless_host.h"
#include "platform/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qx;
  FuzzedDataProvider in(data, size);
  ScreenModel screen;
  HeadlessHost host(screen);
  Console con(screen, host);
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange<int>(0, 6)) {
      case 0: {
        const uint8_t x1 = in.ConsumeIntegral<uint8_t>(), y1 = in.ConsumeIntegral<uint8_t>();
        const uint8_t x2 = in.ConsumeIntegral<uint8_t>(), y2 = in.ConsumeIntegral<uint8_t>();
        con.SetWindow(x1, y1, x2, y2);
        break;
      }
      case 1: {
        const uint8_t x = in.ConsumeIntegral<uint8_t>(), y = in.ConsumeIntegral<uint8_t>();
        con.MoveCursor(x, y);
        break;
      }
      case 2: con.SetForeground(in.ConsumeIntegral<uint8_t>()); break;
      case 3: con.SetBackground(in.ConsumeIntegral<uint8_t>()); break;
      case 4: con.ClearToLineEnd(); break;
      case 5: con.ClearWindow(); break;
      default: {
        const ScreenModel before = screen;
        con.WriteText(in.ConsumeRandomLengthString(300));
        for (int r = 0; r < ScreenRows; ++r)
          for (int c = 0; c < ScreenColumns; ++c) {
            const bool inside = r >= con.WindMinY && r <= con.WindMaxY && c >= con.WindMinX && c <= con.WindMaxX;
            if (!inside && (screen.Char(r, c) != before.Char(r, c) || screen.Attr(r, c) != before.Attr(r, c)))
              std::abort();
          }
      }
    }
    if (con.WindMaxX >= ScreenColumns || con.WindMaxY >= ScreenRows || con.WindMinX > con.WindMaxX ||
        con.WindMinY > con.WindMaxY)
      std::abort();
    // The cursor lies inside the window, and the console's 1-based position
    // is the model's cursor less the window's origin.
    if (screen.CursorColumn < con.WindMinX || screen.CursorColumn > con.WindMaxX || screen.CursorRow < con.WindMinY ||
        screen.CursorRow > con.WindMaxY)
      std::abort();
    if (con.CursorColumn() != screen.CursorColumn - con.WindMinX + 1 ||
        con.CursorRow() != screen.CursorRow - con.WindMinY + 1)
      std::abort();
  }
  return 0;
}
