#include "platform/console.h"

#include <gtest/gtest.h>

#include "hosts/headless/headless_host.h"
#include "platform/runtime.h"
#include "support/keys.h"
#include "support/screen_dump.h"

namespace qx {
namespace {

using namespace test::keys;
using test::Dump;
using test::RowText;

struct ConsoleTest : ::testing::Test {
  ScreenModel screen;
  HeadlessHost host{screen};
  Console con{screen, host};
};

TEST_F(ConsoleTest, WritingInterpretsOnlyBellBackspaceCarriageReturnAndLineFeed) {
  con.SetWindow(1, 1, 80, 25);
  con.WriteText("ab");
  con.WriteChar(7);
  EXPECT_EQ(con.CursorColumn(), 3);
  ASSERT_EQ(host.Tones().size(), 1u);
  EXPECT_EQ(host.Tones()[0].What, ToneEvent::Kind::Bell);
  con.WriteChar(8);  // back over b, erasing nothing
  EXPECT_EQ(con.CursorColumn(), 2);
  EXPECT_EQ(screen.Char(0, 1), 'b');
  con.WriteChar(13);
  EXPECT_EQ(con.CursorColumn(), 1);
  con.WriteChar(8);  // never past the left edge
  EXPECT_EQ(con.CursorColumn(), 1);
  con.WriteChar(10);  // down, same column
  EXPECT_EQ(con.CursorRow(), 2);
  EXPECT_EQ(con.CursorColumn(), 1);
  // Every other code is a glyph, 0, 9, 26, 27 and 247 included.
  const uint8_t glyphs[] = {0, 9, 26, 27, 247, 255, 1, 12};
  for (uint8_t g : glyphs) con.WriteChar(g);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(screen.Char(1, i), glyphs[i]) << i;
  EXPECT_EQ(con.CursorColumn(), 9);
}

TEST_F(ConsoleTest, WrapsAsSoonAsTheLastColumnIsWrittenSoALineOf80LeavesAnEmptyRow) {
  con.SetWindow(1, 3, 80, 24);
  con.WriteText(std::string(80, 'x'));
  EXPECT_EQ(con.CursorRow(), 2);
  EXPECT_EQ(con.CursorColumn(), 1);
  con.WriteLineEnd();
  con.WriteText("next");
  EXPECT_EQ(RowText(screen, 4).substr(0, 1), " ");
  EXPECT_EQ(RowText(screen, 5).substr(0, 4), "next");
}

TEST_F(ConsoleTest, ScrollsInsideTheWindowOnlyWithTheNewRowBlankInTheCurrentColours) {
  con.SetWindow(1, 1, 80, 25);
  con.SetBackground(1);
  con.ClearWindow();
  con.SetWindow(1, 3, 80, 24);
  con.SetForeground(15);
  con.SetBackground(0);
  con.ClearWindow();
  for (int i = 1; i <= 23; ++i) {
    con.WriteText("line " + std::to_string(i));
    if (i < 23) con.WriteLineEnd();
  }
  EXPECT_EQ(RowText(screen, 3).substr(0, 6), "line 2");
  EXPECT_EQ(RowText(screen, 24).substr(0, 7), "line 23");
  EXPECT_EQ(screen.Attr(0, 0), 0x17);  // rows outside never move
  EXPECT_EQ(screen.Attr(24, 79), 0x17);
  con.WriteLineEnd();
  EXPECT_EQ(RowText(screen, 24), std::string(80, ' '));
  EXPECT_TRUE(test::AllAttr(screen, 24, 1, 80, 0x0F));
  // The scrolls are logged for the terminal, as one region.
  ASSERT_EQ(screen.Hints.Size, 1u);
  EXPECT_EQ(screen.Hints.Scrolls[0].Top, 2);
  EXPECT_EQ(screen.Hints.Scrolls[0].Bottom, 23);
  EXPECT_EQ(screen.Hints.Scrolls[0].Count, 2u);
}

TEST_F(ConsoleTest, APartWidthScrollIsNotLoggedAsATerminalScroll) {
  con.SetWindow(10, 5, 20, 6);
  con.WriteText("a\r\nb\r\nc");
  EXPECT_TRUE(screen.Hints.Lost);
  EXPECT_EQ(RowText(screen, 5).substr(9, 1), "b");
  EXPECT_EQ(RowText(screen, 6).substr(9, 1), "c");
}

TEST_F(ConsoleTest, SetWindowIgnoresEmptyAndOffScreenRectangles) {
  struct Case {
    uint8_t x1, y1, x2, y2;
  };
  const Case ignored[] = {{5, 1, 4, 25}, {1, 5, 80, 4}, {0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26}};
  con.SetWindow(2, 3, 40, 20);
  con.MoveCursor(4, 4);
  for (const Case& c : ignored) {
    con.SetWindow(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(con.WindMinX, 1);
    EXPECT_EQ(con.WindMaxY, 19);
    EXPECT_EQ(con.CursorColumn(), 4) << int(c.x1) << "," << int(c.y1);
  }
  con.SetWindow(5, 5, 5, 5);  // one cell is a window; the cursor goes to its (1, 1)
  EXPECT_EQ(con.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorColumn, 4);
  EXPECT_EQ(screen.CursorRow, 4);
}

TEST_F(ConsoleTest, MoveCursorIgnoresPositionsOutsideTheWindow) {
  con.SetWindow(1, 3, 80, 24);
  con.MoveCursor(5, 6);
  const uint8_t outside[][2] = {{1, 23}, {0, 1}, {1, 0}, {81, 1}};
  for (const auto& p : outside) {
    con.MoveCursor(p[0], p[1]);
    EXPECT_EQ(con.CursorColumn(), 5);
    EXPECT_EQ(con.CursorRow(), 6);
  }
  con.MoveCursor(80, 22);
  EXPECT_EQ(screen.CursorColumn, 79);
  EXPECT_EQ(screen.CursorRow, 23);
}

TEST_F(ConsoleTest, ColoursKeepWhatTheOtherCallLeaves) {
  con.CurrentAttr = 0x00;
  con.SetBackground(4);
  con.SetForeground(14 + 16);  // above 15: blink
  EXPECT_EQ(con.CurrentAttr, 0xCE);
  con.SetBackground(9);  // modulo 8; foreground and blink kept
  EXPECT_EQ(con.CurrentAttr, 0x9E);
  con.SetForeground(7);  // blink cleared, background kept
  EXPECT_EQ(con.CurrentAttr, 0x17);
}

TEST_F(ConsoleTest, ClearsWindowAndLineEndInTheCurrentColours) {
  con.SetWindow(1, 1, 80, 25);
  con.WriteText("0123456789");
  con.SetWindow(3, 1, 6, 2);
  con.SetBackground(2);
  con.MoveCursor(2, 1);
  con.ClearToLineEnd();
  EXPECT_EQ(RowText(screen, 1).substr(0, 10), "012   6789");
  EXPECT_EQ(screen.Attr(0, 3), 0x27);
  EXPECT_EQ(screen.Attr(0, 2), 0x07);
  EXPECT_EQ(con.CursorColumn(), 2);
  con.ClearWindow();
  EXPECT_EQ(RowText(screen, 1).substr(0, 10), "01    6789");
  EXPECT_EQ(con.CursorColumn(), 1);
  EXPECT_EQ(con.CursorRow(), 1);
}

TEST_F(ConsoleTest, AnExtendedKeyIsZeroThenItsScanCodeAndKeyWaitingSeesTheSecondHalf) {
  host.PressAtStart(F7).PressAtStart('x');
  EXPECT_TRUE(con.KeyWaiting());
  EXPECT_EQ(con.GetKey(), 0);
  EXPECT_TRUE(con.KeyWaiting());
  EXPECT_EQ(con.GetKey(), 65);  // F7's scan code
  EXPECT_EQ(con.GetKey(), 'x');
  EXPECT_FALSE(con.KeyWaiting());
}

TEST_F(ConsoleTest, CtrlBreakStopsOnlyWhileBreakCheckIsOn) {
  host.Press(CtrlBreak).Press(CtrlBreak);
  con.BreakCheck = false;
  EXPECT_EQ(con.GetKey(), CtrlBreak);
  con.BreakCheck = true;
  try {
    con.GetKey();
    FAIL() << "Ctrl-Break did not stop";
  } catch (const ProgramStop& stop) {
    EXPECT_EQ(stop.Code, 255);
  }
}

TEST_F(ConsoleTest, TonesOf18HzOrLessAreIgnoredAndPausesTakeVirtualTime) {
  con.ToneOn(18);
  con.ToneOn(19);
  con.Pause(60);
  con.ToneOff();
  ASSERT_EQ(host.Tones().size(), 2u);
  EXPECT_EQ(host.Tones()[0].Hz, 19);
  EXPECT_EQ(host.Tones()[1].What, ToneEvent::Kind::Off);
  EXPECT_EQ(host.Tones()[1].TimeMs, 60u);
}

}  // namespace
}  // namespace qx
