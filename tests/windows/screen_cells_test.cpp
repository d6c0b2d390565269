#include "windows/screen_cells.h"

#include <gtest/gtest.h>

#include <array>

namespace qx {
namespace {

TEST(ScreenCells, SaveThenRestoreGivesBackCharactersAndAttributes) {
  for (uint8_t mode : {ColourMode, MonochromeMode}) {
    ScreenModel screen;
    screen.VideoMode = mode;
    for (int c = 0; c < 80; ++c) screen.Put(7, c, static_cast<uint8_t>('!' + c), static_cast<uint8_t>(c * 3));
    const ScreenModel before = screen;
    std::array<uint8_t, 160> buffer{};
    SaveRow(screen, 10, 7, 30, buffer.data());
    // The save format: character, attribute, character, attribute...
    EXPECT_EQ(buffer[0], '!' + 10);
    EXPECT_EQ(buffer[1], 30);
    EXPECT_EQ(buffer[59], 39 * 3 % 256);
    PutString(screen, 10, 7, 0x4F, std::string(30, 'x'));
    RestoreRow(screen, 10, 7, 30, buffer.data());
    EXPECT_EQ(screen.Cells, before.Cells) << "mode " << int(mode);
  }
}

TEST(ScreenCells, NothingToTransferTouchesNothing) {
  ScreenModel screen;
  const ScreenModel before = screen;
  SaveRow(screen, 0, 0, 0, nullptr);
  RestoreRow(screen, 0, 0, 0, nullptr);
  PutString(screen, 0, 0, 0x4F, "");
  EXPECT_EQ(screen.Cells, before.Cells);
}

TEST(ScreenCells, PutStringPaintsEveryByteAsAGlyphWithoutMovingAnything) {
  ScreenModel screen;
  screen.CursorColumn = 3;
  PutString(screen, 5, 2, 0x1E, std::string("\x08\x0a\x0d\x07", 4));
  EXPECT_EQ(screen.Char(2, 5), 0x08);
  EXPECT_EQ(screen.Char(2, 6), 0x0A);
  EXPECT_EQ(screen.Char(2, 7), 0x0D);
  EXPECT_EQ(screen.Char(2, 8), 0x07);
  EXPECT_EQ(screen.Attr(2, 8), 0x1E);
  EXPECT_EQ(screen.Char(3, 5), ' ');
  EXPECT_EQ(screen.CursorColumn, 3);
  EXPECT_TRUE(screen.Hints.Size == 0 && !screen.Hints.Lost);
}

TEST(ScreenCells, TheLastCellOfTheScreenIsAtOffset3998) {
  ScreenModel screen;
  PutString(screen, 79, 24, 0x70, "z");
  EXPECT_EQ(screen.Cells[3998], 'z');
  EXPECT_EQ(screen.Cells[3999], 0x70);
}

}  // namespace
}  // namespace qx
