#include "support/screen_picture.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "hosts/glyphs/cp437.h"
#include "hosts/glyphs/vga_palette.h"

#ifndef QX_SCREENS_DIR
#error "QX_SCREENS_DIR names the folder of the screen pictures"
#endif

namespace qx::test {

namespace {

constexpr char32_t RowEnd = U'|';

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Utf8(const std::u32string& text) {
  std::string out;
  for (char32_t cp : text) AppendUtf8(out, cp);
  return out;
}

// Decodes one line of UTF-8; false when it is not UTF-8.
bool DecodeUtf8(const std::string& line, std::u32string& out) {
  out.clear();
  for (size_t i = 0; i < line.size();) {
    const auto lead = static_cast<unsigned char>(line[i]);
    const size_t len = lead < 0x80             ? 1
                       : (lead & 0xE0) == 0xC0 ? 2
                       : (lead & 0xF0) == 0xE0 ? 3
                       : (lead & 0xF8) == 0xF0 ? 4
                                               : 0;
    if (len == 0 || i + len > line.size()) return false;
    char32_t cp = len == 1 ? lead : lead & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
      const auto next = static_cast<unsigned char>(line[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3F);
    }
    out += cp;
    i += len;
  }
  return true;
}

bool IsCp437Glyph(char32_t cp) {
  return cp <= 0xFFFF &&
         std::find(Cp437Unicode.begin(), Cp437Unicode.end(), static_cast<char16_t>(cp)) != Cp437Unicode.end();
}

// A legend letter: printable ASCII but the blank, '#' (a comment) and '|' (the row end).
bool IsLegendLetter(char32_t cp) { return cp > U' ' && cp < 0x7F && cp != U'#' && cp != RowEnd; }

int HexDigit(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  return -1;
}

class Reader {
 public:
  Reader(const std::string& text, const std::string& name) : name_(name) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines_.push_back(line);
    }
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw PictureError(name_ + ", line " + std::to_string(at_) + ": " + what);
  }

  // The next line that is neither empty nor a comment; false at the end.
  bool NextStatement(std::string& line) {
    while (at_ < lines_.size()) {
      line = lines_[at_++];
      if (!line.empty() && line[0] != '#') return true;
    }
    return false;
  }

  // The next line as it stands (a row of a section); Fail at the end.
  std::u32string NextRow(const char* section) {
    if (at_ >= lines_.size()) Fail(std::string("the ") + section + " section ends before its 25 rows");
    std::u32string row;
    if (!DecodeUtf8(lines_[at_++], row)) Fail("not UTF-8");
    if (row.size() != ScreenColumns + 1 || row.back() != RowEnd)
      Fail(std::string("each ") + section + " row is 80 glyphs and then '|'");
    row.pop_back();
    return row;
  }

  // Comments and empty lines before a section's rows.
  void SkipComments() {
    while (at_ < lines_.size() && (lines_[at_].empty() || lines_[at_][0] == '#')) ++at_;
  }
  void Back() { --at_; }

 private:
  std::string name_;
  std::vector<std::string> lines_;
  size_t at_ = 0;
};

// The cursor as a 1-based (column, row), or none.
using CursorAt = std::optional<PictureCursor>;

// What one kind of screen gives the comparison.
struct Observed {
  std::function<char32_t(int row, int col)> Glyph;                    // 0-based
  std::function<bool(int row, int col, uint8_t expected)> AttrShown;  // the cell shows Expected
  std::function<std::string(int row, int col)> Describe;              // its colours, for the message
  std::function<std::optional<uint8_t>(int row, int col)> Attr;       // the attribute it shows, if one is known
  CursorAt Cursor;
};

std::string Compare(const Observed& screen, const Picture& picture, Area area) {
  std::ostringstream out;
  const int left = std::max(area.Left, 1) - 1, right = std::min(area.Right, ScreenColumns) - 1;
  const int top = std::max(area.Top, 1) - 1, bottom = std::min(area.Bottom, ScreenRows) - 1;
  auto inArea = [&](int col) { return col >= left && col <= right; };
  auto legendLetter = [&picture](std::optional<uint8_t> attr) {
    if (attr)
      for (const auto& [letter, value] : picture.Legend)
        if (value == *attr) return letter;
    return '?';
  };
  for (int r = top; r <= bottom; ++r) {
    std::u32string shown;
    std::string marks;
    bool differs = false;
    for (int c = 0; c < ScreenColumns; ++c) {
      shown += screen.Glyph(r, c);
      const bool bad = inArea(c) && shown.back() != picture.Glyphs[r][c];
      marks += bad ? '^' : ' ';
      differs |= bad;
    }
    if (differs) {
      out << "row " << r + 1 << " glyphs:\n"
          << "  picture |" << Utf8(picture.Glyphs[r]) << "|\n"
          << "  screen  |" << Utf8(shown) << "|\n"
          << "           " << marks << "\n";
    }
    if (!picture.Attrs) continue;
    std::string expected, actual, unlisted;
    marks.clear();
    differs = false;
    for (int c = 0; c < ScreenColumns; ++c) {
      const uint8_t want = (*picture.Attrs)[r][c];
      expected += legendLetter(want);
      const bool good = !inArea(c) || screen.AttrShown(r, c, want);
      actual += good ? expected.back() : legendLetter(screen.Attr(r, c));
      marks += good ? ' ' : '^';
      if (!good) {
        differs = true;
        if (actual.back() == '?') unlisted += " " + std::to_string(c + 1) + ":" + screen.Describe(r, c);
      }
    }
    if (differs) {
      out << "row " << r + 1 << " attributes:\n"
          << "  picture |" << expected << "|\n"
          << "  screen  |" << actual << "|\n"
          << "           " << marks << "\n";
      if (!unlisted.empty()) out << "  columns not in the legend (?):" << unlisted << "\n";
    }
  }
  if (picture.Cursor && inArea(picture.Cursor->Column - 1) && picture.Cursor->Row - 1 >= top &&
      picture.Cursor->Row - 1 <= bottom) {
    if (!screen.Cursor) {
      out << "cursor: picture column " << picture.Cursor->Column << " row " << picture.Cursor->Row
          << ", the screen has none\n";
    } else if (screen.Cursor->Column != picture.Cursor->Column || screen.Cursor->Row != picture.Cursor->Row) {
      out << "cursor: picture column " << picture.Cursor->Column << " row " << picture.Cursor->Row << ", screen column "
          << screen.Cursor->Column << " row " << screen.Cursor->Row << "\n";
    }
  }
  const std::string differences = out.str();
  if (differences.empty()) return differences;
  return "the screen differs from picture " + picture.Name + ":\n" + differences;
}

std::string Hex(uint32_t value, int digits) {
  static const char* const Digits = "0123456789ABCDEF";
  std::string out(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) out[static_cast<size_t>(i)] = Digits[value & 15];
  return out;
}

uint32_t PaletteRgb(int colour) {
  const Rgb& c = VgaPalette[static_cast<size_t>(colour)];
  return (uint32_t{c.R} << 16) | (uint32_t{c.G} << 8) | c.B;
}

std::optional<int> PaletteIndex(uint32_t rgb) {
  for (int i = 0; i < 16; ++i)
    if (PaletteRgb(i) == rgb) return i;
  return std::nullopt;
}

}  // namespace

std::string Picture::Text(int row, int from, int to) const {
  return Utf8(Glyphs.at(static_cast<size_t>(row - 1))
                  .substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1)));
}

Picture ParsePicture(const std::string& text, const std::string& name) {
  Picture picture;
  picture.Name = name;
  Reader in(text, name);
  std::string line;
  if (!in.NextStatement(line) || line != "text") in.Fail("a picture begins with its text section, a line 'text'");
  in.SkipComments();
  for (int r = 0; r < ScreenRows; ++r) {
    picture.Glyphs[r] = in.NextRow("text");
    for (char32_t cp : picture.Glyphs[r])
      if (!IsCp437Glyph(cp)) in.Fail("a glyph that code page 437 does not have");
  }
  if (!in.NextStatement(line)) return picture;
  if (line == "attributes") {
    // The legend: lines "X = HH", up to the first row.
    std::u32string entry;
    for (bool more = in.NextStatement(line); more; more = in.NextStatement(line)) {
      if (!DecodeUtf8(line, entry) || entry.size() != 6 || entry.substr(1, 3) != U" = ") {
        in.Back();
        break;
      }
      const int high = HexDigit(entry[4]), low = HexDigit(entry[5]);
      if (!IsLegendLetter(entry[0]) || high < 0 || low < 0)
        in.Fail("a legend line is 'X = HH': a letter, a hex attribute");
      const char letter = static_cast<char>(entry[0]);
      if (picture.Legend.count(letter)) in.Fail(std::string("legend letter ") + letter + " given twice");
      picture.Legend[letter] = static_cast<uint8_t>(high * 16 + low);
    }
    if (picture.Legend.empty()) in.Fail("the attributes section begins with its legend");
    picture.Attrs.emplace();
    for (int r = 0; r < ScreenRows; ++r) {
      const std::u32string row = in.NextRow("attributes");
      for (int c = 0; c < ScreenColumns; ++c) {
        const auto it = IsLegendLetter(row[c]) ? picture.Legend.find(static_cast<char>(row[c])) : picture.Legend.end();
        if (it == picture.Legend.end()) in.Fail("an attribute letter that the legend does not give");
        (*picture.Attrs)[r][c] = it->second;
      }
    }
    if (!in.NextStatement(line)) return picture;
  }
  int column = 0, row = 0;
  char rest = 0;
  if (std::sscanf(line.c_str(), "cursor %d %d%c", &column, &row, &rest) != 2 || line.rfind("cursor ", 0) != 0)
    in.Fail("expected 'attributes' or 'cursor COLUMN ROW'");
  if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows) in.Fail("the cursor lies off the screen");
  picture.Cursor = PictureCursor{column, row};
  if (in.NextStatement(line)) in.Fail("nothing follows the cursor line");
  return picture;
}

Picture LoadPicture(const std::string& name) {
  const std::string path = std::string(QX_SCREENS_DIR) + "/" + name + ".txt";
  std::ifstream file(path, std::ios::binary);
  if (!file) throw PictureError("no picture " + path);
  std::ostringstream text;
  text << file.rdbuf();
  return ParsePicture(text.str(), "tests/screens/" + name + ".txt");
}

std::string Differences(const ScreenModel& screen, const Picture& picture, Area area) {
  Observed o;
  o.Glyph = [&screen](int r, int c) { return char32_t{Cp437Unicode[screen.Char(r, c)]}; };
  o.AttrShown = [&screen](int r, int c, uint8_t want) { return screen.Attr(r, c) == want; };
  o.Describe = [&screen](int r, int c) { return Hex(screen.Attr(r, c), 2); };
  o.Attr = [&screen](int r, int c) { return std::optional<uint8_t>(screen.Attr(r, c)); };
  o.Cursor = PictureCursor{screen.CursorColumn + 1, screen.CursorRow + 1};
  return Compare(o, picture, area);
}

std::string Differences(const VTermScreenView& screen, const Picture& picture, Area area) {
  if (screen.Rows() < ScreenRows || screen.Cols() < ScreenColumns)
    return "the emulated screen is smaller than 80 x 25\n";
  // A cell shows attribute A when its colours are A's in the VGA palette and it
  // blinks when A does; of a blank, only the background can be seen.
  auto blank = [](char32_t glyph) { return glyph == U' ' || glyph == U'\u00A0'; };
  Observed o;
  o.Glyph = [&screen](int r, int c) { return screen.Cell(r, c).Char; };
  o.AttrShown = [&screen, &blank](int r, int c, uint8_t want) {
    const EmulatedCell cell = screen.Cell(r, c);
    if (cell.Back != PaletteRgb((want >> 4) & 7)) return false;
    if (blank(cell.Char)) return true;
    return cell.Fore == PaletteRgb(want & 15) && cell.Blink == ((want & 0x80) != 0);
  };
  o.Describe = [&screen](int r, int c) {
    const EmulatedCell cell = screen.Cell(r, c);
    return "fore " + Hex(cell.Fore, 6) + " back " + Hex(cell.Back, 6) + (cell.Blink ? " blinking" : "");
  };
  o.Attr = [&screen](int r, int c) -> std::optional<uint8_t> {
    const EmulatedCell cell = screen.Cell(r, c);
    const std::optional<int> fore = PaletteIndex(cell.Fore), back = PaletteIndex(cell.Back);
    if (!fore || !back || *back > 7) return std::nullopt;
    return static_cast<uint8_t>(*fore | *back << 4 | (cell.Blink ? 0x80 : 0));
  };
  int row = 0, col = 0;
  screen.Cursor(row, col);
  o.Cursor = PictureCursor{col + 1, row + 1};
  return Compare(o, picture, area);
}

}  // namespace qx::test
