// The information boxes and the hot keys, at prompts and while text streams.
#include <gtest/gtest.h>

#include <cctype>

#include "support/fixtures.h"

namespace qx {
namespace {

using namespace test::keys;
using test::Area;
using test::AtPoll;
using test::AtTime;
using test::Dump;
using test::LoadPicture;
using test::Picture;
using test::RowText;
using test::RunIssue;
using test::Shows;

const std::string& Prompt = test::PagePrompt;
const std::string Break = "\xF7";

// Each box's outer rectangle, frame included, and its picture.
struct Box {
  char Key;
  Area Outer;
  const char* PictureName;
};
const Box Boxes[] = {{'A', {8, 6, 69, 19}, "box-a-prompt"},
                     {'B', {8, 6, 75, 17}, "box-b"},
                     {'C', {5, 6, 75, 19}, "box-c"},
                     {'D', {9, 6, 69, 14}, "box-d"}};
const Box& BoxOf(char key) { return Boxes[key - 'A']; }
// The box alone: its frame and inside, and the cursor at its prompt. Only box
// A differs between a prompt and the stream, in its version.
::testing::AssertionResult ShowsBox(const ScreenModel& s, char key, bool atPrompt) {
  return Shows(s, key == 'A' && !atPrompt ? "box-a-stream" : BoxOf(key).PictureName, BoxOf(key).Outer);
}

using InfoBoxTest = test::ViewerFixture;

TEST_F(InfoBoxTest, EachBoxAtAPromptShowsItsPictureAndLeavesTheScreenAsItWas) {
  for (const Box& box : Boxes) {
    auto r = RunIssue({.Main = test::documents::UnderTheBoxes(), .Keys = {box.Key, 'x', Space}});
    ASSERT_EQ(r.Waits().size(), 3u);
    EXPECT_TRUE(Shows(r.AtWait(0), "under-the-boxes")) << box.Key;
    // Frame, text, prompt and the cursor in column 31 of its row, over the text around.
    EXPECT_TRUE(Shows(r.AtWait(1), box.PictureName)) << box.Key;
    EXPECT_EQ(r.AtWait(2).Cells, r.AtWait(0).Cells) << box.Key << ": the screen came back";
    // The text stopped on the bottom row, so the prompt scrolled: the cursor waits on the menu row.
    EXPECT_EQ(std::make_tuple(r.AtWait(2).CursorColumn, r.AtWait(2).CursorRow), std::make_tuple(0, 24)) << box.Key;
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.M.Windows.WindowCount, 0);
    EXPECT_EQ(r.M.Rt.FreeHeap(), Heap::DefaultSize);
  }
}

// Inner row Row (1-based) of a box's picture, its trailing blanks dropped.
std::string InnerRow(const Picture& p, const Box& box, int row) {
  std::string text = p.Text(box.Outer.Top + row, box.Outer.Left + 1, box.Outer.Right - 1);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST_F(InfoBoxTest, BoxTextsKeepTheirColumns) {
  const Picture a = LoadPicture("box-a-prompt"), b = LoadPicture("box-b"), c = LoadPicture("box-c"),
                d = LoadPicture("box-d"), header = LoadPicture("start");
  const std::string author = header.Text(2, 5, 17);
  // Box B: thirteen handles, the author's first, in columns 5, 24, 40 and 55;
  // four, four, three and two a row, each followed by a comma but the last.
  const size_t columns[] = {5, 24, 40, 55};
  const size_t handlesInRow[] = {4, 4, 3, 2};
  for (int i = 0; i < 4; ++i) {
    const std::string row = InnerRow(b, BoxOf('B'), 4 + i);
    EXPECT_LT(row.size(), 66u) << row;
    EXPECT_EQ(row.substr(0, 4), "    ") << row;
    const size_t n = handlesInRow[i];
    for (size_t k = 0; k < n; ++k) {
      const size_t from = columns[k] - 1, to = k + 1 < n ? columns[k + 1] - 1 : row.size();
      ASSERT_LE(from, row.size()) << row;
      std::string handle = row.substr(from, to - from);
      while (!handle.empty() && handle.back() == ' ') handle.pop_back();
      EXPECT_NE(handle[0], ' ') << row << ": a handle starts in column " << columns[k];
      if (k > 0) {
        EXPECT_EQ(row[from - 1], ' ') << row << ": spaces fill up to column " << columns[k];
      }
      const bool last = i == 3 && k + 1 == n;
      EXPECT_EQ(handle.back() == ',', !last) << row;
      EXPECT_EQ(handle.substr(0, handle.size() - 1).find(','), std::string::npos) << row;
    }
  }
  EXPECT_EQ(InnerRow(b, BoxOf('B'), 4).substr(4, author.size() + 1), author + ",");
  // Box C: name from column 5, Home or Site in 24-27, the area code in 31-35,
  // operators from 37; the fifth name is 25 characters and runs over the word.
  for (int i = 0; i < 7; ++i) {
    const std::string row = InnerRow(c, BoxOf('C'), 4 + i);
    EXPECT_GE(row.size(), 42u) << row;
    EXPECT_LE(row.size(), 64u) << row;
    EXPECT_EQ(row.substr(0, 4), "    ") << row;
    EXPECT_NE(row[4], ' ') << row;
    if (i == 4) {
      EXPECT_NE(row[28], ' ') << row;
      EXPECT_EQ(row[29], ' ') << row;
    } else {
      EXPECT_EQ(row.substr(23, 7), i == 0 ? "Home   " : "Site   ") << row;
    }
    EXPECT_EQ(row[30], '[') << row;
    EXPECT_TRUE(std::isdigit(row[31]) && std::isdigit(row[32]) && std::isdigit(row[33])) << row;
    EXPECT_EQ(row.substr(34, 2), "] ") << row;
    EXPECT_NE(row[36], ' ') << row;
  }
  const std::string home = InnerRow(c, BoxOf('C'), 4);
  std::string homeName = home.substr(4, 19);
  while (homeName.back() == ' ') homeName.pop_back();
  const std::string homeCode = home.substr(31, 3);
  EXPECT_NE(home.substr(36).find(author), std::string::npos) << "the author runs the home board";
  // Box A: row 3 credits the author, row 10 names the home board with its code.
  const std::string credit = InnerRow(a, BoxOf('A'), 3), where = InnerRow(a, BoxOf('A'), 10);
  EXPECT_EQ(credit.size(), 50u);
  EXPECT_TRUE(credit.substr(0, 8) == "        " && credit[8] != ' ') << credit;
  EXPECT_NE(credit.find(author), std::string::npos);
  EXPECT_EQ(InnerRow(a, BoxOf('A'), 7).size(), 57u);
  EXPECT_EQ(where.size(), 22u);
  EXPECT_TRUE(where.substr(0, 2) == "  " && where[2] != ' ') << where;
  EXPECT_EQ(where.substr(where.size() - homeName.size() - 8), " " + homeName + " (" + homeCode + ").") << where;
  // Box D: rows of 57, 56 and 50 characters after one space; the author first, the home board last.
  const std::string d3 = InnerRow(d, BoxOf('D'), 3), d4 = InnerRow(d, BoxOf('D'), 4), d5 = InnerRow(d, BoxOf('D'), 5);
  EXPECT_EQ(d3.size(), 57u);
  EXPECT_EQ(d4.size(), 56u);
  EXPECT_EQ(d5.size(), 50u);
  for (const std::string& row : {d3, d4, d5}) EXPECT_TRUE(row[0] == ' ' && row[1] != ' ') << row;
  EXPECT_EQ(d3.substr(1, author.size()), author);
  EXPECT_NE(d5.find(homeName), std::string::npos);
}

TEST_F(InfoBoxTest, WhileTextStreamsALetterOpensItsBoxAndTheDocumentGoesOnAtTheSameCell) {
  struct Case {
    int key;
    uint64_t poll;
    char box;
  };
  // An extended key is pressed one character earlier: that poll takes its 0
  // and ignores it, the next one its scan code, so the box opens at the same place.
  const uint64_t at = test::documents::UnderTheBoxesStop;
  const Case cases[] = {{'A', at, 'A'},    {'b', at, 'B'},     {'c', at, 'C'},        {'D', at, 'D'},
                        {F7, at - 1, 'A'}, {F10, at - 1, 'D'}, {CtrlF4, at - 1, 'A'}, {CtrlF7, at - 1, 'D'}};
  const auto without = RunIssue({.Main = test::documents::UnderTheBoxes(), .Keys = {Space}});
  for (const Case& c : cases) {
    auto r = RunIssue({.Main = test::documents::UnderTheBoxes(), .Keys = {AtPoll(c.poll, c.key), Space, Space}});
    // The poll's key read is a wait of its own; an extended key's scan code,
    // taken by the next poll, is not.
    ASSERT_EQ(r.Waits().size(), 3u) << c.key;
    if (c.box == 'A') {
      EXPECT_TRUE(Shows(r.AtWait(1), "box-a-stream")) << c.key;
    } else {
      EXPECT_TRUE(ShowsBox(r.AtWait(1), c.box, false)) << c.key;
    }
    // The document went on at the same cell in white on black: its end is as without the box.
    EXPECT_EQ(r.AtWait(2).Cells, without.AtWait(0).Cells) << c.key;
    EXPECT_EQ(std::make_tuple(r.AtWait(2).CursorColumn, r.AtWait(2).CursorRow),
              std::make_tuple(without.AtWait(0).CursorColumn, without.AtWait(0).CursorRow));
    EXPECT_EQ(r.M.Windows.WindowCount, 0);
  }
}

TEST_F(InfoBoxTest, OtherKeysWhileTextStreamsAreConsumedAndChangeNothing) {
  auto r =
      RunIssue({.Main = "abcdef", .Keys = {AtPoll(1, '1'), AtPoll(2, Space), AtPoll(3, Enter), AtPoll(4, 'y'), Space}});
  EXPECT_TRUE(r.Host.Tones().empty());
  EXPECT_EQ(Dump(r.Waits().back(), 3, 4), "abcdef\n" + Prompt + "\n");
}

TEST_F(InfoBoxTest, BoxANamesVersion1_0bWhileTextStreamsAnd0_9bAtAPrompt) {
  auto r = RunIssue({.Main = test::documents::UnderTheBoxes(),
                     .Keys = {AtPoll(test::documents::UnderTheBoxesStop, 'a'), Space, 'a', Space, Space}});
  ASSERT_EQ(r.Waits().size(), 5u);  // the poll's read, box A, the prompt, box A, the prompt
  EXPECT_TRUE(Shows(r.AtWait(1), "box-a-stream"));
  EXPECT_TRUE(Shows(r.AtWait(3), "box-a-prompt"));
}

TEST_F(InfoBoxTest, TheEraseTakes600MsAndKeysPressedMeanwhileWaitForTheNextReader) {
  // Box C opens before 'b'; a key closes it at 1000 ms; B pressed mid-erase opens box B next.
  auto r = RunIssue({.Main = "ab", .Keys = {AtPoll(1, 'c'), AtTime(1000, Space), AtTime(1300, 'b'), Space, Space}});
  ASSERT_EQ(r.Waits().size(), 5u);
  EXPECT_TRUE(ShowsBox(r.AtWait(3), 'B', false));
  EXPECT_EQ(r.Host.Now(), 1000u + 600 + 600);
  EXPECT_TRUE(r.Host.Tones().empty());
  EXPECT_EQ(Dump(r.AtWait(4), 3, 4), "ab\n" + Prompt + "\n");
}

TEST_F(InfoBoxTest, TheErasedPromptRowIsBlankWithTheCursorAtItsColumn1) {
  // A failed box shows what the erase leaves: the box is refused for the heap,
  // so its rows go into the view area and stay there.
  auto r = RunIssue({.Main = "x", .Keys = {'d', Space, Space}, .Heap = 100});
  const ScreenModel& s = r.AtWait(2);
  // Written at the cursor, after the page-break prompt, in the view area.
  EXPECT_EQ(RowText(s, 4).substr(30, 22), "Not enough Heap space!");
  // The box's rows 2 to 5 follow from screen row 6 in white on blue, the colours InitWindows set.
  const Picture d = LoadPicture("box-d");
  for (int row = 2; row <= 5; ++row) EXPECT_EQ(RowText(s, row + 4).substr(0, 59), d.Text(6 + row, 10, 68)) << row;
  EXPECT_EQ(s.Attr(5, 2), 0x1F);
  // The erase blanked the prompt; CloseWindow then reported at the cursor, at column 1 of that row.
  EXPECT_EQ(RowText(s, 11).substr(0, 20), "No Window To Remove!");
  EXPECT_EQ(RowText(s, 11).substr(20, 10), std::string(10, ' '));
  int tones = 0;
  for (const ToneEvent& t : r.Host.Tones()) tones += t.What == ToneEvent::Kind::On;
  EXPECT_EQ(tones, 16);
  EXPECT_EQ(r.ExitCode, 0);
}

TEST_F(InfoBoxTest, ATwoCharacterKeyClosesABoxWithItsFirstHalf) {
  // At a prompt: C opens box C, F8's 0 closes it, its 66 ('B') opens box B at the same prompt.
  auto r = RunIssue({.Main = test::documents::UnderTheBoxes(), .Keys = {'c', F8, Space, Space}});
  ASSERT_EQ(r.Waits().size(), 4u);
  EXPECT_TRUE(Shows(r.AtWait(1), "box-c"));
  EXPECT_TRUE(Shows(r.AtWait(2), "box-b"));
  EXPECT_EQ(r.AtWait(3).Cells, r.AtWait(0).Cells);
  EXPECT_EQ(r.ExitCode, 0);
}

TEST_F(InfoBoxTest, FunctionKeysAtAPromptEndTheBreakThenOpenTheBoxBeforeTheNextCharacter) {
  auto r = RunIssue({.Main = "x" + Break + "y", .Keys = {F9, Space, Space}});
  ASSERT_EQ(r.Waits().size(), 3u);  // the prompt, box C, the last prompt
  EXPECT_TRUE(ShowsBox(r.AtWait(1), 'C', false));
  EXPECT_EQ(Dump(r.AtWait(1), 3, 4), "\n\n") << "the view area was cleared first";
  EXPECT_EQ(Dump(r.AtWait(2), 3, 4), "y\n" + Prompt + "\n");
}

TEST_F(InfoBoxTest, AfterABoxOnTheBottomRowTheCursorWaitsOnTheMenuRow) {
  std::string doc;
  for (int i = 1; i <= 21; ++i) doc += "line\r\n";
  auto r = RunIssue({.Main = doc + "last", .Keys = {'b', Space, Space}});
  const ScreenModel& s = r.AtWait(2);
  EXPECT_EQ(std::make_tuple(s.CursorColumn, s.CursorRow), std::make_tuple(4, 24));
}

}  // namespace
}  // namespace qx
