#pragma once
// A stack of framed, save-under pop-up windows over the console.
#include <array>
#include <cstdint>
#include <string>

#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/screen_model.h"

namespace qx {

inline constexpr uint8_t MaxWindows = 30;

// The frame styles by number: 0 none, 1-9 an entry of FrameStyles.
namespace Frame {
inline constexpr uint8_t None = 0;
inline constexpr uint8_t Single = 1;            // ┌─┐│
inline constexpr uint8_t Double = 2;            // ╔═╗║
inline constexpr uint8_t DoubleHorizontal = 3;  // ╒═╕│
inline constexpr uint8_t Block = 4;             // █ with ▌ ▐ sides
inline constexpr uint8_t InverseBullets = 5;    // ◘ all round
inline constexpr uint8_t InverseCircles = 6;    // ◙ all round
inline constexpr uint8_t LightShade = 7;        // ░
inline constexpr uint8_t MediumShade = 8;       // ▒
inline constexpr uint8_t DarkShade = 9;         // ▓
}  // namespace Frame

// How a window looks: its colours and its frame.
struct WindowStyle {
  uint8_t Fore, Back, Frame;
};

struct WindowRecord {
  uint8_t X1, Y1, X2, Y2;  // outer rectangle, 0-based, inclusive, ordered
  uint8_t Attr;
  uint8_t Frame;             // a style of FrameStyles, or Frame::None
  uint8_t CursorX, CursorY;  // cursor recorded when the next window opened over this one
};

// Characters of a frame style: corners top-left, top-right, bottom-left,
// bottom-right, then horizontal, left side, right side.
using FrameStyle = std::array<uint8_t, 7>;

inline constexpr std::array<FrameStyle, 10> InitialFrameStyles = {{
    {0, 0, 0, 0, 0, 0, 0},  // style 0 does not exist
    {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3, 0xB3},
    {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA, 0xBA},
    {0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3, 0xB3},
    {0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDD, 0xDE},
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},  // filled in by InitWindows
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},  // filled in by InitWindows
    {0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0},
    {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1},
    {0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2},
}};

// Places of the window stack's run-time errors (docs/runtime-errors.md).
namespace WindowSites {
inline constexpr Place AllocateSaveBuffer{0x0003, 0x0010};
inline constexpr Place ReleaseSaveBuffer{0x0003, 0x0020};
}  // namespace WindowSites

struct WindowStack {
  Console& Con;
  Runtime& Rt;
  ScreenModel& Screen;

  std::array<WindowRecord, MaxWindows + 1> WindowTable{};
  uint8_t WindowCount = 0;
  std::array<uint8_t*, MaxWindows + 1> SaveBuffers{};
  uint8_t* SavePosition = nullptr;
  std::array<FrameStyle, 10> FrameStyles = InitialFrameStyles;
  std::string LineBuffer;  // a row of a frame or blank rectangle, at most 80 characters

  WindowStack(Console& con, Runtime& rt, ScreenModel& screen) : Con(con), Rt(rt), Screen(screen) {
    LineBuffer.reserve(ScreenColumns);
  }

  void InitWindows(uint8_t fore, uint8_t back);
  void OpenWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t fore, uint8_t back, uint8_t frame);
  void OpenWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, WindowStyle style) {
    OpenWindow(x1, y1, x2, y2, style.Fore, style.Back, style.Frame);
  }
  void CloseWindow();
  void Alarm(uint8_t count);

 private:
  void Refuse(const char* message);
  WindowRecord& PushEntry(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t fore, uint8_t back, uint8_t frame);
  void SaveUnder(const WindowRecord& e, uint32_t size);
  void Paint(const WindowRecord& e);
  void SetEntryWindow(const WindowRecord& e);
};

void OrderPair(uint8_t& low, uint8_t& high);

}  // namespace qx
