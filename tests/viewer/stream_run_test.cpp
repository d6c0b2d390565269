// Characters taken in runs against characters taken one by one: the same
// screens at every wait, the same polls, bells and end, for documents of
// every kind of byte and keys pressed between any two characters.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/keys.h"
#include "support/scratch_dir.h"
#include "support/viewer_run.h"

namespace qx {
namespace {

using namespace test::keys;

struct Outcome {
  std::vector<ScreenModel> Waits;
  ScreenModel Final;
  uint64_t Polls = 0;
  std::vector<ToneEvent> Tones;
  int ExitCode = -1;
  bool ScriptRanOut = false;
};

Outcome Stream(const std::string& document, const std::vector<ScriptedKey>& keys, bool everyPoll) {
  test::ScratchDir dir;
  dir.Write("main.kvr", document);
  dir.Write("control.kvr", "header\r\nmain.kvr\r\n");
  test::Run r;
  r.Host.AskEveryPoll(everyPoll);
  r.Host.KeepScreensAtWaits(true);
  for (const ScriptedKey& k : keys) r.Host.Add(k);
  Outcome o;
  try {
    r.Go();
  } catch (const ScriptExhausted&) {
    o.ScriptRanOut = true;
  }
  o.Waits = r.Host.ScreensAtWaits();
  o.Final = r.Screen;
  o.Polls = r.Host.Polls();
  o.Tones = r.Host.Tones();
  o.ExitCode = r.ExitCode;
  return o;
}

bool Same(const ScreenModel& a, const ScreenModel& b) {
  return a.Cells == b.Cells && a.CursorColumn == b.CursorColumn && a.CursorRow == b.CursorRow;
}

void ExpectSame(const Outcome& runs, const Outcome& single, const std::string& what) {
  ASSERT_EQ(runs.Waits.size(), single.Waits.size()) << what;
  for (size_t i = 0; i < runs.Waits.size(); ++i)
    EXPECT_TRUE(Same(runs.Waits[i], single.Waits[i])) << what << ", wait " << i;
  EXPECT_TRUE(Same(runs.Final, single.Final)) << what;
  EXPECT_EQ(runs.Polls, single.Polls) << what;
  ASSERT_EQ(runs.Tones.size(), single.Tones.size()) << what;
  for (size_t i = 0; i < runs.Tones.size(); ++i) EXPECT_EQ(runs.Tones[i].TimeMs, single.Tones[i].TimeMs) << what;
  EXPECT_EQ(runs.ExitCode, single.ExitCode) << what;
  EXPECT_EQ(runs.ScriptRanOut, single.ScriptRanOut) << what;
}

// A document of words, line ends of every kind, the controls, the page
// break, bytes above 127, the end character now and then, and lines longer
// than the window.
std::string Document(std::mt19937& random, size_t size) {
  std::string doc;
  std::uniform_int_distribution<int> pick(0, 999);
  while (doc.size() < size) {
    const int p = pick(random);
    if (p < 700)
      doc += static_cast<char>('a' + p % 26);
    else if (p < 800)
      doc += ' ';
    else if (p < 880)
      doc += "\r\n";
    else if (p < 900)
      doc += static_cast<char>(0xB0 + p % 48);  // shading and box-drawing
    else if (p < 910)
      doc += static_cast<char>(p % 2 ? 10 : 13);
    else if (p < 915)
      doc += static_cast<char>(7 + p % 2);  // a bell, a backspace
    else if (p < 920)
      doc += static_cast<char>(p % 14);  // the other low controls
    else if (p < 923)
      doc += static_cast<char>(0xF7);  // the page break
    else if (p < 924 && doc.size() > size / 2)
      doc += static_cast<char>(26);
    else if (p < 960)
      doc += std::string(static_cast<size_t>(60 + p % 50), static_cast<char>('A' + p % 26));
    else
      doc += "word ";
  }
  return doc;
}

TEST(StreamRunTest, RunsOfCharactersMatchCharactersOneByOne) {
  std::mt19937 random(20261222);
  // Beyond one read-ahead buffer, so that runs meet its end.
  const size_t sizes[] = {1, 2, 79, 80, 81, 3000, 70000, 140000};
  for (size_t size : sizes) {
    for (int round = 0; round < 3; ++round) {
      const std::string doc = Document(random, size);
      std::vector<ScriptedKey> keys;
      std::uniform_int_distribution<uint64_t> poll(0, size + size / 4);
      const int hot[] = {'a', 'b', 'D', 'x', Esc};
      for (int k = 0; k < 6; ++k) {
        keys.push_back({ScriptedKey::When::AtPoll, 0, poll(random), hot[k % 5]});
        keys.push_back({ScriptedKey::When::AtNextWait, 0, 0, k % 5 == 4 ? 'n' : Space});
      }
      for (int k = 0; k < 40; ++k) keys.push_back({ScriptedKey::When::AtNextWait, 0, 0, Space});
      keys.push_back({ScriptedKey::When::AtNextWait, 0, 0, Esc});
      keys.push_back({ScriptedKey::When::AtNextWait, 0, 0, 'y'});
      const std::string what = "size " + std::to_string(size) + ", round " + std::to_string(round);
      ExpectSame(Stream(doc, keys, false), Stream(doc, keys, true), what);
    }
  }
}

TEST(StreamRunTest, EveryNumberOfLinesScrolledInOneRun) {
  // A key that is no hot key ends a run over a full view area; the rest up
  // to the last line end is one run, in which from none to more lines than
  // the view area has rows scroll, and a box opened before the last
  // character shows the screen as the run left it.
  std::string before;
  for (int i = 0; i < 30; ++i) before += "before " + std::to_string(i) + "\r\n";
  for (int lines = 1; lines <= 50; ++lines) {
    std::string doc = before;
    for (int i = 0; i < lines; ++i) doc += "line " + std::to_string(i) + "\r\n";
    const std::vector<ScriptedKey> keys = {{ScriptedKey::When::AtPoll, 0, before.size(), 'x'},
                                           {ScriptedKey::When::AtPoll, 0, doc.size() - 1, 'b'},
                                           {ScriptedKey::When::AtNextWait, 0, 0, Space},
                                           {ScriptedKey::When::AtNextWait, 0, 0, Space},
                                           {ScriptedKey::When::AtNextWait, 0, 0, Space}};
    ExpectSame(Stream(doc, keys, false), Stream(doc, keys, true), std::to_string(lines) + " lines");
  }
}

TEST(StreamRunTest, AKeyAtEveryPollOfALineIsTakenThere) {
  // A line that fills the window's last column, then more: a key before any
  // of its characters opens the box over exactly the characters before it.
  const std::string doc = std::string(85, 'q') + "\r\n" + std::string(30, 'r');
  for (uint64_t at = 0; at < 120; ++at) {
    const std::vector<ScriptedKey> keys = {{ScriptedKey::When::AtPoll, 0, at, 'a'},
                                           {ScriptedKey::When::AtNextWait, 0, 0, Space},
                                           {ScriptedKey::When::AtNextWait, 0, 0, Space},
                                           {ScriptedKey::When::AtNextWait, 0, 0, Space}};
    ExpectSame(Stream(doc, keys, false), Stream(doc, keys, true), "key at poll " + std::to_string(at));
  }
}

TEST(StreamRunTest, TheEndAndAKeyAtEachStretchOfALongRun) {
  // A run is looked at in stretches of 64, 128, 256... characters: the end
  // character and a hot key just before, at and after each stretch's edge.
  const uint64_t edges[] = {64, 192, 448, 960};
  std::string plain;
  for (int i = 0; plain.size() < 2000; ++i) plain += "plain words " + std::to_string(i) + " ";
  for (uint64_t edge : edges)
    for (uint64_t at = edge - 2; at <= edge + 2; ++at) {
      const std::string ended = plain.substr(0, at) + static_cast<char>(26) + "never shown";
      const std::vector<ScriptedKey> end = {{ScriptedKey::When::AtNextWait, 0, 0, Space},
                                            {ScriptedKey::When::AtNextWait, 0, 0, Esc},
                                            {ScriptedKey::When::AtNextWait, 0, 0, 'y'}};
      ExpectSame(Stream(ended, end, false), Stream(ended, end, true), "the end after " + std::to_string(at));
      const std::vector<ScriptedKey> key = {{ScriptedKey::When::AtPoll, 0, at, 'c'},
                                            {ScriptedKey::When::AtNextWait, 0, 0, Space},
                                            {ScriptedKey::When::AtNextWait, 0, 0, Space},
                                            {ScriptedKey::When::AtNextWait, 0, 0, Esc},
                                            {ScriptedKey::When::AtNextWait, 0, 0, 'y'}};
      ExpectSame(Stream(plain, key, false), Stream(plain, key, true), "a key at poll " + std::to_string(at));
    }
}

}  // namespace
}  // namespace qx
