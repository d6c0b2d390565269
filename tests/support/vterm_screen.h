#pragma once
// A real terminal emulator (libvterm) as the far side of the terminal host,
// with the VGA palette loaded so colours can be compared with the model.
#include <cstdint>
#include <string>

struct VTerm;
struct VTermScreen;

namespace qx::test {

struct EmulatedCell {
  char32_t Char = ' ';
  uint32_t Fore = 0, Back = 0;  // 0xRRGGBB
  bool Bold = false, Underline = false, Blink = false, Reverse = false;
};

class VTermScreenView {
 public:
  // Utf8 false: a terminal in 8-bit mode, reading bytes 80h-9Fh as C1 controls.
  VTermScreenView(int rows = 25, int cols = 80, bool utf8 = true);
  ~VTermScreenView();
  VTermScreenView(const VTermScreenView&) = delete;
  VTermScreenView& operator=(const VTermScreenView&) = delete;

  void Feed(const std::string& bytes);
  void Resize(int rows, int cols);
  EmulatedCell Cell(int row, int col) const;  // 0-based
  std::string RowText(int row) const;         // 0-based, UTF-8, trailing blanks kept
  bool Contains(const std::string& utf8) const;
  void Cursor(int& row, int& col) const;
  int Bells() const { return bells_; }
  bool CursorVisible() const { return cursorVisible_; }
  bool MouseReporting() const { return mouse_ != 0; }
  int Rows() const { return rows_; }
  int Cols() const { return cols_; }

 private:
  static int OnBell(void* user);
  static int OnTermProp(int prop, void* value, void* user);
  VTerm* vt_;
  VTermScreen* screen_;
  int rows_, cols_;
  int bells_ = 0;
  bool cursorVisible_ = true;
  int mouse_ = 0;
};

}  // namespace qx::test
