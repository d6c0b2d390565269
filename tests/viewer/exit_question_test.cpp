// The exit question, at prompts and while text streams.
#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace qx {
namespace {

using test::AllAttr;
using test::Cp437;
using test::Dump;
using test::RowText;

const std::string& Prompt = test::PagePrompt;

using ExitQuestionTest = test::ViewerFixture;

void ExpectQuestion(const ScreenModel& s) {
  auto chars = [&s](int row) {
    std::string out;
    for (int c = 27; c <= 55; ++c) out += static_cast<char>(s.Char(row - 1, c - 1));
    return out;
  };
  EXPECT_EQ(chars(11), Cp437("╒") + std::string(27, '\xCD') + Cp437("╕"));
  EXPECT_EQ(chars(12), Cp437("│") + "   Do you want to exit?    " + Cp437("│"));
  EXPECT_EQ(chars(13), Cp437("╘") + std::string(27, '\xCD') + Cp437("╛"));
  for (int r = 11; r <= 13; ++r) EXPECT_TRUE(AllAttr(s, r, 27, 55, 0x4F));
  EXPECT_EQ(std::make_tuple(s.CursorColumn, s.CursorRow), std::make_tuple(51, 11));
}

void ExpectFarewell(const test::Run& r) {
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Report, "");
  const ScreenModel& s = r.Screen;
  EXPECT_EQ(RowText(s, 1).substr(0, 18), " Quorlax (QX) 0.9b");
  EXPECT_EQ(RowText(s, 25).substr(0, 3), "[A]");
  EXPECT_EQ(Dump(s, 3, 24), "\nThanks for using QX v0.9.  Support Korvane!\n\nNO CARRIER\n" + std::string(18, '\n'));
  for (int row = 3; row <= 24; ++row) EXPECT_TRUE(AllAttr(s, row, 1, 80, 0x07)) << row;
  EXPECT_EQ(std::make_tuple(s.CursorColumn, s.CursorRow), std::make_tuple(0, 7));
  // The exit box is still open on the stack, its block still taken.
  EXPECT_EQ(r.M.Windows.WindowCount, 1);
  EXPECT_EQ(r.M.Rt.FreeHeap(), Heap::DefaultSize - 174);
}

TEST_F(ExitQuestionTest, EscAtAPromptAsksAndOnlyYOrNAnswer) {
  dir.Write("main.kvr", "text");
  run.Host.Press(27).Press('x').Press(13).Press(27).Press(' ').Press(Extended(59)).Press('y');
  run.Go();
  const auto& waits = run.Host.ScreensAtWaits();
  ASSERT_EQ(waits.size(), 7u);  // F1's second half is no new wait
  ExpectQuestion(waits[1]);
  for (size_t i = 2; i < waits.size(); ++i) EXPECT_EQ(waits[i].Cells, waits[1].Cells) << i;
  EXPECT_TRUE(run.Host.Tones().empty());
  ExpectFarewell(run);
}

TEST_F(ExitQuestionTest, EitherHalfOfAnExtendedKeyCanAnswer) {
  struct Case {
    int key;
    bool exits;
  };
  // Shift+F6 (89 'Y'), Alt+2 (121 'y'), Alt+F7 (110 'n'), Alt+F8 (111 'o': no answer).
  for (const Case& c : {Case{Extended(89), true}, Case{Extended(121), true}, Case{Extended(110), false}}) {
    test::ScratchDir d;
    test::Run r;
    d.Write("main.kvr", "text");
    r.Host.Press(27).Press(c.key);
    if (!c.exits) r.Host.Press(' ');
    r.Go();
    EXPECT_EQ(r.ExitCode, 0);
    if (c.exits) ExpectFarewell(r);
    else EXPECT_EQ(r.M.Windows.WindowCount, 0);
  }
}

TEST_F(ExitQuestionTest, NAtAPromptEndsThePageBreakAsAnyKey) {
  dir.Write("main.kvr", "a\xF7" "b");
  run.Host.Press(27).Press('n').Press(' ');
  run.Go();
  const auto& waits = run.Host.ScreensAtWaits();
  ASSERT_EQ(waits.size(), 3u);
  EXPECT_EQ(Dump(waits[2], 3, 4), "b\n" + Prompt + "\n");
  EXPECT_EQ(run.ExitCode, 0);
}

TEST_F(ExitQuestionTest, EscNWhileTextStreamsResumesAtTheSameCell) {
  dir.Write("main.kvr", "abc\r\ndef");
  run.Host.PressAtPoll(6, 27).Press('N').Press(' ');  // before 'e'
  run.Go();
  const auto& waits = run.Host.ScreensAtWaits();
  ASSERT_EQ(waits.size(), 3u);
  ExpectQuestion(waits[1]);
  EXPECT_EQ(Dump(waits[2], 3, 5), "abc\ndef\n" + Prompt + "\n");
  EXPECT_EQ(waits[2].Attr(3, 2), 0x0F);
}

TEST_F(ExitQuestionTest, EscYWhileTextStreamsEndsWithTheFarewell) {
  dir.Write("main.kvr", "abc\r\ndef");
  run.Host.PressAtPoll(3, 27).Press('Y');
  run.Go();
  ExpectFarewell(run);
}

TEST_F(ExitQuestionTest, WithoutHeapTheQuestionGoesIntoTheViewAreaAndNStillWorks) {
  dir.Write("main.kvr", "x");
  run.M.Rt.TheHeap.Size = 10;
  run.Host.Press(27).Press('n').Press(' ');
  run.Go();
  const ScreenModel& s = AtWait(1);
  EXPECT_EQ(RowText(s, 4).substr(30, 22), "Not enough Heap space!");
  EXPECT_EQ(RowText(s, 5).substr(0, 24), "   Do you want to exit? ");
  EXPECT_EQ(s.Attr(4, 3), 0x1F);
  EXPECT_EQ(run.ExitCode, 0);
}

}  // namespace
}  // namespace qx
