// Page breaks: where the prompt goes, which keys end it, where the stream goes on.
#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace qx {
namespace {

using namespace test::keys;
using test::AllAttr;
using test::Dump;
using test::RunIssue;
using test::Shows;

const std::string& Prompt = test::PagePrompt;
const std::string Break = "\xF7";

using PageBreakTest = test::ViewerFixture;

TEST_F(PageBreakTest, APageBreakHoldsTheStreamAtThePromptThenThePageGoesOnFromTheTop) {
  auto r = RunIssue({.Main = test::documents::MidRowBreak, .Keys = {Space, Space}});
  ASSERT_EQ(r.Waits().size(), 2u);
  EXPECT_TRUE(Shows(r.AtWait(0), "page-break"));
  // The view area was cleared in white on black and the second page starts at its top-left.
  EXPECT_EQ(Dump(r.AtWait(1), 3, 24), "Page two\n" + Prompt + "\n" + std::string(20, '\n'));
  const ScreenModel& next = r.AtWait(1);
  EXPECT_TRUE(AllAttr(next, 4, 1, 30, 0x0E));
  for (int row = 3; row <= 24; ++row) EXPECT_TRUE(AllAttr(next, row, row == 4 ? 31 : 1, 80, 0x0F)) << row;
}

TEST_F(PageBreakTest, ThePromptFollowsTheTextOnTheRowBelow) {
  struct Case {
    const char* what;
    std::string doc;
    std::string rows3To6;  // at the first prompt
    int cursorRow;         // 0-based screen row of the cursor at the prompt
  };
  const Case cases[] = {
      {"mid-row", "abc" + Break + "z", "abc\n" + Prompt + "\n\n\n", 3},
      {"after a line end", "abc\r\n" + Break + "z", "abc\n\n" + Prompt + "\n\n", 4},
      {"at the start", Break + "z", "\n" + Prompt + "\n\n\n", 3},
  };
  for (const Case& c : cases) {
    auto r = RunIssue({.Main = c.doc, .Keys = {Space, Space}});
    const ScreenModel& s = r.AtWait(0);
    EXPECT_EQ(Dump(s, 3, 6), c.rows3To6) << c.what;
    EXPECT_TRUE(AllAttr(s, c.cursorRow + 1, 1, 30, 0x0E)) << c.what;
    EXPECT_EQ(std::make_tuple(s.CursorColumn, s.CursorRow), std::make_tuple(30, c.cursorRow)) << c.what;
    // Then the view area is cleared and the stream goes on, white on black, from its top-left.
    const ScreenModel& next = r.AtWait(1);
    EXPECT_EQ(Dump(next, 3, 4), "z\n" + Prompt + "\n") << c.what;
    EXPECT_EQ(next.Attr(2, 0), 0x0F) << c.what;
  }
}

TEST_F(PageBreakTest, TextOnTheBottomRowScrollsUpAndThePromptStandsOnRow24) {
  std::string doc;
  for (int i = 1; i <= 21; ++i) doc += "line " + std::to_string(i) + "\r\n";
  auto r = RunIssue({.Main = doc + "last" + Break, .Keys = {Space, Space}});
  EXPECT_TRUE(Shows(r.AtWait(0), "page-break-bottom"));
}

TEST_F(PageBreakTest, ADocumentEndingInAPageBreakStopsTwiceTheSecondPromptAloneOnRow4) {
  auto r = RunIssue({.Main = "text" + Break, .Keys = {Space, Space}});
  ASSERT_EQ(r.Waits().size(), 2u);
  EXPECT_EQ(Dump(r.AtWait(1), 3, 5), "\n" + Prompt + "\n\n");
}

TEST_F(PageBreakTest, EveryKeyButTheBoxKeysAndEscEndsThePageBreak) {
  for (int key : {Enter, Space, int{'Y'}, int{'N'}, int{'e'}, int{'1'}, Backspace, CtrlBreak}) {
    auto r = RunIssue({.Main = "a" + Break + "b", .Keys = {key, Space}});
    EXPECT_EQ(r.ExitCode, 0) << key;
    EXPECT_EQ(r.Host.KeysLeft(), 0u) << key;
  }
}

TEST_F(PageBreakTest, AnExtendedKeyEndsThePageBreakWithItsFirstHalf) {
  // Home (0, 71 'G'): the 0 ends the break; 71 is taken by the stream's next poll and ignored.
  auto r = RunIssue({.Main = "a" + Break + "b", .Keys = {Home, Space}});
  EXPECT_EQ(r.ExitCode, 0);
  ASSERT_EQ(r.Waits().size(), 2u);  // the second half is no new wait
  EXPECT_EQ(Dump(r.AtWait(1), 3, 4), "b\n" + Prompt + "\n");
}

}  // namespace
}  // namespace qx
