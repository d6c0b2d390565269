// The built qx on terminals that are not what it would like: a terminal not
// in UTF-8 mode, modes an earlier program left behind, a window too small,
// no controlling terminal, one that cannot be driven.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/pty_session.h"
#include "support/scratch_dir.h"

namespace qx {
namespace {

using test::PtyOptions;
using test::PtySession;
using test::SameSettings;
using test::VTermScreenView;

const std::string& Prompt = test::PagePrompt;

std::vector<std::string> Rows(const VTermScreenView& v) {
  std::vector<std::string> rows;
  for (int r = 0; r < v.Rows(); ++r) rows.push_back(v.RowText(r));
  return rows;
}

// The prompt and the menu row below it: the whole frame has come (a frame
// may reach the terminal in more than one read).
bool AtPrompt(const VTermScreenView& v) { return v.Contains(Prompt) && v.RowText(24).rfind("[A]", 0) == 0; }
// Box A whole, its bottom-right corner last.
bool BoxAShown(const VTermScreenView& v) {
  return v.RowText(17).find("Press any key") != std::string::npos && v.Cell(18, 68).Char != U' ';
}

struct OddTerminalTest : test::TerminalFixture {
  // The screen at the first prompt and with box A open over it, then the end.
  struct Seen {
    std::vector<std::string> AtPrompt, WithBox;
  };
  Seen Run(const PtyOptions& o) {
    Seen seen;
    PtySession s(o);
    EXPECT_TRUE(s.WaitFor(AtPrompt)) << s.Errors();
    seen.AtPrompt = Rows(s.Screen());
    s.Send("a");
    EXPECT_TRUE(s.WaitFor(BoxAShown));
    seen.WithBox = Rows(s.Screen());
    s.Send("x");
    s.WaitFor([](const VTermScreenView& v) { return !v.Contains("Using Quorlax"); });
    s.Send(" ");
    ExpectExitCode(s.WaitExit(), 0);
    EXPECT_TRUE(SameSettings(s.Settings(), s.SettingsBefore()));
    EXPECT_TRUE(s.Screen().CursorVisible());
    EXPECT_FALSE(s.Screen().MouseReporting());
    return seen;
  }
};

TEST_F(OddTerminalTest, OutsideAUtf8LocaleOnlySevenBitsGoOutAndADocumentCannotDriveTheTerminal) {
  // On a terminal not in UTF-8 mode, the UTF-8 of these glyphs would hold
  // C1 controls: ╛ (BEh) ends in 9Bh, CSI; ═ (CDh) in 90h, DCS.
  struct Case {
    const char* What;
    std::string Document;
    std::string Shown;  // the view area's first row, as the terminal shows it
  };
  const Case cases[] = {
      {"a cursor move over the header",
       "\xBE"
       "1;1HHACKED",
       "┘1;1HHACKED"},
      {"the cursor hidden and the mouse on", "\xBE?25l\xBE?1000h", "┘?25l┘?1000h"},
      {"a rule of double lines", "\xCD\xCD\xCD title \xCD\xCD\xCD \xB0\xB1\xB2\xDB", "─── title ─── ▒▒▒▒"},
      {"letters and symbols",
       "caf\x82 \x9c"
       "5 \xE3r\xFD \x01\x1B",
       "cafe L5 pr2 o<"},
  };
  PtyOptions o = Options({"LC_ALL=C"});
  o.EightBit = true;
  dir.Write("main.kvr", "clean");
  const Seen clean = Run(o);
  for (const Case& c : cases) {
    dir.Write("main.kvr", c.Document);
    PtySession s(o);
    ASSERT_TRUE(s.WaitFor(AtPrompt)) << c.What;
    const std::vector<std::string> rows = Rows(s.Screen());
    for (int r : {0, 1, 24}) EXPECT_EQ(rows[r], clean.AtPrompt[r]) << c.What << ", row " << r;
    EXPECT_EQ(rows[2].substr(0, c.Shown.size()), c.Shown) << c.What;
    for (unsigned char b : s.Output()) ASSERT_LT(b, 0x80) << c.What;
    s.Send(" ");
    ExpectExitCode(s.WaitExit(), 0);
    EXPECT_TRUE(s.Screen().CursorVisible()) << c.What;
    EXPECT_FALSE(s.Screen().MouseReporting()) << c.What;
  }
  // Box A's frame in the terminal's line drawing: ╒═══╕ as single lines.
  EXPECT_EQ(clean.WithBox[5].substr(7, 9), "┌──");
}

TEST_F(OddTerminalTest, AUtf8LocaleWhoseNameDoesNotSaySoIsAskedOfItsFiles) {
  // The system's C.utf8 under a name with no character set in it, in a
  // folder of locales of the test's own.
  const std::filesystem::path system = "/usr/lib/locale/C.utf8";
  ASSERT_TRUE(std::filesystem::is_directory(system)) << "Debian's libc-bin installs " << system;
  test::ScratchDir locales;
  std::filesystem::copy(system, locales.Path() / "qq_QQ", std::filesystem::copy_options::recursive);
  // The C library's newlocale never frees its copy of LOCPATH (28 bytes,
  // once): LeakSanitizer, in a sanitizer build, is told of that one.
  locales.Write("lsan.supp", "leak:__argz_add_sep\n");
  const std::string lsan = "LSAN_OPTIONS=suppressions=" + (locales.Path() / "lsan.supp").string();
  dir.Write("main.kvr", "\xCD\xCD\xCD title \xCD\xCD\xCD");
  struct Case {
    const char* What;
    std::vector<std::string> Env;
    std::string Shown;
  };
  const Case cases[] = {
      {"the locale found: UTF-8", {"LC_ALL=qq_QQ", "LOCPATH=" + locales.Path().string(), lsan}, "═══ title ═══"},
      {"no such locale: the name tells, ASCII", {"LC_ALL=qq_QQ"}, "─── title ───"},
  };
  for (const Case& c : cases) {
    PtyOptions o = Options(c.Env);
    PtySession s(o);
    ASSERT_TRUE(s.WaitFor(AtPrompt)) << c.What << s.Errors();
    EXPECT_EQ(s.Screen().RowText(2).substr(0, c.Shown.size()), c.Shown) << c.What;
    s.Send(" ");
    ExpectExitCode(s.WaitExit(), 0);
  }
}

TEST_F(OddTerminalTest, ModesAnEarlierProgramLeftAreResetAtTheStart) {
  struct Case {
    const char* What;
    std::string Preamble;
  };
  const Case cases[] = {
      {"G0 the line-drawing set (cat of a binary)", "\x1b(0"},
      {"G1 the line-drawing set, shifted out", "\x1b)0\x0e"},
      {"insert mode", "\x1b[4h"},
      {"origin mode in a scroll region", "\x1b[5;20r\x1b[?6h"},
      {"no autowrap, the cursor hidden", "\x1b[?7l\x1b[?25l"},
  };
  dir.Write("main.kvr", "A document of some words,\r\nin two lines.");
  const Seen clean = Run(Options());
  for (const Case& c : cases) {
    PtyOptions o = Options();
    o.Preamble = c.Preamble;
    const Seen seen = Run(o);
    EXPECT_EQ(seen.AtPrompt, clean.AtPrompt) << c.What;
    EXPECT_EQ(seen.WithBox, clean.WithBox) << c.What;
  }
}

TEST_F(OddTerminalTest, At80x24TheNoticeSaysWhatToDoAndCtrlCQOrEscLeaveWithCode1) {
  dir.Write("main.kvr", "never shown");
  struct Case {
    std::string Key;
    const char* Name;
  };
  for (const Case& c : {Case{"\x03", "Ctrl-C"}, Case{"q", "q"}, Case{"\x1b", "ESC"}}) {
    PtyOptions o = Options();
    o.Rows = 24;
    PtySession s(o);
    ASSERT_TRUE(s.WaitForText("or press Ctrl-C to leave.")) << c.Name;
    EXPECT_EQ(s.Screen().RowText(0).substr(0, 59), "QX shows a screen of 80 × 25, and this window is 80 × 24.");
    EXPECT_EQ(s.Screen().RowText(1).substr(0, 61), "Make this window at least 80 × 25, or press Ctrl-C to leave.");
    EXPECT_EQ(s.Screen().RowText(2).substr(0, 63), "Or press Enter to read it one row short, without its title row.");
    s.Send(c.Key);
    ExpectExitCode(s.WaitExit(), 1);
    EXPECT_EQ(s.Errors(),
              std::string("qx: left by ") + c.Name + " at the notice: this window is 80 x 24, and QX needs 80 x 25\n");
    EXPECT_TRUE(SameSettings(s.Settings(), s.SettingsBefore())) << c.Name;
    EXPECT_FALSE(s.Screen().Contains("Make this window")) << c.Name << ": the notice is gone";
    EXPECT_FALSE(s.Screen().Contains("never shown")) << c.Name;
    EXPECT_TRUE(s.Screen().CursorVisible()) << c.Name;
  }
}

// A picture's text and cursor (0-based), to compare a shorter screen with.
struct Frame {
  std::vector<std::string> Rows;
  int CursorRow = -1, CursorColumn = -1;
};
Frame FrameOf(const test::Picture& p) {
  Frame f;
  for (int r = 1; r <= ScreenRows; ++r) f.Rows.push_back(p.Text(r));
  if (p.Cursor) {
    f.CursorRow = p.Cursor->Row - 1;
    f.CursorColumn = p.Cursor->Column - 1;
  }
  return f;
}
// Whether V shows Whole one row short: its top row left off, every other
// row and the cursor one row up.
bool OneRowUp(const VTermScreenView& v, const Frame& whole) {
  for (int r = 1; r < ScreenRows; ++r)
    if (v.RowText(r - 1) != whole.Rows[r]) return false;
  int row = -1, column = -1;
  v.Cursor(row, column);
  return row == whole.CursorRow - 1 && column == whole.CursorColumn;
}

TEST_F(OddTerminalTest, At80x24EnterShowsTheScreenOneRowShortAndResizesRedrawIt) {
  dir.Write("main.kvr", test::documents::UnderTheBoxes());
  const test::Picture boxPicture = test::LoadPicture("box-a-prompt");
  const Frame end = FrameOf(test::LoadPicture("under-the-boxes")), box = FrameOf(boxPicture),
              question = FrameOf(test::LoadPicture("exit-question"));
  // Box A closed: the cells back, the cursor on the menu row.
  Frame closed = end;
  closed.CursorRow = 24;
  closed.CursorColumn = 0;
  ASSERT_NE(end.Rows[0], end.Rows[1]);

  PtyOptions o = Options();
  o.Rows = 24;
  PtySession s(o);
  ASSERT_TRUE(s.WaitForText("without its title row."));
  EXPECT_FALSE(s.Screen().Contains("Under the boxes"));
  s.Send("\r");
  // The document streams one row short, scrolling as on the whole screen.
  ASSERT_TRUE(s.WaitFor([&end](const VTermScreenView& v) { return OneRowUp(v, end); }))
      << "top row: " << s.Screen().RowText(0);
  s.Send("a");
  ASSERT_TRUE(s.WaitFor([&box](const VTermScreenView& v) { return OneRowUp(v, box); }))
      << "top row: " << s.Screen().RowText(0);
  // 25 rows: the whole screen, the title row with it.
  s.Resize(25, 80);
  s.WaitFor([&boxPicture](const VTermScreenView& v) { return test::Differences(v, boxPicture).empty(); });
  ASSERT_TRUE(test::Shows(s.Screen(), boxPicture));
  // 23 rows: the notice again, without the way in.
  s.Resize(23, 80);
  ASSERT_TRUE(s.WaitForText("or press Ctrl-C to leave."));
  EXPECT_EQ(s.Screen().RowText(0).substr(0, 59), "QX shows a screen of 80 × 25, and this window is 80 × 23.");
  EXPECT_FALSE(s.Screen().Contains("Enter"));
  // Back at 24 rows the reader's choice holds: one row short without asking.
  s.Resize(24, 80);
  ASSERT_TRUE(s.WaitFor([&box](const VTermScreenView& v) { return OneRowUp(v, box); }))
      << "top row: " << s.Screen().RowText(0);
  // Keys work as on the whole screen.
  s.Send("x");
  ASSERT_TRUE(s.WaitFor([&closed](const VTermScreenView& v) { return OneRowUp(v, closed); }));
  s.Send("\x1b");
  ASSERT_TRUE(s.WaitFor([&question](const VTermScreenView& v) { return OneRowUp(v, question); }));
  s.Send("Y");
  ExpectExitCode(s.WaitExit(), 0);
  EXPECT_EQ(s.Errors(), "");
  EXPECT_TRUE(SameSettings(s.Settings(), s.SettingsBefore()));
  EXPECT_TRUE(s.Screen().CursorVisible());
}

TEST_F(OddTerminalTest, KeysTypedAtTheNoticeNeverReachTheViewerButKeysTypedBeforeItDo) {
  dir.Write("main.kvr", "held at the notice");
  PtyOptions o = Options();
  o.Rows = 24;
  o.TypeAhead = "b";  // type-ahead: kept
  PtySession s(o);
  ASSERT_TRUE(s.WaitForText("or press Ctrl-C to leave."));
  s.Send("cd a");                    // at the notice: dropped
  s.Send("\x1b[200~quit\x1b[201~");  // a paste, its q too
  s.Pump(100);
  s.Resize(25, 80);
  ASSERT_TRUE(s.WaitForText("Members of Korvane"));
  s.Send(" ");
  ASSERT_TRUE(s.WaitFor([](const VTermScreenView& v) { return v.RowText(3).rfind(Prompt, 0) == 0; }));
  s.Pump(300);
  for (const char* box : {"KVR Bulletin Boards", "If you wish to be", "Using Quorlax"})
    EXPECT_EQ(s.Output().find(box), std::string::npos) << box;
  EXPECT_EQ(s.Screen().RowText(2).substr(0, 18), "held at the notice");
  s.Send(" ");
  ExpectExitCode(s.WaitExit(), 0);
}

TEST_F(OddTerminalTest, WithoutAControllingTerminalTheSizeIsReadAgainBeforeEachFrame) {
  dir.Write("main.kvr", "no signal tells of a resize");
  PtyOptions o = Options();
  o.Rows = 24;
  o.NoControllingTerminal = true;
  PtySession s(o);
  ASSERT_TRUE(s.WaitForText("or press Ctrl-C to leave."));
  s.Resize(25, 80);
  ASSERT_TRUE(s.WaitForText(Prompt));
  EXPECT_TRUE(s.Screen().Contains("no signal tells of a resize"));
  s.Send(" ");
  ExpectExitCode(s.WaitExit(), 0);
  EXPECT_TRUE(SameSettings(s.Settings(), s.SettingsBefore()));
}

// Times qx has gone to sleep so far (it wakes once for each).
long Sleeps(pid_t pid) { return test::ProcessStatus(pid, "voluntary_ctxt_switches"); }

TEST_F(OddTerminalTest, OnItsControllingTerminalTheNoticeWaitsForTheResizeSignalWithoutWakingUp) {
  // A resize of the controlling terminal is signalled: nothing to look at meanwhile.
  dir.Write("main.kvr", "after the resize");
  PtyOptions o = Options();
  o.Rows = 24;
  PtySession s(o);
  ASSERT_TRUE(s.WaitForText("or press Ctrl-C to leave."));
  s.Pump(100);
  const long before = Sleeps(s.Pid());
  ASSERT_GE(before, 0) << "the count of sleeps cannot be read";
  usleep(1200 * 1000);
  EXPECT_EQ(Sleeps(s.Pid()), before) << "woken while nothing happened";
  s.Resize(25, 80);
  ASSERT_TRUE(s.WaitForText("after the resize"));
  s.Send(" ");
  ExpectExitCode(s.WaitExit(), 0);
}

TEST_F(OddTerminalTest, ATerminalThatCannotPlaceTheCursorIsRefusedUntouched) {
  dir.Write("main.kvr", "never shown");
  for (const char* term : {"dumb", "unknown"}) {
    PtySession s(Options({std::string("TERM=") + term}));
    ExpectExitCode(s.WaitExit(), 1);
    EXPECT_EQ(s.Errors(), std::string("qx: this terminal (TERM=") + term +
                              ") cannot place the cursor, and QX needs one that can\n");
    EXPECT_EQ(s.Output(), "") << term << ": nothing reaches the terminal";
    EXPECT_TRUE(SameSettings(s.Settings(), s.SettingsBefore())) << term;
  }
  // An unset TERM is taken as xterm.
  PtySession s(Options({"TERM"}));
  ASSERT_TRUE(s.WaitForText("never shown"));
  s.Send(" ");
  ExpectExitCode(s.WaitExit(), 0);
}

}  // namespace
}  // namespace qx
