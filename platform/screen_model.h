#pragma once
// The PC's text screen in memory: 80 x 25 cells of (character, attribute) in
// video-buffer layout, the video mode byte and the hardware cursor. It is the
// only truth of what is shown; a host presents it.
#include <array>
#include <cstddef>
#include <cstdint>

namespace qx {

inline constexpr int ScreenColumns = 80;
inline constexpr int ScreenRows = 25;
inline constexpr int ScreenBytes = ScreenColumns * ScreenRows * 2;

inline constexpr uint8_t ColourMode = 3;
inline constexpr uint8_t MonochromeMode = 7;

// A hint for whoever shows the model on a terminal: the full-width scrolls
// made since it last looked, so that it can scroll the terminal instead of
// repainting the rows. The cells stay the only truth: a presenter that finds
// the hint Lost (or ignores it) repaints what changed. The presenter clears it
// once it has shown the model.
struct ScrollHints {
  // Rows Top..Bottom (0-based, inclusive) scrolled up by Count.
  struct Scroll {
    uint8_t Top = 0, Bottom = 0;
    uint32_t Count = 0;
  };
  static constexpr size_t Capacity = 8;
  std::array<Scroll, Capacity> Scrolls{};
  size_t Size = 0;
  bool Lost = false;  // more distinct scrolls than kept, or one that is not full-width

  void Record(uint8_t top, uint8_t bottom, uint32_t count = 1);
  void Clear() {
    Size = 0;
    Lost = false;
  }
};

struct ScreenModel {
  std::array<uint8_t, ScreenBytes> Cells{};
  uint8_t VideoMode = ColourMode;
  // Hardware cursor, 0-based screen coordinates.
  uint8_t CursorColumn = 0, CursorRow = 0;
  ScrollHints Hints;

  ScreenModel();

  static constexpr size_t Offset(int row, int column) { return static_cast<size_t>(row * ScreenColumns + column) * 2; }
  uint8_t Char(int row, int column) const { return Cells[Offset(row, column)]; }
  uint8_t Attr(int row, int column) const { return Cells[Offset(row, column) + 1]; }
  void Put(int row, int column, uint8_t ch, uint8_t attr) {
    Cells[Offset(row, column)] = ch;
    Cells[Offset(row, column) + 1] = attr;
  }
  // Count cells from (Row, Column) on, each Ch in Attr. Through a pointer
  // and values of its own: a byte stored in a cell could otherwise be taken
  // to change the caller's bounds, and the loop would go a cell at a time.
  void Fill(int row, int column, int count, uint8_t ch, uint8_t attr) {
    uint8_t* cell = &Cells[Offset(row, column)];
    for (int i = 0; i < count; ++i) {
      cell[2 * i] = ch;
      cell[2 * i + 1] = attr;
    }
  }
};

}  // namespace qx
