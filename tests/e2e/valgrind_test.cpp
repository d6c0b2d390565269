// One end-to-end run of qx under valgrind: no error, nothing definitely lost.
// qx as built links the C library in, where valgrind cannot replace the
// allocator; it runs the same program linked with the C library shared.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "support/pty_session.h"
#include "support/scratch_dir.h"
#include "support/screen_dump.h"

namespace qx {
namespace {

TEST(Valgrind, ARunWithABoxAndTheExitQuestionIsClean) {
  test::ScratchDir dir;
  dir.Write("main.kvr", "A page under valgrind.\r\n\xF7More.");
  test::PtyOptions o;
  o.Directory = dir.Path().string();
  o.Program = "/usr/bin/valgrind";
  o.Args = {"--quiet",
            "--error-exitcode=99",
            "--leak-check=full",
            "--errors-for-leak-kinds=definite",
            "--show-leak-kinds=definite",
            QX_SHARED_LIBC_BINARY};
  test::PtySession s(o);
  ASSERT_TRUE(s.WaitForText("Press any key to continue...", 60000)) << s.Errors();
  s.Send("b");
  ASSERT_TRUE(s.WaitForText("Members of Korvane", 30000));
  s.Send(" ");
  ASSERT_TRUE(s.WaitFor([](const test::VTermScreenView& v) { return !v.Contains("Members of Korvane"); }, 30000));
  s.Send("\x1b");
  ASSERT_TRUE(s.WaitForText("Do you want to exit?", 30000));
  s.Send("y");
  const int status = s.WaitExit(60000);
  ASSERT_TRUE(WIFEXITED(status)) << s.Errors();
  EXPECT_EQ(WEXITSTATUS(status), 0) << s.Errors();
  EXPECT_TRUE(s.Screen().Contains("NO CARRIER"));
}

}  // namespace
}  // namespace qx
