// qx's command line: help, version and the refusals say their piece on the
// right stream, with the right exit code, and draw nothing, touch no
// terminal and create no file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/fixtures.h"

namespace qx {
namespace {

namespace fs = std::filesystem;

struct Finished {
  int Status = -1;
  std::string Out, Err;
};

// qx run with its standard streams as pipes (no terminal), in Directory,
// in a UTF-8 locale unless Locale names another.
Finished RunQx(const std::vector<std::string>& args, const std::string& directory,
               const std::string& locale = "C.UTF-8", const char* program = QX_BINARY) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    if (chdir(directory.c_str()) != 0) _exit(126);
    setenv("LC_ALL", locale.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program, argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  Finished f;
  pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  for (int open = 2; open > 0;) {
    if (poll(p, 2, 5000) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      if (!p[i].revents) continue;
      char buf[4096];
      const ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? f.Out : f.Err).append(buf, static_cast<size_t>(n));
      } else {
        p[i].fd = -1;
        --open;
      }
    }
  }
  close(out[0]);
  close(err[0]);
  waitpid(child, &f.Status, 0);
  return f;
}

int ExitOf(const Finished& f) { return WIFEXITED(f.Status) ? WEXITSTATUS(f.Status) : -1; }

size_t Entries(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

using CommandLineTest = test::TerminalFixture;

TEST_F(CommandLineTest, HelpAndVersionGoToStandardOutputWithoutATerminal) {
  for (const char* option : {"-h", "--help"}) {
    const Finished f = RunQx({option}, dir.Path());
    EXPECT_EQ(ExitOf(f), 0) << option;
    EXPECT_EQ(f.Err, "") << option;
    EXPECT_EQ(f.Out.rfind("Usage: qx [FOLDER | ARCHIVE]\n", 0), 0u) << option;
    for (const char* told : {"--version", "ESC", "F7", "control.kvr", "CR LF", "NO_COLOR", "COLORTERM", "ESCDELAY",
                             "TERM", "TMPDIR", "64", "65", "66", "Runtime error NNN", "UTF-8 locale"})
      EXPECT_NE(f.Out.find(told), std::string::npos) << option << " tells of " << told;
  }
  for (const char* option : {"-V", "--version"}) {
    const Finished f = RunQx({option}, dir.Path());
    EXPECT_EQ(ExitOf(f), 0) << option;
    EXPECT_EQ(f.Out, std::string("qx ") + QX_VERSION + "\n") << option;
    EXPECT_EQ(f.Err, "");
  }
  EXPECT_EQ(Entries(dir.Path()), 0u) << "no control.kvr, nothing at all";
}

TEST_F(CommandLineTest, RefusalsSayWhatIsWrongOnOneLineWithTheirExitCode) {
  dir.Write("issue.zip", "not really");
  fs::create_directory(dir.Path() / "ISSUE");
  mkfifo((dir.Path() / "fifo").c_str(), 0600);
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;  // standard error, whole
  };
  const Case cases[] = {
      {{"-x"}, 64, "qx: unknown option '-x'\nTry 'qx --help' for more.\n"},
      {{"--colour"}, 64, "qx: unknown option '--colour'\nTry 'qx --help' for more.\n"},
      {{"ISSUE", "issue.zip"},
       64,
       "qx: one folder or archive at most, and 'issue.zip' is a second\nTry 'qx --help' for more.\n"},
      {{"missing"}, 66, "qx: missing: No such file or directory\n"},
      {{"--", "-missing"}, 66, "qx: -missing: No such file or directory\n"},
      {{"fifo"}, 66, "qx: fifo: not a folder or an archive QX reads\n"},
      {{"/dev/null"}, 66, "qx: /dev/null: not a folder or an archive QX reads\n"},
      {{"\x1b[2Jgone\x9b"
        "1m"},
       66,
       "qx: \\x1b[2Jgone\\x9b1m: No such file or directory\n"},
      {{"\x1b[31m-red"}, 66, "qx: \\x1b[31m-red: No such file or directory\n"},
  };
  const size_t before = Entries(dir.Path());
  for (const Case& c : cases) {
    const Finished f = RunQx(c.args, dir.Path());
    EXPECT_EQ(ExitOf(f), c.code) << c.args[0];
    EXPECT_EQ(f.Err, c.says) << c.args[0];
    EXPECT_EQ(f.Out, "") << c.args[0];
  }
  // A name in UTF-8 is shown as it is where the locale is UTF-8; elsewhere
  // its bytes above 127 would be controls to the terminal, and are escaped.
  const Finished utf8 = RunQx({"\xe2\x94\x82"
                               "box"},
                              dir.Path());
  EXPECT_EQ(utf8.Err,
            "qx: \xe2\x94\x82"
            "box: No such file or directory\n");
  const Finished ascii = RunQx({"\xe2\x94\x82"
                                "box"},
                               dir.Path(), "C");
  EXPECT_EQ(ascii.Err, "qx: \\xe2\\x94\\x82box: No such file or directory\n");
  // A locale this system lacks still says by its name that it is UTF-8.
  EXPECT_EQ(RunQx({"\xe2\x94\x82"
                   "box"},
                  dir.Path(), "xx_XX.UTF-8")
                .Err,
            utf8.Err);
  EXPECT_EQ(Entries(dir.Path()), before) << "nothing created";
}

TEST_F(CommandLineTest, WithoutATerminalNothingIsUnpackedOrCreated) {
  fs::create_directory(dir.Path() / "ISSUE");
  dir.Write("ISSUE/MAIN.KVR", "the issue");
  dir.Write("issue.zip", "PK\x03\x04");
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"ISSUE"}, {"issue.zip"}}) {
    const Finished f = RunQx(args, dir.Path());
    EXPECT_EQ(ExitOf(f), 1);
    EXPECT_EQ(f.Err, "qx: standard input and output must be a terminal\n");
  }
  EXPECT_EQ(Entries(dir.Path()), 2u);
  EXPECT_EQ(Entries(dir.Path() / "ISSUE"), 1u);
}

// A folder named on the command line must hold an issue: nothing is made
// in a folder that holds none (a home folder, say). Without a name, QX
// still makes the empty control file the original made.
TEST_F(CommandLineTest, AFolderWithNoIssueIsSaidAndLeftAsItWas) {
  fs::create_directory(dir.Path() / "EMPTY");
  fs::create_directory(dir.Path() / "OTHER");
  dir.Write("OTHER/README.TXT", "not an issue");
  dir.Write("OTHER/MAIN.KVR.BAK", "nor this");
  for (const char* folder : {"EMPTY", "OTHER"}) {
    SCOPED_TRACE(folder);
    const Finished f = RunQx({folder}, dir.Path());
    EXPECT_EQ(ExitOf(f), 66);
    EXPECT_EQ(f.Err, std::string("qx: no issue found in ") + folder + "\n");
  }
  EXPECT_EQ(Entries(dir.Path() / "EMPTY"), 0u);
  EXPECT_EQ(Entries(dir.Path() / "OTHER"), 2u);
}

TEST_F(CommandLineTest, AnUnreadableOperandIsNamedWithTheReason) {
  fs::create_directory("locked");
  fs::permissions("locked", fs::perms::none);
  dir.Write("locked.zip", "PK");
  fs::permissions("locked.zip", fs::perms::none);
  // Root reads everything: the run is made by a child that is not, with a
  // copy of qx in the scratch folder it can reach (the build's may be in a
  // folder only root can enter).
  fs::copy_file(QX_BINARY, "qx");
  const pid_t child = fork();
  if (child == 0) {
    test::DropRoot();
    const Finished folder = RunQx({"locked"}, ".", "C.UTF-8", "./qx");
    const Finished pack = RunQx({"locked.zip"}, ".", "C.UTF-8", "./qx");
    const bool ok = ExitOf(folder) == 66 && folder.Err == "qx: locked: Permission denied\n" && ExitOf(pack) == 66 &&
                    pack.Err == "qx: locked.zip: Permission denied\n";
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(CommandLineTest, OnTheTerminalARefusalDrawsNothingAndLeavesItsSettingsAlone) {
  // An empty operand names no folder: it is not the current one.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--bogus"}, {"a", "b"}, {"missing"}, {""}}) {
    test::PtyOptions o = Options();
    o.Args = args;
    test::PtySession s(o);
    const int status = s.WaitExit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_EQ(s.Output(), "") << args[0] << ": nothing reaches the terminal";
    EXPECT_TRUE(test::SameSettings(s.Settings(), s.SettingsBefore()));
    const std::string said = s.Errors();
    EXPECT_NE(said, "");
    if (args[0].empty()) {
      EXPECT_EQ(said, "qx: '': No such file or directory\n");
    }
  }
  EXPECT_EQ(Entries(dir.Path()), 0u);
}

TEST_F(CommandLineTest, AFolderOperandRunsThereAndCreatesTheControlFileThereOnly) {
  fs::create_directory(dir.Path() / "ISSUE");
  dir.Write("ISSUE/MAIN.KVR", "From the folder");
  test::PtyOptions o = Options();
  o.Args = {"ISSUE"};
  test::PtySession s(o);
  ASSERT_TRUE(s.WaitForText("From the folder")) << s.Errors();
  s.Send(" ");
  const int status = s.WaitExit();
  ExpectExitCode(status, 0);
  EXPECT_TRUE(fs::exists(dir.Path() / "ISSUE" / "control.kvr"));
  EXPECT_EQ(Entries(dir.Path()), 1u) << "nothing in the current folder";
}

}  // namespace
}  // namespace qx
