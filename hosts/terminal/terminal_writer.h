#pragma once
// Renders the screen model as terminal output: it keeps the last frame it
// sent and writes only what changed (cursor moves, colour changes, glyphs),
// replaying full-width scrolls as terminal scrolls. A pure component.
#include <array>
#include <cstdint>
#include <string>

#include "hosts/glyphs/charset.h"
#include "platform/screen_model.h"

namespace qx {

enum class ColourDepth { TrueColour, Standard16, Monochrome };

// The SGR colour index (0-7) of a PC colour's low three bits (red and blue swapped).
constexpr int SgrIndex(int pc) { return (pc & 2) | ((pc & 1) << 2) | ((pc & 4) >> 2); }

// In Charset::Ascii, lines, blocks and shades are drawn through the DEC
// line-drawing set, switched in and out around them, and every frame ends
// in ASCII.
class TerminalWriter {
 public:
  explicit TerminalWriter(ColourDepth depth = ColourDepth::Standard16, Charset charset = Charset::Utf8)
      : depth_(depth), charset_(charset) {}

  // Appends to Out what brings the terminal from the last frame to Model,
  // replaying Model's scroll hints; the caller clears them once Out is sent.
  void Render(const ScreenModel& model, std::string& out);
  // The terminal's contents are unknown: the next frame repaints everything.
  void Invalidate() { valid_ = false; }
  // The model's top Rows are left undrawn and the rest drawn that many rows
  // up, for a terminal one row short of the screen; a change repaints.
  void HideTopRows(int rows) {
    if (rows != hidden_) valid_ = false;
    hidden_ = rows;
  }
  int HiddenRows() const { return hidden_; }

  // The SGR sequence that selects Attr (from a reset state): the writer's own, and the tests'.
  std::string SgrFor(uint8_t attr, ColourDepth depth) const;

 private:
  void Scroll(const ScrollHints::Scroll& e, std::string& out);
  void MoveTo(int row, int col, std::string& out);
  void SetAttr(uint8_t attr, std::string& out, ColourDepth depth);
  void Glyph(uint8_t ch, std::string& out);

  ColourDepth depth_;
  Charset charset_;
  bool lineDrawing_ = false;  // the terminal's G0 is the DEC line-drawing set
  ColourDepth lastDepth_ = ColourDepth::Standard16;
  bool valid_ = false;
  int hidden_ = 0;  // model rows above the terminal's top
  // Last frame sent: character | attribute << 8, or Unknown.
  static constexpr uint32_t Unknown = 0xFFFFFFFF;
  std::array<uint32_t, ScreenColumns * ScreenRows> last_{};
  int row_ = -1, col_ = -1;  // the terminal's cursor in model rows, -1 unknown
  int sgr_ = -1;             // the attribute the terminal writes with, -1 unknown
};

}  // namespace qx
