// qx on an archive, end to end in a pseudo-terminal: the issue inside is
// shown, and however the viewer ends, the temporary folder is gone and
// nothing was written beside the archive or in the current folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "support/fixtures.h"
#include "support/test_packs.h"

namespace qx {
namespace {

namespace fs = std::filesystem;
using test::PackFormat;
using test::PackMember;

// An issue as made on DOS: upper-case names, a control file naming them in
// other cases, one behind a backslash.
std::vector<PackMember> UpperCaseIssue(const std::string& control = "Kronicle\r\narticle1.kvr\r\nNews\\June.kvr\r\n") {
  return {{"MAIN.KVR", "The main page"},
          {"CONTROL.KVR", control},
          {"ARTICLE1.KVR", "The first article"},
          {"NEWS\\JUNE.KVR", "The June news"}};
}

struct PackTest : test::TerminalFixture {
  fs::path tmp = dir.Path() / "tmp";
  PackTest() { fs::create_directory(tmp); }

  fs::path WritePack(const std::string& name, const std::string& bytes) {
    std::ofstream(dir.Path() / name, std::ios::binary) << bytes;
    return dir.Path() / name;
  }
  test::PtyOptions Run(std::vector<std::string> args) {
    test::PtyOptions o = Options({"TMPDIR=" + tmp.string()});
    o.Args = std::move(args);
    return o;
  }
  static size_t Entries(const fs::path& p) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(p), fs::directory_iterator()));
  }
  // Nothing left in the temporary folder, nothing beside the archive.
  void ExpectNothingLeft(size_t besides, const std::string& what) {
    EXPECT_EQ(Entries(tmp), 0u) << what << ": the temporary folder is gone";
    EXPECT_EQ(Entries(dir.Path()), besides) << what << ": nothing beside the archive";
  }
  // A process's state letter from /proc ('T' stopped, 'Z' ended but not
  // yet reaped), or 0 when it is gone.
  static char State(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string number, name;
    char state = 0;
    stat >> number >> name >> state;
    return state;
  }
  static bool Ended(pid_t pid) {
    const char state = State(pid);
    return state == 0 || state == 'Z';
  }
  // Reads the terminal's output until Done holds; false when it did not in time.
  static bool WaitUntil(test::PtySession& s, const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) s.Pump(5);
    return done();
  }
  // The viewer: the child of the qx that waits for it.
  static pid_t Viewer(pid_t parent) {
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    pid_t child = -1;
    children >> child;
    return child;
  }
};

TEST_F(PackTest, EachDocumentOfTheIssueInsideAZipOr7ZipIsShownInOrder) {
  struct Case {
    PackFormat format;
    std::string name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {PackFormat::Zip, "KRON0690.ZIP", {"KRON0690.ZIP"}},
      {PackFormat::SevenZip, "KRON0690.7Z", {"KRON0690.7Z"}},
      {PackFormat::Zip, "-NEW-.ZIP", {"--", "-NEW-.ZIP"}},  // named like an option
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WritePack(c.name, test::WritePack(c.format, UpperCaseIssue()));
    test::PtySession s(Run(c.args));
    for (const char* shown : {"The main page", "The first article", "The June news"}) {
      ASSERT_TRUE(s.WaitForText(shown)) << c.name << ": " << shown << "\n" << s.Errors();
      ASSERT_TRUE(s.WaitForText("Press any key to continue..."));
      s.Send(" ");
    }
    ExpectExitCode(s.WaitExit(), 0);
    EXPECT_EQ(s.Errors(), "") << c.name;
    EXPECT_TRUE(test::SameSettings(s.Settings(), s.SettingsBefore()));
    ExpectNothingLeft(2, c.name);
    fs::remove(dir.Path() / c.name);
  }
}

TEST_F(PackTest, HoweverTheViewerEndsTheTemporaryFolderIsRemoved) {
  WritePack("KRON.ZIP", test::WritePack(PackFormat::Zip, UpperCaseIssue()));
  // A control file that is a folder, for the run-time error once the main page has been shown.
  WritePack("BAD.ZIP", test::WritePack(PackFormat::Zip, {{"MAIN.KVR", "The main page"},
                                                         {"CONTROL.KVR/", "", 040000},
                                                         {"CONTROL.KVR/NOTE.TXT", "not a list"}}));
  enum class Way { End, Yes, RunTimeError, Terminate, HangUp, KillViewer };
  struct Case {
    const char* what;
    Way way;
  };
  for (const Case& c :
       {Case{"the end", Way::End}, Case{"Y", Way::Yes}, Case{"a run-time error", Way::RunTimeError},
        Case{"SIGTERM", Way::Terminate}, Case{"SIGHUP", Way::HangUp}, Case{"kill -9 of the viewer", Way::KillViewer}}) {
    SCOPED_TRACE(c.what);
    test::PtySession s(Run({c.way == Way::RunTimeError ? "BAD.ZIP" : "KRON.ZIP"}));
    ASSERT_TRUE(s.WaitForText("The main page")) << c.what << "\n" << s.Errors();
    ASSERT_TRUE(s.WaitForText("Press any key to continue..."));
    EXPECT_EQ(Entries(tmp), 1u) << "the issue is unpacked while it is shown";
    int status = -1;
    switch (c.way) {
      case Way::End:
        for (const char* shown : {"The first article", "The June news"}) {
          s.Send(" ");
          ASSERT_TRUE(s.WaitForText(shown));
          ASSERT_TRUE(s.WaitForText("Press any key to continue..."));
        }
        s.Send(" ");
        ExpectExitCode(s.WaitExit(), 0);
        EXPECT_EQ(s.Output().find("Runtime error"), std::string::npos);
        break;
      case Way::RunTimeError:
        s.Send(" ");
        status = s.WaitExit();
        ExpectExitCode(status, 5);
        // One line end on the terminal handed back, which turns LF into CR LF itself.
        EXPECT_NE(s.Output().find("Runtime error 005 at 0002:0040.\r\n"), std::string::npos);
        EXPECT_EQ(s.Output().find("0040.\r\r\n"), std::string::npos);
        break;
      case Way::Yes:
        s.Send("\x1b");
        ASSERT_TRUE(s.WaitForText("Do you want to exit?"));
        s.Send("y");
        ExpectExitCode(s.WaitExit(), 0);
        break;
      case Way::Terminate:
        s.Signal(SIGTERM);
        ExpectSignalled(s.WaitExit(), SIGTERM);
        break;
      case Way::HangUp:
        s.CloseTerminal();
        ExpectSignalled(s.WaitExit(), SIGHUP);
        break;
      case Way::KillViewer: {
        const pid_t viewer = Viewer(s.Pid());
        ASSERT_GT(viewer, 0);
        const size_t shown = s.Output().size();
        kill(viewer, SIGKILL);
        ExpectSignalled(s.WaitExit(), SIGKILL);
        // The waiting qx hands back the terminal the viewer could not: its
        // settings, and its colours and modes.
        EXPECT_TRUE(test::SameSettings(s.Settings(), s.SettingsBefore()));
        const std::string after = s.Output().substr(shown);
        EXPECT_NE(after.find("\x1b[0m"), std::string::npos);
        EXPECT_NE(after.find("\x1b[?25h"), std::string::npos);
        break;
      }
    }
    ExpectNothingLeft(3, c.what);
  }
}

// Under a shell that takes the terminal back as soon as the waiting qx has
// ended, whatever ended it: the viewer ends at once, hands the terminal
// back from the background, and the temporary folder goes.
TEST_F(PackTest, HoweverTheWaitingQxEndsTheViewerEndsAndHandsTheTerminalBack) {
  WritePack("KRON.ZIP", test::WritePack(PackFormat::Zip, UpperCaseIssue()));
  struct Case {
    const char* what;
    int sig;
  };
  const Case cases[] = {{"a signal passed on", SIGTERM}, {"a fault sent by kill", SIGSEGV}, {"kill -9", SIGKILL}};
  for (const char* shell : {"/bin/dash", "/bin/bash"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(shell) + ": " + c.what);
      test::PtyOptions o = Run({"-mc", "\"$0\" \"$@\"; echo \"qx ended: $?\"; read x", QX_BINARY, "KRON.ZIP"});
      o.Program = shell;
      test::PtySession s(o);
      ASSERT_TRUE(s.WaitForText("Press any key to continue...")) << s.Errors();
      const pid_t parent = Viewer(s.Pid());
      const pid_t viewer = Viewer(parent);
      ASSERT_GT(viewer, 0);
      kill(parent, c.sig);
      ASSERT_TRUE(s.WaitForText("qx ended: " + std::to_string(128 + c.sig))) << s.Errors();
      EXPECT_TRUE(WaitUntil(s, [&] { return Ended(viewer); })) << "the viewer goes on";
      EXPECT_TRUE(WaitUntil(s, [&] { return test::SameSettings(s.Settings(), s.SettingsBefore()); }));
      EXPECT_TRUE(WaitUntil(s, [&] { return Entries(tmp) == 0; })) << "the temporary folder stays";
      if (!Ended(viewer)) kill(viewer, SIGKILL);
      s.Send("\r");
      ExpectExitCode(s.WaitExit(), 0);
    }
  }
}

// kill -9 of qx while its helper unpacks: the helper ends with it, and the
// folder, however much it holds by then, goes with the last of them.
TEST_F(PackTest, KillingQxWhileItUnpacksLeavesNoFolder) {
  std::vector<PackMember> members = UpperCaseIssue();
  for (int i = 0; i < 60; ++i) members.emplace_back("BIG" + std::to_string(i) + ".KVR", std::string(4 << 20, 'x'));
  WritePack("BIG.ZIP", test::WritePack(PackFormat::Zip, members));
  test::PtySession s(Run({"BIG.ZIP"}));
  ASSERT_TRUE(WaitUntil(s, [&] { return Entries(tmp) == 1; })) << "the temporary folder is made";
  kill(s.Pid(), SIGKILL);
  ExpectSignalled(s.WaitExit(), SIGKILL);
  EXPECT_TRUE(WaitUntil(s, [&] { return Entries(tmp) == 0; })) << "the temporary folder stays";
}

// A stop hands the terminal back until the reader continues the job, then
// the screen is drawn again at once: sent to the waiting qx (both stop), or
// to the viewer itself.
TEST_F(PackTest, AStopHandsTheTerminalBackAndTheScreenComesBackOnContinuing) {
  WritePack("KRON.ZIP", test::WritePack(PackFormat::Zip, UpperCaseIssue()));
  struct Case {
    const char* what;
    bool toParent;
    int sig;
  };
  const Case cases[] = {{"SIGTSTP to qx", true, SIGTSTP},
                        {"SIGTTIN to the viewer", false, SIGTTIN},
                        {"SIGTTOU to the viewer", false, SIGTTOU}};
  test::PtySession s(Run({"KRON.ZIP"}));
  ASSERT_TRUE(s.WaitForText("Press any key to continue...")) << s.Errors();
  const pid_t parent = s.Pid();
  const pid_t viewer = Viewer(parent);
  ASSERT_GT(viewer, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kill(c.toParent ? parent : viewer, c.sig);
    EXPECT_TRUE(WaitUntil(s, [&] { return State(viewer) == 'T' && (!c.toParent || State(parent) == 'T'); }));
    EXPECT_TRUE(test::SameSettings(s.Settings(), s.SettingsBefore()));
    s.Screen().Feed("\x1b[2J");
    kill(-parent, SIGCONT);  // as the shell's fg does
    EXPECT_TRUE(s.WaitForText("The main page")) << "drawn again without a key";
    EXPECT_FALSE(test::SameSettings(s.Settings(), s.SettingsBefore()));
  }
  s.Send("\x1b");
  ASSERT_TRUE(s.WaitForText("Do you want to exit?"));
  s.Send("y");
  ExpectExitCode(s.WaitExit(), 0);
  ExpectNothingLeft(2, "stopped and continued");
}

// A stop sent to the waiting qx under an interactive shell: the terminal is
// the shell's again while the job is stopped, and fg brings the screen back.
TEST_F(PackTest, UnderAShellAStoppedQxHandsTheTerminalBackAndFgDrawsItAgain) {
  WritePack("KRON.ZIP", test::WritePack(PackFormat::Zip, UpperCaseIssue()));
  struct Shell {
    const char* program;
    std::vector<std::string> args;
  };
  const Shell shells[] = {{"/bin/dash", {"-i"}}, {"/bin/bash", {"--norc", "--noprofile", "--noediting", "-i"}}};
  for (const Shell& shell : shells) {
    SCOPED_TRACE(shell.program);
    // Its prompt and job messages on the terminal: standard error is the
    // harness's pipe, so the shell is started anew with it joined to output.
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" 2>&1", shell.program};
    args.insert(args.end(), shell.args.begin(), shell.args.end());
    test::PtyOptions o = Run(args);
    o.Program = shell.program;
    o.Env.push_back(std::string("QX=") + QX_BINARY);
    test::PtySession s(o);
    // A prompt of its own (bash takes none from the environment); the
    // quotes keep the typed line from matching it.
    s.Send("PS1=ready\\>' '\r");
    ASSERT_TRUE(s.WaitForText("ready> ")) << s.Errors();
    const termios shells = s.Settings();
    s.Send("\"$QX\" KRON.ZIP\r");
    ASSERT_TRUE(s.WaitForText("Press any key to continue...")) << s.Errors();
    const pid_t parent = Viewer(s.Pid());
    const pid_t viewer = Viewer(parent);
    ASSERT_GT(viewer, 0);
    kill(parent, SIGTSTP);
    EXPECT_TRUE(WaitUntil(s, [&] { return State(viewer) == 'T' && State(parent) == 'T'; }));
    EXPECT_TRUE(WaitUntil(s, [&] { return test::SameSettings(s.Settings(), shells); }));
    s.Screen().Feed("\x1b[2J");
    s.Send("fg\r");
    EXPECT_TRUE(s.WaitForText("The main page")) << "drawn again without a key";
    s.Send("\x1b");
    ASSERT_TRUE(s.WaitForText("Do you want to exit?"));
    s.Send("y");
    EXPECT_TRUE(WaitUntil(s, [&] { return Ended(parent); }));
    EXPECT_TRUE(WaitUntil(s, [&] { return Entries(tmp) == 0; }));
    s.Send("exit\r");
    ExpectExitCode(s.WaitExit(), 0);
  }
}

// A stranger's archive cannot show the reader's other files: names in its
// control file that leave the temporary folder reach nothing.
TEST_F(PackTest, NamesInAPacksControlFileStayInsideIt) {
  std::ofstream(tmp / "SECRET.KVR") << "the secret beside the temporary folder";
  std::ofstream(dir.Path() / "SECRET.KVR") << "the secret of the reader";
  const std::string control = "Kronicle\r\n../SECRET.KVR\r\n..\\SECRET.KVR\r\n..\\..\\SECRET.KVR\r\n" +
                              (dir.Path() / "SECRET.KVR").string() + "\r\narticle1.kvr\r\n";
  WritePack("KRON.ZIP", test::WritePack(PackFormat::Zip, UpperCaseIssue(control)));
  test::PtySession s(Run({"KRON.ZIP"}));
  ASSERT_TRUE(s.WaitForText("The main page")) << s.Errors();
  ASSERT_TRUE(s.WaitForText("Press any key to continue..."));
  s.Send(" ");
  ASSERT_TRUE(s.WaitForText("The first article"));
  ASSERT_TRUE(s.WaitForText("Press any key to continue..."));
  s.Send(" ");
  ExpectExitCode(s.WaitExit(), 0);
  EXPECT_EQ(s.Output().find("secret"), std::string::npos);
}

TEST_F(PackTest, SkippedEntriesAreCountedOnStandardErrorAfterTheRun) {
  std::vector<PackMember> members = UpperCaseIssue("Kronicle\r\n");
  members.emplace_back("../ESCAPED.KVR", "outside");
  members.emplace_back("/ABSOLUTE.KVR", "outside");
  members.emplace_back("LINK.KVR", "", 0120000, "/etc/passwd");
  WritePack("KRON.ZIP", test::WritePack(PackFormat::Zip, members));
  test::PtySession s(Run({"KRON.ZIP"}));
  ASSERT_TRUE(s.WaitForText("The main page")) << s.Errors();
  ASSERT_TRUE(s.WaitForText("Press any key to continue..."));
  EXPECT_EQ(s.Errors(), "") << "said after the run, not over the screen";
  s.Send(" ");
  ExpectExitCode(s.WaitExit(), 0);
  const std::string said = s.Errors();
  EXPECT_EQ(said.rfind("qx: skipped 3 entries of KRON.ZIP: ", 0), 0u) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_FALSE(fs::exists(dir.Path().parent_path() / "ESCAPED.KVR"));
  EXPECT_FALSE(fs::exists("/ABSOLUTE.KVR"));
  ExpectNothingLeft(2, "skipped entries");
}

TEST_F(PackTest, ARefusedPackDrawsNothingAndLeavesNothing) {
  const std::string zip = test::WritePack(PackFormat::Zip, UpperCaseIssue());
  struct Case {
    const char* name;
    std::string bytes;
    int code;
    std::string says;
  };
  const Case cases[] = {
      {"NOTES.TXT", "just some text, no archive", 66, "qx: NOTES.TXT: not a directory or an archive QX reads\n"},
      {"CUT.ZIP", zip.substr(0, zip.size() / 2), 65, ""},
      {"EMPTY.ZIP", test::WritePack(PackFormat::Zip, {}), 65, "qx: no issue found in EMPTY.ZIP\n"},
      {"TWO.ZIP", test::WritePack(PackFormat::Zip, {{"ONE/", "", 040000}, {"TWO/", "", 040000}, {"ONE/MAIN.KVR", "x"}}),
       65, "qx: no issue found in TWO.ZIP\n"},
      {"OLD.ARJ", std::string("\x60\xea\x22\x00", 4) + std::string(60, '\0'), 66,
       "qx: OLD.ARJ: not a directory or an archive QX reads\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WritePack(c.name, c.bytes);
    test::PtySession s(Run({c.name}));
    ExpectExitCode(s.WaitExit(), c.code);
    EXPECT_EQ(s.Output(), "") << c.name << ": nothing drawn";
    EXPECT_TRUE(test::SameSettings(s.Settings(), s.SettingsBefore()));
    const std::string said = s.Errors();
    if (!c.says.empty()) {
      EXPECT_EQ(said, c.says) << c.name;
    } else {
      EXPECT_EQ(said.rfind(std::string("qx: ") + c.name + ": ", 0), 0u) << said;
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
    ExpectNothingLeft(2, c.name);
    fs::remove(dir.Path() / c.name);
  }
}

// A qx without its helper beside it or in its libexec folder says where it
// looked, and that this is a missing part of QX, not a bad archive.
TEST_F(PackTest, AQxWithoutItsHelperSaysWhereItLooked) {
  WritePack("KRON.ZIP", test::WritePack(PackFormat::Zip, UpperCaseIssue()));
  const fs::path alone = dir.Path() / "alone";
  fs::create_directory(alone);
  fs::copy_file(QX_BINARY, alone / "qx");
  test::PtyOptions o = Run({"KRON.ZIP"});
  o.Program = (alone / "qx").string();
  test::PtySession s(o);
  ExpectExitCode(s.WaitExit(), 69);
  const std::string said = s.Errors();
  EXPECT_EQ(said.rfind("qx: cannot read KRON.ZIP: its unpacking helper qx-unpack is in none of " +
                           (alone / "qx-unpack").string() + ", ",
                       0),
            0u)
      << said;
  EXPECT_EQ(s.Output(), "");
  EXPECT_EQ(Entries(tmp), 0u);
}

TEST_F(PackTest, ATemporaryFolderThatCannotBeMadeIsSaidAndNothingIsDrawn) {
  WritePack("KRON.ZIP", test::WritePack(PackFormat::Zip, UpperCaseIssue()));
  test::PtyOptions o = Options({"TMPDIR=" + (dir.Path() / "gone").string()});
  o.Args = {"KRON.ZIP"};
  test::PtySession s(o);
  ExpectExitCode(s.WaitExit(), 73);
  EXPECT_EQ(s.Output(), "");
  EXPECT_EQ(s.Errors().rfind("qx: cannot make a temporary folder in ", 0), 0u) << s.Errors();
  ExpectNothingLeft(2, "no temporary folder");
}

}  // namespace
}  // namespace qx
