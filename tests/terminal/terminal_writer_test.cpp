#include "hosts/terminal/terminal_writer.h"

#include <gtest/gtest.h>

#include <random>

#include "hosts/glyphs/vga_palette.h"
#include "hosts/headless/headless_host.h"
#include "platform/console.h"
#include "support/vterm_screen.h"

namespace qx {
namespace {

using test::EmulatedCell;
using test::VTermScreenView;

uint32_t Rgb(int pc) {
  const qx::Rgb& c = VgaPalette[pc];
  return (uint32_t{c.R} << 16) | (uint32_t{c.G} << 8) | c.B;
}

// What a terminal shows for each byte, drawn by hand, a row for each high
// nibble. In UTF-8, the PC's glyph (0 is a blank, FFh a no-break space).
// clang-format off
const char* const GlyphPicture[16] = {
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼", "►◄↕‼¶§▬↨↑↓→←∟↔▲▼", " !\"#$%&'()*+,-./", "0123456789:;<=>?",
    "@ABCDEFGHIJKLMNO", "PQRSTUVWXYZ[\\]^_", "`abcdefghijklmno", "pqrstuvwxyz{|}~⌂",
    "ÇüéâäàåçêëèïîìÄÅ", "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ", "áíóúñÑªº¿⌐¬½¼¡«»", "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧", "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀", "αßΓπΣσµτΦΘΩδ∞φε∩", "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0",
};
// In 7-bit ASCII, a stand-in of the same look or sound; in rows B to D, the
// DEC line-drawing set's single lines for every frame, double and mixed too,
// and its checkerboard for every block and shade.
const char* const AsciiPicture[16] = {
    " oOv+%^*#o#mfdd*", "><|!PS_|^v><L-^v", " !\"#$%&'()*+,-./", "0123456789:;<=>?",
    "@ABCDEFGHIJKLMNO", "PQRSTUVWXYZ[\\]^_", "`abcdefghijklmno", "pqrstuvwxyz{|}~^",
    "CueaaaaceeeiiiAA", "EaAooouuyOUcLYPf", "aiounNao?--//!<>", "▒▒▒│┤┤┤┐┐┤│┐┘┘┘┐",
    "└┴┬├─┼├├└┌┴┬├─┼┴", "┴┬┬└└┌┌┼┼┘┌▒▒▒▒▒", "aBGpSsutFOOd8fen", "=+><||/~o..vn2# ",
};
// clang-format on

// The character the terminal shows for a byte.
char32_t Shown(uint8_t ch, Charset charset) {
  // Through a pointer: GCC 12 at -O0 indexes a conditional of two arrays wrongly.
  const char* const* picture = charset == Charset::Utf8 ? GlyphPicture : AsciiPicture;
  const std::string row = picture[ch >> 4];
  size_t at = 0;
  char32_t cp = 0;
  for (int i = 0; i <= (ch & 15); ++i) {
    const uint8_t lead = static_cast<uint8_t>(row[at]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
    cp = length == 1 ? lead : lead & (length == 2 ? 0x1F : 0x0F);
    for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<uint8_t>(row[at + k]) & 0x3F);
    at += length;
  }
  return cp;
}

// The emulator's cells equal the model's: glyphs, colours and blink, or
// for a monochrome terminal the attributes a monochrome adapter shows.
void ExpectSame(const ScreenModel& model, const VTermScreenView& vt, ColourDepth depth,
                Charset charset = Charset::Utf8) {
  int mismatches = 0;
  for (int r = 0; r < ScreenRows && mismatches < 5; ++r) {
    for (int c = 0; c < ScreenColumns && mismatches < 5; ++c) {
      const uint8_t ch = model.Char(r, c), attr = model.Attr(r, c);
      const EmulatedCell cell = vt.Cell(r, c);
      bool ok = cell.Char == Shown(ch, charset);
      if (depth == ColourDepth::Monochrome) {
        ok = ok && cell.Bold == bool(attr & 0x08) && cell.Underline == ((attr & 7) == 1) &&
             cell.Reverse == (((attr >> 4) & 7) == 7) && cell.Blink == bool(attr & 0x80);
      } else {
        // A blank's foreground is never seen.
        const bool blank = ch == ' ' || ch == 0 || ch == 0xFF;
        ok = ok && (blank || cell.Fore == Rgb(attr & 0x0F)) && cell.Back == Rgb((attr >> 4) & 7) &&
             (blank || cell.Blink == bool(attr & 0x80));
      }
      if (!ok) {
        ++mismatches;
        ADD_FAILURE() << "cell row " << r << " col " << c << ": model " << int(ch) << "/" << std::hex << int(attr)
                      << ", terminal U+" << uint32_t(cell.Char) << " fg " << cell.Fore << " bg " << cell.Back
                      << " blink " << cell.Blink << " bold " << cell.Bold;
      }
    }
  }
  int row, col;
  vt.Cursor(row, col);
  EXPECT_EQ(row, model.CursorRow);
  EXPECT_EQ(col, model.CursorColumn);
}

// Every colour depth, for a terminal that takes UTF-8 and for one that takes
// 7-bit ASCII only (its emulator in 8-bit mode, reading 80h-9Fh as C1 controls).
struct WriterTest : ::testing::TestWithParam<std::tuple<ColourDepth, Charset>> {
  const ColourDepth depth = std::get<0>(GetParam());
  const Charset charset = std::get<1>(GetParam());
  ScreenModel model;
  HeadlessHost host{model};
  Console con{model, host};
  TerminalWriter writer{depth, charset};
  VTermScreenView vt{ScreenRows, ScreenColumns, charset == Charset::Utf8};
  std::string sent;

  void Frame() {
    std::string out;
    writer.Render(model, out);
    model.Hints.Clear();
    sent += out;
    vt.Feed(out);
  }
  void ExpectShown() { ExpectSame(model, vt, depth, charset); }
};

TEST_P(WriterTest, All256GlyphsInAll256Attributes) {
  // Every glyph, then every attribute, across the whole screen.
  for (int i = 0; i < ScreenColumns * ScreenRows; ++i)
    model.Put(i / 80, i % 80, static_cast<uint8_t>(i % 256), static_cast<uint8_t>((i / 256) * 37 + i));
  Frame();
  ExpectShown();
  for (int i = 0; i < ScreenColumns * ScreenRows; ++i)
    model.Put(i / 80, i % 80, 'A' + i % 26, static_cast<uint8_t>(i % 256));
  model.CursorRow = 24;
  model.CursorColumn = 79;
  Frame();
  ExpectShown();
}

TEST_P(WriterTest, AScrolledViewAreaIsScrolledOnTheTerminalNotRepainted) {
  con.SetWindow(1, 1, 80, 25);
  con.SetBackground(1);
  con.SetForeground(11);
  con.ClearWindow();
  con.WriteText("header");
  con.SetWindow(1, 3, 80, 24);
  con.SetForeground(15);
  con.SetBackground(0);
  con.ClearWindow();
  for (int i = 0; i < 22; ++i) con.WriteText("line " + std::to_string(i) + std::string(50, '.') + "\r\n");
  Frame();
  ExpectShown();
  const size_t before = sent.size();
  con.WriteText("one more line\r\nand another");
  Frame();
  ExpectShown();
  const std::string delta = sent.substr(before);
  EXPECT_NE(delta.find("\x1b[3;24r"), std::string::npos);  // scroll margins
  // Only the two rows that scrolled in are written, not the 22 of the view area.
  EXPECT_LT(delta.size(), 500u) << "the scrolled rows were repainted";
}

TEST_P(WriterTest, ABoxOverTextAndItsClosingShowExactly) {
  con.SetForeground(15);
  con.SetBackground(0);
  for (int i = 0; i < 20; ++i) con.WriteText("text under the box, row " + std::to_string(i) + "\r\n");
  Frame();
  // A framed box painted straight into the cells, as a pop-up window is, then the cells put back.
  const ScreenModel under = model;
  for (int r = 5; r <= 18; ++r)
    for (int c = 7; c <= 68; ++c) {
      const bool top = r == 5, bottom = r == 18, side = c == 7 || c == 68;
      const uint8_t ch =
          top || bottom ? (side ? (top ? (c == 7 ? 0xD5 : 0xB8) : (c == 7 ? 0xD4 : 0xBE)) : 0xCD) : (side ? 0xB3 : ' ');
      model.Put(r, c, ch, 0x4F);
    }
  const std::string inside = "inside the box";
  for (size_t i = 0; i < inside.size(); ++i) model.Put(6, 8 + static_cast<int>(i), inside[i], 0x4F);
  Frame();
  ExpectShown();
  model.Cells = under.Cells;
  Frame();
  ExpectShown();
}

TEST_P(WriterTest, OnlyWhatChangedIsSent) {
  Frame();
  std::string out;
  writer.Render(model, out);
  EXPECT_EQ(out, "") << "an unchanged screen sends nothing";
  model.Put(10, 10, 'x', 0x07);
  writer.Render(model, out);
  vt.Feed(out);
  EXPECT_LT(out.size(), 20u);
  ExpectShown();
}

TEST_P(WriterTest, CellsThatTakeTheValuesOfCellsBesideThemAreSent) {
  // Stretches of a row copied one to four columns to the right: changed
  // cells that now hold what unchanged ones beside them held before, in
  // every alignment (unchanged cells are passed several at a time).
  std::mt19937 rng(11);
  for (int i = 0; i < ScreenColumns * ScreenRows; ++i)
    model.Put(i / 80, i % 80, static_cast<uint8_t>('a' + rng() % 26), static_cast<uint8_t>(rng() % 256));
  Frame();
  for (int round = 0; round < 60; ++round) {
    const int row = static_cast<int>(rng() % ScreenRows), shift = 1 + static_cast<int>(rng() % 4);
    const int from = static_cast<int>(rng() % (ScreenColumns - shift));
    const int length = 1 + static_cast<int>(rng() % static_cast<unsigned>(ScreenColumns - shift - from));
    for (int c = from + length - 1; c >= from; --c) model.Put(row, c + shift, model.Char(row, c), model.Attr(row, c));
    Frame();
    ExpectShown();
  }
}

TEST_P(WriterTest, DocumentBytesNeverMoveTheTerminalCursorOutOfTheViewAreaNorChangeItsModes) {
  con.SetWindow(1, 3, 80, 24);
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 256; ++i) {
      uint8_t b = static_cast<uint8_t>(round == 0 ? i : rng() % 256);
      con.WriteChar(b);
    }
    Frame();
    ExpectShown();
  }
  // ESC shows as its glyph; the terminal saw no other escape than the writer's own.
  EXPECT_EQ(sent.find("\x1b[?"), std::string::npos);
  EXPECT_EQ(vt.Bells(), 0);
}

TEST_P(WriterTest, ASevenBitTerminalGetsNoByteAbove127AndEveryFrameEndsInAscii) {
  for (int i = 0; i < ScreenColumns * ScreenRows; ++i)
    model.Put(i / 80, i % 80, static_cast<uint8_t>(i % 256), static_cast<uint8_t>(i / 7));
  Frame();
  model.Put(3, 3, 0xC4, 0x1E);  // one cell of line drawing changed
  Frame();
  ExpectShown();
  if (charset == Charset::Ascii) {
    for (unsigned char b : sent) ASSERT_LT(b, 0x80) << "a byte the terminal takes as a control";
    EXPECT_NE(sent.find("\x1b(0"), std::string::npos);
    EXPECT_EQ(sent.substr(sent.rfind("\x1b(")).substr(0, 3), "\x1b(B");
  }
  // Whatever the frame drew, text written after it is plain ASCII.
  vt.Feed("\x1b[1;1Hqx");
  EXPECT_EQ(vt.Cell(0, 0).Char, U'q');
  EXPECT_EQ(vt.Cell(0, 1).Char, U'x');
}

INSTANTIATE_TEST_SUITE_P(Depths, WriterTest,
                         ::testing::Combine(::testing::Values(ColourDepth::TrueColour, ColourDepth::Standard16,
                                                              ColourDepth::Monochrome),
                                            ::testing::Values(Charset::Utf8, Charset::Ascii)),
                         [](const auto& info) {
                           std::string name;
                           switch (std::get<0>(info.param)) {
                             case ColourDepth::TrueColour: name = "TrueColour"; break;
                             case ColourDepth::Standard16: name = "Standard16"; break;
                             default: name = "Monochrome"; break;
                           }
                           return name + (std::get<1>(info.param) == Charset::Utf8 ? "Utf8" : "Ascii");
                         });

TEST(WriterColours, PcColoursMapToSgrWithRedAndBlueSwapped) {
  TerminalWriter w;
  EXPECT_EQ(w.SgrFor(0x1E, ColourDepth::Standard16), "\x1b[0;93;44m");                     // yellow on blue
  EXPECT_EQ(w.SgrFor(0x4F, ColourDepth::Standard16), "\x1b[0;97;41m");                     // white on red
  EXPECT_EQ(w.SgrFor(0x83, ColourDepth::Standard16), "\x1b[0;36;40;5m");                   // blinking cyan
  EXPECT_EQ(w.SgrFor(0x06, ColourDepth::TrueColour), "\x1b[0;38;2;170;85;0;48;2;0;0;0m");  // brown
  EXPECT_EQ(w.SgrFor(0x70, ColourDepth::Monochrome), "\x1b[0;7m");
  EXPECT_EQ(w.SgrFor(0x09, ColourDepth::Monochrome), "\x1b[0;1;4m");
}

TEST(WriterColours, VideoModeSevenRendersMonochrome) {
  ScreenModel model;
  model.VideoMode = MonochromeMode;
  model.Put(0, 0, 'M', 0x0F);
  TerminalWriter w(ColourDepth::TrueColour);
  std::string out;
  w.Render(model, out);
  VTermScreenView vt;
  vt.Feed(out);
  EXPECT_TRUE(vt.Cell(0, 0).Bold);
  EXPECT_EQ(out.find("38;2"), std::string::npos);
}

}  // namespace
}  // namespace qx
