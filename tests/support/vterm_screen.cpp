#include "support/vterm_screen.h"

#include <vterm.h>

#include "hosts/glyphs/vga_palette.h"
#include "hosts/terminal/terminal_writer.h"

namespace qx::test {

namespace {
uint32_t ToRgb(const VTermScreen* screen, VTermColor c) {
  vterm_screen_convert_color_to_rgb(screen, &c);
  return (uint32_t{c.rgb.red} << 16) | (uint32_t{c.rgb.green} << 8) | c.rgb.blue;
}

void Utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}
}  // namespace

VTermScreenView::VTermScreenView(int rows, int cols, bool utf8) : rows_(rows), cols_(cols) {
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, utf8 ? 1 : 0);
  screen_ = vterm_obtain_screen(vt_);
  VTermState* state = vterm_obtain_state(vt_);
  // SGR colour n shows the VGA colour whose PC number has red and blue swapped.
  for (int i = 0; i < 16; ++i) {
    const qx::Rgb& c = VgaPalette[(i & 8) | SgrIndex(i & 7)];
    VTermColor colour;
    vterm_color_rgb(&colour, c.R, c.G, c.B);
    vterm_state_set_palette_color(state, i, &colour);
  }
  vterm_state_set_bold_highbright(state, 0);
  static VTermScreenCallbacks callbacks{};
  callbacks.bell = &VTermScreenView::OnBell;
  callbacks.settermprop = [](VTermProp prop, VTermValue* value, void* user) { return OnTermProp(prop, value, user); };
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);
}

VTermScreenView::~VTermScreenView() { vterm_free(vt_); }

int VTermScreenView::OnBell(void* user) {
  ++static_cast<VTermScreenView*>(user)->bells_;
  return 1;
}

int VTermScreenView::OnTermProp(int prop, void* value, void* user) {
  auto* self = static_cast<VTermScreenView*>(user);
  const VTermValue* v = static_cast<const VTermValue*>(value);
  if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = v->boolean;
  if (prop == VTERM_PROP_MOUSE) self->mouse_ = v->number;
  return 1;
}

void VTermScreenView::Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

void VTermScreenView::Resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
}

EmulatedCell VTermScreenView::Cell(int row, int col) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
  EmulatedCell out;
  out.Char = cell.chars[0] == 0 ? U' ' : cell.chars[0];
  out.Fore = ToRgb(screen_, cell.fg);
  out.Back = ToRgb(screen_, cell.bg);
  out.Bold = cell.attrs.bold;
  out.Underline = cell.attrs.underline != 0;
  out.Blink = cell.attrs.blink;
  out.Reverse = cell.attrs.reverse;
  return out;
}

std::string VTermScreenView::RowText(int row) const {
  std::string out;
  for (int c = 0; c < cols_; ++c) Utf8(out, Cell(row, c).Char);
  return out;
}

bool VTermScreenView::Contains(const std::string& utf8) const {
  for (int r = 0; r < rows_; ++r)
    if (RowText(r).find(utf8) != std::string::npos) return true;
  return false;
}

void VTermScreenView::Cursor(int& row, int& col) const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  row = pos.row;
  col = pos.col;
}

}  // namespace qx::test
