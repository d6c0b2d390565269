#include "platform/screen_model.h"

namespace qx {

ScreenModel::ScreenModel() {
  // A PC text screen after boot: blanks in light grey on black.
  for (size_t i = 0; i < Cells.size(); i += 2) {
    Cells[i] = ' ';
    Cells[i + 1] = 0x07;
  }
}

void ScrollLog::Record(uint8_t top, uint8_t bottom) {
  if (Overflowed) return;
  if (Size > 0) {
    ScrollEvent& last = Events[Size - 1];
    if (last.Top == top && last.Bottom == bottom) {
      ++last.Count;
      return;
    }
  }
  if (Size == Capacity) {
    Overflowed = true;
    return;
  }
  Events[Size++] = ScrollEvent{top, bottom, 1};
}

}  // namespace qx
