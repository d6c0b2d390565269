// Documents and control files from strangers: odd bytes, odd names, odd files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "support/fixtures.h"

namespace qx {
namespace {

using namespace test::keys;
using test::Dump;
using test::RowText;
using test::RunIssue;
using test::Shows;

const std::string& Prompt = test::PagePrompt;

struct BadInputTest : test::ViewerFixture {
  // Header and menu rows are never touched by a document: glyphs and colours as at the start.
  void ExpectFrameIntact(const ScreenModel& s) {
    EXPECT_TRUE(Shows(s, "start", {.Top = 1, .Bottom = 2})) << "the header";
    EXPECT_TRUE(Shows(s, "start", {.Top = 25, .Bottom = 25})) << "the menu";
  }
};

TEST_F(BadInputTest, VeryLongLinesAndNoLineEndsWrapAndScrollInTheViewArea) {
  std::string doc;
  for (int i = 0; i < 100000; ++i) doc += static_cast<char>('a' + i % 26);
  auto r = RunIssue({.Main = doc, .Keys = {Space}});
  const ScreenModel& s = r.AtWait(0);
  ExpectFrameIntact(s);
  // 100000 = 1250 rows of 80: the last full row, then the empty row the wrap left, then the prompt.
  EXPECT_EQ(RowText(s, 23), std::string(80, ' '));
  EXPECT_EQ(RowText(s, 24).substr(0, 30), Prompt);
  EXPECT_EQ(s.Char(21, 79), 'a' + (100000 - 1) % 26);
}

TEST_F(BadInputTest, DocumentsOfOnlyPageBreaksOrOnlyEndMarks) {
  auto r = RunIssue({.Main = std::string(5, '\xF7'),
                     .Control = "list\r\nends.kvr\r\n",
                     .Files = {{"ends.kvr", std::string(5, '\x1a')}},
                     .Keys = {Space, Space, Space, Space, Space, Space, Space}});
  EXPECT_EQ(r.ExitCode, 0);
  ASSERT_EQ(r.Waits().size(), 7u);  // five breaks and the end, then the second document
  EXPECT_EQ(Dump(r.AtWait(3), 3, 4), "\n" + Prompt + "\n");
  // The second: its first 26 is shown, the next one ends it.
  EXPECT_EQ(RowText(r.AtWait(6), 3).substr(0, 3), test::Glyph(26));
  ExpectFrameIntact(r.Screen);
}

TEST_F(BadInputTest, EveryByteValueShowsAsItsGlyphOrActsAsTheConsoleSays) {
  std::string doc;
  for (int b = 0; b < 256; ++b)
    if (b != 26 && b != 247) doc += static_cast<char>(b);
  auto r = RunIssue({.Main = doc, .Keys = {Space}});
  EXPECT_EQ(r.ExitCode, 0);
  ExpectFrameIntact(r.AtWait(0));
  int bells = 0;
  for (const ToneEvent& t : r.Host.Tones()) bells += t.What == ToneEvent::Kind::Bell;
  EXPECT_EQ(bells, 1);
}

// A document that is a FIFO holding Text, whose writer (the test) then stays
// silent until it writes More or ends it.
struct SilentPipe {
  int Writer = -1;
  SilentPipe(const char* name, const std::string& text) {
    EXPECT_EQ(mkfifo(name, 0600), 0);
    Writer = open(name, O_RDWR | O_NONBLOCK);
    EXPECT_GE(Writer, 0);
    EXPECT_EQ(write(Writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  SilentPipe(const SilentPipe&) = delete;
  SilentPipe& operator=(const SilentPipe&) = delete;
  ~SilentPipe() { End(); }
  void Write(const std::string& more) {
    EXPECT_EQ(write(Writer, more.data(), more.size()), static_cast<ssize_t>(more.size()));
  }
  void End() {
    if (Writer >= 0) close(Writer);
    Writer = -1;
  }
};

TEST_F(BadInputTest, WhileAPipeWaitsOnlyEscIsTakenAndEveryOtherKeyWaitsForTheNextPollOrThePrompt) {
  // main.kvr is a pipe that holds "ab" and then waits: keys are typed while
  // it waits; then it ends, or "cd" comes and it ends, or it stays silent.
  // next.kvr follows it.
  struct Shown {
    size_t Wait;  // of the waits for a key
    int Row;
    std::string Text;
  };
  struct Case {
    const char* What;
    std::vector<int> Typed;
    std::optional<std::string> Then;  // what comes before the pipe ends; none: it stays silent
    std::vector<int> After;           // the keys of the waits for a key that follow
    size_t Waits;
    std::vector<Shown> Seen;
  };
  std::vector<int> fullThenEsc(16, 'z');
  fullThenEsc.push_back(Esc);
  const Case cases[] = {
      {"x answers the end prompt", {'x'}, "", {Space}, 2, {{0, 4, Prompt}, {1, 3, "next"}}},
      {"a opens box A at the end prompt",
       {'a'},
       "",
       {Space, Space, Space},
       4,
       {{0, 4, Prompt}, {1, 8, "Version 0.9b"}, {2, 4, Prompt}, {3, 3, "next"}}},
      {"a opens box A at the next poll, before what comes is shown",
       {'a'},
       "cd",
       {Space, Space, Space},
       4,
       {{1, 8, "Version 1.0b"}, {1, 3, "ab "}, {2, 3, "abcd"}, {3, 3, "next"}}},
      {"ESC asks at once", {Esc}, std::nullopt, {'y'}, 1, {{0, 12, "Do you want to exit?"}, {0, 3, "ab "}}},
      // The question then reads the keys left waiting: x, then y.
      {"ESC behind x asks at once", {'x', Esc}, std::nullopt, {'y'}, 2, {{0, 12, "Do you want to exit?"}}},
      // The 16th z is refused; the ESC is not.
      {"ESC into a full buffer asks at once", fullThenEsc, std::nullopt, {'y'}, 16, {{0, 12, "Do you want to exit?"}}},
  };
  for (const Case& c : cases) {
    test::ScratchDir d;
    test::Run r;
    r.Host.KeepScreensAtWaits(true);
    d.Write("control.kvr", "list\r\nnext.kvr\r\n");
    d.Write("next.kvr", "next");
    SilentPipe pipe("main.kvr", "ab");
    for (int key : c.Typed) r.Host.PressAtFileWait(key);
    for (int key : c.After) r.Host.Press(key);
    int pipeWaits = 0;
    r.Host.WhileFileWaits([&] {
      // A wait that an ESC should have ended: the pipe ends, so the test ends.
      ++pipeWaits;
      pipe.Write(c.Then.value_or(""));
      pipe.End();
    });
    bool ranOut = false;
    try {
      r.Go();
    } catch (const ScriptExhausted&) {
      ranOut = true;
    }
    EXPECT_FALSE(ranOut) << c.What;
    EXPECT_EQ(r.ExitCode, 0) << c.What;
    EXPECT_EQ(pipeWaits, c.Then ? 1 : 0) << c.What;
    const auto& waits = r.Host.ScreensAtWaits();
    if (waits.size() != c.Waits) {
      ADD_FAILURE() << c.What << ": " << waits.size() << " waits for a key";
      continue;
    }
    for (const Shown& s : c.Seen)
      EXPECT_NE(RowText(waits[s.Wait], s.Row).find(s.Text), std::string::npos)
          << c.What << ", wait " << s.Wait << ", row " << s.Row << ": " << RowText(waits[s.Wait], s.Row);
    if (!c.Then) {
      EXPECT_EQ(RowText(r.Screen, 4).substr(0, 9), "Thanks fo") << c.What;
    }
  }
}

TEST_F(BadInputTest, F7ToF10AtAnEndPromptOpenTheirBoxBeforeTheNextDocumentWaitsForItsPipe) {
  // The key's second half waits for the stream's next poll, which is the
  // next document's first, made before its first read: the box opens (as
  // while text streams) and closes before the pipe is waited for, and what
  // the pipe then gives is shown after it.
  struct Case {
    int Key;
    std::string Text;  // on row 8 of the box
  };
  const Case cases[] = {
      {F7, "Version 1.0b"}, {F8, "Members of Korvane"}, {F9, "KVR Bulletin Boards"}, {F10, "If you wish to be"}};
  for (const Case& c : cases) {
    test::ScratchDir d;
    test::Run r;
    r.Host.KeepScreensAtWaits(true);
    d.Write("main.kvr", "one");
    d.Write("control.kvr", "list\r\npipe.kvr\r\n");
    SilentPipe pipe("pipe.kvr", "");
    std::vector<size_t> keyWaitsAtPipeWaits;
    r.Host.WhileFileWaits([&] {
      keyWaitsAtPipeWaits.push_back(r.Host.ScreensAtWaits().size());
      pipe.Write("two");
      pipe.End();
    });
    r.Host.Press(c.Key).Press(Space).Press(Space);
    r.Go();
    EXPECT_EQ(r.ExitCode, 0) << c.Text;
    EXPECT_EQ(keyWaitsAtPipeWaits, std::vector<size_t>{2}) << c.Text << ": the end prompt's and the box's";
    const auto& waits = r.Host.ScreensAtWaits();
    if (waits.size() != 3) {
      ADD_FAILURE() << c.Text << ": " << waits.size() << " waits for a key";
      continue;
    }
    EXPECT_NE(RowText(waits[1], 8).find(c.Text), std::string::npos) << c.Text << ": " << RowText(waits[1], 8);
    EXPECT_EQ(RowText(waits[1], 3).substr(0, 4), std::string(4, ' ')) << c.Text << ": nothing of the pipe yet";
    EXPECT_EQ(RowText(waits[2], 3).substr(0, 4), "two ") << c.Text;
  }
}

TEST_F(BadInputTest, ADocumentThatIsADeviceIsReadWithHotKeysBetweenItsCharacters) {
  // /dev/zero never ends: blanks stream until ESC and Y.
  std::filesystem::create_symlink("/dev/zero", "main.kvr");
  run.Host.PressAtPoll(3000, 'b').Press(' ').PressAtPoll(6000, 27).Press('y');
  run.Go();
  EXPECT_EQ(run.ExitCode, 0);
  const auto& waits = run.Host.ScreensAtWaits();
  ASSERT_EQ(waits.size(), 4u);
  EXPECT_NE(RowText(waits[1], 8).find("Members of Korvane"), std::string::npos);
  EXPECT_NE(RowText(waits[3], 12).find("Do you want to exit?"), std::string::npos);
}

TEST_F(BadInputTest, AControlFileThatIsAPipeIsReadLikeAFile) {
  ASSERT_EQ(mkfifo("control.kvr", 0600), 0);
  dir.Write("one.kvr", "one");
  std::thread writer([] {
    const int fd = open("control.kvr", O_WRONLY);  // once the viewer has opened it
    EXPECT_EQ(write(fd, "title\r\none.kvr\r\n", 16), 16);
    close(fd);
  });
  run.Host.Press(' ');
  run.Go();
  writer.join();
  EXPECT_EQ(run.ExitCode, 0);
  ASSERT_EQ(run.Host.ScreensAtWaits().size(), 1u);
  EXPECT_EQ(RowText(AtWait(0), 3).substr(0, 3), "one");
}

TEST_F(BadInputTest, AFileWithoutReadPermissionIsSkipped) {
  dir.Write("main.kvr", "secret");
  dir.Write("control.kvr", "list\r\nopen.kvr\r\n");
  dir.Write("open.kvr", "public");
  std::filesystem::permissions("main.kvr", std::filesystem::perms::none);
  std::filesystem::permissions("open.kvr", std::filesystem::perms::all);
  std::filesystem::permissions("control.kvr", std::filesystem::perms::all);
  const test::ChildResult r = test::RunInChild([](test::Run& run) {
    test::DropRoot();
    run.Host.Press(Space);
  });
  EXPECT_EQ(r.ExitCode, 0) << "one prompt: the unreadable main.kvr was skipped";
  EXPECT_EQ(r.Report, "");
}

TEST_F(BadInputTest, ControlFileLineEndsLongLinesAndAnEndMarkInTheMiddle) {
  auto r = RunIssue({.Control = "title\rone.kvr\r" + std::string(10000, 'x') +
                                "\rtwo.kvr\r\x1a"
                                "one.kvr\r\n",
                     .Files = {{"one.kvr", "one"}, {"two.kvr", "two"}},
                     .Keys = {Space, Space}});
  EXPECT_EQ(r.ExitCode, 0);
  ASSERT_EQ(r.Waits().size(), 2u) << "CR-only lines, a 10000-character name skipped, nothing after 26";
  EXPECT_EQ(RowText(r.AtWait(0), 3).substr(0, 3), "one");
  EXPECT_EQ(RowText(r.AtWait(1), 3).substr(0, 3), "two");
}

// Names open as named, spaces and escapes and a ".." that stays inside
// included; a name that leaves the issue's folder (from the root, on a
// drive, or up past its top) reaches nothing and is skipped, as a name that
// cannot be opened is: a stranger's control file cannot show the reader's
// other files.
TEST_F(BadInputTest, NamesAreOpenedAsNamedButNoneLeavesTheIssuesFolder) {
  std::filesystem::create_directory("issue");
  std::filesystem::create_directory("issue/sub");
  dir.Write("outside.kvr", "outside");
  dir.Write("issue/with space.kvr", "spaced");
  dir.Write("issue/esc\x1b[2J.kvr", "escaped");
  dir.Write("issue/dotted.kvr", "dotted");
  dir.Write("issue/main.kvr", "main");
  const std::string absolute = (dir.Path() / "outside.kvr").string();
  dir.Write("issue/control.kvr",
            "list\r\nwith space.kvr\r\n" + absolute + "\r\n../outside.kvr\r\n..\\outside.kvr\r\n" +
                "sub\\..\\..\\outside.kvr\r\n\\outside.kvr\r\nC:\\outside.kvr\r\nesc\x1b[2J.kvr\r\n" +
                "sub/../dotted.kvr\r\n");
  ASSERT_EQ(::chdir("issue"), 0);
  for (int i = 0; i < 4; ++i) run.Host.Press(Space);
  run.Go();
  ASSERT_EQ(run.Host.ScreensAtWaits().size(), 4u);
  const char* shown[] = {"main", "spaced", "escaped", "dotted"};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(RowText(AtWait(i), 3).substr(0, strlen(shown[i])), shown[i]);
  // A name is never shown, so its escape byte never reaches the terminal.
  for (const ScreenModel& s : run.Host.ScreensAtWaits())
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(test::RowChars(s, r).find("[2J"), std::string::npos);
}

TEST_F(BadInputTest, AMissingControlFileIsTheOnlyFileEverWritten) {
  auto r = RunIssue({.Main = "x", .Keys = {Space}});
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"control.kvr", "main.kvr"}));
}

// A directory where the control file cannot be created: read-only, or out of space.
TEST_F(BadInputTest, WhenTheControlFileCannotBeCreatedTheReportSaysWhy) {
  struct Case {
    const char* what;
    const char* options;
    unsigned long flags;
    std::string report;
    int code;
  };
  const Case cases[] = {
      {"read-only directory", "", MS_RDONLY, "Runtime error 150 at 0002:0050.\r\n", 150},
      {"no space left", "nr_inodes=2", 0, "Runtime error 101 at 0002:0050.\r\n", 101},
  };
  for (const Case& c : cases) {
    const test::ChildResult r = test::RunInChild([&c](test::Run&) {
      // A file system of our own, in a mount namespace of our own.
      const int flags = geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
      if (unshare(flags) != 0) _exit(240);
      mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
      std::filesystem::create_directory("fs");
      if (mount("tmpfs", "fs", "tmpfs", c.flags, c.options) != 0) _exit(241);
      if (chdir("fs") != 0) _exit(242);
      if (c.flags == 0) std::ofstream("filler") << "x";  // takes the last inode
    });
    ASSERT_LT(r.ExitCode, 240) << c.what << ": could not make the file system (" << r.ExitCode << ")";
    EXPECT_EQ(r.ExitCode, c.code) << c.what;
    EXPECT_EQ(r.Report, c.report) << c.what;
  }
}

}  // namespace
}  // namespace qx
