#include "windows/window_stack.h"

#include <utility>

#include "windows/screen_cells.h"

namespace qx {

void OrderPair(uint8_t& low, uint8_t& high) {
  if (low > high) std::swap(low, high);
}

void WindowStack::InitWindows(uint8_t fore, uint8_t back) {
  FrameStyles[Frame::InverseBullets].fill(0x08);
  FrameStyles[Frame::InverseCircles].fill(0x0A);
  Con.SetForeground(fore);
  Con.SetBackground(back);
  WindowTable[0] = WindowRecord{
      0, 0, ScreenColumns - 1, ScreenRows - 1, Colour::Attribute(fore, back), 0, Con.CursorColumn(), Con.CursorRow()};
  WindowCount = 0;
}

void WindowStack::Refuse(const char* message) {
  Con.WriteText(message);
  Con.WriteLineEnd();
  Alarm(4);
}

void WindowStack::SetEntryWindow(const WindowRecord& e) {
  // The console writes inside the frame, or over the whole of a window without one.
  if (e.Frame == Frame::None)
    Con.SetWindow(e.X1 + 1, e.Y1 + 1, e.X2 + 1, e.Y2 + 1);
  else
    Con.SetWindow(e.X1 + 2, e.Y1 + 2, e.X2, e.Y2);
}

void WindowStack::OpenWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t fore, uint8_t back,
                             uint8_t frame) {
  // Arguments outside the contract are refused like any other misuse, so
  // nothing is ever written outside the screen or the buffers.
  auto column = [](uint8_t x) { return x >= 1 && x <= ScreenColumns; };
  auto row = [](uint8_t y) { return y >= 1 && y <= ScreenRows; };
  if (!column(x1) || !column(x2) || !row(y1) || !row(y2) || frame > 9 || fore > 15 || back > 7 ||
      (frame != Frame::None && (x1 == x2 || y1 == y2))) {
    Refuse("Invalid Window!");
    return;
  }
  // The table keeps 0-based corners, top-left first, whichever way round they came.
  --x1, --y1, --x2, --y2;
  OrderPair(y1, y2);
  OrderPair(x1, x2);
  const uint8_t w = static_cast<uint8_t>(x2 - x1 + 1);
  const uint8_t h = static_cast<uint8_t>(y2 - y1 + 1);
  const uint32_t size = uint32_t{w} * h * 2;
  // Both refusals come before anything changes: a refused window leaves the
  // stack, the heap, the colours and the screen as they were.
  if (WindowCount + 1 > MaxWindows) {
    Refuse("Too many Windows!");
    return;
  }
  if (Rt.FreeHeap() < static_cast<int32_t>(size)) {
    Refuse("Not enough Heap space!");
    return;
  }
  WindowRecord& e = PushEntry(x1, y1, x2, y2, fore, back, frame);
  SaveUnder(e, size);
  Paint(e);
  SetEntryWindow(e);
  Con.MoveCursor(1, 1);
}

WindowRecord& WindowStack::PushEntry(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t fore, uint8_t back,
                                     uint8_t frame) {
  // The window below keeps the cursor, so closing this one can put it back.
  WindowTable[WindowCount].CursorX = Con.CursorColumn();
  WindowTable[WindowCount].CursorY = Con.CursorRow();
  ++WindowCount;
  Con.SetForeground(fore);
  Con.SetBackground(back);
  WindowRecord& e = WindowTable[WindowCount];
  // The new entry's cursor pair is left as it is: only a window opened over
  // this one records it.
  e.X1 = x1;
  e.Y1 = y1;
  e.X2 = x2;
  e.Y2 = y2;
  e.Attr = Colour::Attribute(fore, back);
  e.Frame = frame;
  return e;
}

void WindowStack::SaveUnder(const WindowRecord& e, uint32_t size) {
  // The cells under the window, row by row, in a heap block of exactly
  // their size that CloseWindow gives back.
  const uint8_t w = static_cast<uint8_t>(e.X2 - e.X1 + 1);
  SaveBuffers[WindowCount] = Rt.Allocate(size, WindowSites::AllocateSaveBuffer);
  SavePosition = SaveBuffers[WindowCount];
  for (int r = e.Y1; r <= e.Y2; ++r) {
    SaveRow(Screen, e.X1, static_cast<uint8_t>(r), w, SavePosition);
    SavePosition += 2 * w;
  }
}

void WindowStack::Paint(const WindowRecord& e) {
  // Each kind of row (top rule, sides, bottom rule; or blanks) is composed
  // once in LineBuffer and put on every row of its kind.
  const uint8_t w = static_cast<uint8_t>(e.X2 - e.X1 + 1);
  auto paint = [&](int from, int to) {
    for (int r = from; r <= to; ++r) PutString(Screen, e.X1, static_cast<uint8_t>(r), e.Attr, LineBuffer);
  };
  auto compose = [&](uint8_t left, uint8_t fill, uint8_t right) {
    LineBuffer.assign(w, static_cast<char>(fill));
    LineBuffer.front() = static_cast<char>(left);
    LineBuffer.back() = static_cast<char>(right);
  };
  if (e.Frame == Frame::None) {
    LineBuffer.assign(w, ' ');
    paint(e.Y1, e.Y2);
    return;
  }
  const FrameStyle& c = FrameStyles[e.Frame];
  compose(c[0], c[4], c[1]);
  paint(e.Y1, e.Y1);
  compose(c[5], ' ', c[6]);
  paint(e.Y1 + 1, e.Y2 - 1);
  compose(c[2], c[4], c[3]);
  paint(e.Y2, e.Y2);
}

void WindowStack::CloseWindow() {
  if (WindowCount == 0) {
    Refuse("No Window To Remove!");
    return;
  }
  const WindowRecord& e = WindowTable[WindowCount];
  const uint8_t w = static_cast<uint8_t>(e.X2 - e.X1 + 1);
  SavePosition = SaveBuffers[WindowCount];
  for (int r = e.Y1; r <= e.Y2; ++r) {
    RestoreRow(Screen, e.X1, static_cast<uint8_t>(r), w, SavePosition);
    SavePosition += 2 * w;
  }
  Rt.Release(SaveBuffers[WindowCount], uint32_t(e.Y2 - e.Y1 + 1) * w * 2, WindowSites::ReleaseSaveBuffer);
  SaveBuffers[WindowCount] = nullptr;
  --WindowCount;
  const WindowRecord& p = WindowTable[WindowCount];
  Con.SetForeground(p.Attr % 16);
  Con.SetBackground(p.Attr / 16);
  SetEntryWindow(p);
  Con.MoveCursor(p.CursorX, p.CursorY);
}

void WindowStack::Alarm(uint8_t count) {
  for (int i = 0; i < count; ++i) {
    Con.ToneOff();
    Con.ToneOn(880);
    Con.Pause(60);
    Con.ToneOn(440);
    Con.Pause(60);
    Con.ToneOff();
  }
}

}  // namespace qx
