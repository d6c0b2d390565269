#pragma once
// GoogleTest fixtures shared by the viewer tests and the end-to-end tests.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/keys.h"
#include "support/pty_session.h"
#include "support/screen_dump.h"
#include "support/screen_picture.h"
#include "support/viewer_run.h"

namespace qx::test {

inline const std::string PagePrompt = "  Press any key to continue...";

// The documents that the pictures in tests/screens show.
namespace documents {
// document-end.txt: a short page with glyphs, a line of 80 and no last line end.
inline const std::string FirstPage = "First page\r\n\xB0\xB1\xB2\xDB \x01 \x1B\r\n" + std::string(80, '=') +
                                     "\r\nBox glyphs: \xD5\xCD\xB8 \xB3 \xD4\xCD\xBE";
// page-break.txt: a page break in the middle of a row.
inline const std::string MidRowBreak = "Page one, line 1\r\nPage one, line 2\r\nand the page ends mid-row\xF7Page two";
// box-*.txt and exit-question.txt: 30 lines that run past both sides of every box.
inline std::string UnderTheBoxes() {
  std::string doc;
  for (int i = 1; i <= 30; ++i)
    doc += (i < 10 ? "0" : "") + std::to_string(i) +
           " Under the boxes: this line runs on past both of their sides, left and right.\r\n";
  return doc;
}
// box-a-stream.txt: the key that opens box A is pressed before this character
// of UnderTheBoxes (0-based): 14 lines of 81 characters and 10 more are shown.
inline constexpr uint64_t UnderTheBoxesStop = 14 * 81 + 10;
}  // namespace documents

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
