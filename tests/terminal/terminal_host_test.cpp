// The terminal host on a pseudo-terminal of its own, in a child process, and
// its keyboard poll against a clock of the test's own.
#include "hosts/terminal/terminal_host.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "hosts/terminal/key_poll.h"

namespace qx {
namespace {

TEST(TerminalHostTest, ASecondHostIsRefusedWhileTheFirstHoldsTheTerminal) {
  int master;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    ScreenModel screen;
    std::string problem;
    auto first = TerminalHost::Open(screen, Charset::Utf8, problem);
    if (!first) _exit(10);
    auto second = TerminalHost::Open(screen, Charset::Utf8, problem);
    if (second || problem.empty()) _exit(11);
    first.reset();
    // Once the first has handed the terminal back, a new host may take it.
    auto third = TerminalHost::Open(screen, Charset::Utf8, problem);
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

// Quiet polls on the terminal: none right after the start, where the first
// poll looks; then as many as asked while nothing is to be done; none while
// a key waits, which KeyAvailable then gives. Keys typed meanwhile are found.
TEST(TerminalHostTest, QuietPollsStopWhereAPollWouldLookOrFindAKey) {
  int master;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    ScreenModel screen;
    std::string problem;
    auto host = TerminalHost::Open(screen, Charset::Utf8, problem);
    if (!host) _exit(10);
    if (host->PollQuietly(1000) != 0) _exit(11);
    if (host->KeyAvailable()) _exit(12);
    if (host->PollQuietly(10) != 10) _exit(13);
    // The parent types a key once it sees this.
    const char ready[] = "READY";
    if (write(STDOUT_FILENO, ready, sizeof ready - 1) != sizeof ready - 1) _exit(14);
    uint64_t quietlyMade = 0;
    for (;;) {
      quietlyMade += host->PollQuietly(1u << 20);
      if (host->KeyAvailable()) break;
    }
    if (host->PollQuietly(1000) != 0) _exit(15);
    if (host->ReadKey() != 'k') _exit(16);
    // Polls were made quietly while the key was on its way, and each
    // stopped short of a look, which found it.
    _exit(quietlyMade > 0 ? 0 : 17);
  }
  std::string seen;
  char buf[4096];
  ssize_t n;
  bool typed = false;
  while ((n = read(master, buf, sizeof buf)) > 0) {
    seen.append(buf, static_cast<size_t>(n));
    if (!typed && seen.find("READY") != std::string::npos) {
      ASSERT_EQ(write(master, "k", 1), 1);
      typed = true;
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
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
