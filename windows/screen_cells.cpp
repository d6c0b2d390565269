#include "windows/screen_cells.h"

#include <cstring>

namespace qx {

// The video mode byte picks the monochrome or the colour adapter's buffer; in
// this machine both are the one screen model and there is no retrace to wait
// for, so the two paths are the same byte-for-byte copy.
namespace {
uint8_t* VideoBuffer(ScreenModel& screen) {
  return screen.VideoMode == MonochromeMode ? screen.Cells.data() : screen.Cells.data();
}
}  // namespace

void SaveRow(ScreenModel& screen, uint8_t column, uint8_t row, uint16_t count, uint8_t* buffer) {
  uint8_t* video = VideoBuffer(screen);
  if (count == 0) return;
  std::memcpy(buffer, video + ScreenModel::Offset(row, column), size_t{count} * 2);
}

void RestoreRow(ScreenModel& screen, uint8_t column, uint8_t row, uint16_t count, const uint8_t* buffer) {
  uint8_t* video = VideoBuffer(screen);
  if (count == 0) return;
  std::memcpy(video + ScreenModel::Offset(row, column), buffer, size_t{count} * 2);
}

void PutString(ScreenModel& screen, uint8_t column, uint8_t row, uint8_t attr, std::string_view text) {
  uint8_t* video = VideoBuffer(screen);
  if (text.empty()) return;
  uint8_t* cell = video + ScreenModel::Offset(row, column);
  for (char ch : text) {
    cell[0] = static_cast<uint8_t>(ch);
    cell[1] = attr;
    cell += 2;
  }
}

}  // namespace qx
