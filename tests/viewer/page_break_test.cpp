// Page breaks: where the prompt goes, which keys end it, where the stream goes on.
#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace qx {
namespace {

using test::AllAttr;
using test::Dump;
using test::RowText;

const std::string& Prompt = test::PagePrompt;
const std::string Break = "\xF7";

using PageBreakTest = test::ViewerFixture;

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
    test::ScratchDir d;
    test::Run r;
    r.Host.KeepScreensAtWaits(true);
    d.Write("main.kvr", c.doc);
    r.Host.Press(' ').Press(' ');
    r.Go();
    const ScreenModel& s = r.Host.ScreensAtWaits().at(0);
    EXPECT_EQ(Dump(s, 3, 6), c.rows3To6) << c.what;
    EXPECT_TRUE(AllAttr(s, c.cursorRow + 1, 1, 30, 0x0E)) << c.what;
    EXPECT_EQ(std::make_tuple(s.CursorColumn, s.CursorRow), std::make_tuple(30, c.cursorRow)) << c.what;
    // Then the view area is cleared and the stream goes on, white on black, from its top-left.
    const ScreenModel& next = r.Host.ScreensAtWaits().at(1);
    EXPECT_EQ(Dump(next, 3, 4), "z\n" + Prompt + "\n") << c.what;
    EXPECT_EQ(next.Attr(2, 0), 0x0F) << c.what;
  }
}

TEST_F(PageBreakTest, TextOnTheBottomRowScrollsUpAndThePromptStandsOnRow24) {
  std::string doc;
  for (int i = 1; i <= 21; ++i) doc += "line " + std::to_string(i) + "\r\n";
  dir.Write("main.kvr", doc + "last" + Break);
  run.Host.Press(' ').Press(' ');
  run.Go();
  const ScreenModel& s = AtWait(0);
  EXPECT_EQ(Dump(s, 22, 25).substr(0, 23), "line 21\nlast\n" + Prompt.substr(0, 10));
  EXPECT_EQ(RowText(s, 24).substr(0, 30), Prompt);
  EXPECT_EQ(RowText(s, 25).substr(0, 3), "[A]");
}

TEST_F(PageBreakTest, ADocumentEndingInAPageBreakStopsTwiceTheSecondPromptAloneOnRow4) {
  dir.Write("main.kvr", "text" + Break);
  run.Host.Press(' ').Press(' ');
  run.Go();
  ASSERT_EQ(run.Host.ScreensAtWaits().size(), 2u);
  EXPECT_EQ(Dump(AtWait(1), 3, 5), "\n" + Prompt + "\n\n");
}

TEST_F(PageBreakTest, EveryKeyButTheBoxKeysAndEscEndsThePageBreak) {
  const int keys[] = {13, ' ', 'Y', 'N', 'e', '1', 8, 3};
  for (int key : keys) {
    test::ScratchDir d;
    test::Run r;
    d.Write("main.kvr", "a" + Break + "b");
    r.Host.Press(key).Press(' ');
    r.Go();
    EXPECT_EQ(r.ExitCode, 0) << key;
    EXPECT_EQ(r.Host.KeysLeft(), 0u) << key;
  }
}

TEST_F(PageBreakTest, AnExtendedKeyEndsThePageBreakWithItsFirstHalf) {
  // Home (0, 71 'G'): the 0 ends the break; 71 is taken by the stream's next poll and ignored.
  dir.Write("main.kvr", "a" + Break + "b");
  run.Host.Press(Extended(71)).Press(' ');
  run.Go();
  EXPECT_EQ(run.ExitCode, 0);
  ASSERT_EQ(run.Host.ScreensAtWaits().size(), 2u);  // the second half is no new wait
  EXPECT_EQ(Dump(AtWait(1), 3, 4), "b\n" + Prompt + "\n");
}

}  // namespace
}  // namespace qx
