// qx-unpack as qx runs it: its operands, exit codes and output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/test_packs.h"
#include "unpack_fixture.h"

namespace qx {
namespace {

using test::PackFormat;

// A string of the bytes of a literal, its NULs too.
template <size_t N>
std::string Bytes(const char (&s)[N]) {
  return std::string(s, N - 1);
}

struct ProgramRun {
  int Code = -1;  // -1: did not exit
  std::string Out, Err;
};

// locale: LC_ALL for the program, when given; deafOutput: its standard
// output a pipe nobody reads from any more.
ProgramRun RunUnpack(const std::vector<std::string>& args, const char* locale = nullptr, bool deafOutput = false) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  if (deafOutput) close(out[0]);
  const pid_t child = fork();
  if (child == 0) {
    if (locale) setenv("LC_ALL", locale, 1);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    std::vector<char*> argv = {const_cast<char*>(QX_UNPACK_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  ProgramRun run;
  pollfd fds[2] = {{deafOutput ? -1 : out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&run.Out, &run.Err};
  int open = deafOutput ? 1 : 2;
  while (open > 0 && poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) run.Code = WEXITSTATUS(status);
  return run;
}

using UnpackProgramTest = test::UnpackFixture;

const std::vector<test::PackMember> Issue = {{"MAIN.KVR", "main"}, {"CONTROL.KVR", "Issue\r\n"}};

TEST_F(UnpackProgramTest, ItPrintsTheIssuesFolderAndTheSkippedLineEachEndedByNul) {
  std::vector<test::PackMember> members = Issue;
  members.push_back({"LINK", "", 0120000, "/etc/passwd"});
  members.push_back({"../UP.KVR", "x"});
  scratch.Write("-x.zip", test::WritePack(PackFormat::Zip, members));
  const ProgramRun r = RunUnpack({"--", "-x.zip", dest.string()});
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out, Bytes(".\0skipped 2 entries of -x.zip: 1 name with a .. part, 1 symbolic link\0"));
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{"MAIN.KVR", "main"}, {"CONTROL.KVR", "Issue\r\n"}}));
  ExpectContained();
}

TEST_F(UnpackProgramTest, AnIssueInAFolderWithNothingSkipped) {
  scratch.Write("issue.7z",
                test::WritePack(PackFormat::SevenZip, {{"ISSUE 7/MAIN.KVR", "main"}, {"FILE_ID.DIZ", "about"}}));
  const ProgramRun r = RunUnpack({"issue.7z", dest.string()});
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out, Bytes("ISSUE 7\0\0"));
}

TEST_F(UnpackProgramTest, FailuresExitWithTheirCodeAndOneEscapedLine) {
  scratch.Write("notes.txt", "Just text\r\n");
  scratch.Write("old.arj", std::string("\x60\xea\x26\x00\x1e\x06\x01\x10", 8) + std::string(40, 'x'));
  scratch.Write("none.zip", test::WritePack(PackFormat::Zip, {{"README", "x"}}));
  scratch.Write("evil\x1b[2J.zip", "text");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const std::string d = dest.string();
  const Case cases[] = {
      {{"notes.txt", d}, 66, "qx: notes.txt: not a directory or an archive QX reads\n"},
      {{"missing.zip", d}, 66, "qx: missing.zip: No such file or directory\n"},
      {{"old.arj", d}, 66, "qx: old.arj: not a directory or an archive QX reads\n"},
      {{"none.zip", d}, 65, "qx: no issue found in none.zip\n"},
      {{"--", "evil\x1b[2J.zip", d}, 66, "qx: evil\\x1b[2J.zip: not a directory or an archive QX reads\n"},
      {{"none.zip", (parent / "missing").string()},
       64,
       "qx-unpack: " + (parent / "missing").string() + ": No such file or directory\n"},
      {{"-x.zip", d}, 64, "usage: qx-unpack [--] PACK DEST\n"},  // an option, without "--"
      {{"none.zip"}, 64, "usage: qx-unpack [--] PACK DEST\n"},
      {{"none.zip", d, "more"}, 64, "usage: qx-unpack [--] PACK DEST\n"},
      {{}, 64, "usage: qx-unpack [--] PACK DEST\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun r = RunUnpack(c.args);
    EXPECT_EQ(r.Code, c.code) << testing::PrintToString(c.args);
    EXPECT_EQ(r.Err, c.err);
    EXPECT_EQ(r.Out, "");
    ExpectEmpty();
  }
}

// The archive library reads names in a UTF-8 locale of its own; the
// messages still follow the terminal's. Each name holds a byte that a
// terminal not in UTF-8 mode takes as a control: 9Bh (CSI) inside U+201B,
// 9Dh (OSC) inside U+009D's pair, 90h (DCS); and a bidi override, which a
// UTF-8 terminal would obey.
TEST_F(UnpackProgramTest, NoMessageSendsAControlToTheTerminalWhateverTheEntryNames) {
  const std::string names[] = {
      "x\xe2\x80\x9b"
      "2J.KVR",
      "x\xc2\x9d"
      "0;t\x07.KVR",
      "x\xc2\x90q.KVR",
      "exe.\xe2\x80\xae"
      "gpj.KVR"};
  for (const std::string& name : names) {
    // Cut inside the entry's data, so that the message names it.
    const std::string zip = test::WritePack(PackFormat::Zip, {Issue[0], {name, test::Noise(5000)}});
    scratch.Write("cut.zip", zip.substr(0, zip.find(name) + name.size() + 200));
    for (const char* locale : {"C", "POSIX", "en_US.ISO-8859-1", "C.UTF-8"}) {
      SCOPED_TRACE(std::string(locale) + " " + name);
      const ProgramRun r = RunUnpack({"cut.zip", dest.string()}, locale);
      EXPECT_EQ(r.Code, 65);
      ASSERT_FALSE(r.Err.empty());
      EXPECT_NE(r.Err.find("cannot read the entry "), std::string::npos) << r.Err;
      const bool utf8 = std::string(locale) == "C.UTF-8";
      for (size_t i = 0; i + 1 < r.Err.size(); ++i) {
        const auto b = static_cast<unsigned char>(r.Err[i]);
        EXPECT_TRUE(b >= 0x20 && b != 0x7f) << i;
        if (!utf8) {
          EXPECT_LT(b, 0x80) << i;
        }
      }
      EXPECT_EQ(r.Err.back(), '\n');
      EXPECT_EQ(r.Err.find("\xe2\x80\xae"), std::string::npos);
      EXPECT_EQ(r.Err.find("\xc2\x9d"), std::string::npos);
    }
  }
}

// When the result cannot be written (the qx that asked is gone), the
// helper removes all it made and says why, instead of dying of SIGPIPE
// with the issue left behind.
TEST_F(UnpackProgramTest, AResultThatCannotBeWrittenLeavesNothing) {
  scratch.Write("issue.zip", test::WritePack(PackFormat::Zip, Issue));
  const ProgramRun r = RunUnpack({"issue.zip", dest.string()}, nullptr, true);
  EXPECT_EQ(r.Code, 74);
  EXPECT_EQ(r.Err.rfind("qx-unpack: cannot write the result: ", 0), 0u) << r.Err;
  ExpectEmpty();
}

}  // namespace
}  // namespace qx
