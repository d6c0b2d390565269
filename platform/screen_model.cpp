#include "platform/screen_model.h"

namespace qx {

ScreenModel::ScreenModel() {
  // A PC text screen after boot: blanks in light grey on black.
  for (size_t i = 0; i < Cells.size(); i += 2) {
    Cells[i] = ' ';
    Cells[i + 1] = 0x07;
  }
}

void ScrollHints::Record(uint8_t top, uint8_t bottom, uint32_t count) {
  if (Lost || count == 0) return;
  if (Size > 0) {
    Scroll& last = Scrolls[Size - 1];
    if (last.Top == top && last.Bottom == bottom) {
      last.Count += count;
      return;
    }
  }
  if (Size == Capacity) {
    Lost = true;
    return;
  }
  Scrolls[Size++] = Scroll{top, bottom, count};
}

}  // namespace qx
