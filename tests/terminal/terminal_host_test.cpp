// The terminal host on a pseudo-terminal of its own, in a child process, and
// its keyboard poll against a clock of the test's own.
#include "hosts/terminal/terminal_host.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

#include "hosts/terminal/key_poll.h"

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

// The keyboard poll's timing rules against a clock of the test's own: polls
// come one every PollNs nanoseconds (the stream's pace), keys arrive every
// 3.7 ms, and each is seen by the first look after it.
TEST(KeyPollTest, WhileTextStreamsAKeyIsSeenWithinAMillisecondAndMostPollsReadNoClock) {
  for (const uint64_t pollNs : {20u, 1000u, 40000u}) {
    KeyPoll poll;
    const uint64_t endNs = 200'000'000;  // 200 ms
    uint64_t polls = 0, clockReads = 0, looks = 0, worstNs = 0, keys = 0;
    uint64_t nextKeyNs = 1'000'000, waitingSinceNs = 0;
    bool waiting = false;
    for (uint64_t nowNs = 0; nowNs < endNs; nowNs += pollNs) {
      if (!waiting && nowNs >= nextKeyNs) {
        waiting = true;
        waitingSinceNs = nextKeyNs;
        nextKeyNs += 3'700'000;
      }
      ++polls;
      if (!poll.Count()) continue;
      ++clockReads;
      if (!poll.Look(nowNs / 1'000'000)) continue;
      ++looks;
      if (waiting) {
        worstNs = std::max(worstNs, nowNs - waitingSinceNs);
        waiting = false;
        ++keys;
      }
    }
    EXPECT_GT(keys, 50u) << pollNs;
    EXPECT_LE(worstNs, 1'000'000 + KeyPoll::ClockEvery * pollNs) << pollNs;
    EXPECT_LE(clockReads, polls / KeyPoll::ClockEvery + 1) << pollNs;
    EXPECT_LE(looks, endNs / 1'000'000 + 1) << pollNs << ": at most one look a millisecond";
  }
}

TEST(KeyPollTest, TheFirstPollOfAllAndTheFirstAfterEveryWaitLook) {
  KeyPoll poll;
  ASSERT_TRUE(poll.Count());
  EXPECT_TRUE(poll.Look(5)) << "at start";
  for (uint32_t i = 0; i < 3 * KeyPoll::ClockEvery; ++i) {
    if (poll.Count()) {
      EXPECT_FALSE(poll.Look(5)) << "once a millisecond";
    }
  }
  poll.Waited();
  ASSERT_TRUE(poll.Count());
  EXPECT_TRUE(poll.Look(5)) << "after a wait, in the same millisecond too";
  EXPECT_FALSE(poll.Count()) << "then polls only count again";
}

TEST(KeyPollTest, QuietSaysHowManyPollsCountTurnsAwayAndSkippingThemIsCountingThem) {
  // From every phase of the count, with or without a wait before: Quiet()
  // polls are turned away, the one after is let through; skipping some of
  // them leaves the rest to be turned away as before.
  for (uint32_t phase = 0; phase < 2 * KeyPoll::ClockEvery + 1; ++phase) {
    for (bool waited : {false, true}) {
      for (uint32_t skip : {0u, 1u, 5u}) {
        KeyPoll poll;
        for (uint32_t i = 0; i < phase; ++i)
          if (poll.Count()) poll.Look(i);
        if (waited) poll.Waited();
        const uint32_t quiet = poll.Quiet();
        if (waited) {
          EXPECT_EQ(quiet, 0u);
        }
        const uint32_t skipped = std::min(skip, quiet);
        poll.Skip(skipped);
        for (uint32_t i = skipped; i < quiet; ++i) ASSERT_FALSE(poll.Count()) << phase << " " << i;
        EXPECT_TRUE(poll.Count()) << "phase " << phase << ", skipped " << skipped;
        // What Look would say, asked without changing it.
        const bool would = poll.WouldLook(phase);
        EXPECT_EQ(poll.Look(phase), would) << phase;
        EXPECT_FALSE(poll.WouldLook(phase)) << "looked in this millisecond";
      }
    }
  }
}

}  // namespace
}  // namespace qx
