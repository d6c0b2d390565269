// After a run-time error's report, one line on standard error says in words
// what failed on which file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "support/fixtures.h"

namespace qx {
namespace {

namespace fs = std::filesystem;

using ExplanationTest = test::TerminalFixture;

TEST_F(ExplanationTest, TheReportIsFollowedByWhatFailedOnWhichFile) {
  struct Case {
    const char* what;
    std::function<void(test::ScratchDir&)> make;
    int code;
    std::string report, says;
  };
  const Case cases[] = {
      {"a folder as the control file", [](test::ScratchDir&) { fs::create_directory("control.kvr"); }, 5,
       "Runtime error 005 at 0002:0040.", "qx: cannot open control.kvr: is a directory\n"},
      {"a control file that may not be made", [](test::ScratchDir&) { fs::create_symlink("nowhere", "CONTROL.KVR"); },
       80, "Runtime error 080 at 0002:0050.", "qx: cannot create control.kvr: file exists\n"},
      {"a document that cannot be read",
       [](test::ScratchDir& d) {
         fs::create_symlink("/proc/self/mem", "mem");
         d.Write("control.kvr", "title\r\nmem\r\n");
       },
       100, "Runtime error 100 at 0002:0010.", "qx: cannot read mem: input/output error\n"},
      {"a name with an escape sequence",
       [](test::ScratchDir& d) {
         fs::create_symlink("/proc/self/mem", "mem\x1b[2J");
         d.Write("control.kvr", "title\r\nmem\x1b[2J\r\n");
       },
       100, "Runtime error 100 at 0002:0010.", "qx: cannot read mem\\x1b[2J: input/output error\n"},
  };
  for (const Case& c : cases) {
    test::ScratchDir d;
    c.make(d);
    d.Write("main.kvr", "first");
    test::PtyOptions o;
    o.Directory = d.Path().string();
    test::PtySession s(o);
    ASSERT_TRUE(s.WaitForText("Press any key")) << c.what;
    s.Send(" ");
    ExpectExitCode(s.WaitExit(), c.code);
    EXPECT_NE(s.Output().find(c.report), std::string::npos) << c.what;
    EXPECT_EQ(s.Errors(), c.says) << c.what;
  }
}

TEST_F(ExplanationTest, AControlFileThatCannotBeMadeForWantOfItsFolderIsPathNotFound) {
  // The folder goes away while the first document is shown: the control
  // file cannot be created there, and the report says so with code 3.
  dir.Write("main.kvr", "first");
  test::PtySession s(Options());
  ASSERT_TRUE(s.WaitForText("Press any key"));
  fs::remove_all(dir.Path());
  s.Send(" ");
  ExpectExitCode(s.WaitExit(), 3);
  EXPECT_NE(s.Output().find("Runtime error 003 at 0002:0050."), std::string::npos);
  EXPECT_EQ(s.Errors(), "qx: cannot create control.kvr: no such file or directory\n");
}

}  // namespace
}  // namespace qx
