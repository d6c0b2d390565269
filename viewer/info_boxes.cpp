#include <span>

#include "viewer/texts.h"
#include "viewer/viewer.h"

namespace qx {

namespace {

struct BoxGeometry {
  uint8_t X1, Y1, X2, Y2;
};

// Outer rectangles of boxes A-D, each in the box style.
constexpr BoxGeometry Boxes[4] = {
    {8, 6, 69, 19},
    {8, 6, 75, 17},
    {5, 6, 75, 19},
    {9, 6, 69, 14},
};

}  // namespace

void Viewer::ShowInfoBox(uint8_t key, bool atPageBreak) {
  const BoxGeometry& g = Boxes[key - 'A'];
  Windows.InitWindows(BaseFore, BaseBack);
  Windows.OpenWindow(g.X1, g.Y1, g.X2, g.Y2, BoxStyle);
  Con.WriteLineEnd();
  // Rows from row 2 on; an empty row is one more line end.
  auto rows = [this](std::span<const std::string_view> texts) {
    for (std::string_view text : texts) {
      Con.WriteText(text);
      Con.WriteLineEnd();
    }
  };
  switch (key) {
    case 'A':
      rows(std::array{atPageBreak ? texts::CreditsVersionAtPageBreak : texts::CreditsVersionInDocument});
      rows(texts::CreditsRows3To10);
      break;
    case 'B':
      rows(std::array{texts::MembersTitle, std::string_view{}});
      rows(texts::MemberRows);
      break;
    case 'C':
      rows(std::array{texts::BoardsTitle, std::string_view{}});
      rows(texts::BoardRows);
      break;
    default: rows(texts::MembershipRows); break;
  }
  PressAnyKey();
  Windows.CloseWindow();
}

void Viewer::PressAnyKey() {
  Con.WriteLineEnd();
  Con.SetForeground(PromptFore);
  Con.WriteText(texts::PressAnyKeyPrompt);
  Con.GetKey();
  // Wiped from the right, one character each step: about 0.6 s in all.
  for (size_t i = 0; i < texts::PressAnyKeyPrompt.size(); ++i) {
    Con.WriteText("\b \b");
    Con.Pause(EraseStepMs);
  }
  Con.SetForeground(BoxStyle.Fore);
}

void Viewer::HandleHotKey() {
  const uint8_t key = UpperCase(Con.GetKey());
  if ((key >= 'A' && key <= 'D') || key == EscKey) TakeHotKey(key);
}

void Viewer::TakeHotKey(uint8_t key) {
  const uint8_t column = Con.CursorColumn();
  const uint8_t row = Con.CursorRow();
  if (key == EscKey)
    ConfirmExit();
  else
    ShowInfoBox(key, false);
  // The foreground is already white: closing the box gave back the base entry's colours.
  Con.SetBackground(TextBack);
  SetViewArea();
  Con.MoveCursor(column, row);
}

}  // namespace qx
