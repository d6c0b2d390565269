// The terminal host on a pseudo-terminal of its own, in a child process.
#include "hosts/terminal/terminal_host.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qx {
namespace {

TEST(TerminalHostTest, ASecondHostIsRefusedWhileTheFirstHoldsTheTerminal) {
  int master;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    ScreenModel screen;
    std::string problem;
    auto first = TerminalHost::Open(screen, problem);
    if (!first) _exit(10);
    auto second = TerminalHost::Open(screen, problem);
    if (second || problem.empty()) _exit(11);
    first.reset();
    // Once the first has handed the terminal back, a new host may take it.
    auto third = TerminalHost::Open(screen, problem);
    _exit(third ? 0 : 12);
  }
  // Drain what the hosts draw so they never block on a full terminal.
  char buf[4096];
  while (read(master, buf, sizeof buf) > 0) {
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace qx
