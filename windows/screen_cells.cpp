#include "windows/screen_cells.h"

#include <cstring>

namespace qx {

// On a PC the video mode byte picks the monochrome or the colour adapter's
// buffer, and a colour adapter needs each access timed to a retrace. Here
// both adapters are the one screen model (the terminal writer reads the mode
// and renders mode 7 as a monochrome screen), and there is no retrace.
namespace {
uint8_t* VideoBuffer(ScreenModel& screen) { return screen.Cells.data(); }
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
