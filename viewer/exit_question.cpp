#include "viewer/texts.h"
#include "viewer/viewer.h"

namespace qx {

void Viewer::ConfirmExit() {
  Windows.InitWindows(BaseFore, BaseBack);
  Windows.OpenWindow(27, 11, 55, 13, BoxStyle);
  Con.WriteText(texts::ExitQuestion);
  uint8_t key;
  do {
    key = UpperCase(Con.GetKey());
  } while (key != 'N' && key != 'Y');
  if (key == 'Y') {
    SetViewArea();
    Con.SetBackground(Colour::Black);
    Con.SetForeground(Colour::LightGrey);
    Con.ClearWindow();
    Con.WriteLineEnd();
    Con.WriteText(texts::Farewell);
    Con.WriteLineEnd();
    Con.WriteLineEnd();
    Con.WriteText(texts::NoCarrier);
    Con.WriteLineEnd();
    Con.WriteLineEnd();
    // The exit box stays on the window stack: nothing restores the cells under it.
    Stop(0);
  }
  Windows.CloseWindow();
}

}  // namespace qx
