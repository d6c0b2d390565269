// The terminal host on a pseudo-terminal of its own, in a child process.
#include "hosts/terminal/terminal_host.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace qx {
namespace {

// Runs Child in a process of its own on a pseudo-terminal of its own; what
// it writes goes to Seen with the terminal's other side, all it has written
// so far, until it ends. Its exit code, or -1 when it did not exit.
int RunOnPty(const std::function<int()>& child,
             const std::function<void(int master, const std::string& seen)>& seen = {}) {
  int master;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) {
    ADD_FAILURE() << "forkpty failed";
    return -1;
  }
  if (pid == 0) _exit(child());
  // Read all the hosts draw, so that they never block on a full terminal.
  std::string output;
  char buf[4096];
  ssize_t n;
  while ((n = read(master, buf, sizeof buf)) > 0) {
    output.append(buf, static_cast<size_t>(n));
    if (seen) seen(master, output);
  }
  int status = 0;
  const bool waited = waitpid(pid, &status, 0) == pid;
  close(master);
  return waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TerminalHostTest, ASecondHostIsRefusedWhileTheFirstHoldsTheTerminal) {
  EXPECT_EQ(RunOnPty([] {
              ScreenModel screen;
              std::string problem;
              auto first = TerminalHost::Open(screen, Charset::Utf8, problem);
              if (!first) return 10;
              auto second = TerminalHost::Open(screen, Charset::Utf8, problem);
              if (second || problem.empty()) return 11;
              first.reset();
              // Once the first has handed the terminal back, a new host may take it.
              auto third = TerminalHost::Open(screen, Charset::Utf8, problem);
              return third ? 0 : 12;
            }),
            0);
}

// Quiet polls on the terminal: none right after the start, where the first
// poll looks; then as many as asked while nothing is to be done; none while
// a key waits, which KeyAvailable then gives. Keys typed meanwhile are found.
TEST(TerminalHostTest, QuietPollsStopWhereAPollWouldLookOrFindAKey) {
  bool typed = false;
  const int code = RunOnPty(
      [] {
        ScreenModel screen;
        std::string problem;
        auto host = TerminalHost::Open(screen, Charset::Utf8, problem);
        if (!host) return 10;
        if (host->PollQuietly(1000) != 0) return 11;
        if (host->KeyAvailable()) return 12;
        if (host->PollQuietly(10) != 10) return 13;
        // The parent types a key once it sees this.
        const char ready[] = "READY";
        if (write(STDOUT_FILENO, ready, sizeof ready - 1) != sizeof ready - 1) return 14;
        uint64_t quietlyMade = 0;
        for (;;) {
          quietlyMade += host->PollQuietly(1u << 20);
          if (host->KeyAvailable()) break;
        }
        if (host->PollQuietly(1000) != 0) return 15;
        if (host->ReadKey() != 'k') return 16;
        // Polls were made quietly while the key was on its way, and each
        // stopped short of a look, which found it.
        return quietlyMade > 0 ? 0 : 17;
      },
      [&typed](int master, const std::string& seen) {
        if (!typed && seen.find("READY") != std::string::npos) {
          ASSERT_EQ(write(master, "k", 1), 1);
          typed = true;
        }
      });
  EXPECT_EQ(code, 0);
}

// Keys typed during a pause wait in the PC's buffer of 15; those that find it
// full are refused, and the pause's next frame rings the bell once for them all.
TEST(TerminalHostTest, TwentyKeysTypedDuringAPauseKeepFifteenAndRingOneBell) {
  const std::string typed = "abcdefghijklmnopqrst";
  bool sent = false;
  std::string output;
  const int code = RunOnPty(
      [&typed] {
        ScreenModel screen;
        std::string problem;
        auto host = TerminalHost::Open(screen, Charset::Utf8, problem);
        if (!host) return 10;
        host->Present();
        const char ready[] = "READY";
        if (write(STDOUT_FILENO, ready, sizeof ready - 1) != sizeof ready - 1) return 11;
        // The pause begins once all the keys wait in the terminal's input queue.
        int queued = 0;
        for (int tries = 0; queued < static_cast<int>(typed.size()); ++tries) {
          if (tries == 20000 || ioctl(STDIN_FILENO, FIONREAD, &queued) != 0) return 12;
          usleep(500);
        }
        host->Sleep(30);
        for (size_t i = 0; i < 15; ++i)
          if (host->ReadKey() != typed[i]) return 13;
        if (host->KeyAvailable()) return 14;  // the first poll after the reads looks, and finds none
        return 0;
      },
      [&](int master, const std::string& seen) {
        output = seen;
        if (!sent && seen.find("READY") != std::string::npos) {
          ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
          sent = true;
        }
      });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(std::count(output.begin(), output.end(), '\a'), 1) << "one bell for the five keys refused";
}

// While a file is waited for, the keyboard gives up an ESC alone, one typed
// behind another key or into a full buffer too: the keys around it stay
// waiting, in order, for whatever reads next.
TEST(TerminalHostTest, AWaitForAFileTakesOnlyAnEscAndLeavesTheOtherKeysWaiting) {
  int file[2];
  ASSERT_EQ(pipe(file), 0);  // never written: only an ESC ends a wait for it
  // What the parent types once it sees each word.
  const std::pair<std::string, std::string> turns[] = {
      {"READY1", "x\x1b"}, {"READY2", "k"}, {"READY3", std::string(16, 'z') + "\x1b"}, {"READY4", "k"}};
  size_t turn = 0;
  const int code = RunOnPty(
      [&file] {
        ScreenModel screen;
        std::string problem;
        auto host = TerminalHost::Open(screen, Charset::Utf8, problem);
        if (!host) return 10;
        auto say = [](const char* word) {
          return write(STDOUT_FILENO, word, std::strlen(word)) == static_cast<ssize_t>(std::strlen(word));
        };
        if (!say("READY1")) return 11;
        if (host->WaitUntilReadable(file[0], FileWait::ForFileOrEsc)) return 12;
        if (host->ReadKey() != 'x') return 13;
        if (!say("READY2")) return 14;
        if (host->ReadKey() != 'k') return 15;  // the ESC is gone
        if (!say("READY3")) return 16;
        if (host->WaitUntilReadable(file[0], FileWait::ForFileOrEsc)) return 17;
        for (int i = 0; i < 15; ++i)
          if (host->ReadKey() != 'z') return 18;
        if (!say("READY4")) return 19;
        return host->ReadKey() == 'k' ? 0 : 20;  // the 16th z was refused, the ESC taken
      },
      [&](int master, const std::string& seen) {
        if (turn < std::size(turns) && seen.find(turns[turn].first) != std::string::npos) {
          const std::string& keys = turns[turn++].second;
          ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
        }
      });
  close(file[0]);
  close(file[1]);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(turn, std::size(turns));
}

}  // namespace
}  // namespace qx
