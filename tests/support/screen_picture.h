#pragma once
// Expected screens as pictures: plain text files in tests/screens (the format
// is told in tests/screens/README.md), loaded by name and compared with the
// screen model or with the screen of the terminal emulator.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/screen_model.h"
#include "support/vterm_screen.h"

namespace qx::test {

// A picture that does not keep the format; the message names the file and line.
struct PictureError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct PictureCursor {
  int Column = 1, Row = 1;  // 1-based screen coordinates
};

struct Picture {
  std::string Name;                               // as loaded, or what the text came from
  std::array<std::u32string, ScreenRows> Glyphs;  // 80 glyphs a row
  std::optional<std::array<std::array<uint8_t, ScreenColumns>, ScreenRows>> Attrs;
  std::map<char, uint8_t> Legend;  // attribute letters, as written
  std::optional<PictureCursor> Cursor;

  // Screen row Row (1-based), columns From..To (1-based, inclusive), as UTF-8.
  std::string Text(int row, int from = 1, int to = ScreenColumns) const;
};

// A rectangle of the screen, 1-based inclusive corners.
struct Area {
  int Left = 1, Top = 1, Right = ScreenColumns, Bottom = ScreenRows;
};
inline constexpr Area WholeScreen{};

// Reads a picture from its text; Name goes into error messages.
Picture ParsePicture(const std::string& text, const std::string& name);
// Loads tests/screens/NAME.txt.
Picture LoadPicture(const std::string& name);

// Empty when the screen shows the picture within Area: every glyph, every
// attribute when the picture has them, and the cursor when the picture gives
// one inside Area. Otherwise a readable account of what differs.
std::string Differences(const ScreenModel& screen, const Picture& picture, Area area = WholeScreen);
// The same for the terminal emulator: attributes are seen as the VGA colours
// they show, and of a blank cell only its background.
std::string Differences(const VTermScreenView& screen, const Picture& picture, Area area = WholeScreen);

// For EXPECT_TRUE and ASSERT_TRUE, with the differences as the message.
template <typename Screen>
::testing::AssertionResult Shows(const Screen& screen, const Picture& picture, Area area = WholeScreen) {
  const std::string differences = Differences(screen, picture, area);
  if (differences.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differences;
}
template <typename Screen>
::testing::AssertionResult Shows(const Screen& screen, const std::string& pictureName, Area area = WholeScreen) {
  return Shows(screen, LoadPicture(pictureName), area);
}

}  // namespace qx::test
