// The built qx in a pseudo-terminal, with libvterm as the terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "hosts/terminal/hand_back.h"
#include "support/fixtures.h"
#include "support/pty_session.h"

namespace qx {
namespace {

using test::PtyOptions;
using test::PtySession;
using test::SameSettings;
using test::VTermScreenView;

constexpr uint32_t Blue = 0x0000AA, LightCyan = 0x55FFFF;
const std::string& Prompt = test::PagePrompt;

struct TerminalTest : test::TerminalFixture {
  static std::string Row(const VTermScreenView& s, int row) { return s.RowText(row); }
  static void ExpectCell(const VTermScreenView& s, int row, int col, uint32_t fore, uint32_t back) {
    const test::EmulatedCell c = s.Cell(row, col);
    EXPECT_EQ(c.Fore, fore) << "row " << row << " col " << col;
    EXPECT_EQ(c.Back, back) << "row " << row << " col " << col;
  }
  // A frame reaches the terminal in pieces: waits until the emulated screen
  // shows the whole picture, or the time is up, then compares the screens.
  static ::testing::AssertionResult ShowsSoon(PtySession& s, const test::Picture& picture, int timeoutMs = 5000) {
    s.WaitFor([&picture](const VTermScreenView& v) { return test::Differences(v, picture).empty(); }, timeoutMs);
    return test::Shows(s.Screen(), picture);
  }
  static ::testing::AssertionResult ShowsSoon(PtySession& s, const std::string& name, int timeoutMs = 5000) {
    return ShowsSoon(s, test::LoadPicture(name), timeoutMs);
  }
};

TEST_F(TerminalTest, ShowsTheScreenInItsColoursAndEndsWithCode0AndTheTerminalAsBefore) {
  dir.Write("main.kvr", test::documents::FirstPage);
  dir.Write("control.kvr", "list\r\n");
  PtySession s(Options());
  // Header, text with its glyphs, prompt and menu in their colours, the cursor after the prompt.
  ASSERT_TRUE(ShowsSoon(s, "document-end")) << s.Errors();
  s.Send(" ");
  const int status = s.WaitExit();
  ExpectExitCode(status, 0);
  // The final screen stays: header and menu, the view area blank, the cursor at its top-left.
  EXPECT_TRUE(ShowsSoon(s, "end"));
  EXPECT_TRUE(SameSettings(s.Settings(), s.SettingsBefore()));
  EXPECT_EQ(s.Errors(), "");
}

TEST_F(TerminalTest, ABoxOpensAndClosesWithTheCellsBack) {
  dir.Write("main.kvr", test::documents::UnderTheBoxes());
  PtySession s(Options({"COLORTERM=truecolor"}));
  ASSERT_TRUE(ShowsSoon(s, "under-the-boxes"));
  s.Send("c");
  ASSERT_TRUE(ShowsSoon(s, "box-c"));
  s.Send("x");
  // The cells come back after the erase; the prompt on row 24 waits on with the cursor on the menu row.
  test::Picture back = test::LoadPicture("under-the-boxes");
  back.Cursor = test::PictureCursor{1, 25};
  ASSERT_TRUE(ShowsSoon(s, back, 3000));
  s.Send(" ");
  ExpectExitCode(s.WaitExit(), 0);
}

TEST_F(TerminalTest, EscThenYEndsWithTheFarewellOnTheTerminal) {
  dir.Write("main.kvr", test::documents::UnderTheBoxes());
  PtySession s(Options());
  ASSERT_TRUE(ShowsSoon(s, "under-the-boxes"));
  s.Send("\x1b");
  ASSERT_TRUE(ShowsSoon(s, "exit-question"));
  s.Send("Y");
  const int status = s.WaitExit();
  ExpectExitCode(status, 0);
  EXPECT_TRUE(ShowsSoon(s, "farewell"));
  EXPECT_TRUE(SameSettings(s.Settings(), s.SettingsBefore()));
}

TEST_F(TerminalTest, TheRunTimeErrorReportFollowsTheScreenAndTheTerminalIsHandedBack) {
  std::filesystem::create_directory(dir.Path() / "control.kvr");
  PtySession s(Options());
  const int status = s.WaitExit();
  ExpectExitCode(status, 5);
  EXPECT_TRUE(s.Screen().Contains("Runtime error 005 at 0002:0040."));
  EXPECT_TRUE(s.Screen().Contains("Quorlax (QX) 0.9b"));
  EXPECT_TRUE(SameSettings(s.Settings(), s.SettingsBefore()));
}

TEST_F(TerminalTest, WithoutATerminalItSaysSoAndExitsWith1) {
  PtyOptions o = Options();
  o.StdinFromDevNull = true;
  PtySession s(o);
  ExpectExitCode(s.WaitExit(), 1);
  EXPECT_EQ(s.Errors(), "qx: standard input and output must be a terminal\n");
  EXPECT_EQ(s.Output(), "");
}

TEST_F(TerminalTest, ATooSmallTerminalShowsANoticeAndHoldsUntilItIsLargeEnough) {
  dir.Write("main.kvr", "Text that must not go by unseen");
  PtyOptions o = Options();
  o.Rows = 20;
  o.Cols = 70;
  PtySession s(o);
  ASSERT_TRUE(s.WaitForText("Make this window at least 80 × 25, or press Ctrl-C to leave."));
  EXPECT_TRUE(s.Screen().Contains("this window is 70 × 20"));
  s.Pump(200);
  EXPECT_FALSE(s.Screen().Contains("must not go by"));
  s.Resize(25, 80);
  // The whole frame, which the terminal may get in more than one read.
  ASSERT_TRUE(
      s.WaitFor([](const VTermScreenView& v) { return v.Contains(Prompt) && v.RowText(24).rfind("[A]", 0) == 0; }));
  EXPECT_TRUE(s.Screen().Contains("must not go by unseen"));
  // Smaller again while the prompt waits, then larger: everything repainted.
  s.Resize(24, 80);
  ASSERT_TRUE(s.WaitForText("this window is 80 × 24"));
  s.Resize(30, 100);
  ASSERT_TRUE(
      s.WaitFor([](const VTermScreenView& v) { return v.Contains(Prompt) && v.RowText(24).rfind("[A]", 0) == 0; }));
  EXPECT_EQ(Row(s.Screen(), 0).substr(0, 18), " Quorlax (QX) 0.9b");
  s.Send(" ");
  ExpectExitCode(s.WaitExit(), 0);
  EXPECT_TRUE(SameSettings(s.Settings(), s.SettingsBefore()));
}

TEST_F(TerminalTest, SignalsThatEndTheProgramHandTheTerminalBackFirst) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGSEGV}) {
    dir.Write("main.kvr", "Waiting at the prompt");
    PtySession s(Options());
    ASSERT_TRUE(s.WaitForText(Prompt));
    s.Signal(sig);
    const int status = s.WaitExit();
    ExpectSignalled(status, sig);
    EXPECT_TRUE(SameSettings(s.Settings(), s.SettingsBefore())) << strsignal(sig);
    EXPECT_TRUE(s.Screen().Contains("Waiting at the prompt")) << "the screen stays";
  }
}

// What a signal's hand-back writes: the modes and colours the terminal
// had, then the cursor where qx left it, at a prompt and at the exit question.
TEST_F(TerminalTest, ASignalsHandBackLeavesTheCursorWhereQxHadIt) {
  struct Case {
    const char* keys;
    const char* shown;
  };
  for (const Case& c : {Case{"", "under-the-boxes"}, Case{"\x1b", "exit-question"}}) {
    dir.Write("main.kvr", test::documents::UnderTheBoxes());
    PtySession s(Options());
    ASSERT_TRUE(ShowsSoon(s, "under-the-boxes"));
    if (*c.keys) s.Send(c.keys);
    const test::Picture shown = test::LoadPicture(c.shown);
    ASSERT_TRUE(ShowsSoon(s, shown)) << c.shown;
    ASSERT_TRUE(shown.Cursor) << c.shown;
    const size_t before = s.Output().size();
    s.Signal(SIGTERM);
    ExpectSignalled(s.WaitExit(), SIGTERM);
    EXPECT_EQ(s.Output().substr(before), std::string(HandBack) + "\x1b[" + std::to_string(shown.Cursor->Row) + ";" +
                                             std::to_string(shown.Cursor->Column) + "H")
        << c.shown;
  }
}

TEST_F(TerminalTest, EverySignalThatWouldEndTheProgramHandsTheTerminalBackTheRealTimeOnesToo) {
  for (int sig :
       {SIGIO, SIGPWR, SIGVTALRM, SIGPROF, SIGSYS, SIGTRAP, SIGSTKFLT, SIGXCPU, SIGRTMIN, SIGRTMIN + 7, SIGRTMAX}) {
    dir.Write("main.kvr", "Waiting at the prompt");
    PtySession s(Options());
    ASSERT_TRUE(s.WaitForText(Prompt)) << sig;
    s.Signal(sig);
    ExpectSignalled(s.WaitExit(), sig);
    EXPECT_TRUE(SameSettings(s.Settings(), s.SettingsBefore())) << sig << " " << strsignal(sig);
    EXPECT_TRUE(s.Screen().Contains("Waiting at the prompt")) << sig;
  }
}

TEST_F(TerminalTest, StopAndContinueRestoreThenTakeTheTerminalBackAndRepaint) {
  dir.Write("main.kvr", "Stopped and continued");
  PtySession s(Options());
  ASSERT_TRUE(s.WaitForText(Prompt));
  s.Signal(SIGTSTP);
  for (int i = 0; i < 500 && !s.Stopped(); ++i) s.Pump(10);
  ASSERT_TRUE(s.Stopped());
  EXPECT_TRUE(SameSettings(s.Settings(), s.SettingsBefore())) << "restored while stopped";
  // Something else draws on the terminal meanwhile, and leaves it in the
  // line-drawing set and in insert mode.
  s.Screen().Feed("\x1b[H\x1b[2Jshell output\x1b(0\x1b[4h");
  const size_t sent = s.Output().size();
  s.Signal(SIGCONT);
  ASSERT_TRUE(s.WaitForText(Prompt));
  EXPECT_GT(s.Output().size(), sent);
  EXPECT_TRUE(s.Screen().Contains("Stopped and continued"));
  EXPECT_EQ(Row(s.Screen(), 0).substr(0, 18), " Quorlax (QX) 0.9b") << "the modes were reset";
  EXPECT_FALSE(SameSettings(s.Settings(), s.SettingsBefore())) << "raw again";
  s.Send("q");
  ExpectExitCode(s.WaitExit(), 0);
  EXPECT_TRUE(SameSettings(s.Settings(), s.SettingsBefore()));
}

TEST_F(TerminalTest, WhenTheTerminalGoesAwayTheProgramEndsAsByAHangup) {
  dir.Write("main.kvr", "Nobody reads this");
  PtySession s(Options());
  ASSERT_TRUE(s.WaitForText(Prompt));
  s.CloseTerminal();
  const int status = s.WaitExit();
  ExpectSignalled(status, SIGHUP);
}

TEST_F(TerminalTest, KeysFromTheTerminalReachTheViewerDecoded) {
  dir.Write("main.kvr", "x\xF7y");
  PtySession s(Options());
  ASSERT_TRUE(s.WaitForText(Prompt));
  s.Send("\x1b[20~");  // F9: ends the page break, then opens box C
  ASSERT_TRUE(s.WaitForText("KVR Bulletin Boards"));
  s.Send("x");
  ASSERT_TRUE(s.WaitFor([](const VTermScreenView& v) { return !v.Contains("KVR Bulletin"); }));
  ASSERT_TRUE(s.WaitFor([](const VTermScreenView& v) { return v.RowText(2).substr(0, 1) == "y"; }));
  s.Send("\x1b[1;5A");  // Ctrl+Up ends the last prompt
  ExpectExitCode(s.WaitExit(), 0);
}

TEST_F(TerminalTest, KeysTypedBeforeTheStartAreKeptAndTheFirstPollSeesThem) {
  dir.Write("main.kvr", "one page");
  PtyOptions o = Options();
  o.TypeAhead = "a";  // waiting in the terminal before qx runs
  PtySession s(o);
  // Box A as the stream opens it (1.0b, not the prompt's 0.9b), before the document's first character.
  ASSERT_TRUE(s.WaitForText("Using Quorlax (QX) Version 1.0b"));
  EXPECT_EQ(Row(s.Screen(), 2), std::string(80, ' '));
  s.Send(" ");
  ASSERT_TRUE(s.WaitFor([](const VTermScreenView& v) { return v.RowText(3).rfind(Prompt, 0) == 0; }));
  EXPECT_EQ(Row(s.Screen(), 2).substr(0, 9), "one page ");
  s.Send(" ");
  ExpectExitCode(s.WaitExit(), 0);
}

TEST_F(TerminalTest, ALoneEscWaitsForEscDelayBeforeItCounts) {
  dir.Write("main.kvr", "text");
  PtySession s(Options({"ESCDELAY=300"}));
  ASSERT_TRUE(s.WaitForText(Prompt));
  s.Send("\x1b");
  s.Pump(150);
  EXPECT_FALSE(s.Screen().Contains("Do you want to exit?"));
  ASSERT_TRUE(s.WaitForText("Do you want to exit?", 2000));
  s.Send("n");
  ASSERT_TRUE(s.WaitFor([](const VTermScreenView& v) { return !v.Contains("Do you want"); }));
  s.Send(" ");
  ExpectExitCode(s.WaitExit(), 0);
}

TEST_F(TerminalTest, TheBellCharacterRingsTheTerminalsBell) {
  dir.Write("main.kvr", "ding\x07");
  PtySession s(Options());
  ASSERT_TRUE(s.WaitForText(Prompt));
  EXPECT_EQ(s.Screen().Bells(), 1);
  EXPECT_EQ(Row(s.Screen(), 2).substr(0, 5), "ding ");
  s.Send(" ");
  ExpectExitCode(s.WaitExit(), 0);
}

TEST_F(TerminalTest, TrueColourAndMonochromeFollowTheEnvironment) {
  dir.Write("main.kvr", "colours");
  {
    PtySession s(Options({"COLORTERM=truecolor"}));
    ASSERT_TRUE(s.WaitForText(Prompt));
    EXPECT_NE(s.Output().find("38;2;85;255;255"), std::string::npos) << "exact light cyan";
    ExpectCell(s.Screen(), 0, 0, LightCyan, Blue);
    s.Send(" ");
    ExpectExitCode(s.WaitExit(), 0);
  }
  {
    PtySession s(Options({"NO_COLOR=1"}));
    ASSERT_TRUE(s.WaitForText(Prompt));
    // Every colour sequence only resets, emboldens, underlines, blinks or reverses.
    const std::regex sgr("\x1b\\[([0-9;]*)m");
    const std::string out = s.Output();
    for (auto it = std::sregex_iterator(out.begin(), out.end(), sgr); it != std::sregex_iterator(); ++it)
      EXPECT_TRUE(std::regex_match((*it)[1].str(), std::regex("[01457;]*"))) << (*it)[1].str();
    EXPECT_TRUE(s.Screen().Cell(0, 1).Bold) << "light cyan is a bright foreground";
    s.Send(" ");
    ExpectExitCode(s.WaitExit(), 0);
  }
}

// A control file with LF alone between its names is read, as DOS read it,
// as one line; its maker is told so after the run, and only then.
TEST_F(TerminalTest, AControlFileOfLfLineEndsIsReadAsOneLineAndSaidAfterTheRun) {
  struct Case {
    const char* control;
    bool told;
  };
  for (const Case& c : {Case{"Title\nA.KVR\nB.KVR\n", true}, Case{"Title\r\nA.KVR\r\n", false}}) {
    SCOPED_TRACE(c.control);
    dir.Write("MAIN.KVR", "the main page");
    dir.Write("A.KVR", "the article");
    dir.Write("CONTROL.KVR", c.control);
    PtySession s(Options());
    ASSERT_TRUE(s.WaitForText("Press any key to continue..."));
    EXPECT_EQ(s.Errors(), "") << "nothing over the screen";
    s.Send(" ");
    if (!c.told) {
      ASSERT_TRUE(s.WaitForText("the article"));
      s.Send(" ");
    }
    ExpectExitCode(s.WaitExit(), 0);
    const std::string note =
        c.told ? "qx: control.kvr ends its lines with LF alone, which QX reads, as DOS did, as one long line: "
                 "each name needs CR LF after it\n"
               : "";
    EXPECT_EQ(s.Errors(), note);
  }
}

}  // namespace
}  // namespace qx
