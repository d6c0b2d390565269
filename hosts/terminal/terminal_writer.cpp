#include "hosts/terminal/terminal_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "hosts/glyphs/cp437.h"
#include "hosts/glyphs/vga_palette.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qx {

namespace {

void AppendNumber(std::string& out, int n) {
  char buf[12];
  const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  out.append(buf, end);
}

void AppendColour(std::string& out, bool background, int pc, ColourDepth depth) {
  if (depth == ColourDepth::TrueColour) {
    const Rgb& c = VgaPalette[pc];
    out += background ? "48;2;" : "38;2;";
    AppendNumber(out, c.R);
    out += ';';
    AppendNumber(out, c.G);
    out += ';';
    AppendNumber(out, c.B);
  } else {
    int base = background ? (pc & 8 ? 100 : 40) : (pc & 8 ? 90 : 30);
    AppendNumber(out, base + SgrIndex(pc));
  }
}

// How a monochrome adapter shows an attribute.
void AppendMonochrome(std::string& out, uint8_t attr) {
  out += '0';
  if (attr & 0x08) out += ";1";
  if ((attr & 0x07) == 1) out += ";4";
  if (((attr >> 4) & 0x07) == 7) out += ";7";
  if (attr & 0x80) out += ";5";
}

}  // namespace

std::string TerminalWriter::SgrFor(uint8_t attr, ColourDepth depth) const {
  std::string out = "\x1b[";
  if (depth == ColourDepth::Monochrome) {
    AppendMonochrome(out, attr);
  } else {
    out += "0;";
    AppendColour(out, false, attr & 0x0F, depth);
    out += ';';
    AppendColour(out, true, (attr >> 4) & 0x07, depth);
    if (attr & 0x80) out += ";5";
  }
  out += 'm';
  return out;
}

void TerminalWriter::SetAttr(uint8_t attr, std::string& out, ColourDepth depth) {
  if (sgr_ == attr) return;
  if (depth == ColourDepth::Monochrome || sgr_ < 0) {
    out += SgrFor(attr, depth);
    sgr_ = attr;
    return;
  }
  // Only the parts that differ.
  const uint8_t old = static_cast<uint8_t>(sgr_);
  out += "\x1b[";
  bool first = true;
  auto sep = [&] {
    if (!first) out += ';';
    first = false;
  };
  if ((old ^ attr) & 0x0F) {
    sep();
    AppendColour(out, false, attr & 0x0F, depth);
  }
  if ((old ^ attr) & 0x70) {
    sep();
    AppendColour(out, true, (attr >> 4) & 0x07, depth);
  }
  if ((old ^ attr) & 0x80) {
    sep();
    out += attr & 0x80 ? "5" : "25";
  }
  out += 'm';
  sgr_ = attr;
}

void TerminalWriter::MoveTo(int row, int col, std::string& out) {
  if (row == row_ && col == col_) return;
  if (col == 0 && row == row_ + 1 && row_ >= 0 && col_ >= 0) {
    out += "\r\n";  // cheaper than a cursor address; the row is above the bottom, nothing scrolls
  } else {
    out += "\x1b[";
    AppendNumber(out, row - hidden_ + 1);
    if (col != 0) {
      out += ';';
      AppendNumber(out, col + 1);
    }
    out += 'H';
  }
  row_ = row;
  col_ = col;
}

void TerminalWriter::Scroll(const ScrollHints::Scroll& e, std::string& out) {
  // Only the drawn rows of the region scroll; the hidden ones are never shown.
  const int top = std::max<int>(e.Top, hidden_);
  if (top > e.Bottom) return;
  const int height = e.Bottom - top + 1;
  const int n = static_cast<int>(std::min<uint32_t>(e.Count, static_cast<uint32_t>(height)));
  auto first = last_.begin() + top * ScreenColumns;
  auto end = last_.begin() + (e.Bottom + 1) * ScreenColumns;
  if (height < 2) {
    // A region of one row cannot be a terminal's: it is written anew.
    std::fill(first, end, Unknown);
    return;
  }
  out += "\x1b[";
  AppendNumber(out, top - hidden_ + 1);
  out += ';';
  AppendNumber(out, e.Bottom - hidden_ + 1);
  out += 'r';
  out += "\x1b[";
  AppendNumber(out, e.Bottom - hidden_ + 1);
  out += 'H';
  out.append(static_cast<size_t>(n), '\n');
  out += "\x1b[r";  // margins back to the whole screen; the cursor goes home
  row_ = hidden_;
  col_ = 0;
  std::move(first + n * ScreenColumns, end, first);
  // Not every terminal erases in the current background (GNU screen without
  // bce does not): the rows that scrolled in are written whole.
  std::fill(end - n * ScreenColumns, end, Unknown);
}

void TerminalWriter::Glyph(uint8_t ch, std::string& out) {
  if (charset_ == Charset::Utf8) {
    const Utf8Glyph& g = Cp437Utf8[ch];
    out.append(g.Bytes, g.Length);
    return;
  }
  const AsciiGlyph g = Cp437Ascii[ch];
  // A blank is a blank in either set; everything else picks its set.
  if (g.Char != ' ' && g.LineDrawing != lineDrawing_) {
    out += g.LineDrawing ? "\x1b(0" : "\x1b(B";
    lineDrawing_ = g.LineDrawing;
  }
  out += g.Char;
}

void TerminalWriter::Render(const ScreenModel& model, std::string& out) {
  const ColourDepth depth = model.VideoMode == MonochromeMode ? ColourDepth::Monochrome : depth_;
  if (depth != lastDepth_) valid_ = false;
  lastDepth_ = depth;
  if (!valid_) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    lineDrawing_ = false;  // every frame ended in ASCII, and the host resets the modes after others drew
    row_ = hidden_;
    col_ = 0;
    sgr_ = -1;
    last_.fill(Unknown);
    valid_ = true;
  } else if (!model.Hints.Lost) {
    for (size_t i = 0; i < model.Hints.Size; ++i) Scroll(model.Hints.Scrolls[i], out);
  }

  // A cell as last_ keeps it: its character and, above, its colours.
  const uint8_t* const cells = model.Cells.data();
  const auto cellAt = [cells](size_t i) { return cells[i * 2] | (uint32_t{cells[i * 2 + 1]} << 8); };
  for (int r = hidden_; r < ScreenRows; ++r) {
    for (int c = 0; c < ScreenColumns; ++c) {
      size_t i = static_cast<size_t>(r * ScreenColumns + c);
#if defined(__SSE2__)
      // Eight unchanged cells passed at once: the model's cells widened to
      // last_'s, compared four at a time.
      if (c + 8 <= ScreenColumns) {
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + i * 2));
        const __m128i zero = _mm_setzero_si128();
        const __m128i was0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last_.data() + i));
        const __m128i was1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last_.data() + i + 4));
        const __m128i same = _mm_and_si128(_mm_cmpeq_epi32(_mm_unpacklo_epi16(now, zero), was0),
                                           _mm_cmpeq_epi32(_mm_unpackhi_epi16(now, zero), was1));
        if (_mm_movemask_epi8(same) == 0xFFFF) {
          c += 7;
          continue;
        }
      }
#endif
      const uint32_t cell = cellAt(i);
      const uint8_t ch = static_cast<uint8_t>(cell), attr = static_cast<uint8_t>(cell >> 8);
      if (last_[i] == cell) continue;
      // A short run of unchanged cells (the terminal shows them already)
      // in the same colours is cheaper to write again than to jump over.
      if (r == row_ && c > col_ && col_ >= 0 && c - col_ <= 4 && sgr_ >= 0) {
        bool same = true;
        for (int k = col_; k < c && same; ++k)
          same = model.Cells[static_cast<size_t>(r * ScreenColumns + k) * 2 + 1] == sgr_;
        if (same) {
          for (int k = col_; k < c; ++k) Glyph(model.Cells[static_cast<size_t>(r * ScreenColumns + k) * 2], out);
          col_ = c;
        }
      }
      MoveTo(r, c, out);
      SetAttr(attr, out, depth);
      Glyph(ch, out);
      last_[i] = cell;
      if (charset_ == Charset::Utf8) {
        // The changed cells that follow in the same colours are glyphs only:
        // written through a pointer, with no append (and its checks) for each.
        // The loop keeps what it needs in locals: the bytes it stores through
        // a char pointer could be any member's, which the compiler would
        // otherwise read again after every glyph.
        const size_t at = out.size();
        out.resize(at + 3 * static_cast<size_t>(ScreenColumns - 1 - c));
        char* const start = out.data() + at;
        char* p = start;
        const uint32_t colours = static_cast<uint32_t>(sgr_);
        uint32_t* const last = last_.data();
        const size_t end = i + static_cast<size_t>(ScreenColumns - 1 - c);
        size_t next = i + 1;
        for (; next <= end; ++next) {
          const uint32_t ncell = cellAt(next);
          if (last[next] == ncell || (ncell >> 8) != colours) break;
          const Utf8Glyph& g = Cp437Utf8[static_cast<uint8_t>(ncell)];
          std::memcpy(p, g.Bytes, 3);
          p += g.Length;
          last[next] = ncell;
        }
        const int written = static_cast<int>(next - 1 - i);
        i = next - 1;
        c += written;
        col_ += written;
        out.resize(at + static_cast<size_t>(p - start));
      }
      // After the last column the terminal's cursor waits to wrap: treat it as unknown.
      if (++col_ >= ScreenColumns) row_ = col_ = -1;
    }
  }
  if (lineDrawing_) {
    out += "\x1b(B";
    lineDrawing_ = false;
  }
  // A cursor on a hidden row waits on the top row.
  MoveTo(std::max<int>(model.CursorRow, hidden_), model.CursorColumn, out);
}

}  // namespace qx
