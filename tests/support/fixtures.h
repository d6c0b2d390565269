#pragma once
// GoogleTest fixtures shared by the viewer tests and the end-to-end tests.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/screen_dump.h"
#include "support/viewer_run.h"

namespace qx::test {

inline const std::string PagePrompt = "  Press any key to continue...";

// A run of the whole program in a scratch directory, keeping the screen at every wait.
struct ViewerFixture : ::testing::Test {
  ScratchDir dir;
  test::Run run;
  ViewerFixture() { run.Host.KeepScreensAtWaits(true); }
  const ScreenModel& AtWait(size_t i) { return run.Host.ScreensAtWaits().at(i); }
};

// The built qx in a pseudo-terminal, run in a scratch directory.
struct TerminalFixture : ::testing::Test {
  ScratchDir dir;
  PtyOptions Options(std::vector<std::string> env = {}) {
    PtyOptions o;
    o.Directory = dir.Path().string();
    o.Env = std::move(env);
    return o;
  }
  static void ExpectExitCode(int status, int code) {
    ASSERT_NE(status, -1) << "qx did not end";
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), code);
  }
  static void ExpectSignalled(int status, int sig) {
    ASSERT_NE(status, -1) << "qx did not end";
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), sig);
  }
};

}  // namespace qx::test
