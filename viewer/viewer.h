#pragma once
// The viewer: start-up, screen layout, the document stream, page breaks,
// information boxes, hot keys and the exit question.
#include <cstdint>
#include <string>

#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/screen_model.h"
#include "windows/window_stack.h"

namespace qx {

inline constexpr uint8_t PageBreakChar = 247;
// Every pop-up opens over an emptied window stack whose base entry is white
// on blue, and is white on red in the frame of double rules across.
inline constexpr uint8_t BaseFore = Colour::White, BaseBack = Colour::Blue;
inline constexpr WindowStyle BoxStyle{Colour::White, Colour::Red, Frame::DoubleHorizontal};
// Documents and the text around them.
inline constexpr uint8_t TextFore = Colour::White, TextBack = Colour::Black;
inline constexpr uint8_t PromptFore = Colour::Yellow;
// A box's prompt is wiped from the right, one character each step of this long.
inline constexpr uint16_t EraseStepMs = 20;
inline constexpr uint8_t EscKey = 27;
// The two files are the DOS name rules' MainFileName and ControlFileName.

// Places of the viewer's run-time errors (docs/runtime-errors.md).
namespace ViewerSites {
inline constexpr Place ReadDocument{0x0002, 0x0010};
inline constexpr Place DocumentAtEnd{0x0002, 0x0020};
inline constexpr Place CloseDocument{0x0002, 0x0030};
inline constexpr Place OpenControlFile{0x0002, 0x0040};
inline constexpr Place CreateControlFile{0x0002, 0x0050};
inline constexpr Place ReadFirstControlLine{0x0002, 0x0060};
inline constexpr Place ReadControlLine{0x0002, 0x0070};
inline constexpr Place ControlFileAtEnd{0x0002, 0x0080};
inline constexpr Place CloseControlFile{0x0002, 0x0090};
}  // namespace ViewerSites

struct Viewer {
  Console& Con;
  Runtime& Rt;
  WindowStack& Windows;

  TextFile DocumentFile;
  TextFile ControlFile;
  std::string ControlLine;

  Viewer(Console& con, Runtime& rt, WindowStack& windows) : Con(con), Rt(rt), Windows(windows) {}

  // The program: start-up and the pass over the documents. Ends by Stop.
  [[noreturn]] void Run();

  void ShowHeader();
  void ShowMenuBar();
  void SetViewArea();
  void ViewDocument(std::string name);
  void PageBreak();
  void ShowInfoBox(uint8_t key, bool atPageBreak);
  void PressAnyKey();
  void HandleHotKey();
  void ConfirmExit();

 private:
  // Waits until the document's next character is there; an ESC that comes first is taken meanwhile.
  void AwaitNextCharacter();
  // A box (A-D) or the exit question (ESC) between two characters, and the view put back after it.
  void TakeHotKey(uint8_t key);
  // Takes at once the plain characters ahead whose every step is known.
  void TakePlainRun();
};

// a-z to A-Z, every other character unchanged.
constexpr uint8_t UpperCase(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

// Everything one run of the program owns, built over a screen and a host.
struct Machine {
  ScreenModel& Screen;
  Console Con;
  Runtime Rt;
  WindowStack Windows;
  Viewer View;

  Machine(ScreenModel& screen, Host& host)
      : Screen(screen), Con(screen, host), Rt(host), Windows(Con, Rt, screen), View(Con, Rt, Windows) {}

  // Runs the program to its end: the stop it ended by (code 0 when it ran out).
  ProgramStop Run() {
    try {
      View.Run();
    } catch (const ProgramStop& stop) {
      return stop;
    }
    return {};
  }
};

}  // namespace qx
