// The exit question, at prompts and while text streams.
#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace qx {
namespace {

using namespace test::keys;
using test::AtPoll;
using test::Dump;
using test::RowText;
using test::RunIssue;
using test::Shows;

const std::string& Prompt = test::PagePrompt;
using ExitQuestionTest = test::ViewerFixture;

// The exit box, frame included.
constexpr test::Area ExitBox{27, 11, 55, 13};

void ExpectFarewell(const test::Run& r) {
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Report, "");
  EXPECT_TRUE(Shows(r.Screen, "farewell"));
  // The exit box is still open on the stack, its block still taken.
  EXPECT_EQ(r.M.Windows.WindowCount, 1);
  EXPECT_EQ(r.M.Rt.FreeHeap(), Heap::DefaultSize - 174);
}

TEST_F(ExitQuestionTest, EscAtAPromptAsksAndOnlyYOrNAnswer) {
  auto r = RunIssue({.Main = test::documents::UnderTheBoxes(), .Keys = {Esc, 'x', Enter, Esc, Space, F1, 'y'}});
  ASSERT_EQ(r.Waits().size(), 7u);  // F1's second half is no new wait
  EXPECT_TRUE(Shows(r.AtWait(1), "exit-question"));
  for (size_t i = 2; i < r.Waits().size(); ++i) EXPECT_EQ(r.AtWait(i).Cells, r.AtWait(1).Cells) << i;
  EXPECT_TRUE(r.Host.Tones().empty());
  ExpectFarewell(r);
}

TEST_F(ExitQuestionTest, EitherHalfOfAnExtendedKeyCanAnswer) {
  struct Case {
    int key;
    bool exits;
  };
  // Shift+F6 (89 'Y'), Alt+2 (121 'y'), Alt+F7 (110 'n').
  for (const Case& c : {Case{ShiftF6, true}, Case{Alt2, true}, Case{AltF7, false}}) {
    std::vector<test::Stroke> keys = {Esc, c.key};
    if (!c.exits) keys.push_back(Space);
    auto r = RunIssue({.Main = "text", .Keys = keys});
    EXPECT_EQ(r.ExitCode, 0);
    if (c.exits) {
      ExpectFarewell(r);
    } else {
      EXPECT_EQ(r.M.Windows.WindowCount, 0);
    }
  }
}

TEST_F(ExitQuestionTest, NAtAPromptEndsThePageBreakAsAnyKey) {
  auto r = RunIssue({.Main = "a\xF7"
                             "b",
                     .Keys = {Esc, 'n', Space}});
  ASSERT_EQ(r.Waits().size(), 3u);
  EXPECT_EQ(Dump(r.AtWait(2), 3, 4), "b\n" + Prompt + "\n");
  EXPECT_EQ(r.ExitCode, 0);
}

TEST_F(ExitQuestionTest, EscNWhileTextStreamsResumesAtTheSameCell) {
  auto r = RunIssue({.Main = "abc\r\ndef", .Keys = {AtPoll(6, Esc), 'N', Space}});  // before 'e'
  ASSERT_EQ(r.Waits().size(), 3u);
  EXPECT_TRUE(Shows(r.AtWait(1), "exit-question", ExitBox));
  EXPECT_EQ(Dump(r.AtWait(2), 3, 5), "abc\ndef\n" + Prompt + "\n");
  EXPECT_EQ(r.AtWait(2).Attr(3, 2), 0x0F);
}

TEST_F(ExitQuestionTest, EscYWhileTextStreamsEndsWithTheFarewell) {
  ExpectFarewell(RunIssue({.Main = "abc\r\ndef", .Keys = {AtPoll(3, Esc), 'Y'}}));
}

TEST_F(ExitQuestionTest, WithoutHeapTheQuestionGoesIntoTheViewAreaAndNStillWorks) {
  auto r = RunIssue({.Main = "x", .Keys = {Esc, 'n', Space}, .Heap = 10});
  const ScreenModel& s = r.AtWait(1);
  EXPECT_EQ(RowText(s, 4).substr(30, 22), "Not enough Heap space!");
  EXPECT_EQ(RowText(s, 5).substr(0, 24), "   Do you want to exit? ");
  EXPECT_EQ(s.Attr(4, 3), 0x1F);
  EXPECT_EQ(r.ExitCode, 0);
}

TEST_F(ExitQuestionTest, EscBetweenControlFileNamesAsksAndYLeavesBeforeTheRestAreTried) {
  // Names that open nothing show nothing and wait for no key: the keyboard is
  // polled between two names as between two characters, so ESC still asks.
  constexpr size_t Names = 1000;
  std::string control = "names that open nothing\r\n";
  for (size_t i = 0; i < Names; ++i) control += "gone" + std::to_string(i) + ".kvr\r\n";
  struct Case {
    int answer;
    size_t tried;  // control file names asked for
  };
  // The poll numbered 10 (0-based) is the one after the 11th name.
  for (const Case& c : {Case{'y', 11}, Case{'n', Names}}) {
    auto r = RunIssue({.Control = control, .Keys = {AtPoll(10, Esc), c.answer}});
    EXPECT_EQ(r.Host.KeysLeft(), 0u) << "ESC was never polled";
    ASSERT_EQ(r.Waits().size(), 2u);
    EXPECT_TRUE(Shows(r.AtWait(1), "exit-question", ExitBox));
    // main.kvr and control.kvr first.
    EXPECT_EQ(r.Host.NamesAsked().size(), 2 + c.tried) << static_cast<char>(c.answer);
    if (c.answer == 'y') {
      ExpectFarewell(r);
    } else {
      EXPECT_EQ(r.ExitCode, 0);
      EXPECT_TRUE(Shows(r.Screen, "start")) << "the box closed, the cursor back where it was";
      EXPECT_EQ(r.M.Windows.WindowCount, 0);
    }
  }
}

}  // namespace
}  // namespace qx
