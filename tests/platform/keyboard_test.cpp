// The PC keyboard every host types into: its scan codes, its buffer of 15
// keys and the bell for those it refuses, the pacing of the polls (against a
// clock of the test's own), and the headless host typing its script into it.
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "hosts/headless/headless_host.h"
#include "platform/console.h"
#include "platform/screen_model.h"
#include "support/keys.h"

namespace qx {
namespace {

TEST(KeyboardScanCodes, EachKeyGivesThePcsCodeAloneAndWithShiftCtrlAndAlt) {
  struct Case {
    PcKey Key;
    int Plain, Shifted, Control, Alternate;  // -1: no extended code
  };
  // clang-format off
  const Case cases[] = {
      {PcKey::F1, 59, 84, 94, 104},      {PcKey::F2, 60, 85, 95, 105},     {PcKey::F5, 63, 88, 98, 108},
      {PcKey::F7, 65, 90, 100, 110},     {PcKey::F10, 68, 93, 103, 113},   {PcKey::F11, 133, 135, 137, 139},
      {PcKey::F12, 134, 136, 138, 140},  {PcKey::Home, 71, 71, 119, 151},  {PcKey::Up, 72, 72, 141, 152},
      {PcKey::PgUp, 73, 73, 132, 153},   {PcKey::Left, 75, 75, 115, 155},  {PcKey::Right, 77, 77, 116, 157},
      {PcKey::End, 79, 79, 117, 159},    {PcKey::Down, 80, 80, 145, 160},  {PcKey::PgDn, 81, 81, 118, 161},
      {PcKey::Ins, 82, 82, 146, 162},    {PcKey::Del, 83, 83, 147, 163},
      {PcKey::Tab, -1, 15, -1, 165},     {PcKey::Backspace, -1, -1, -1, 14}, {PcKey::Enter, -1, -1, -1, 28},
      {PcKey::Minus, -1, -1, -1, 130},   {PcKey::Equals, -1, -1, -1, 131},
      {PcKey::Q, -1, -1, -1, 16},        {PcKey::P, -1, -1, -1, 25},       {PcKey::A, -1, -1, -1, 30},
      {PcKey::L, -1, -1, -1, 38},        {PcKey::Z, -1, -1, -1, 44},       {PcKey::M, -1, -1, -1, 50},
      {PcKey::Digit1, -1, -1, -1, 120},  {PcKey::Digit9, -1, -1, -1, 128}, {PcKey::Digit0, -1, -1, -1, 129},
  };
  // clang-format on
  auto code = [](int scan) { return scan < 0 ? -1 : Extended(scan); };
  for (const Case& c : cases) {
    const std::string name(CodesOf(c.Key).Name);
    EXPECT_EQ(ExtendedCode(c.Key, 0), code(c.Plain)) << name;
    EXPECT_EQ(ExtendedCode(c.Key, ShiftHeld), code(c.Shifted)) << name;
    EXPECT_EQ(ExtendedCode(c.Key, CtrlHeld), code(c.Control)) << name;
    EXPECT_EQ(ExtendedCode(c.Key, AltHeld), code(c.Alternate)) << name;
    // Alt rules over Ctrl, and Ctrl over Shift.
    EXPECT_EQ(ExtendedCode(c.Key, AltHeld | CtrlHeld | ShiftHeld), code(c.Alternate)) << name;
    EXPECT_EQ(ExtendedCode(c.Key, CtrlHeld | ShiftHeld), code(c.Control)) << name;
  }
  // The letters' scan codes run along the rows of the keyboard.
  const char* const rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  const int firsts[] = {16, 30, 44};
  for (int r = 0; r < 3; ++r) {
    for (int i = 0; rows[r][i]; ++i) {
      PcKey key;
      ASSERT_TRUE(KeyTyping(static_cast<uint8_t>(rows[r][i] | 0x20), key)) << rows[r][i];
      EXPECT_EQ(ExtendedCode(key, AltHeld), Extended(firsts[r] + i)) << rows[r][i];
    }
  }
}

TEST(KeyboardBuffer, HoldsFifteenKeysInOrderAndCountsThoseItRefusesForOneBell) {
  Keyboard k;
  EXPECT_FALSE(k.KeyWaiting());
  EXPECT_EQ(k.TakeKey(), -1);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(k.StoreKey('a' + i), i < 15) << i;
  EXPECT_EQ(k.KeyCount(), 15u);
  EXPECT_EQ(k.KeysRefused, 5u);
  EXPECT_TRUE(k.TakeBell());
  EXPECT_FALSE(k.TakeBell()) << "one bell for them all";
  EXPECT_EQ(k.TakeKey(), 'a');
  EXPECT_TRUE(k.StoreKey('z')) << "a key taken leaves room for one";
  EXPECT_FALSE(k.StoreKey('y'));
  std::vector<int> keys;
  while (k.KeyWaiting()) keys.push_back(k.TakeKey());
  std::vector<int> want;
  for (int c = 'b'; c <= 'o'; ++c) want.push_back(c);
  want.push_back('z');
  EXPECT_EQ(keys, want);
  // Round and round the slots, the oldest key first.
  for (int i = 0; i < 100; ++i) {
    k.StoreKey(i);
    k.StoreKey(i + 1000);
    EXPECT_EQ(k.TakeKey(), i);
    EXPECT_EQ(k.TakeKey(), i + 1000);
  }
  EXPECT_FALSE(k.KeyWaiting());
}

TEST(KeyboardBuffer, AWatchTakesTheFirstEscWaitingOrTypedAndLeavesTheOtherKeysInOrder) {
  using test::keys::Esc;
  auto drain = [](Keyboard& k) {
    std::vector<int> keys;
    while (k.KeyWaiting()) keys.push_back(k.TakeKey());
    return keys;
  };
  // Waiting already, the buffer's slots running past their end: the first ESC only.
  for (int start = 0; start < 16; ++start) {
    Keyboard k;
    for (int i = 0; i < start; ++i) {
      k.StoreKey(0);
      k.TakeKey();
    }
    for (int key : {int{'a'}, Esc, int{'b'}, Esc, int{'c'}}) k.StoreKey(key);
    k.WatchForEsc();
    EXPECT_TRUE(k.EscTaken) << start;
    k.StoreKey(Esc);
    EXPECT_TRUE(k.EndEscWatch()) << start;
    EXPECT_EQ(drain(k), (std::vector<int>{'a', 'b', Esc, 'c', Esc})) << start << ": one ESC a watch";
  }
  // Typed during the watch into a full buffer, which refuses every other key.
  Keyboard k;
  k.WatchForEsc();
  EXPECT_FALSE(k.EscTaken);
  for (int i = 0; i < 16; ++i) k.StoreKey('a' + i);
  EXPECT_TRUE(k.StoreKey(Esc));
  EXPECT_TRUE(k.EscTaken);
  EXPECT_FALSE(k.StoreKey('z'));
  EXPECT_EQ(k.KeysRefused, 2u);
  EXPECT_TRUE(k.EndEscWatch());
  EXPECT_FALSE(k.EndEscWatch()) << "told once";
  EXPECT_EQ(drain(k).size(), 15u);
  // Without a watch, ESC is a key like any other.
  k.StoreKey(Esc);
  EXPECT_EQ(drain(k), std::vector<int>{Esc});
}

// Polls come one every PollNs nanoseconds (the stream's pace), keys arrive
// every 3.7 ms, and each is seen by the first look after it.
TEST(KeyboardPacing, WhileTextStreamsAKeyIsSeenWithinAMillisecondAndMostPollsReadNoClock) {
  for (const uint64_t pollNs : {20u, 1000u, 40000u}) {
    Keyboard k;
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
      if (!k.CountPoll()) continue;
      ++clockReads;
      if (!k.Look(nowNs / 1'000'000)) continue;
      ++looks;
      if (waiting) {
        worstNs = std::max(worstNs, nowNs - waitingSinceNs);
        waiting = false;
        ++keys;
      }
    }
    EXPECT_GT(keys, 50u) << pollNs;
    EXPECT_LE(worstNs, 1'000'000 + Keyboard::PollsPerClockRead * pollNs) << pollNs;
    EXPECT_LE(clockReads, polls / Keyboard::PollsPerClockRead + 1) << pollNs;
    EXPECT_LE(looks, endNs / 1'000'000 + 1) << pollNs << ": at most one look a millisecond";
  }
}

TEST(KeyboardPacing, TheFirstPollOfAllAndTheFirstAfterEveryWaitLook) {
  Keyboard k;
  ASSERT_TRUE(k.CountPoll());
  EXPECT_TRUE(k.Look(5)) << "at start";
  for (uint32_t i = 0; i < 3 * Keyboard::PollsPerClockRead; ++i) {
    if (k.CountPoll()) {
      EXPECT_FALSE(k.Look(5)) << "once a millisecond";
    }
  }
  k.WaitEnded();
  ASSERT_TRUE(k.CountPoll());
  EXPECT_TRUE(k.Look(5)) << "after a wait, in the same millisecond too";
  EXPECT_FALSE(k.CountPoll()) << "then polls only count again";
}

TEST(KeyboardPacing, QuietPollsAreThoseCountPollTurnsAwayAndSkippingThemIsCountingThem) {
  // From every phase of the count, with or without a wait before: QuietPolls()
  // polls are turned away, the one after is let through; skipping some of
  // them leaves the rest to be turned away as before.
  for (uint32_t phase = 0; phase < 2 * Keyboard::PollsPerClockRead + 1; ++phase) {
    for (bool waited : {false, true}) {
      for (uint32_t skip : {0u, 1u, 5u}) {
        Keyboard k;
        for (uint32_t i = 0; i < phase; ++i)
          if (k.CountPoll()) k.Look(i);
        if (waited) k.WaitEnded();
        const uint32_t quiet = k.QuietPolls();
        if (waited) {
          EXPECT_EQ(quiet, 0u);
        }
        const uint32_t skipped = std::min(skip, quiet);
        k.SkipPolls(skipped);
        for (uint32_t i = skipped; i < quiet; ++i) ASSERT_FALSE(k.CountPoll()) << phase << " " << i;
        EXPECT_TRUE(k.CountPoll()) << "phase " << phase << ", skipped " << skipped;
        // What Look would say, asked without changing it.
        const bool would = k.WouldLook(phase);
        EXPECT_EQ(k.Look(phase), would) << phase;
        EXPECT_FALSE(k.WouldLook(phase)) << "looked in this millisecond";
      }
    }
  }
}

// The headless host types its script into the keyboard at each key's
// moment: 20 keys during a pause keep 15, and one bell rings for the rest.
TEST(KeyboardHeadless, TwentyKeysTypedDuringAPauseKeepFifteenAndRingOneBell) {
  ScreenModel screen;
  HeadlessHost host(screen);
  Console con(screen, host);
  for (int i = 0; i < 20; ++i) host.PressAt(10 + static_cast<uint64_t>(i), 'a' + i);
  host.Press(test::keys::F7);  // pressed when the program next waits
  con.Pause(600);              // a box's erase
  ASSERT_EQ(host.Tones().size(), 1u);
  EXPECT_EQ(host.Tones()[0].What, ToneEvent::Kind::BufferFull);
  EXPECT_EQ(host.Tones()[0].TimeMs, 600u) << "rung when the pause read the keys";
  EXPECT_EQ(host.KeysLeft(), 16u) << "15 in the buffer, F7 still to come";
  for (int i = 0; i < 15; ++i) {
    ASSERT_TRUE(con.KeyWaiting()) << i;
    EXPECT_EQ(con.GetKey(), 'a' + i);
  }
  EXPECT_FALSE(con.KeyWaiting()) << "the other 5 were refused";
  EXPECT_EQ(con.GetKey(), 0);
  EXPECT_EQ(con.GetKey(), 65);
  EXPECT_EQ(host.KeysLeft(), 0u);
  EXPECT_EQ(host.Tones().size(), 1u);
}

}  // namespace
}  // namespace qx
