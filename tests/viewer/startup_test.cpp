// Start-up, screen layout, the document stream and the control file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/fixtures.h"
#include "viewer/texts.h"

namespace qx {
namespace {

using test::AllAttr;
using test::Dump;
using test::RowText;

const std::string& Prompt = test::PagePrompt;

using ViewerTest = test::ViewerFixture;

TEST_F(ViewerTest, WithNoDocumentsTheLayoutIsPaintedAndTheProgramEndsWithCode0) {
  run.Go();
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Report, "");
  const ScreenModel& s = run.Screen;
  EXPECT_EQ(RowText(s, 1), std::string(texts::HeaderRow1) + " ");
  EXPECT_EQ(RowText(s, 2), std::string(texts::HeaderRow2) + "    ");
  EXPECT_EQ(RowText(s, 1).substr(63, 16), "Korvane Kronicle");
  EXPECT_EQ(RowText(s, 2).substr(4, 13), "Stray Voltage");
  EXPECT_TRUE(AllAttr(s, 1, 1, 80, 0x1B));
  EXPECT_TRUE(AllAttr(s, 2, 1, 80, 0x1B));
  for (int r = 3; r <= 24; ++r) {
    EXPECT_EQ(RowText(s, r), std::string(80, ' '));
    EXPECT_TRUE(AllAttr(s, r, 1, 80, 0x0B)) << "row " << r;
  }
  EXPECT_EQ(RowText(s, 25), "[A] Quorlax Credits  [B] Kvr Members  [C] Kvr Sites  [D] Membership  [ESC] Quit ");
  struct Span {
    int from, to;
    uint8_t attr;
  };
  for (const Span& span : {Span{1, 3, 0x1E}, Span{4, 19, 0x1F}, Span{20, 24, 0x1E}, Span{25, 36, 0x1F},
                           Span{37, 41, 0x1E}, Span{42, 51, 0x1F}, Span{52, 56, 0x1E}, Span{57, 67, 0x1F},
                           Span{68, 74, 0x1E}, Span{75, 79, 0x1F}, Span{80, 80, 0x1B}})
    EXPECT_TRUE(AllAttr(s, 25, span.from, span.to, span.attr)) << "menu columns " << span.from;
  // At the end the cursor is at the view area's top-left cell.
  EXPECT_EQ(std::make_tuple(s.CursorColumn, s.CursorRow), std::make_tuple(0, 2));
  // A missing control file is created empty; no other file is written.
  EXPECT_EQ(dir.Read("control.kvr"), std::string());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
}

TEST_F(ViewerTest, ADocumentStreamsInWhiteOnBlackAndEndsAtAPrompt) {
  dir.Write("main.kvr", "Hello,\r\nworld");
  run.Host.Press(' ');
  run.Go();
  EXPECT_EQ(run.ExitCode, 0);
  const ScreenModel& s = AtWait(0);
  EXPECT_EQ(Dump(s, 3, 6), "Hello,\nworld\n" + std::string(Prompt) + "\n\n");
  EXPECT_TRUE(AllAttr(s, 4, 1, 5, 0x0F));
  EXPECT_TRUE(AllAttr(s, 5, 1, 30, 0x0E));
  EXPECT_EQ(std::make_tuple(s.CursorColumn, s.CursorRow), std::make_tuple(30, 4));
  // After the last prompt: the view area blank in white on black, header and menu kept.
  EXPECT_EQ(Dump(run.Screen, 3, 24), std::string(22, '\n'));
  EXPECT_TRUE(AllAttr(run.Screen, 3, 1, 80, 0x0F));
  EXPECT_EQ(RowText(run.Screen, 25).substr(0, 3), "[A]");
}

TEST_F(ViewerTest, TheEndOfADocumentIsTestedAfterEachCharacterIsWritten) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string shown;  // row 3 at the prompt
  };
  const Case cases[] = {
      {"empty document", "", test::Glyph(26)},
      {"26 ends the document", "ab\x1a" "cd", "ab"},
      {"a first 26 is shown", "\x1a" "xy", test::Glyph(26) + "xy"},
      {"every other byte is a glyph", "\x01\x09\x1b\xff", test::Glyph(1) + test::Glyph(9) + test::Glyph(27) + test::Glyph(255)},
  };
  for (const Case& c : cases) {
    test::ScratchDir d;
    test::Run r;
    r.Host.KeepScreensAtWaits(true);
    d.Write("main.kvr", c.bytes);
    r.Host.Press(' ');
    r.Go();
    std::string row = RowText(r.Host.ScreensAtWaits().at(0), 3);
    EXPECT_EQ(row.substr(0, c.shown.size()), c.shown) << c.what;
    EXPECT_EQ(RowText(r.Host.ScreensAtWaits().at(0), 4).substr(0, 30), Prompt) << c.what;
  }
}

TEST_F(ViewerTest, ALineOf80CharactersLeavesAnEmptyRowAfterIt) {
  dir.Write("main.kvr", std::string(80, '=') + "\r\nnext\r\n");
  run.Host.Press(' ');
  run.Go();
  EXPECT_EQ(Dump(AtWait(0), 3, 7), std::string(80, '=') + "\n\nnext\n\n" + Prompt + "\n");
}

TEST_F(ViewerTest, ALongDocumentScrollsInsideTheViewAreaOnly) {
  std::string doc;
  for (int i = 1; i <= 40; ++i) doc += "line " + std::to_string(i) + "\r\n";
  dir.Write("main.kvr", doc);
  run.Host.Press(' ');
  run.Go();
  const ScreenModel& s = AtWait(0);
  EXPECT_EQ(RowText(s, 1), std::string(texts::HeaderRow1) + " ");
  EXPECT_EQ(RowText(s, 25).substr(0, 3), "[A]");
  // 40 lines, the empty row after the last line end, and the prompt: 42 rows in 22.
  EXPECT_EQ(Dump(s, 3, 3), "line 21\n");
  EXPECT_EQ(Dump(s, 22, 24), "line 40\n\n" + std::string(Prompt) + "\n");
}

TEST_F(ViewerTest, ControlFileNamesTheDocumentsAfterItsFirstLine) {
  const std::string control = "title line, not a document\r\nfirst.kvr\r\nmissing.kvr\r\n\r\nsecond.kvr\r\n";
  dir.Write("control.kvr", control);
  dir.Write("first.kvr", "one");
  dir.Write("second.kvr", "two");
  dir.Write("title line, not a document", "never shown");
  run.Host.Press(' ').Press(' ');
  run.Go();
  EXPECT_EQ(run.ExitCode, 0);
  ASSERT_EQ(run.Host.ScreensAtWaits().size(), 2u);
  EXPECT_EQ(RowText(AtWait(0), 3).substr(0, 3), "one");
  EXPECT_EQ(RowText(AtWait(1), 3).substr(0, 3), "two");
  EXPECT_EQ(dir.Read("control.kvr"), control) << "the control file is never written";
}

TEST_F(ViewerTest, LfAloneDoesNotEndAControlLine) {
  // LF-only: one line, the ignored first one, so nothing is shown.
  dir.Write("control.kvr", "first\nmain2.kvr\n");
  dir.Write("main2.kvr", "never");
  run.Go();
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_TRUE(run.Host.ScreensAtWaits().empty());
}

TEST_F(ViewerTest, AControlNameOf255CharactersOpensThatFile) {
  const std::string dirName(200, 'd');
  std::filesystem::create_directory(dirName);
  const std::string name = dirName + "/" + std::string(54, 'f');
  ASSERT_EQ(name.size(), 255u);
  dir.Write(name, "found");
  dir.Write("control.kvr", "first\r\n" + name + "ignored tail\r\n");
  run.Host.Press(' ');
  run.Go();
  ASSERT_EQ(run.Host.ScreensAtWaits().size(), 1u);
  EXPECT_EQ(RowText(AtWait(0), 3).substr(0, 5), "found");
}

TEST_F(ViewerTest, EmptyNamesDirectoriesAndTerminalsAreSkippedNeverRead) {
  int master, slave;
  char slaveName[256];
  ASSERT_EQ(openpty(&master, &slave, slaveName, nullptr, nullptr), 0);
  std::filesystem::create_directory("adir");
  dir.Write("control.kvr", "first\r\n\r\nadir\r\n" + std::string(slaveName) + "\r\nlast.kvr\r\n\r\n");
  dir.Write("last.kvr", "last");
  run.Host.Press(' ');
  run.Go();  // would wait for ever on the terminal or standard input
  close(master);
  close(slave);
  EXPECT_EQ(run.ExitCode, 0);
  ASSERT_EQ(run.Host.ScreensAtWaits().size(), 1u);
  EXPECT_EQ(RowText(AtWait(0), 3).substr(0, 4), "last");
}

TEST_F(ViewerTest, WithoutMainTheFirstControlDocumentStartsAtTheTopLeft) {
  dir.Write("control.kvr", "first\r\ndoc.kvr");
  dir.Write("doc.kvr", "here");
  run.Host.Press(' ');
  run.Go();
  EXPECT_EQ(RowText(AtWait(0), 3).substr(0, 4), "here");
}

TEST_F(ViewerTest, AControlFileThatCannotBeOpenedNorCreatedEndsWithTheReport) {
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string report;
    int code;
  };
  const Case cases[] = {
      {"directory", [] { std::filesystem::create_directory("control.kvr"); }, "Runtime error 005 at 0002:0040.\r\n", 5},
      {"dangling link", [] { std::filesystem::create_symlink("nowhere/control", "control.kvr"); },
       "Runtime error 080 at 0002:0050.\r\n", 80},
      // A device holds no names: refused as a directory is, never read.
      {"link to /dev/zero", [] { std::filesystem::create_symlink("/dev/zero", "control.kvr"); },
       "Runtime error 005 at 0002:0040.\r\n", 5},
      {"link to /dev/null", [] { std::filesystem::create_symlink("/dev/null", "control.kvr"); },
       "Runtime error 005 at 0002:0040.\r\n", 5},
  };
  for (const Case& c : cases) {
    test::ScratchDir d;
    test::Run r;
    c.make();
    d.Write("main.kvr", "shown first");
    r.Host.Press(' ');
    r.Go();
    EXPECT_EQ(r.ExitCode, c.code) << c.what;
    EXPECT_EQ(r.Report, c.report) << c.what;
    // Nothing tidied: the screen as the program left it.
    EXPECT_EQ(RowText(r.Screen, 1).substr(0, 18), " Quorlax (QX) 0.9b") << c.what;
    EXPECT_FALSE(std::filesystem::exists("nowhere")) << c.what;
  }
}

TEST_F(ViewerTest, AnUnreadableControlFileIsReportedAndNeverEmptied) {
  const std::string control = "first\r\nsecret\r\n";
  dir.Write("control.kvr", control);
  std::filesystem::permissions("control.kvr", std::filesystem::perms::none);
  const test::ChildResult r = test::RunInChild([](test::Run&) { test::DropRoot(); });
  EXPECT_EQ(r.ExitCode, 5);
  EXPECT_EQ(r.Report, "Runtime error 005 at 0002:0040.\r\n");
  std::filesystem::permissions("control.kvr", std::filesystem::perms::owner_read);
  EXPECT_EQ(dir.Read("control.kvr"), control);
}

TEST_F(ViewerTest, CtrlBreakWhileADocumentIsShownDoesNotStopTheProgram) {
  dir.Write("main.kvr", "text");
  run.Host.PressAtStart(3).Press(' ');
  run.Go();
  EXPECT_EQ(run.ExitCode, 0);
  ASSERT_EQ(run.Host.ScreensAtWaits().size(), 2u);  // the poll took Ctrl-Break, the prompt the space
  EXPECT_EQ(RowText(AtWait(1), 3).substr(0, 4), "text");
}

TEST_F(ViewerTest, AFailingDocumentReadEndsWithTheReport) {
  dir.Write("control.kvr", "first\r\n/proc/self/mem\r\n");
  run.Go();
  EXPECT_EQ(run.ExitCode, 100);
  EXPECT_EQ(run.Report, "Runtime error 100 at 0002:0010.\r\n");
}

}  // namespace
}  // namespace qx
