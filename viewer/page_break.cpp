#include "viewer/texts.h"
#include "viewer/viewer.h"

namespace qx {

void Viewer::PageBreak() {
  const uint8_t c = Con.CursorColumn();
  const uint8_t r = Con.CursorRow();
  Con.WriteLineEnd();
  Con.SetForeground(PromptFore);
  Con.WriteText(texts::PressAnyKeyPrompt);
  for (;;) {
    const uint8_t key = UpperCase(Con.GetKey());
    const bool box = key >= 'A' && key <= 'D';
    if (box)
      ShowInfoBox(key, true);
    else if (key == EscKey)
      ConfirmExit();
    Con.SetForeground(TextFore);
    Con.SetBackground(TextBack);
    // After a box the console window is the whole screen: this is the
    // prompt's row (or the menu row when the prompt scrolled the view area).
    Con.MoveCursor(c, static_cast<uint8_t>(r + 3));
    if (!box) break;
  }
  SetViewArea();
  Con.ClearWindow();
}

}  // namespace qx
