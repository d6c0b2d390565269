#include "windows/window_stack.h"

#include <gtest/gtest.h>

#include <random>

#include "hosts/headless/headless_host.h"
#include "support/screen_dump.h"

namespace qx {
namespace {

using test::Cp437;
using test::RowText;

struct WindowStackTest : ::testing::Test {
  ScreenModel screen;
  HeadlessHost host{screen};
  Console con{screen, host};
  Runtime rt{host};
  WindowStack windows{con, rt, screen};

  WindowStackTest() {
    // Something under every window.
    for (int i = 0; i < ScreenColumns * ScreenRows; ++i)
      screen.Put(i / 80, i % 80, static_cast<uint8_t>('a' + i % 26), static_cast<uint8_t>(i % 128));
  }
  // The row's characters from Column (1-based) on, as code page 437.
  std::string Chars(int row, int column, int count) {
    std::string out;
    for (int c = column; c < column + count; ++c) out += static_cast<char>(screen.Char(row - 1, c - 1));
    return out;
  }
  int Tones() const {
    int n = 0;
    for (const ToneEvent& t : host.Tones()) n += t.What == ToneEvent::Kind::On;
    return n;
  }
};

TEST_F(WindowStackTest, CornersInEitherOrderOpenTheSameWindow) {
  windows.InitWindows(15, 1);
  const int32_t free = rt.FreeHeap();
  windows.OpenWindow(69, 19, 8, 6, 15, 4, 3);
  const WindowRecord& e = windows.WindowTable[1];
  EXPECT_EQ(std::make_tuple(e.X1, e.Y1, e.X2, e.Y2), std::make_tuple(7, 5, 68, 18));
  EXPECT_EQ(free - rt.FreeHeap(), 1736);  // 62 x 14 cells
  EXPECT_EQ(std::make_tuple(con.WindMinX + 1, con.WindMaxX + 1, con.WindMinY + 1, con.WindMaxY + 1),
            std::make_tuple(9, 68, 7, 18));
}

TEST_F(WindowStackTest, TheExitBoxShape) {
  con.SetWindow(1, 3, 80, 24);
  con.MoveCursor(7, 9);
  windows.InitWindows(15, 1);
  const int32_t free = rt.FreeHeap();
  const ScreenModel before = screen;
  windows.OpenWindow(27, 11, 55, 13, 15, 4, 3);
  EXPECT_EQ(free - rt.FreeHeap(), 174);
  EXPECT_EQ(Chars(11, 27, 29), Cp437("╒") + std::string(27, '\xCD') + Cp437("╕"));
  EXPECT_EQ(Chars(12, 27, 29), Cp437("│") + std::string(27, ' ') + Cp437("│"));
  EXPECT_EQ(Chars(13, 27, 29), Cp437("╘") + std::string(27, '\xCD') + Cp437("╛"));
  for (int r = 11; r <= 13; ++r) EXPECT_TRUE(test::AllAttr(screen, r, 27, 55, 0x4F)) << r;
  // Nothing else changed.
  EXPECT_EQ(screen.Char(9, 26), before.Char(9, 26));
  EXPECT_EQ(screen.Char(11, 25), before.Char(11, 25));
  EXPECT_EQ(screen.Char(11, 55), before.Char(11, 55));
  // The console: columns 28-54 of row 12, white on red, cursor at its (1, 1).
  EXPECT_EQ(std::make_tuple(con.WindMinX + 1, con.WindMaxX + 1, con.WindMinY + 1, con.WindMaxY + 1),
            std::make_tuple(28, 54, 12, 12));
  EXPECT_EQ(con.CurrentAttr, 0x4F);
  EXPECT_EQ(std::make_tuple(con.CursorColumn(), con.CursorRow()), std::make_tuple(1, 1));
  // The cursor was recorded in the entry below, relative to the view area.
  EXPECT_EQ(std::make_tuple(windows.WindowTable[0].CursorX, windows.WindowTable[0].CursorY), std::make_tuple(7, 9));
}

TEST_F(WindowStackTest, SaveBufferSizes) {
  struct Case {
    uint8_t x1, y1, x2, y2, frame;
    int32_t bytes;
  };
  const Case cases[] = {{1, 1, 80, 25, 2, 4000}, {1, 1, 1, 1, 0, 2}, {10, 10, 11, 11, 1, 8}, {1, 25, 80, 25, 0, 160}};
  for (const Case& c : cases) {
    windows.InitWindows(15, 1);
    const int32_t free = rt.FreeHeap();
    windows.OpenWindow(c.x1, c.y1, c.x2, c.y2, 7, 0, c.frame);
    EXPECT_EQ(free - rt.FreeHeap(), c.bytes);
    windows.CloseWindow();
    EXPECT_EQ(rt.FreeHeap(), free);
  }
}

TEST_F(WindowStackTest, WithoutAFrameTheRectangleIsBlankAndIsTheConsoleWindow) {
  windows.InitWindows(15, 1);
  windows.OpenWindow(5, 5, 14, 7, 14, 2, 0);
  for (int r = 5; r <= 7; ++r) {
    EXPECT_EQ(Chars(r, 5, 10), std::string(10, ' '));
    EXPECT_TRUE(test::AllAttr(screen, r, 5, 14, 0x2E));
  }
  EXPECT_EQ(std::make_tuple(con.WindMinX + 1, con.WindMaxX + 1, con.WindMinY + 1, con.WindMaxY + 1),
            std::make_tuple(5, 14, 5, 7));
}

TEST_F(WindowStackTest, TwoRowAndTwoColumnFramesHaveNoInteriorSoTheConsoleWindowStays) {
  struct Case {
    uint8_t x1, y1, x2, y2;
  };
  for (const Case& c : {Case{10, 5, 20, 6}, Case{10, 5, 11, 9}}) {
    con.SetWindow(1, 3, 80, 24);
    con.MoveCursor(4, 4);
    windows.InitWindows(15, 1);
    windows.OpenWindow(c.x1, c.y1, c.x2, c.y2, 15, 4, 1);
    EXPECT_EQ(std::make_tuple(con.WindMinX, con.WindMinY, con.WindMaxY), std::make_tuple(0, 2, 23));
    EXPECT_EQ(std::make_tuple(con.CursorColumn(), con.CursorRow()), std::make_tuple(1, 1));
    windows.CloseWindow();
  }
  // The two-row frame: top row and bottom row, no side row.
  windows.InitWindows(15, 1);
  windows.OpenWindow(10, 5, 20, 6, 15, 4, 1);
  EXPECT_EQ(Chars(5, 10, 11), Cp437("┌─────────┐"));
  EXPECT_EQ(Chars(6, 10, 11), Cp437("└─────────┘"));
}

TEST_F(WindowStackTest, EveryFrameStyle) {
  const char* const tops[] = {"", "┌──┐", "╔══╗", "╒══╕", "████", "◘◘◘◘", "◙◙◙◙", "░░░░", "▒▒▒▒", "▓▓▓▓"};
  const char* const sides[] = {"", "│  │", "║  ║", "│  │", "▌  ▐", "◘  ◘", "◙  ◙", "░  ░", "▒  ▒", "▓  ▓"};
  const char* const bottoms[] = {"", "└──┘", "╚══╝", "╘══╛", "████", "◘◘◘◘", "◙◙◙◙", "░░░░", "▒▒▒▒", "▓▓▓▓"};
  for (uint8_t style = 1; style <= 9; ++style) {
    windows.InitWindows(15, 1);
    windows.OpenWindow(2, 2, 5, 4, 15, 4, style);
    EXPECT_EQ(Chars(2, 2, 4), Cp437(tops[style])) << int(style);
    EXPECT_EQ(Chars(3, 2, 4), Cp437(sides[style])) << int(style);
    EXPECT_EQ(Chars(4, 2, 4), Cp437(bottoms[style])) << int(style);
    windows.CloseWindow();
  }
}

TEST_F(WindowStackTest, Styles5And6HoldSpacesUntilInitWindows) {
  WindowStack fresh{con, rt, screen};
  EXPECT_EQ(fresh.FrameStyles[5], FrameStyle({' ', ' ', ' ', ' ', ' ', ' ', ' '}));
  EXPECT_EQ(fresh.FrameStyles[6], FrameStyle({' ', ' ', ' ', ' ', ' ', ' ', ' '}));
  fresh.InitWindows(7, 0);
  EXPECT_EQ(fresh.FrameStyles[5], FrameStyle({8, 8, 8, 8, 8, 8, 8}));
  EXPECT_EQ(fresh.FrameStyles[6], FrameStyle({10, 10, 10, 10, 10, 10, 10}));
}

TEST_F(WindowStackTest, The31stWindowIsRefusedAndTheThirtyStay) {
  windows.InitWindows(15, 1);
  for (int i = 0; i < 30; ++i) windows.OpenWindow(1 + i, 1, 50 + i, 20, 15, 4, 1);
  EXPECT_EQ(windows.WindowCount, 30);
  EXPECT_EQ(Tones(), 0);
  const int32_t free = rt.FreeHeap();
  const WindowRecord top = windows.WindowTable[30];
  con.MoveCursor(1, 1);
  windows.OpenWindow(1, 1, 10, 10, 15, 4, 1);
  EXPECT_EQ(windows.WindowCount, 30);
  EXPECT_EQ(rt.FreeHeap(), free);
  EXPECT_EQ(windows.WindowTable[30].CursorX, top.CursorX);
  // The message at the cursor, in the top window, then the alarm.
  EXPECT_EQ(Chars(2, 31, 17), "Too many Windows!");
  EXPECT_EQ(Tones(), 8);
}

TEST_F(WindowStackTest, HeapOneByteShortIsRefusedAndExactlyEnoughOpens) {
  windows.InitWindows(15, 1);
  rt.TheHeap.Size = 1735;
  const ScreenModel before = screen;
  con.SetWindow(1, 1, 80, 25);
  con.MoveCursor(3, 22);
  windows.OpenWindow(8, 6, 69, 19, 15, 4, 3);
  EXPECT_EQ(windows.WindowCount, 0);
  EXPECT_EQ(Chars(22, 3, 22), "Not enough Heap space!");
  EXPECT_EQ(screen.Char(5, 7), before.Char(5, 7)) << "nothing painted";
  EXPECT_EQ(con.CurrentAttr, 0x1F) << "colours unchanged";
  EXPECT_EQ(Tones(), 8);
  EXPECT_EQ(host.Now(), 480u);
  rt.TheHeap.Size = 1736;
  windows.OpenWindow(8, 6, 69, 19, 15, 4, 3);
  EXPECT_EQ(windows.WindowCount, 1);
  EXPECT_EQ(rt.FreeHeap(), 0);
}

TEST_F(WindowStackTest, CloseWithNoWindowOpenReportsAndChangesNothingElse) {
  windows.InitWindows(15, 1);
  con.MoveCursor(1, 5);
  windows.CloseWindow();
  EXPECT_EQ(Chars(5, 1, 20), "No Window To Remove!");
  EXPECT_EQ(std::make_tuple(con.CursorColumn(), con.CursorRow()), std::make_tuple(1, 6));
  EXPECT_EQ(Tones(), 8);
}

TEST_F(WindowStackTest, ArgumentsOutsideTheContractAreRefusedAndNothingIsWritten) {
  struct Case {
    uint8_t x1, y1, x2, y2, fore, back, frame;
  };
  const Case cases[] = {
      {0, 1, 10, 10, 15, 4, 1},  {1, 0, 10, 10, 15, 4, 1},
      {1, 1, 81, 10, 15, 4, 1},  {1, 1, 10, 26, 15, 4, 1},
      {5, 5, 5, 10, 15, 4, 1},   {5, 5, 10, 5, 15, 4, 3},
      {1, 1, 10, 10, 15, 4, 10}, {1, 1, 10, 10, 16, 4, 1},
      {1, 1, 10, 10, 15, 8, 1},  {255, 255, 255, 255, 255, 255, 255},
  };
  windows.InitWindows(15, 1);
  for (const Case& c : cases) {
    con.SetWindow(1, 1, 80, 25);
    con.MoveCursor(1, 25);
    const ScreenModel before = screen;
    const int32_t free = rt.FreeHeap();
    windows.OpenWindow(c.x1, c.y1, c.x2, c.y2, c.fore, c.back, c.frame);
    EXPECT_EQ(windows.WindowCount, 0);
    EXPECT_EQ(rt.FreeHeap(), free);
    // Only the message changed the screen (and scrolled it, at the bottom row).
    EXPECT_EQ(RowText(screen, 24).substr(0, 15), "Invalid Window!");
    EXPECT_EQ(RowText(screen, 1), RowText(before, 2));
  }
}

TEST_F(WindowStackTest, ClosingBringsBackEveryCellWhateverWasWrittenInside) {
  windows.InitWindows(15, 1);
  const ScreenModel before = screen;
  windows.OpenWindow(3, 4, 60, 20, 14, 2, 2);
  for (int i = 0; i < 40; ++i) con.WriteText("scrolling text inside the window that wraps and scrolls\r\n");
  windows.CloseWindow();
  EXPECT_EQ(screen.Cells, before.Cells);
}

TEST_F(WindowStackTest, ClosingTheTopWindowGivesBackTheLowerOnesColoursInteriorAndCursor) {
  windows.InitWindows(15, 1);
  windows.OpenWindow(2, 2, 40, 12, 14, 2, 1);
  con.WriteText("abc\r\nde");
  windows.OpenWindow(20, 5, 60, 20, 15, 4, 3);
  con.SetForeground(1);  // a colour set inside the top window is not given back
  windows.CloseWindow();
  EXPECT_EQ(con.CurrentAttr, 0x2E);
  EXPECT_EQ(std::make_tuple(con.WindMinX + 1, con.WindMaxX + 1, con.WindMinY + 1, con.WindMaxY + 1),
            std::make_tuple(3, 39, 3, 11));
  EXPECT_EQ(std::make_tuple(con.CursorColumn(), con.CursorRow()), std::make_tuple(3, 2));
}

TEST_F(WindowStackTest, AfterTheLastCloseTheWholeScreenAndTheInitColoursRule) {
  con.SetWindow(1, 3, 80, 24);
  con.MoveCursor(12, 5);  // recorded in the view area: (12, 5)
  windows.InitWindows(15, 1);
  windows.OpenWindow(8, 6, 69, 19, 15, 4, 3);
  windows.CloseWindow();
  EXPECT_EQ(std::make_tuple(con.WindMinX, con.WindMinY, con.WindMaxX, con.WindMaxY), std::make_tuple(0, 0, 79, 24));
  EXPECT_EQ(con.CurrentAttr, 0x1F);
  // ... now taken relative to the whole screen.
  EXPECT_EQ(std::make_tuple(screen.CursorColumn, screen.CursorRow), std::make_tuple(11, 4));
}

TEST_F(WindowStackTest, AlarmPlaysTwoTonesPerCycle) {
  windows.Alarm(0);
  EXPECT_TRUE(host.Tones().empty());
  windows.Alarm(4);
  std::vector<uint16_t> on;
  for (const ToneEvent& t : host.Tones())
    if (t.What == ToneEvent::Kind::On) on.push_back(t.Hz);
  EXPECT_EQ(on, (std::vector<uint16_t>{880, 440, 880, 440, 880, 440, 880, 440}));
  EXPECT_EQ(host.Now(), 480u);
  EXPECT_EQ(host.Tones().back().What, ToneEvent::Kind::Off);
}

TEST(OrderPairTest, LeavesTheSmallerFirst) {
  uint8_t a = 9, b = 3;
  OrderPair(a, b);
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(uint8_t{3}, uint8_t{9}));
  OrderPair(a, b);
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(uint8_t{3}, uint8_t{9}));
}

TEST_F(WindowStackTest, AnyBalancedSequenceLeavesTheScreenAndHeapAsBefore) {
  std::mt19937 rng(20260);
  for (int trial = 0; trial < 200; ++trial) {
    windows.InitWindows(15, 1);
    const ScreenModel before = screen;
    const int32_t free = rt.FreeHeap();
    int depth = 0;
    int steps = 0;
    while (steps++ < 80 || depth > 0) {
      const bool open = depth == 0 || (depth < MaxWindows && steps < 80 && rng() % 2);
      if (open) {
        const uint8_t frame = static_cast<uint8_t>(rng() % 10);
        const uint8_t min = frame ? 2 : 1;
        uint8_t x1 = static_cast<uint8_t>(1 + rng() % 80), x2 = static_cast<uint8_t>(1 + rng() % 80);
        uint8_t y1 = static_cast<uint8_t>(1 + rng() % 25), y2 = static_cast<uint8_t>(1 + rng() % 25);
        if (std::abs(x1 - x2) + 1 < min) x2 = x1 < 40 ? x1 + 1 : x1 - 1;
        if (std::abs(y1 - y2) + 1 < min) y2 = y1 < 12 ? y1 + 1 : y1 - 1;
        windows.OpenWindow(x1, y1, x2, y2, static_cast<uint8_t>(rng() % 16), static_cast<uint8_t>(rng() % 8), frame);
        ASSERT_EQ(windows.WindowCount, depth + 1) << "trial " << trial;
        ++depth;
        // A frame without an interior leaves the console window below in
        // force: text goes only into windows that have an inside.
        if (frame != 0 && (std::abs(x1 - x2) < 2 || std::abs(y1 - y2) < 2)) continue;
        std::string text;
        for (int k = static_cast<int>(rng() % 200); k > 0; --k) text += static_cast<char>(rng() % 256);
        con.WriteText(text);
      } else {
        windows.CloseWindow();
        --depth;
      }
    }
    ASSERT_EQ(screen.Cells, before.Cells) << "trial " << trial;
    ASSERT_EQ(rt.FreeHeap(), free) << "trial " << trial;
  }
}

}  // namespace
}  // namespace qx
