// Start-up, screen layout, the document stream and the control file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/fixtures.h"

namespace qx {
namespace {

using namespace test::keys;
using test::AtStart;
using test::Dump;
using test::RowText;
using test::RunIssue;
using test::Shows;

const std::string& Prompt = test::PagePrompt;

using ViewerTest = test::ViewerFixture;

TEST_F(ViewerTest, WithNoDocumentsTheLayoutIsPaintedAndTheProgramEndsWithCode0) {
  run.Go();
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Report, "");
  // Header, a blank view area, the menu, and the cursor at the view area's top-left cell.
  EXPECT_TRUE(Shows(run.Screen, "start"));
  // A missing control file is created empty; no other file is written.
  EXPECT_EQ(dir.Read("control.kvr"), std::string());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
}

TEST_F(ViewerTest, APictureComparisonSeesEveryGlyphEveryAttributeAndTheCursor) {
  run.Go();
  const test::Picture start = test::LoadPicture("start");
  ASSERT_TRUE(Shows(run.Screen, start));
  struct Case {
    const char* what;
    std::function<void(ScreenModel&)> change;
    std::string told;
  };
  const Case cases[] = {
      {"a glyph", [](ScreenModel& s) { s.Put(11, 40, 'x', s.Attr(11, 40)); }, "row 12 glyphs:"},
      {"an attribute", [](ScreenModel& s) { s.Put(24, 79, ' ', 0x1F); }, "row 25 attributes:"},
      {"a blank's foreground", [](ScreenModel& s) { s.Put(2, 0, ' ', 0x0F); }, "row 3 attributes:"},
      {"the cursor", [](ScreenModel& s) { s.CursorColumn = 5; },
       "cursor: picture column 1 row 3, screen column 6 row 3"},
  };
  for (const Case& c : cases) {
    ScreenModel s = run.Screen;
    c.change(s);
    const std::string told = test::Differences(s, start);
    EXPECT_NE(told.find(c.told), std::string::npos) << c.what << "\n" << told;
    // Outside the area compared nothing counts.
    EXPECT_TRUE(Shows(s, start, {.Top = 1, .Bottom = 2})) << c.what;
  }
  // A picture that breaks the format is refused, with its line.
  std::string rows;
  for (int r = 0; r < 25; ++r) rows += std::string(80, ' ') + "|\n";
  const std::string legend = "attributes\nw = 0F\n";
  std::string wRows;
  for (int r = 0; r < 25; ++r) wRows += std::string(80, 'w') + "|\n";
  EXPECT_NO_THROW(test::ParsePicture("# blank\ntext\n" + rows + legend + wRows + "cursor 80 25\n", "good"));
  const std::string broken[] = {
      rows,                                              // no text line
      "text\n" + rows.substr(82),                        // 24 rows
      "text\n" + rows.substr(1),                         // a row of 79
      "text\n\xE2\x82\xAC" + rows.substr(1),             // a glyph code page 437 lacks
      "text\n" + rows + legend + "x" + wRows.substr(1),  // a letter not in the legend
      "text\n" + rows + "attributes\n" + wRows,          // no legend
      "text\n" + rows + "cursor 81 1\n",                 // off the screen
      "text\n" + rows + "cursor 1 1\nmore\n",            // something after the cursor
  };
  for (const std::string& text : broken) EXPECT_THROW(test::ParsePicture(text, "broken"), test::PictureError) << text;
}

TEST_F(ViewerTest, ADocumentStreamsInWhiteOnBlackAndEndsAtAPrompt) {
  auto r = RunIssue({.Main = test::documents::FirstPage, .Keys = {Space}});
  EXPECT_EQ(r.ExitCode, 0);
  ASSERT_EQ(r.Waits().size(), 1u);
  EXPECT_TRUE(Shows(r.AtWait(0), "document-end"));
  // After the last prompt: the view area blank in white on black, header and menu kept.
  EXPECT_TRUE(Shows(r.Screen, "end"));
}

TEST_F(ViewerTest, TheEndOfADocumentIsTestedAfterEachCharacterIsWritten) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string shown;  // row 3 at the prompt
  };
  const Case cases[] = {
      {"empty document", "", test::Glyph(26)},
      {"26 ends the document",
       "ab\x1a"
       "cd",
       "ab"},
      {"a first 26 is shown",
       "\x1a"
       "xy",
       test::Glyph(26) + "xy"},
      {"every other byte is a glyph", "\x01\x09\x1b\xff",
       test::Glyph(1) + test::Glyph(9) + test::Glyph(27) + test::Glyph(255)},
  };
  for (const Case& c : cases) {
    auto r = RunIssue({.Main = c.bytes, .Keys = {Space}});
    EXPECT_EQ(RowText(r.AtWait(0), 3).substr(0, c.shown.size()), c.shown) << c.what;
    EXPECT_EQ(RowText(r.AtWait(0), 4).substr(0, 30), Prompt) << c.what;
  }
}

TEST_F(ViewerTest, ALineOf80CharactersLeavesAnEmptyRowAfterIt) {
  auto r = RunIssue({.Main = std::string(80, '=') + "\r\nnext\r\n", .Keys = {Space}});
  EXPECT_EQ(Dump(r.AtWait(0), 3, 7), std::string(80, '=') + "\n\nnext\n\n" + Prompt + "\n");
}

TEST_F(ViewerTest, ALongDocumentScrollsInsideTheViewAreaOnly) {
  std::string doc;
  for (int i = 1; i <= 40; ++i) doc += "line " + std::to_string(i) + "\r\n";
  auto r = RunIssue({.Main = doc, .Keys = {Space}});
  const ScreenModel& s = r.AtWait(0);
  EXPECT_TRUE(Shows(s, "start", {.Top = 1, .Bottom = 2})) << "the header";
  EXPECT_TRUE(Shows(s, "start", {.Top = 25, .Bottom = 25})) << "the menu";
  // 40 lines, the empty row after the last line end, and the prompt: 42 rows in 22.
  EXPECT_EQ(Dump(s, 3, 3), "line 21\n");
  EXPECT_EQ(Dump(s, 22, 24), "line 40\n\n" + std::string(Prompt) + "\n");
}

TEST_F(ViewerTest, ControlFileNamesTheDocumentsAfterItsFirstLine) {
  const std::string control = "title line, not a document\r\nfirst.kvr\r\nmissing.kvr\r\n\r\nsecond.kvr\r\n";
  auto r =
      RunIssue({.Control = control,
                .Files = {{"first.kvr", "one"}, {"second.kvr", "two"}, {"title line, not a document", "never shown"}},
                .Keys = {Space, Space}});
  EXPECT_EQ(r.ExitCode, 0);
  ASSERT_EQ(r.Waits().size(), 2u);
  EXPECT_EQ(RowText(r.AtWait(0), 3).substr(0, 3), "one");
  EXPECT_EQ(RowText(r.AtWait(1), 3).substr(0, 3), "two");
  EXPECT_EQ(r.Dir.Read("control.kvr"), control) << "the control file is never written";
}

TEST_F(ViewerTest, LfAloneDoesNotEndAControlLine) {
  // LF-only: one line, the ignored first one, so nothing is shown.
  auto r = RunIssue({.Control = "first\nmain2.kvr\n", .Files = {{"main2.kvr", "never"}}});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_TRUE(r.Waits().empty());
}

TEST_F(ViewerTest, AControlNameOf255CharactersOpensThatFile) {
  const std::string dirName(200, 'd');
  std::filesystem::create_directory(dirName);
  const std::string name = dirName + "/" + std::string(54, 'f');
  ASSERT_EQ(name.size(), 255u);
  dir.Write(name, "found");
  dir.Write("control.kvr", "first\r\n" + name + "ignored tail\r\n");
  run.Host.Press(Space);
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
  run.Host.Press(Space);
  run.Go();  // would wait for ever on the terminal or standard input
  close(master);
  close(slave);
  EXPECT_EQ(run.ExitCode, 0);
  ASSERT_EQ(run.Host.ScreensAtWaits().size(), 1u);
  EXPECT_EQ(RowText(AtWait(0), 3).substr(0, 4), "last");
}

TEST_F(ViewerTest, WithoutMainTheFirstControlDocumentStartsAtTheTopLeft) {
  auto r = RunIssue({.Control = "first\r\ndoc.kvr", .Files = {{"doc.kvr", "here"}}, .Keys = {Space}});
  EXPECT_EQ(RowText(r.AtWait(0), 3).substr(0, 4), "here");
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
    auto r = RunIssue({.Main = "shown first", .Keys = {Space}, .Prepare = c.make});
    EXPECT_EQ(r.ExitCode, c.code) << c.what;
    EXPECT_EQ(r.Report, c.report) << c.what;
    // Nothing tidied: the screen as the program left it after main.kvr's prompt.
    EXPECT_TRUE(Shows(r.Screen, "end")) << c.what;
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
  auto r = RunIssue({.Main = "text", .Keys = {AtStart(CtrlBreak), Space}});
  EXPECT_EQ(r.ExitCode, 0);
  ASSERT_EQ(r.Waits().size(), 2u);  // the poll took Ctrl-Break, the prompt the space
  EXPECT_EQ(RowText(r.AtWait(1), 3).substr(0, 4), "text");
}

TEST_F(ViewerTest, AFailingDocumentReadEndsWithTheReport) {
  std::filesystem::create_symlink("/proc/self/mem", "mem");  // opens, but its first read fails
  dir.Write("control.kvr", "first\r\nmem\r\n");
  run.Go();
  EXPECT_EQ(run.ExitCode, 100);
  EXPECT_EQ(run.Report, "Runtime error 100 at 0002:0010.\r\n");
}

}  // namespace
}  // namespace qx
